/*
 * Drives a StatusLog with messages and compares its two outputs: the texts handed out for the
 * window and the lines in the day file. Most tests use a fixture that gives the log a temporary
 * folder and a clock set by the test, so file names and time stamps are exact. Messages pass
 * through a ring of 200 entries, and a StatusDrain has to move them into a StatusLines list before
 * the window side can be examined, while file lines can be read back right after the logging call.
 * The last two fixture tests log from several threads and use the file as a check on the window.
 */
#include "app/StatusLog.h"
#include "app/StatusDrain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    // The clock is set in the body, after the log has been built with a function that reads it.
    // Each later call of that function sees whatever SetClock stored last.
    StatusLogTest()
        : log((folder.Path() / "Nerio_LOG").string(),
              [this]
              {
                  // Logging threads may call this clock themselves, so reading and setting the
                  // time share one mutex.
                  std::lock_guard<std::mutex> guard(m_clockMutex);
                  return now;
              })
    {
        SetClock(2026, 12, 17, 12, 55, 10);
    }

    void SetClock(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond)
    {
        std::lock_guard<std::mutex> guard(m_clockMutex);
        now = {nYear, nMonth, nDay, nHour, nMinute, nSecond};
    }

    // Builds the expected name independently of the log: the prefix, an underscore, the date with
    // underscores and ".txt". The stamps inside the file write the same date without separators.
    fs::path DayFile(const char* pchDate) const
    {
        return folder.Path() / (std::string("Nerio_LOG_") + pchDate + ".txt");
    }
    // The date is fixed to the one the constructor sets. After SetClock has moved to another day,
    // a test must read DayFile with that day instead.
    std::vector<std::string> Today() const { return ReadLines(DayFile("2026_12_17")); }

    // Draining consumes the messages, and each call starts with a new list. A second call
    // therefore returns only what was logged since the first.
    StatusLines Drained()
    {
        StatusLines list;
        StatusDrain(&log).Drain(list);
        return list;
    }

    // The order of these members matters. The log is built from the folder's path and its clock
    // uses the mutex and the time, so it must come last; it is then also destroyed first, before
    // the folder is removed.
    TempFolder folder;
    std::mutex m_clockMutex;
    StatusLog::LocalTime now;
    StatusLog log;
};

TEST_F(StatusLogTest, FileLineCarriesDateTimeAndPrefixedText)
{
    log.LogMessage("Nerio GUI Version 2.01", 3);
    EXPECT_THAT(Today(), testing::ElementsAre("20261217::125510: GUI: Nerio GUI Version 2.01"));
    // The clock goes back by months, and the line still lands in the file of the date it shows.
    // Single digits are padded: 3:04:05 becomes 030405.
    SetClock(2026, 1, 2, 3, 4, 5);
    log.LogMessage("early", 3);
    EXPECT_THAT(ReadLines(DayFile("2026_01_02")),
                testing::ElementsAre("20260102::030405: GUI: early"));
}

// Levels up to 2, negative ones included, get the prefix "Sensor: "; from 3 on it is "GUI: ".
// Level 8 is left out of the table because it produces no window line.
TEST_F(StatusLogTest, PrefixAndColourFollowTheLevel)
{
    struct Case
    {
        int nLevel;
        const char* pchShown;
        uint32_t nColor;
    };
    const Case cases[] = {
        {-1, "Sensor: text", 0},    {0, "Sensor: text", 0},     {1, "Sensor: text", 0},
        {2, "Sensor: text", 0},     {3, "GUI: text", 0},        {4, "GUI: text", 0x0080FF},
        {5, "GUI: text", 0x0000FF}, {6, "GUI: text", 0xF54564}, {7, "GUI: text", 0x4FA023},
        {9, "GUI: text", 0},        {300, "GUI: text", 0},
    };
    for (const Case& c : cases)
    {
        // Draining inside the loop leaves one line per list, so index 0 belongs to the current
        // case. The file keeps collecting and holds all 11 lines at the end.
        log.LogMessage("text", c.nLevel);
        const StatusLines list = Drained();
        // ASSERT stops the test here, since the next lines index element 0 and would read past an
        // empty list.
        ASSERT_EQ(list.GetLineCount(), 1) << "level " << c.nLevel;
        EXPECT_EQ(list.GetLines()[0].strText, c.pchShown) << "level " << c.nLevel;
        EXPECT_EQ(list.GetLines()[0].nColor, c.nColor) << "level " << c.nLevel;
    }
    EXPECT_EQ(Today().size(), std::size(cases));
}

