#include "app/StatusLog.h"
#include "app/StatusDrain.h"
#include "tests/support/StatusLines.h"
#include "tests/support/WaitUntil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using support::StatusLines;

namespace
{

namespace fs = std::filesystem;

// A folder of its own under the system's temporary folder, removed afterwards.
class TempFolder
{
public:
    // mkdtemp overwrites the six X characters in place, so it needs the writable buffer of a
    // string object. If it fails, m_path stays empty and the destructor removes nothing.
    TempFolder()
    {
        std::string strTemplate = (fs::temp_directory_path() / "statuslog-XXXXXX").string();
        if (mkdtemp(strTemplate.data()) != nullptr)
            m_path = strTemplate;
    }
    ~TempFolder()
    {
        // With an error_code, remove_all reports a file system failure through it and does not
        // throw, which would end the program from inside a destructor.
        std::error_code error;
        if (!m_path.empty())
            fs::remove_all(m_path, error);
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// A file that cannot be opened gives an empty vector, because the first getline fails at once.
// Tests therefore see a missing day file as "no lines".
std::vector<std::string> ReadLines(const fs::path& path)
{
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string strLine; std::getline(file, strLine);)
        lines.push_back(strLine);
    return lines;
}

// The message part of a file line "YYYYMMDD::hhmmss: text".
std::string TextOf(const std::string& strLine)
{
    // The stamp takes 18 characters: 8 date digits, 2 colons, 6 time digits, a colon and a blank.
    // A shorter line gives an empty string, the same result as a stamped line without text.
    return strLine.size() >= 18 ? strLine.substr(18) : std::string();
}

// True when the line starts with "YYYYMMDD::hhmmss: ".
bool IsTimeStamped(const std::string& strLine)
{
    if (strLine.size() < 18)
        return false;
    for (size_t i = 0; i < 18; ++i)
    {
        const char ch = strLine[i];
        // Positions 8, 9 and 16 must be colons, 17 the blank and the rest digits. Only the shape
        // is checked: a month of 99 would pass.
        const bool bExpected = (i == 8 || i == 9 || i == 16) ? ch == ':'
                               : i == 17                     ? ch == ' '
                                                             : (ch >= '0' && ch <= '9');
        if (!bExpected)
            return false;
    }
    return true;
}

// Reads the numbers of "GUI: <first><n1><second><n2>..." ; false when the text does not start so.
bool ParseTwoNumbers(const std::string& strText, const char* pchFormat, int& nFirst, int& nSecond)
{
    // The format must hold exactly two %d, matching the two int references. sscanf ignores
    // whatever follows the second number, so callers also compare the complete text.
    return std::sscanf(strText.c_str(), pchFormat, &nFirst, &nSecond) == 2;
}

std::vector<std::string> TextsOf(const std::vector<std::string>& lines)
{
    std::vector<std::string> texts;
    for (const std::string& strLine : lines)
        texts.push_back(TextOf(strLine));
    return texts;
}

// Window lines carry no time stamp, so the text is taken whole. The result can be compared
// directly with the TextsOf of the file's lines, which strips the stamp.
std::vector<std::string> TextsOf(const StatusLines& list)
{
    std::vector<std::string> texts;
    for (const StatusLines::Line& line : list.GetLines())
        texts.push_back(line.strText);
    return texts;
}

// A log writing into a temporary folder with a clock the test sets.
class StatusLogTest : public testing::Test
{
protected:
    StatusLogTest()
        : m_log((m_folder.Path() / "Nerio_LOG").string(),
                [this]
                {
                    std::lock_guard<std::mutex> guard(m_clockMutex);
                    return m_now;
                })
    {
        SetClock(2026, 12, 17, 12, 55, 10);
        // These tests log errors by the hundred; where errors go besides is tested on its own.
        m_log.SetErrorStream(nullptr);
    }

    void SetClock(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond)
    {
        std::lock_guard<std::mutex> guard(m_clockMutex);
        m_now = {nYear, nMonth, nDay, nHour, nMinute, nSecond};
    }

    fs::path DayFile(const char* pchDate) const
    {
        return m_folder.Path() / (std::string("Nerio_LOG_") + pchDate + ".txt");
    }
    std::vector<std::string> Today() const { return ReadLines(DayFile("2026_12_17")); }

    // Everything pending, however many ticks of the drain it takes.
    StatusLines Drained()
    {
        StatusLines list;
        StatusDrain drain(&m_log);
        while (drain.Drain(list) > 0)
        {
        }
        return list;
    }