TEST_F(StatusLogTest, LevelColourTable)
{
    EXPECT_EQ(StatusLog::GetLevelColor(4), 0x0080FFu);
    EXPECT_EQ(StatusLog::GetLevelColor(5), 0x0000FFu);
    EXPECT_EQ(StatusLog::GetLevelColor(6), 0xF54564u);
    EXPECT_EQ(StatusLog::GetLevelColor(7), 0x4FA023u);
    // Levels without a colour of their own give 0, and that includes negative values and level 8,
    // which is not shown at all.
    for (int nLevel : {-5, 0, 1, 2, 3, 8, 9, 255})
        EXPECT_EQ(StatusLog::GetLevelColor(nLevel), 0u) << nLevel;
}

// The number passed in appears in the prefix unchanged, while the colour only distinguishes 1 from
// the rest. Head 3 is thus labelled "Head 3: " but gets the same colour as head 2.
TEST_F(StatusLogTest, HeadMessagesAreShownBehindTheHeadInItsColour)
{
    log.LogHeadMessage("Laser armed", 1);
    log.LogHeadMessage("Scanner homed", 2);
    log.LogHeadMessage("odd head", 3); // any head but 1 is shown as the second one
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
    // Newline, carriage return and tab turn into a backslash and a letter; the other control bytes
    // turn into \x and two uppercase hex digits. When adding cases, remember that a C++ hex escape
    // swallows every hex digit after it: "\x1B[" ends at the bracket, but "\x1Bc" would be read as
    // one larger number.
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
    };
    for (const Case& c : cases)
        log.LogHeadMessage(c.strText, 1);
    const StatusLines list = Drained();
    // A newline that split its message would raise the count above the number of cases, and the
    // index comparison below depends on one line per case.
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

// Reads the ring directly instead of through a drain, because the drain turns levels into colours.
// Messages of head 1 carry level 6 and those of head 2 level 7, which is how they get their
// colours.
TEST_F(StatusLogTest, LevelsAreHandedOutWithTheirMessages)
{
    log.LogMessage("a", 5);
    log.LogHeadMessage("b", 1);
    log.LogHeadMessage("c", 2);
    std::string strMessage;
    int nLevel = -1;
    ASSERT_TRUE(log.GetNextMessage(strMessage, nLevel));
    EXPECT_EQ(nLevel, 5);
    ASSERT_TRUE(log.GetNextMessage(strMessage, nLevel));
    EXPECT_EQ(nLevel, 6);
    ASSERT_TRUE(log.GetNextMessage(strMessage, nLevel));
    EXPECT_EQ(nLevel, 7);
    EXPECT_FALSE(log.IsMessagePending());
}

// A level 8 message still passes through the ring and must be taken out by the drain; it is only
// left off the list. In the file it has the usual "GUI: " prefix.
TEST_F(StatusLogTest, LevelEightGoesToTheFileOnly)
{
    log.LogMessage("diagnosis only", 8);
    log.LogMessage("shown", 3);
    const StatusLines list = Drained();
    EXPECT_THAT(TextsOf(list), testing::ElementsAre("GUI: shown"));
    EXPECT_THAT(TextsOf(Today()), testing::ElementsAre("GUI: diagnosis only", "GUI: shown"));
    EXPECT_FALSE(log.IsMessagePending());
}