    // The flood limit on a time line the test moves.
    void UseLimitClock(int nPerInterval)
    {
        m_log.SetHeadLimit(nPerInterval, std::chrono::milliseconds(1000),
                           [this]
                           {
                               std::lock_guard<std::mutex> guard(m_clockMutex);
                               return m_ticks;
                           });
    }
    void AdvanceLimitClock(std::chrono::milliseconds step)
    {
        std::lock_guard<std::mutex> guard(m_clockMutex);
        m_ticks += step;
    }

    TempFolder m_folder;
    std::mutex m_clockMutex;
    StatusLog::LocalTime m_now;
    std::chrono::steady_clock::time_point m_ticks{};
    StatusLog m_log;
};

TEST_F(StatusLogTest, FileLineCarriesDateTimeAndPrefixedText)
{
    m_log.LogMessage("Nerio GUI Version 2.01", LogLevel::Info);
    EXPECT_THAT(Today(), testing::ElementsAre("20261217::125510: GUI: Nerio GUI Version 2.01"));
    SetClock(2026, 1, 2, 3, 4, 5);
    m_log.LogMessage("early", LogLevel::Info);
    EXPECT_THAT(ReadLines(DayFile("2026_01_02")),
                testing::ElementsAre("20260102::030405: GUI: early"));
}

TEST_F(StatusLogTest, PrefixAndColourFollowTheLevel)
{
    struct Case
    {
        LogLevel level;
        const char* pchShown;
        uint32_t nColor;
    };
    const Case cases[] = {
        {LogLevel::Sensor, "Sensor: text", 0},      {LogLevel::Info, "GUI: text", 0},
        {LogLevel::Warning, "GUI: text", 0x0080FF}, {LogLevel::Error, "GUI: text", 0x0000FF},
        {LogLevel::Head1, "GUI: text", 0xF54564},   {LogLevel::Head2, "GUI: text", 0x4FA023},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pchShown + std::to_string(c.nColor));
        m_log.LogMessage("text", c.level);
        const StatusLines list = Drained();
        ASSERT_EQ(list.GetLineCount(), 1);
        EXPECT_EQ(list.GetLines()[0].strText, c.pchShown);
        EXPECT_EQ(list.GetLines()[0].nColor, c.nColor);
    }
    EXPECT_EQ(Today().size(), std::size(cases));
}

TEST_F(StatusLogTest, LevelColourTable)
{
    EXPECT_EQ(StatusLog::GetLevelColor(LogLevel::Warning), 0x0080FFu);
    EXPECT_EQ(StatusLog::GetLevelColor(LogLevel::Error), 0x0000FFu);
    EXPECT_EQ(StatusLog::GetLevelColor(LogLevel::Head1), 0xF54564u);
    EXPECT_EQ(StatusLog::GetLevelColor(LogLevel::Head2), 0x4FA023u);
    for (LogLevel level : {LogLevel::Sensor, LogLevel::Info, LogLevel::FileOnly})
        EXPECT_EQ(StatusLog::GetLevelColor(level), 0u);
}

TEST_F(StatusLogTest, HeadMessagesAreShownBehindTheHeadInItsColour)
{
    m_log.LogHeadMessage("Laser armed", 1);
    m_log.LogHeadMessage("Scanner homed", 2);
    m_log.LogHeadMessage("odd head", 3); // any head but 1 is shown as the second one
    const StatusLines list = Drained();
    ASSERT_EQ(list.GetLineCount(), 3);
    EXPECT_EQ(list.GetLines()[0].strText, "Head 1: Laser armed");
    EXPECT_EQ(list.GetLines()[0].nColor, 0xF54564u);
    EXPECT_EQ(list.GetLines()[1].strText, "Head 2: Scanner homed");
    EXPECT_EQ(list.GetLines()[1].nColor, 0x4FA023u);
    EXPECT_EQ(list.GetLines()[2].strText, "Head 3: odd head");
    EXPECT_EQ(list.GetLines()[2].nColor, 0x4FA023u);
    EXPECT_THAT(
        TextsOf(Today()),
        testing::ElementsAre("Head 1: Laser armed", "Head 2: Scanner homed", "Head 3: odd head"));
}

// A head's text is one line: a newline cannot forge a line with a time stamp of its choosing,
// and escape, carriage-return and backspace bytes never reach the window or the file raw.
TEST_F(StatusLogTest, HeadTextControlCharactersAreMadeVisible)
{
    struct Case
    {
        const char* pchWhat;
        std::string strText;
        const char* pchShown;
    };
    const Case cases[] = {
        {"forged line", "ok\n12:00:00 GUI: fake", "Head 1: ok\\n12:00:00 GUI: fake"},
        {"carriage return and tab", "a\rb\tc", "Head 1: a\\rb\\tc"},
        {"escape sequence", "\x1B[2Jcls", "Head 1: \\x1B[2Jcls"},
        {"backspace and delete", "ab\x08\x7F", "Head 1: ab\\x08\\x7F"},
        {"plain text", "Laser armed 100%", "Head 1: Laser armed 100%"},
        // Line ends and drawing controls beyond ASCII: C1 controls (NEL, CSI), the line and
        // paragraph separators, a right-to-left override, a byte order mark.
        {"next line",
         "a\xC2\x85"
         "b",
         "Head 1: a\\u0085b"},
        {"control sequence introducer",
         "\xC2\x9B"
         "2J",
         "Head 1: \\u009B2J"},
        {"line separator", "one\xE2\x80\xA8two", "Head 1: one\\u2028two"},
        {"paragraph separator", "one\xE2\x80\xA9two", "Head 1: one\\u2029two"},
        {"right-to-left override", "\xE2\x80\xAEtxt.exe", "Head 1: \\u202Etxt.exe"},
        {"byte order mark", "\xEF\xBB\xBFok", "Head 1: \\uFEFFok"},
        // Bytes that are no UTF-8 character, as an 8-bit terminal would take C1 controls.
        {"raw C1 bytes",
         "a\x85"
         "b\x9B"
         "c",
         "Head 1: a\\x85b\\x9Bc"},
        {"cut sequence and overlong form", "\xE2\x80 \xC0\xAF", "Head 1: \\xE2\\x80 \\xC0\\xAF"},
        {"printable UTF-8 kept",
         "12.5 \xC2\xB0"
         "C, \xC3\xA9t\xC3\xA9",
         "Head 1: 12.5 \xC2\xB0"
         "C, \xC3\xA9t\xC3\xA9"},
    };
    m_log.SetHeadLimit(100, std::chrono::milliseconds(1000)); // every case is kept
    for (const Case& c : cases)
        m_log.LogHeadMessage(c.strText, 1);
    const StatusLines list = Drained();
    ASSERT_EQ(list.GetLineCount(), static_cast<int>(std::size(cases)));
    std::vector<std::string> expected;
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        EXPECT_EQ(list.GetLines()[i].strText, cases[i].pchShown) << cases[i].pchWhat;
        expected.emplace_back(cases[i].pchShown);
    }
    // One text, one line in the day's file as well.
    EXPECT_EQ(TextsOf(Today()), expected);
}

TEST_F(StatusLogTest, LevelsAreHandedOutWithTheirMessages)
{
    m_log.LogMessage("a", LogLevel::Error);
    m_log.LogHeadMessage("b", 1);
    m_log.LogHeadMessage("c", 2);
    std::string strMessage;
    LogLevel level = LogLevel::Info;
    ASSERT_TRUE(m_log.GetNextMessage(strMessage, level));
    EXPECT_EQ(level, LogLevel::Error);
    ASSERT_TRUE(m_log.GetNextMessage(strMessage, level));
    EXPECT_EQ(level, LogLevel::Head1);
    ASSERT_TRUE(m_log.GetNextMessage(strMessage, level));
    EXPECT_EQ(level, LogLevel::Head2);
    EXPECT_FALSE(m_log.IsMessagePending());
}

TEST_F(StatusLogTest, FileOnlyLevelGoesToTheFileOnly)
{
    m_log.LogMessage("diagnosis only", LogLevel::FileOnly);
    m_log.LogMessage("shown", LogLevel::Info);
    const StatusLines list = Drained();
    EXPECT_THAT(TextsOf(list), testing::ElementsAre("GUI: shown"));
    EXPECT_THAT(TextsOf(Today()), testing::ElementsAre("GUI: diagnosis only", "GUI: shown"));
    EXPECT_FALSE(m_log.IsMessagePending());
}

TEST_F(StatusLogTest, LogToFileWritesOnlyTheFileWithoutPrefix)
{
    m_log.LogToFile("H1 CTD 12.50 C 35.10 psu 101.2 dbar");
    EXPECT_FALSE(m_log.IsMessagePending());
    EXPECT_EQ(Drained().GetLineCount(), 0);
    EXPECT_THAT(Today(),
                testing::ElementsAre("20261217::125510: H1 CTD 12.50 C 35.10 psu 101.2 dbar"));
}