// These lines bypass the ring, so there is nothing pending and nothing to drain afterwards.
TEST_F(StatusLogTest, LogToFileWritesOnlyTheFileWithoutPrefix)
{
    log.LogToFile("H1 CTD 12.50 C 35.10 psu 101.2 dbar");
    EXPECT_FALSE(log.IsMessagePending());
    EXPECT_EQ(Drained().GetLineCount(), 0);
    EXPECT_THAT(Today(),
                testing::ElementsAre("20261217::125510: H1 CTD 12.50 C 35.10 psu 101.2 dbar"));
}

// 200 messages between two drains fill the ring; the 201st is lost everywhere; after a drain
// the ring takes new messages again.
TEST_F(StatusLogTest, FullRingDropsTheNextMessageFromWindowAndFile)
{
    std::vector<std::string> expected;
    // Without a drain in between, these messages use up the whole capacity. The expected texts are
    // collected for the window first and extended for the file at the end of the test.
    for (int i = 1; i <= 200; ++i)
    {
        log.LogMessage("message " + std::to_string(i), 3);
        expected.push_back("GUI: message " + std::to_string(i));
    }
    log.LogMessage("message 201", 3);
    log.LogToFile("file line while full"); // the file itself still takes lines
    const StatusLines first = Drained();
    EXPECT_EQ(TextsOf(first), expected);

    log.LogMessage("after the drain", 4);
    const StatusLines second = Drained();
    EXPECT_THAT(TextsOf(second), testing::ElementsAre("GUI: after the drain"));

    // File lines are written at the time of the call, not when the ring is drained. The direct
    // line therefore stands between message 200 and the one logged after the drain, and message
    // 201 appears nowhere.
    expected.push_back("file line while full");
    expected.push_back("GUI: after the drain");
    EXPECT_EQ(TextsOf(Today()), expected);
}

TEST_F(StatusLogTest, RingWrapsAroundInOrderOverManyDrains)
{
    StatusLines list;
    StatusDrain drain(&log);
    int nNext = 0;
    // Seven rounds of 150 make 1050 messages, more than five times the ring's capacity, but each
    // round fits because the previous one has been drained. The list keeps 1024 lines, so 26 are
    // dropped and the first one left is "GUI: 26", the last "GUI: 1049".
    for (int nRound = 0; nRound < 7; ++nRound)
    {
        for (int i = 0; i < 150; ++i)
            log.LogMessage(std::to_string(nNext++), 3);
        EXPECT_EQ(drain.Drain(list), 150);
    }
    ASSERT_EQ(list.GetLineCount(), 1024);
    EXPECT_EQ(list.GetLines().front().strText, "GUI: " + std::to_string(nNext - 1024));
    EXPECT_EQ(list.GetLines().back().strText, "GUI: " + std::to_string(nNext - 1));
}

// The file is chosen from the clock at each write, so one second is enough to switch files.
// GetLogFileName then gives the file of the latest write.
TEST_F(StatusLogTest, MidnightStartsTheNextDaysFile)
{
    SetClock(2026, 12, 31, 23, 59, 59);
    log.LogMessage("last of the year", 3);
    SetClock(2027, 1, 1, 0, 0, 0);
    log.LogMessage("first of the year", 3);
    EXPECT_THAT(ReadLines(DayFile("2026_12_31")),
                testing::ElementsAre("20261231::235959: GUI: last of the year"));
    EXPECT_THAT(ReadLines(DayFile("2027_01_01")),
                testing::ElementsAre("20270101::000000: GUI: first of the year"));
    EXPECT_EQ(log.GetLogFileName(), DayFile("2027_01_01").string());
}

TEST_F(StatusLogTest, FileTextsLongerThan256AreCutTo255)
{
    struct Case
    {
        size_t nLength;
        size_t nWritten;
    };
    // A text of 256 characters is still written whole, but one more character cuts it to 255, so
    // 257 gives a shorter line than 256. An empty text still gives a line holding just the stamp.
    const Case cases[] = {{300, 255}, {257, 255}, {256, 256}, {255, 255}, {0, 0}};
    for (const Case& c : cases)
    {
        const std::string strText(c.nLength, 'x');
        log.LogToFile(strText);
        // The file is read again for each case; since lines are appended, the last one belongs to
        // the text just written.
        const std::vector<std::string> lines = Today();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(TextOf(lines.back()), std::string(c.nWritten, 'x')) << c.nLength << " characters";
    }
}