// The console's own lines are never dropped, however far the window lags behind: far more than
// a ring's worth between two drains all reach the window and the file, in order.
TEST_F(StatusLogTest, ConsoleLinesAreNeverDroppedWhileTheWindowLags)
{
    std::vector<std::string> expected;
    for (int i = 1; i <= 1000; ++i)
    {
        m_log.LogMessage("message " + std::to_string(i), LogLevel::Info);
        expected.push_back("GUI: message " + std::to_string(i));
    }
    m_log.LogToFile("file line");
    EXPECT_EQ(TextsOf(Drained()), expected);

    m_log.LogMessage("after the drain", LogLevel::Warning);
    EXPECT_THAT(TextsOf(Drained()), testing::ElementsAre("GUI: after the drain"));

    expected.push_back("file line");
    expected.push_back("GUI: after the drain");
    EXPECT_EQ(TextsOf(Today()), expected);
}

TEST_F(StatusLogTest, QueueKeepsItsOrderOverManyDrains)
{
    StatusLines list;
    StatusDrain drain(&m_log, StatusDrain::MAX_LINES, 1000);
    int nNext = 0;
    for (int nRound = 0; nRound < 7; ++nRound)
    {
        for (int i = 0; i < 150; ++i)
            m_log.LogMessage(std::to_string(nNext++), LogLevel::Info);
        EXPECT_EQ(drain.Drain(list), 150);
    }
    ASSERT_EQ(list.GetLineCount(), 1024);
    EXPECT_EQ(list.GetLines().front().strText, "GUI: " + std::to_string(nNext - 1024));
    EXPECT_EQ(list.GetLines().back().strText, "GUI: " + std::to_string(nNext - 1));
}

// A head that misbehaves on every line gets a few lines a second per kind, then one summary per
// interval; its other kinds, the other head and the console's own lines are not held back.
TEST_F(StatusLogTest, HeadFloodIsLimitedPerHeadAndKindAndSummarisedOncePerInterval)
{
    UseLimitClock(3);
    for (int i = 0; i < 50; ++i)
    {
        m_log.LogFromHead("bad stamp " + std::to_string(i), LogLevel::Error, 2,
                          HeadLogKind::ScanLineTime);
        m_log.LogHeadMessage("text " + std::to_string(i), 2);
        if (i == 25)
        {
            m_log.LogMessage("Requesting EMERGENCY STOP", LogLevel::Info);
            m_log.LogFromHead("head 1 stamp", LogLevel::Error, 1, HeadLogKind::ScanLineTime);
            m_log.LogFromHead("head 2 shape", LogLevel::Error, 2, HeadLogKind::ScanLineShape);
        }
    }
    m_log.ReportSuppressed(); // the interval has not ended: no summary yet
    AdvanceLimitClock(std::chrono::milliseconds(1000));
    m_log.ReportSuppressed();
    m_log.LogFromHead("bad stamp again", LogLevel::Error, 2,
                      HeadLogKind::ScanLineTime); // a new interval

    const std::vector<std::string> expected = {
        "GUI: bad stamp 0",
        "Head 2: text 0",
        "GUI: bad stamp 1",
        "Head 2: text 1",
        "GUI: bad stamp 2",
        "Head 2: text 2",
        "GUI: Requesting EMERGENCY STOP",
        "GUI: head 1 stamp",
        "GUI: head 2 shape",
        "Head 2: ... 47 more like this from head 2",
        "GUI: ... 47 more like this from head 2",
        "GUI: bad stamp again",
    };
    const StatusLines list = Drained();
    EXPECT_EQ(TextsOf(list), expected);
    EXPECT_EQ(TextsOf(Today()), expected);
    // A summary keeps the level, and so the colour, of what it summarises.
    ASSERT_EQ(list.GetLineCount(), static_cast<int>(expected.size()));
    EXPECT_EQ(list.GetLines()[9].nColor, StatusLog::GetLevelColor(LogLevel::Head2));
    EXPECT_EQ(list.GetLines()[10].nColor, StatusLog::GetLevelColor(LogLevel::Error));
}

// A later message of the kind writes the summary of an ended interval even when no drain ran.
TEST_F(StatusLogTest, SuppressedCountIsReportedByTheNextMessageOfItsKind)
{
    UseLimitClock(1);
    m_log.LogFromHead("first", LogLevel::Error, 1, HeadLogKind::DataPacket);
    m_log.LogFromHead("second", LogLevel::Error, 1, HeadLogKind::DataPacket);
    m_log.LogFromHead("third", LogLevel::Error, 1, HeadLogKind::DataPacket);
    AdvanceLimitClock(std::chrono::milliseconds(1500));
    m_log.LogFromHead("fourth", LogLevel::Error, 1, HeadLogKind::DataPacket);
    EXPECT_THAT(
        TextsOf(Today()),
        testing::ElementsAre("GUI: first", "GUI: ... 2 more like this from head 1", "GUI: fourth"));
}

// However a head's limit is set, no more than MESSAGE_SLOTS of its messages wait for the window;
// the rest are counted, and the console's lines still get through.
TEST_F(StatusLogTest, HeadMessagesWaitingForTheWindowAreBounded)
{
    UseLimitClock(100000);
    for (int i = 0; i < StatusLog::MESSAGE_SLOTS + 50; ++i)
        m_log.LogFromHead("line " + std::to_string(i), LogLevel::Error, 2,
                          HeadLogKind::ScanLineTime);
    m_log.LogMessage("Lost Communications with Head 1.", LogLevel::Error);
    AdvanceLimitClock(std::chrono::milliseconds(1000));
    const std::vector<std::string> shown = TextsOf(Drained());
    ASSERT_EQ(shown.size(), static_cast<size_t>(StatusLog::MESSAGE_SLOTS) + 2);
    EXPECT_EQ(shown[StatusLog::MESSAGE_SLOTS - 1],
              "GUI: line " + std::to_string(StatusLog::MESSAGE_SLOTS - 1));
    EXPECT_EQ(shown[StatusLog::MESSAGE_SLOTS], "GUI: Lost Communications with Head 1.");
    EXPECT_EQ(shown.back(), "GUI: ... 50 more like this from head 2");
}

TEST_F(StatusLogTest, MidnightStartsTheNextDaysFile)
{
    SetClock(2026, 12, 31, 23, 59, 59);
    m_log.LogMessage("last of the year", LogLevel::Info);
    SetClock(2027, 1, 1, 0, 0, 0);
    m_log.LogMessage("first of the year", LogLevel::Info);
    EXPECT_THAT(ReadLines(DayFile("2026_12_31")),
                testing::ElementsAre("20261231::235959: GUI: last of the year"));
    EXPECT_THAT(ReadLines(DayFile("2027_01_01")),
                testing::ElementsAre("20270101::000000: GUI: first of the year"));
    EXPECT_EQ(m_log.GetLogFileName(), DayFile("2027_01_01").string());
}

TEST_F(StatusLogTest, FileTextsLongerThan256AreCutTo255)
{
    struct Case
    {
        size_t nLength;
        size_t nWritten;
    };
    const Case cases[] = {{300, 255}, {257, 255}, {256, 256}, {255, 255}, {0, 0}};
    for (const Case& c : cases)
    {
        const std::string strText(c.nLength, 'x');
        m_log.LogToFile(strText);
        const std::vector<std::string> lines = Today();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(TextOf(lines.back()), std::string(c.nWritten, 'x')) << c.nLength << " characters";
    }
}

// The slot holds 254 characters: a longer prefixed text is cut to fit, in window and file.
TEST_F(StatusLogTest, QueuedTextsAreCutToTheSlot)
{
    m_log.LogMessage(std::string(300, 'y'), LogLevel::Info);
    m_log.LogHeadMessage(std::string(249, 'z'), 2); // "Head 2: " + 249 = 257
    const StatusLines list = Drained();
    ASSERT_EQ(list.GetLineCount(), 2);
    EXPECT_EQ(list.GetLines()[0].strText, "GUI: " + std::string(249, 'y'));
    EXPECT_EQ(list.GetLines()[1].strText, "Head 2: " + std::string(246, 'z'));
    EXPECT_THAT(TextsOf(Today()),
                testing::ElementsAre(list.GetLines()[0].strText, list.GetLines()[1].strText));
}

// Head texts and paths may hold '%': they are written as they are.
TEST_F(StatusLogTest, MessagesAreDataNotFormats)
{
    m_log.LogHeadMessage("100% %s %n %d", 1);
    m_log.LogMessage("C:\\OV\\%s\\%n", LogLevel::Error);
    m_log.LogToFile("%x%x%x%n");
    EXPECT_THAT(TextsOf(Drained()),
                testing::ElementsAre("Head 1: 100% %s %n %d", "GUI: C:\\OV\\%s\\%n"));
    EXPECT_THAT(TextsOf(Today()),
                testing::ElementsAre("Head 1: 100% %s %n %d", "GUI: C:\\OV\\%s\\%n", "%x%x%x%n"));
}