// The slot holds 254 characters: a longer prefixed text is cut to fit, in window and file.
TEST_F(StatusLogTest, QueuedTextsAreCutToTheSlot)
{
    // The prefix counts towards the 254 characters: "GUI: " takes 5 and leaves room for 249 of the
    // 300.
    log.LogMessage(std::string(300, 'y'), 3);
    // The 257 characters are 3 too many, so 246 of the 249 letters remain behind the 8 characters
    // of the prefix.
    log.LogHeadMessage(std::string(249, 'z'), 2); // "Head 2: " + 249 = 257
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
    // If such a text were used as a printf format, %s and %n would read and write through
    // arguments that were not passed. Getting the same characters back shows that it is handled as
    // plain data.
    log.LogHeadMessage("100% %s %n %d", 1);
    log.LogMessage("C:\\OV\\%s\\%n", 5);
    log.LogToFile("%x%x%x%n");
    EXPECT_THAT(TextsOf(Drained()),
                testing::ElementsAre("Head 1: 100% %s %n %d", "GUI: C:\\OV\\%s\\%n"));
    EXPECT_THAT(TextsOf(Today()),
                testing::ElementsAre("Head 1: 100% %s %n %d", "GUI: C:\\OV\\%s\\%n", "%x%x%x%n"));
}

TEST_F(StatusLogTest, TextEndsAtAnEmbeddedNul)
{
    // The length of 12 must be given explicitly: 5 letters, the NUL and 6 more letters. Built from
    // the pointer alone, the view would already end at the NUL and the test would prove nothing.
    log.LogMessage(std::string_view("shown\0hidden", 12), 3);
    EXPECT_THAT(TextsOf(Drained()), testing::ElementsAre("GUI: shown"));
    EXPECT_THAT(TextsOf(Today()), testing::ElementsAre("GUI: shown"));
}

TEST_F(StatusLogTest, LogFileNameIsEmptyUntilTheFirstWrite)
{
    EXPECT_EQ(log.GetLogFileName(), "");
    log.LogToFile("first");
    EXPECT_EQ(log.GetLogFileName(), DayFile("2026_12_17").string());
}

TEST_F(StatusLogTest, FileIsAppendedToNeverTruncated)
{
    {
        // The inner scope closes the stream, so the earlier line is on disk before the log appends
        // to the same file.
        std::ofstream earlier(DayFile("2026_12_17"));
        earlier << "20261217::000001: GUI: from an earlier run\n";
    }
    log.LogMessage("this run", 3);
    EXPECT_THAT(TextsOf(Today()),
                testing::ElementsAre("GUI: from an earlier run", "GUI: this run"));
}

// A failed call must leave both output arguments as they were. It must not move the read position
// either, or the two messages logged afterwards would come out incomplete or in the wrong order.
TEST_F(StatusLogTest, NextMessageWhenNoneIsPendingLeavesTheRingInOrder)
{
    std::string strMessage = "unchanged";
    int nLevel = -1;
    EXPECT_FALSE(log.GetNextMessage(strMessage, nLevel));
    EXPECT_EQ(strMessage, "unchanged");
    EXPECT_EQ(nLevel, -1);
    log.LogMessage("one", 3);
    log.LogMessage("two", 3);
    EXPECT_THAT(TextsOf(Drained()), testing::ElementsAre("GUI: one", "GUI: two"));
}

TEST_F(StatusLogTest, NextMessageIsCutToTheCallersBuffer)
{
    log.LogMessage("abcdefghij", 4);
    // Eight bytes hold seven characters and the terminating NUL, hence "GUI: ab". The level is
    // delivered in full even though the text is cut.
    char szSmall[8];
    int nLevel = 0;
    ASSERT_TRUE(log.GetNextMessage(szSmall, sizeof(szSmall), nLevel));
    EXPECT_STREQ(szSmall, "GUI: ab");
    EXPECT_EQ(nLevel, 4);
    EXPECT_FALSE(log.GetNextMessage(nullptr, 10, nLevel));
}