TEST_F(StatusLogTest, TextEndsAtAnEmbeddedNul)
{
    m_log.LogMessage(std::string_view("shown\0hidden", 12), LogLevel::Info);
    EXPECT_THAT(TextsOf(Drained()), testing::ElementsAre("GUI: shown"));
    EXPECT_THAT(TextsOf(Today()), testing::ElementsAre("GUI: shown"));
}

TEST_F(StatusLogTest, LogFileNameIsEmptyUntilTheFirstWrite)
{
    EXPECT_EQ(m_log.GetLogFileName(), "");
    m_log.LogToFile("first");
    EXPECT_EQ(m_log.GetLogFileName(), DayFile("2026_12_17").string());
}

TEST_F(StatusLogTest, FileIsAppendedToNeverTruncated)
{
    {
        std::ofstream earlier(DayFile("2026_12_17"));
        earlier << "20261217::000001: GUI: from an earlier run\n";
    }
    m_log.LogMessage("this run", LogLevel::Info);
    EXPECT_THAT(TextsOf(Today()),
                testing::ElementsAre("GUI: from an earlier run", "GUI: this run"));
}

TEST_F(StatusLogTest, NextMessageWhenNoneIsPendingLeavesTheRingInOrder)
{
    std::string strMessage = "unchanged";
    LogLevel level = LogLevel::Head2;
    EXPECT_FALSE(m_log.GetNextMessage(strMessage, level));
    EXPECT_EQ(strMessage, "unchanged");
    EXPECT_EQ(level, LogLevel::Head2);
    m_log.LogMessage("one", LogLevel::Info);
    m_log.LogMessage("two", LogLevel::Info);
    EXPECT_THAT(TextsOf(Drained()), testing::ElementsAre("GUI: one", "GUI: two"));
}

TEST_F(StatusLogTest, NextMessageIsCutToTheCallersBuffer)
{
    m_log.LogMessage("abcdefghij", LogLevel::Warning);
    char szSmall[8];
    LogLevel level = LogLevel::Info;
    ASSERT_TRUE(m_log.GetNextMessage(szSmall, sizeof(szSmall), level));
    EXPECT_STREQ(szSmall, "GUI: ab");
    EXPECT_EQ(level, LogLevel::Warning);
    EXPECT_FALSE(m_log.GetNextMessage(nullptr, 10, level));
}

// The log never creates its folder; the window still gets every message.
TEST(StatusLogFolderTest, MissingFolderLosesFileLinesSilently)
{
    TempFolder folder;
    const fs::path missing = folder.Path() / "OV" / "LOG";
    StatusLog log((missing / "Nerio_LOG").string());
    log.LogMessage("still shown", LogLevel::Error);
    log.LogToFile("lost");
    StatusLines list;
    StatusDrain(&log).Drain(list);
    EXPECT_THAT(TextsOf(list), testing::ElementsAre("GUI: still shown"));
    EXPECT_FALSE(fs::exists(folder.Path() / "OV"));
    EXPECT_THAT(log.GetLogFileName(), testing::StartsWith((missing / "Nerio_LOG_").string()));
}

// Why the day's file cannot be written is kept, and cleared by the next line that reaches it.
TEST(StatusLogFolderTest, FileErrorTellsWhyTheDayFileCannotBeWritten)
{
    TempFolder folder;
    const fs::path logFolder = folder.Path() / "LOG";
    StatusLog log((logFolder / "Nerio_LOG").string());
    log.SetErrorStream(nullptr);
    EXPECT_EQ(log.GetFileError(), 0);
    log.LogMessage("lost", LogLevel::Info);
    EXPECT_EQ(log.GetFileError(), ENOENT);
    fs::create_directories(logFolder);
    log.LogMessage("kept", LogLevel::Info);
    EXPECT_EQ(log.GetFileError(), 0);
    // A folder where the day's file should be.
    fs::remove_all(logFolder);
    fs::create_directories(log.GetLogFileName());
    log.LogMessage("lost again", LogLevel::Info);
    EXPECT_EQ(log.GetFileError(), EISDIR);
}