// The log never creates its folder; the window still gets every message.
TEST(StatusLogFolderTest, MissingFolderLosesFileLinesSilently)
{
    TempFolder folder;
    const fs::path missing = folder.Path() / "OV" / "LOG";
    StatusLog log((missing / "Nerio_LOG").string());
    log.LogMessage("still shown", 5);
    log.LogToFile("lost");
    StatusLines list;
    StatusDrain(&log).Drain(list);
    EXPECT_THAT(TextsOf(list), testing::ElementsAre("GUI: still shown"));
    EXPECT_FALSE(fs::exists(folder.Path() / "OV"));
    // The name is set although the file could not be opened, so a name here does not prove that a
    // file exists. This log uses the real clock, which is why only the part before the date is
    // compared.
    EXPECT_THAT(log.GetLogFileName(), testing::StartsWith((missing / "Nerio_LOG_").string()));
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
    // Declared after the folder, so it is destroyed first: HOME points back to its old value
    // before the temporary folder disappears. The default log below must be built while this
    // override is in force.
    HomeOverride homeOverride(home.Path().string());
    fs::create_directories(home.Path() / "OV" / "LOG");
    {
        StatusLog log;
        EXPECT_EQ(log.GetLogPathPrefix(), (home.Path() / "OV" / "LOG" / "Nerio_LOG").string());
        // The clock is read before and after logging, and either date is accepted. A midnight
        // between the two reads therefore does not fail the test.
        const StatusLog::LocalTime before = StatusLog::ReadLocalClock();
        log.LogMessage("Logging status", 3);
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
    // 8 times 25 is 200, exactly what the ring holds, so no drain is needed while the threads run.
    // One message more could be dropped and would break the counts below.
    constexpr int PER_THREAD = 25;
    std::vector<std::thread> threads;
    std::atomic<bool> bGo{false};
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back(
            [&, t]
            {
                // The threads wait until all of them exist, so that they really log at the same
                // time and the first ones are not finished before the last one starts.
                while (!bGo.load())
                    std::this_thread::yield();
                // Each thread fills its lines with its own letter, so a piece of a foreign line
                // would stand out. At no more than 175 characters with the prefix, the texts stay
                // below the length at which the ring cuts them.
                for (int i = 0; i < PER_THREAD; ++i)
                    log.LogMessage("thread " + std::to_string(t) + " message " + std::to_string(i) +
                                       " " + std::string(150, static_cast<char>('a' + t)),
                                   3);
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
        // nNext holds the number expected next from each thread. A gap, a repeat or a swap within
        // one thread fails here, while the threads may alternate in any way.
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
    // The limit of 1048576 lines is far above the 2400 messages, so the drain deletes no old
    // lines. Otherwise the list could not be compared with the whole file.
    StatusDrain drain(&log, 1 << 20);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < PER_THREAD; ++i)
                    log.LogMessage("t" + std::to_string(t) + " m" + std::to_string(i), 3);
                --nRunning;
            });
    while (nRunning.load() > 0)
    {
        drain.Drain(list);
        std::this_thread::yield();
    }
    for (std::thread& thread : threads)
        thread.join();
    // Messages logged after the last pass of the loop are still in the ring. Once all threads are
    // joined, this final drain collects them.
    drain.Drain(list);

    const std::vector<std::string> window = TextsOf(list);
    EXPECT_EQ(TextsOf(Today()), window);
    // A message is dropped only when 200 are waiting, so whatever the timing, at least the first
    // 200 get through.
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
        // Drops leave gaps, so the numbers only have to rise: 5 followed by 9 is accepted, 9
        // followed by 5 or by 9 is not. Starting from -1 lets message 0 pass.
        EXPECT_GT(i, nLast[t]) << strText;
        nLast[t] = i;
    }
}

} // namespace