// Error lines, and only they, also go to the error stream with their prefix, one per line;
// without a stream they go nowhere else.
TEST(StatusLogFolderTest, ErrorLinesAlsoGoToTheErrorStream)
{
    TempFolder folder;
    StatusLog log((folder.Path() / "Nerio_LOG").string());
    std::FILE* pStream = std::tmpfile();
    ASSERT_NE(pStream, nullptr);
    log.SetErrorStream(pStream);
    log.LogMessage("information", LogLevel::Info);
    log.LogMessage("warning", LogLevel::Warning);
    log.LogMessage("ERROR - first", LogLevel::Error);
    log.LogMessage("sensor", LogLevel::Sensor);
    log.LogFromHead("ERROR - from a head", LogLevel::Error, 1, HeadLogKind::DataPacket);
    log.LogHeadMessage("head text", 1);
    log.SetErrorStream(nullptr);
    log.LogMessage("ERROR - not echoed", LogLevel::Error);
    std::rewind(pStream);
    std::string strEchoed;
    for (int ch; (ch = std::fgetc(pStream)) != EOF;)
        strEchoed.push_back(static_cast<char>(ch));
    std::fclose(pStream);
    EXPECT_EQ(strEchoed, "GUI: ERROR - first\nGUI: ERROR - from a head\n");
}

// A stream that takes nothing (a pipe nobody reads) never stops a thread that logs an error.
TEST(StatusLogFolderTest, FullErrorStreamNeverBlocksTheLogger)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Fill the pipe to the last byte, then make its writing end blocking again.
    const int nFlags = ::fcntl(fds[1], F_GETFL);
    ASSERT_EQ(::fcntl(fds[1], F_SETFL, nFlags | O_NONBLOCK), 0);
    const std::string strFill(4096, 'f');
    while (::write(fds[1], strFill.data(), strFill.size()) > 0)
    {
    }
    while (::write(fds[1], strFill.data(), 1) > 0)
    {
    }
    ASSERT_EQ(::fcntl(fds[1], F_SETFL, nFlags), 0);
    std::FILE* pStream = ::fdopen(fds[1], "w");
    ASSERT_NE(pStream, nullptr);

    TempFolder folder;
    StatusLog log((folder.Path() / "Nerio_LOG").string());
    log.SetErrorStream(pStream);
    std::atomic<bool> bLogged{false};
    std::thread logger(
        [&]
        {
            log.LogMessage("ERROR - stream full", LogLevel::Error);
            bLogged.store(true);
        });
    EXPECT_TRUE(support::WaitUntil([&] { return bLogged.load(); }, std::chrono::seconds(5)));
    // Whatever happened, the logger thread ends: the pipe is emptied and closed.
    std::thread drain(
        [&]
        {
            char szBuffer[4096];
            while (::read(fds[0], szBuffer, sizeof(szBuffer)) > 0)
            {
            }
        });
    logger.join();
    std::fclose(pStream);
    drain.join();
    ::close(fds[0]);
    StatusLines list;
    StatusDrain(&log).Drain(list);
    EXPECT_THAT(TextsOf(list), testing::ElementsAre("GUI: ERROR - stream full"));
}

// Points HOME at another folder for one scope.
class HomeOverride
{
public:
    explicit HomeOverride(const std::string& strHome)
    {
        // The old value is copied into a string before setenv runs, because changing the variable
        // may invalidate the pointer from getenv.
        const char* pchOld = std::getenv("HOME");
        m_bHadHome = pchOld != nullptr;
        if (m_bHadHome)
            m_strOldHome = pchOld;
        setenv("HOME", strHome.c_str(), 1);
    }
    ~HomeOverride()
    {
        // A HOME that did not exist is removed again and not set to an empty string, since
        // programs can tell the two apart.
        if (m_bHadHome)
            setenv("HOME", m_strOldHome.c_str(), 1);
        else
            unsetenv("HOME");
    }
    // A copy would restore the variable a second time, possibly after someone else has changed it.
    HomeOverride(const HomeOverride&) = delete;
    HomeOverride& operator=(const HomeOverride&) = delete;

private:
    bool m_bHadHome = false;
    std::string m_strOldHome;
};

// By default the day files lie in OV/LOG below the home folder, named from the local date.
TEST(StatusLogFolderTest, DefaultPrefixLiesBelowTheHomeFolder)
{
    TempFolder home;
    HomeOverride homeOverride(home.Path().string());
    fs::create_directories(home.Path() / "OV" / "LOG");
    {
        StatusLog log;
        EXPECT_EQ(log.GetLogPathPrefix(), (home.Path() / "OV" / "LOG" / "Nerio_LOG").string());
        const StatusLog::LocalTime before = StatusLog::ReadLocalClock();
        log.LogMessage("Logging status", LogLevel::Info);
        const StatusLog::LocalTime after = StatusLog::ReadLocalClock();
        auto name = [&](const StatusLog::LocalTime& t)
        {
            char sz[64];
            std::snprintf(sz, sizeof(sz), "Nerio_LOG_%04d_%02d_%02d.txt", t.nYear, t.nMonth,
                          t.nDay);
            return (home.Path() / "OV" / "LOG" / sz).string();
        };
        EXPECT_THAT(log.GetLogFileName(), testing::AnyOf(name(before), name(after)));
        const std::vector<std::string> lines = ReadLines(log.GetLogFileName());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(IsTimeStamped(lines[0])) << lines[0];
        EXPECT_EQ(TextOf(lines[0]), "GUI: Logging status");
    }
}

TEST(StatusLogClockTest, LocalClockReadsACalendarTime)
{
    const StatusLog::LocalTime t = StatusLog::ReadLocalClock();
    EXPECT_GE(t.nYear, 2024);
    EXPECT_GE(t.nMonth, 1);
    EXPECT_LE(t.nMonth, 12);
    EXPECT_GE(t.nDay, 1);
    EXPECT_LE(t.nDay, 31);
    EXPECT_LE(t.nHour, 23);
    EXPECT_LE(t.nMinute, 59);
    // The C library allows 60 for the seconds, to leave room for a leap second.
    EXPECT_LE(t.nSecond, 60);
}

// 8 threads, 25 messages each: everything fits the ring, so nothing is lost, each thread's
// messages keep their order and no two lines mix.
TEST_F(StatusLogTest, ConcurrentLoggersLoseNothingThatFitsAndNeverInterleave)
{
    constexpr int THREADS = 8;
    constexpr int PER_THREAD = 25;
    std::vector<std::thread> threads;
    std::atomic<bool> bGo{false};
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back(
            [&, t]
            {
                while (!bGo.load())
                    std::this_thread::yield();
                for (int i = 0; i < PER_THREAD; ++i)
                    m_log.LogMessage("thread " + std::to_string(t) + " message " +
                                         std::to_string(i) + " " +
                                         std::string(150, static_cast<char>('a' + t)),
                                     LogLevel::Info);
            });
    bGo = true;
    for (std::thread& thread : threads)
        thread.join();

    const std::vector<std::string> window = TextsOf(Drained());
    const std::vector<std::string> file = TextsOf(Today());
    ASSERT_EQ(window.size(), size_t{THREADS * PER_THREAD});
    EXPECT_EQ(file, window); // file and window in the same order
    int nNext[THREADS] = {};
    for (const std::string& strText : window)
    {
        int t = -1;
        int i = -1;
        ASSERT_TRUE(ParseTwoNumbers(strText, "GUI: thread %d message %d", t, i)) << strText;
        ASSERT_GE(t, 0);
        ASSERT_LT(t, THREADS);
        // The whole line as its thread wrote it: no piece of another thread's line in it.
        EXPECT_EQ(strText, "GUI: thread " + std::to_string(t) + " message " + std::to_string(i) +
                               " " + std::string(150, static_cast<char>('a' + t)));
        EXPECT_EQ(i, nNext[t]++) << strText;
    }
    for (int t = 0; t < THREADS; ++t)
        EXPECT_EQ(nNext[t], PER_THREAD);
}

// With the window draining meanwhile and more messages than the ring holds, some may be dropped,
// but what is dropped is dropped from both, and what is kept is whole and in order.
TEST_F(StatusLogTest, ConcurrentLoggersAndDrainAgreeWithTheFile)
{
    constexpr int THREADS = 8;
    constexpr int PER_THREAD = 300;
    std::atomic<int> nRunning{THREADS};
    StatusLines list(-1);
    StatusDrain drain(&m_log, 1 << 20);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < PER_THREAD; ++i)
                    m_log.LogMessage("t" + std::to_string(t) + " m" + std::to_string(i),
                                     LogLevel::Info);
                --nRunning;
            });
    while (nRunning.load() > 0)
    {
        drain.Drain(list);
        std::this_thread::yield();
    }
    for (std::thread& thread : threads)
        thread.join();
    while (drain.Drain(list) > 0)
    {
    }

    const std::vector<std::string> window = TextsOf(list);
    EXPECT_EQ(TextsOf(Today()), window);
    EXPECT_GE(window.size(), 200u);
    int nLast[THREADS];
    std::fill(std::begin(nLast), std::end(nLast), -1);
    for (const std::string& strText : window)
    {
        int t = -1;
        int i = -1;
        ASSERT_TRUE(ParseTwoNumbers(strText, "GUI: t%d m%d", t, i)) << strText;
        ASSERT_GE(t, 0);
        ASSERT_LT(t, THREADS);
        EXPECT_EQ(strText, "GUI: t" + std::to_string(t) + " m" + std::to_string(i));
        EXPECT_GT(i, nLast[t]) << strText;
        nLast[t] = i;
    }
}

} // namespace
