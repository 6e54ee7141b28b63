// The archive writer: opening, rotation, the master head, free space, file names and every
// failure of its table, the counts at close, suspension, and the mended faults (no truncation,
// write errors, full year, scan configuration changes, flushing).

#include "WriterFixture.h"
#include "archive/ArchiveFileHeader.h"
#include "archive/ArchiveScanLineRecord.h"
#include "common/ConsoleTexts.h"
#include "common/NativePath.h"
#include "common/TextFormat.h"
#include "tests/support/HexBytes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

TEST_F(WriterTest, MasterLineOpensAFileNamedAfterItAndWritesHeaderAndRecord)
{
    const TimeStamp time = MakeTime(2013, 3, 7, 14, 5, 9);
    const CapturedLine line = Archive(1, time, 4, 3);

    const auto path = FileFor(time);
    EXPECT_EQ(path.filename(), "20130307_140509.raa");
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(SlotHoldsArchiveFile());
    EXPECT_EQ(m_pWriter->GetArchiveFile(1), m_console.GetArchiveFilePath());
    EXPECT_EQ(m_log.Count(FormatText(texts::ARCHIVING_TO_FORMAT,
                                     ShownPath(m_console.GetArchiveFilePath()).c_str()),
                          LogLevel::Info),
              1);
    EXPECT_EQ(m_strQueriedPath, m_data.Str());

    const ParsedArchive parsed = ParseArchive(ReadFileBytes(path));
    EXPECT_EQ(parsed.nLos, 4);
    EXPECT_EQ(parsed.nPoints, 3);
    EXPECT_EQ(parsed.nCount1, 0);
    ASSERT_EQ(parsed.lines.size(), 1u);
    EXPECT_EQ(parsed.lines[0], line);
    EXPECT_EQ(parsed.nTrailingBytes, 0u);
}

TEST_F(WriterTest, TaggedNameCarriesTheTag)
{
    m_console.m_strFileTag = "Dive1";
    const TimeStamp time = MakeTime(2013, 3, 7, 14, 5, 9);
    Archive(1, time);
    EXPECT_TRUE(std::filesystem::exists(JobFolder() / "20130307_140509_Dive1.raa"));
}

// A record of L = 2, P = 3 is 49 + 2 x 38 = 125 bytes, byte for byte as the format gives it.
TEST_F(WriterTest, RecordOfTwoLosWithThreePointsIsTheHandWrittenImage)
{
    NRScanLineData line;
    line.SetScanLineConfig(2, 3, 0.0f, 2.0f, 2.0f, 1.25);
    line.SetAncillaryData(3, 25.0f, 10.5f, 35.0f, 100.0f, 2.0f, 30.0f);
    TimeStamp time = MakeTime(2013, 3, 7, 14, 5, 9, 123456789);
    ASSERT_EQ(time.nYear, 113);
    line.SetScanLineTimeStamp(time);
    const float ranges0[] = {5.0f, 6.5f, 8.0f};
    const uint16_t intensities0[] = {1000, 27000, 7};
    const float fAzOffset0 = 0.25f, fElOffset0 = -0.125f;
    line.PutLosRecord(0, -10.0f, 0.5f, ranges0, intensities0, 1.0f, &fAzOffset0, &fElOffset0);
    const float ranges1[] = {1.0f, 2.0f, 4.0f};
    const uint16_t intensities1[] = {0, 65535, 256};
    const float fAzOffset1 = -0.25f, fElOffset1 = 0.125f;
    line.PutLosRecord(1, 10.0f, -0.5f, ranges1, intensities1, 2.0f, &fAzOffset1, &fElOffset1);

    m_pWriter->ArchiveScanLine(1, line);
    const std::vector<uint8_t> bytes = ReadFileBytes(FileFor(time));
    ASSERT_EQ(bytes.size(), 923u + 125u);
    const std::vector<uint8_t> expected = HexBytes(
        // fixed part: id, 2013, March, 7th, day 66, 14:05:09, ns, gain, 25, 10.5, 35, 100,
        // index 1.25, 2 .. 30 m, 2 LOS
        "53 3D | DD 07 | 03 | 07 | 42 00 | 0E 00 | 05 | 09 | 15 CD 5B 07 | 03 |"
        "00 00 C8 41 | 00 00 28 41 | 00 00 0C 42 | 00 00 C8 42 | 00 00 A0 3F |"
        "00 00 00 40 | 00 00 F0 41 | 02 00 00 00 |"
        // LOS 0: -10, 0.5, 0.25, -0.125, 1 | 5, 6.5, 8 | 1000, 27000, 7
        "00 00 20 C1 | 00 00 00 3F | 00 00 80 3E | 00 00 00 BE | 00 00 80 3F |"
        "00 00 A0 40 | 00 00 D0 40 | 00 00 00 41 | E8 03 78 69 07 00 |"
        // LOS 1: 10, -0.5, -0.25, 0.125, 2 | 1, 2, 4 | 0, 65535, 256
        "00 00 20 41 | 00 00 00 BF | 00 00 80 BE | 00 00 00 3E | 00 00 00 40 |"
        "00 00 80 3F | 00 00 00 40 | 00 00 80 40 | 00 00 FF FF 00 01");
    ASSERT_EQ(expected.size(), 125u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 923, bytes.end()), expected);
    // Header: ids, version 1.1, -30 .. 30 degrees, L 2, P 3, counts 0.
    EXPECT_EQ(
        std::vector<uint8_t>(bytes.begin(), bytes.begin() + 23),
        HexBytes("47 3D 08 3D 01 00 01 00 | 00 00 F0 C1 | 00 00 F0 41 | 02 00 | 03 | 00 00 00 00"));
}

// A head that sends the full year in nYear must not be archived as that year + 1900.
TEST_F(WriterTest, RecordYearIsTheFullYearInEitherForm)
{
    // Here nYear is 126, in the copy below it is 2026. Adding 1900 to both would archive the
    // second line as year 3926.
    TimeStamp sinceNineteenHundred = MakeTime(2026, 6, 1, 10, 0, 0);
    TimeStamp fullYear = sinceNineteenHundred;
    fullYear.nYear = 2026;
    fullYear.nSecond = 1;
    Archive(1, sinceNineteenHundred);
    Archive(1, fullYear);
    // Both lines must be in the file named after the first one, so the full-year form is also not
    // mistaken for a jump in time that starts a new file.
    const ParsedArchive parsed = ParseArchive(ReadArchivedBytes(FileFor(sinceNineteenHundred)));
    ASSERT_EQ(parsed.lines.size(), 2u);
    for (const CapturedLine& line : parsed.lines)
    {
        // The archived time begins with the 16-bit year, followed by the month counted from 1, so
        // June is 6.
        EXPECT_EQ(ArchiveBytes::GetU16(line.time.data()), 2026);
        EXPECT_EQ(line.time[2], 6);
    }
}

TEST_F(WriterTest, HeaderCarriesScanWidthAndBothCalibrations)
{
    std::vector<uint8_t> calibration1(450), calibration2(450);
    for (size_t i = 0; i < 450; ++i)
    {
        calibration1[i] = static_cast<uint8_t>(i * 3);
        calibration2[i] = static_cast<uint8_t>(255 - i);
    }
    m_calibrations.SetCalibration(calibration1.data(), 1);
    m_calibrations.SetCalibration(calibration2.data(), 2);
    m_console.m_fScanWidth = 45.5f;
    const TimeStamp time = MakeTime(2026, 2, 3, 4, 5, 6);
    Archive(1, time);
    const std::vector<uint8_t> bytes = ReadFileBytes(FileFor(time));
    ASSERT_GE(bytes.size(), 923u);
    const ArchiveFileHeader header = ArchiveFileHeader::Decode(bytes.data());
    EXPECT_EQ(header.fAzStart, -45.5f);
    EXPECT_EQ(header.fAzEnd, 45.5f);
    EXPECT_TRUE(std::equal(calibration1.begin(), calibration1.end(), bytes.begin() + 23));
    EXPECT_TRUE(std::equal(calibration2.begin(), calibration2.end(), bytes.begin() + 473));
}

// Rotation by the scan lines' own time, the lines arriving as their stamps step forward.
TEST_F(WriterTest, RotationCases)
{
    struct Case
    {
        const char* pchName;
        uint16_t nFileTime;
        std::vector<TimeStamp> times;
        std::vector<size_t> fileOfLine; // index into the files opened, per line
    };
    const Case cases[] = {
        {"12:00:59 stays, 12:01:00 opens the next file",
         60,
         {MakeTime(2026, 7, 1, 12, 0, 0), MakeTime(2026, 7, 1, 12, 0, 59),
          MakeTime(2026, 7, 1, 12, 1, 0), MakeTime(2026, 7, 1, 12, 1, 30)},
         {0, 0, 1, 1}},
        {"across midnight",
         60,
         {MakeTime(2026, 7, 1, 23, 59, 30), MakeTime(2026, 7, 2, 0, 0, 29),
          MakeTime(2026, 7, 2, 0, 0, 30)},
         {0, 0, 1}},
        {"a clock set back rotates once the file has been open a file length, and the new file "
         "rotates by the new time",
         60,
         {MakeTime(2026, 7, 1, 12, 0, 0), MakeTime(2026, 7, 1, 11, 0, 0),
          MakeTime(2026, 7, 1, 11, 0, 59), MakeTime(2026, 7, 1, 11, 1, 0),
          MakeTime(2026, 7, 1, 11, 1, 59), MakeTime(2026, 7, 1, 11, 2, 0)},
         {0, 0, 0, 1, 1, 2}},
        {"set back across midnight rotates once the file has been open a file length",
         60,
         {MakeTime(2026, 7, 2, 0, 0, 10), MakeTime(2026, 7, 1, 23, 59, 0),
          MakeTime(2026, 7, 1, 23, 59, 59), MakeTime(2026, 7, 2, 0, 0, 0)},
         {0, 0, 0, 1}},
        {"file length 0 never rotates",
         0,
         {MakeTime(2026, 7, 1, 12, 0, 0), MakeTime(2026, 7, 1, 13, 0, 0),
          MakeTime(2026, 7, 2, 14, 0, 0)},
         {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pchName);
        m_console.m_nFileTime = c.nFileTime;
        std::vector<CapturedLine> lines;
        std::vector<std::filesystem::path> opened;
        for (const TimeStamp& time : c.times)
        {
            const std::string strBefore = m_pWriter->GetArchiveFile(1);
            lines.push_back(Archive(1, time));
            if (m_pWriter->GetArchiveFile(1) != strBefore || opened.empty())
                opened.push_back(FileFor(time));
        }
        m_pWriter->SetArchive(false);
        for (size_t i = 0; i < c.times.size(); ++i)
        {
            ASSERT_LT(c.fileOfLine[i], opened.size());
        }
        ASSERT_EQ(opened.size(), c.fileOfLine.back() + 1);
        for (size_t nFile = 0; nFile < opened.size(); ++nFile)
        {
            const ParsedArchive parsed = ParseArchive(ReadFileBytes(opened[nFile]));
            std::vector<CapturedLine> expected;
            for (size_t i = 0; i < lines.size(); ++i)
                if (c.fileOfLine[i] == nFile)
                    expected.push_back(lines[i]);
            EXPECT_EQ(parsed.lines, expected) << opened[nFile];
        }
        for (const auto& path : FilesIn(JobFolder()))
            std::filesystem::remove(path);
        m_pWriter->SetArchive(true);
    }
}

TEST_F(WriterTest, RotationLogsCompletedFileOnlyWithDebugMessages)
{
    m_console.m_nFileTime = 1;
    Archive(1, MakeTime(2026, 7, 1, 12, 0, 0));
    const std::string strFirst = m_pWriter->GetArchiveFile(1);
    Archive(1, MakeTime(2026, 7, 1, 12, 0, 1));
    EXPECT_EQ(m_log.CountPrefix("Completed writing file --> ", LogLevel::Info), 0);
    m_console.m_bDebug = true;
    const std::string strSecond = m_pWriter->GetArchiveFile(1);
    Archive(1, MakeTime(2026, 7, 1, 12, 0, 2));
    EXPECT_EQ(m_log.Count(FormatText(texts::COMPLETED_WRITING_FORMAT, ShownPath(strSecond).c_str()),
                          LogLevel::Info),
              1);
    EXPECT_EQ(FilesIn(JobFolder()).size(), 3u);
}

// The other head's lines before the master's first open no file (an archive holding only head 2
// records while head 1 is the master cannot arise); they are held and go into the file the
// master's line opens, named from that line, right after it, in the order they came.
TEST_F(WriterTest, OtherHeadLinesBeforeTheMastersFirstGoIntoItsFile)
{
    const CapturedLine early1 = Archive(2, MakeTime(2026, 7, 1, 12, 0, 0));
    const CapturedLine early2 = Archive(2, MakeTime(2026, 7, 1, 12, 0, 0, 50000000));
    EXPECT_TRUE(FilesIn(JobFolder()).empty());
    EXPECT_FALSE(SlotHoldsArchiveFile());
    const TimeStamp masterTime = MakeTime(2026, 7, 1, 12, 0, 1);
    const CapturedLine master = Archive(1, masterTime);
    const CapturedLine other = Archive(2, MakeTime(2026, 7, 1, 12, 0, 1, 10));
    const auto files = FilesIn(JobFolder());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], FileFor(masterTime));
    m_pWriter->SetArchive(false);
    const ParsedArchive parsed = ParseArchive(ReadFileBytes(files[0]));
    EXPECT_EQ(parsed.lines, (std::vector<CapturedLine>{master, early1, early2, other}));
    EXPECT_EQ(parsed.nCount1, 1);
    EXPECT_EQ(parsed.nCount2, 3);
}

// Lines held when the scan stops (a suspension or a switch-off) are not carried into the next
// scan's file.
TEST_F(WriterTest, LinesHeldWhenTheScanStopsAreNotCarriedIntoTheNextFile)
{
    for (const bool bSwitchOff : {false, true})
    {
        SCOPED_TRACE(bSwitchOff);
        Archive(2, MakeTime(2026, 7, 1, 12, 0, bSwitchOff ? 10 : 0));
        if (bSwitchOff)
        {
            m_pWriter->SetArchive(false);
            m_pWriter->SetArchive(true);
        }
        else
        {
            m_pWriter->SuspendArchive(true);
            m_pWriter->SuspendArchive(false);
        }
        const TimeStamp masterTime = MakeTime(2026, 7, 1, 12, 0, bSwitchOff ? 11 : 1);
        const CapturedLine master = Archive(1, masterTime);
        m_pWriter->SetArchive(false);
        EXPECT_EQ(ParseArchive(ReadFileBytes(FileFor(masterTime))).lines,
                  (std::vector<CapturedLine>{master}));
        m_pWriter->SetArchive(true);
    }
}

// A line held longer than the hold time is not archived: the file holds the master's lines only.
TEST_F(WriterTest, OtherHeadLinesHeldTooLongAreNotArchived)
{
    MakeWriter(ArchiveWriter::FLUSH_INTERVAL, ArchiveWriter::MASTER_SILENCE,
               ArchiveWriter::FREE_SPACE_CHECK_INTERVAL, ArchiveWriter::SYNC_INTERVAL,
               std::chrono::milliseconds(20));
    Archive(2, MakeTime(2026, 7, 1, 12, 0, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    const CapturedLine master = Archive(1, MakeTime(2026, 7, 1, 12, 0, 1));
    const auto files = FilesIn(JobFolder());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(ParseArchive(ReadArchivedBytes(files[0])).lines, (std::vector<CapturedLine>{master}));
}

TEST_F(WriterTest, Head2AsMasterOpensAndHead1JoinsItsFile)
{
    m_pWriter->SetArchiveMaster(2);
    EXPECT_TRUE(m_pWriter->IsArchiveMaster(2));
    EXPECT_FALSE(m_pWriter->IsArchiveMaster(1));
    const CapturedLine early = Archive(1, MakeTime(2026, 7, 1, 12, 0, 0));
    EXPECT_TRUE(FilesIn(JobFolder()).empty());
    const CapturedLine master = Archive(2, MakeTime(2026, 7, 1, 12, 0, 1));
    const CapturedLine other = Archive(1, MakeTime(2026, 7, 1, 12, 0, 2));
    const auto files = FilesIn(JobFolder());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(ParseArchive(ReadArchivedBytes(files[0])).lines,
              (std::vector<CapturedLine>{master, early, other}));
}

// Closing with counts after 10 lines of head 1 and 7 of head 2 writes 0A 00 07 00 at 19.
TEST_F(WriterTest, CloseWithCountsWritesTheLinesEachHeadDecoded)
{
    const TimeStamp start = MakeTime(2026, 7, 1, 12, 0, 0);
    for (int i = 0; i < 10; ++i)
        Archive(1, start);
    for (int i = 0; i < 7; ++i)
        Archive(2, start);
    EXPECT_EQ(m_pWriter->GetScanLineCount(1), 10);
    EXPECT_EQ(m_pWriter->GetScanLineCount(2), 7);
    m_pWriter->SetArchive(false);
    EXPECT_EQ(m_pWriter->GetScanLineCount(1), 0);
    EXPECT_EQ(m_pWriter->GetScanLineCount(2), 0);
    const std::vector<uint8_t> bytes = ReadFileBytes(FileFor(start));
    ASSERT_GE(bytes.size(), 23u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 19, bytes.begin() + 23),
              HexBytes("0A 00 07 00"));
    EXPECT_EQ(ParseArchive(bytes).lines.size(), 17u);
}

// The counts are the records of each head in the file: the other head's lines held for the
// master's first are among them, the line that opens the next file is not.
TEST_F(WriterTest, CountsAreTheRecordsOfEachHeadInTheFile)
{
    m_console.m_nFileTime = 60;
    Archive(2, MakeTime(2026, 7, 1, 12, 0, 0));
    Archive(2, MakeTime(2026, 7, 1, 12, 0, 0));
    Archive(1, MakeTime(2026, 7, 1, 12, 0, 1));
    Archive(2, MakeTime(2026, 7, 1, 12, 0, 2));
    Archive(1, MakeTime(2026, 7, 1, 12, 0, 30));
    Archive(1, MakeTime(2026, 7, 1, 12, 1, 1)); // rotates: the first line of the second file
    Archive(2, MakeTime(2026, 7, 1, 12, 1, 1));
    Archive(2, MakeTime(2026, 7, 1, 12, 1, 2));
    m_pWriter->SetArchive(false);
    struct Expected
    {
        TimeStamp start;
        uint16_t nCount1, nCount2;
    };
    for (const Expected& e : {Expected{MakeTime(2026, 7, 1, 12, 0, 1), 2, 3},
                              Expected{MakeTime(2026, 7, 1, 12, 1, 1), 1, 2}})
    {
        const ParsedArchive parsed = ParseArchive(ReadFileBytes(FileFor(e.start)));
        EXPECT_EQ(parsed.nCount1, e.nCount1);
        EXPECT_EQ(parsed.nCount2, e.nCount2);
        int nRecords[2] = {0, 0};
        for (const CapturedLine& line : parsed.lines)
            ++nRecords[line.nHead - 1];
        EXPECT_EQ(nRecords[0], parsed.nCount1);
        EXPECT_EQ(nRecords[1], parsed.nCount2);
    }
}

TEST_F(WriterTest, SwitchingOffClosesTheFileAndLogsOnlyWithDebugMessages)
{
    Archive(1, MakeTime(2026, 7, 1, 12, 0, 0));
    m_pWriter->SetArchive(false);
    EXPECT_FALSE(SlotHoldsArchiveFile());
    EXPECT_FALSE(m_pWriter->IsArchiveEnabled(1));
    EXPECT_FALSE(m_pWriter->IsArchiveEnabled(2));
    EXPECT_EQ(m_log.Count(std::string(texts::ARCHIVE_DISABLED), LogLevel::Info), 0);

    m_console.m_bDebug = true;
    m_pWriter->SetArchive(true);
    EXPECT_TRUE(m_pWriter->IsArchiveEnabled(1));
    EXPECT_TRUE(m_pWriter->IsArchiveEnabled(2));
    m_pWriter->SetArchive(false); // no file open: nothing to say
    EXPECT_EQ(m_log.Count(std::string(texts::ARCHIVE_DISABLED), LogLevel::Info), 0);
    m_pWriter->SetArchive(true);
    Archive(1, MakeTime(2026, 7, 1, 12, 0, 5));
    m_pWriter->SetArchive(false);
    EXPECT_EQ(m_log.Count(std::string(texts::ARCHIVE_DISABLED), LogLevel::Info), 1);
}

TEST_F(WriterTest, SuspensionClosesTheFileAndResumingOpensANewOne)
{
    Archive(1, MakeTime(2026, 7, 1, 12, 0, 0));
    Archive(2, MakeTime(2026, 7, 1, 12, 0, 0));
    m_pWriter->SuspendArchive(true);
    EXPECT_TRUE(m_pWriter->IsArchiveSuspended(1));
    EXPECT_TRUE(m_pWriter->IsArchiveSuspended(2));
    EXPECT_FALSE(SlotHoldsArchiveFile());
    const std::vector<uint8_t> first = ReadFileBytes(FileFor(MakeTime(2026, 7, 1, 12, 0, 0)));
    EXPECT_EQ(std::vector<uint8_t>(first.begin() + 19, first.begin() + 23),
              HexBytes("01 00 01 00"));

    Archive(1, MakeTime(2026, 7, 1, 12, 0, 10));
    EXPECT_EQ(FilesIn(JobFolder()).size(), 1u);
    m_pWriter->SuspendArchive(false);
    const CapturedLine line = Archive(1, MakeTime(2026, 7, 1, 12, 0, 20));
    const auto second = FileFor(MakeTime(2026, 7, 1, 12, 0, 20));
    ASSERT_TRUE(std::filesystem::exists(second));
    EXPECT_EQ(ParseArchive(ReadFileBytes(second)).lines, std::vector<CapturedLine>{line});
}

// The error says how much is free and how much is needed.
TEST_F(WriterTest, FreeSpaceMustExceedTwentyGigabytes)
{
    struct Case
    {
        uint64_t nBytes;
        bool bKnown;
        bool bOpens;
        const char* pchCause; // behind the folder in the error line
    };
    const Case cases[] = {
        {20000000000ull, true, false, "(20.00 GB free, more than 20 GB needed)"},
        {19999999999ull, true, false, "(19.99 GB free, more than 20 GB needed)"},
        {0, false, false, "(free space unknown)"}, // the platform cannot tell
        {20000000001ull, true, true, ""},
    };
    int nSecond = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nBytes);
        m_log.Clear();
        m_nFreeBytes = c.nBytes;
        m_bFreeSpaceKnown = c.bKnown;
        m_pWriter->SetArchive(true);
        m_store.SetArchiveEnabled(true);
        const size_t nEnableCalls = m_console.EnableCalls().size();
        const TimeStamp time = MakeTime(2026, 7, 1, 12, 0, nSecond++);
        Archive(1, time);
        EXPECT_EQ(std::filesystem::exists(FileFor(time)), c.bOpens);
        EXPECT_EQ(m_log.Count("ERROR - Not enough disk space to archive data! --> " +
                                  ShownPath(m_data.Str()) + " " + c.pchCause,
                              LogLevel::Error),
                  c.bOpens ? 0 : 1);
        EXPECT_EQ(m_log.CountPrefix("ERROR - ", LogLevel::Error), c.bOpens ? 0 : 1);
        if (!c.bOpens)
        {
            EXPECT_FALSE(m_pWriter->IsArchiveEnabled(1));
            EXPECT_FALSE(m_store.IsArchiveEnabled());
            ASSERT_EQ(m_console.EnableCalls().size(), nEnableCalls + 1);
            EXPECT_FALSE(m_console.EnableCalls().back());
        }
    }
}

TEST_F(WriterTest, EachOpenFailureHasItsMessageAndSwitchesArchivingOff)
{
    struct Case
    {
        int nError;
        std::string strPrefix;
    };
    const Case cases[] = {
        {EACCES, "ERROR - Unable to open archive file, permission denied! --> "},
        {EINVAL, "ERROR - Invalid argument opening archive file! --> "},
        {EIO, "ERROR - Couldn't open archive file! --> "},
        {ENAMETOOLONG, "ERROR - Couldn't open archive file! --> "},
    };
    // The messages that name no cause get the system's reason behind the path.
    const auto Reason = [](int nError) -> std::string
    {
        if (nError == EACCES || nError == EINVAL)
            return "";
        return " (" + std::generic_category().message(nError) + ")";
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nError);
        m_log.Clear();
        m_nInjectedOpenError = c.nError;
        m_pWriter->SetArchive(true);
        const TimeStamp time = MakeTime(2026, 7, 1, 12, 0, 0);
        Archive(1, time);
        EXPECT_EQ(
            m_log.Count(c.strPrefix + ShownPath(m_console.GetArchiveFilePath()) + Reason(c.nError),
                        LogLevel::Error),
            1);
        EXPECT_FALSE(m_pWriter->IsArchiveEnabled(1));
        EXPECT_FALSE(m_pWriter->IsArchiveEnabled(2));
        EXPECT_FALSE(m_console.EnableCalls().back());
        EXPECT_FALSE(SlotHoldsArchiveFile());
        EXPECT_EQ(m_log.CountPrefix("Archiving data to file", LogLevel::Info), 0);
    }
}

TEST_F(WriterTest, MissingFolderGivesCouldNotOpenWithThePath)
{
    m_console.m_strJobFolder = "NoSuchJob";
    const TimeStamp time = MakeTime(2026, 7, 1, 12, 0, 0);
    Archive(1, time);
    const std::string strPath =
        ComposeArchiveFolderPath(m_data.Str(), "NoSuchJob") + "20260701_120000.raa";
    EXPECT_EQ(m_log.Count("ERROR - Couldn't open archive file! --> " + ShownPath(strPath) +
                              " (No such file or directory)",
                          LogLevel::Error),
              1);
    EXPECT_FALSE(m_pWriter->IsArchiveEnabled(1));
}

// Without both folders the panel gives no path: nothing to open, whatever the free space.
TEST_F(WriterTest, MissingFolderChoiceGivesCouldNotOpenWithAnEmptyPath)
{
    for (bool bDataFolder : {true, false})
    {
        SCOPED_TRACE(bDataFolder ? "empty job folder" : "empty data folder");
        m_log.Clear();
        m_console.m_strDataFolder = bDataFolder ? m_data.Str() : std::string();
        m_console.m_strJobFolder = bDataFolder ? std::string() : "Job1";
        m_strQueriedPath = "not asked";
        m_pWriter->SetArchive(true);
        Archive(1, MakeTime(2026, 7, 1, 12, 0, 0));
        EXPECT_EQ(m_log.Count("ERROR - Couldn't open archive file! --> (no data and job folder "
                              "chosen)",
                              LogLevel::Error),
                  1);
        EXPECT_EQ(m_log.CountPrefix(texts::NOT_ENOUGH_DISK_SPACE, LogLevel::Error), 0);
        EXPECT_EQ(m_strQueriedPath, "not asked");
        EXPECT_FALSE(m_pWriter->IsArchiveEnabled(1));
        EXPECT_FALSE(m_console.EnableCalls().back());
    }
}

// A data folder that is missing or cannot be reached is named as the cause, not the disk space;
// a folder that is there but whose free space is too small or unknown is the disk space.
TEST(WriterFreeSpaceMessage, NamesTheFolderAndWhatIsWrongWithIt)
{
    TempFolder folder;
    const std::filesystem::path plain = folder.Path() / "plain";
    WriteFileBytes(plain, HexBytes("00"));
    const std::filesystem::path locked = folder.Path() / "locked";
    std::filesystem::create_directories(locked / "Data");
    struct Case
    {
        std::string strFolder;
        bool bKnown;
        uint64_t nFree;
        std::string strExpected;
    };
    const std::string strUnusable = "ERROR - Unable to use the data folder to archive data! --> ";
    const std::string strSpace = std::string(texts::NOT_ENOUGH_DISK_SPACE) + " --> ";
    std::vector<Case> cases = {
        {(folder.Path() / "missing").string(), false, 0,
         strUnusable + ShownPath((folder.Path() / "missing").string()) +
             " (No such file or directory)"},
        {(plain / "Data").string(), false, 0,
         strUnusable + ShownPath((plain / "Data").string()) + " (Not a directory)"},
        {folder.Str(), false, 0, strSpace + ShownPath(folder.Str()) + " (free space unknown)"},
        {folder.Str(), true, 1234567890,
         strSpace + ShownPath(folder.Str()) + " (1.23 GB free, more than 20 GB needed)"},
        {"", false, 0, strUnusable + "(no data folder chosen)"},
    };
    // A folder that cannot be searched, where the system refuses (it does not for a superuser).
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    std::error_code error;
    if (!std::filesystem::exists(locked / "Data", error) && error)
        cases.push_back(
            {(locked / "Data").string(), false, 0,
             strUnusable + ShownPath((locked / "Data").string()) + " (Permission denied)"});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strFolder);
        EXPECT_EQ(ArchiveWriter::FreeSpaceMessage(c.strFolder, c.bKnown, c.nFree), c.strExpected);
    }
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

// A data folder that is not there, whose free space cannot be told, is named as the cause.
TEST_F(WriterTest, MissingDataFolderIsNamedAsTheCause)
{
    m_bFreeSpaceKnown = false;
    m_console.m_strDataFolder = (m_data.Path() / "gone").string();
    m_pWriter->SetArchive(true);
    Archive(1, MakeTime(2026, 7, 1, 12, 0, 0));
    EXPECT_EQ(m_log.Count("ERROR - Unable to use the data folder to archive data! --> " +
                              ShownPath(m_console.m_strDataFolder) + " (No such file or directory)",
                          LogLevel::Error),
              1);
    EXPECT_EQ(m_log.CountPrefix(texts::NOT_ENOUGH_DISK_SPACE), 0);
    EXPECT_FALSE(m_pWriter->IsArchiveEnabled(1));
}

// Two files started in one second (or a clock set back) never overwrite each other.
TEST_F(WriterTest, TakenNameGivesADistinctNameAndKeepsTheOldFile)
{
    const TimeStamp time = MakeTime(2026, 7, 1, 12, 0, 0);
    const auto taken = FileFor(time);
    WriteFileBytes(taken, HexBytes("DE AD BE EF"));

    const CapturedLine line = Archive(1, time);
    EXPECT_EQ(ReadFileBytes(taken), HexBytes("DE AD BE EF"));
    const auto distinct = FileFor(time, "_2");
    ASSERT_TRUE(std::filesystem::exists(distinct));
    EXPECT_EQ(ParseArchive(ReadFileBytes(distinct)).lines, std::vector<CapturedLine>{line});
    const std::string strComposed = m_console.GetArchiveFilePath();
    const std::string strDistinct = strComposed.substr(0, strComposed.size() - 4) + "_2.raa";
    EXPECT_EQ(m_pWriter->GetArchiveFile(1), strDistinct);
    EXPECT_EQ(m_log.Count("WARNING - Archive file already exists, not overwritten --> " +
                              ShownPath(strComposed),
                          LogLevel::Warning),
              1);
    EXPECT_EQ(m_log.Count("Archiving data to file --> " + ShownPath(strDistinct), LogLevel::Info),
              1);
    EXPECT_EQ(m_log.Count(FormatText(texts::ARCHIVING_TO_FORMAT, ShownPath(strDistinct).c_str()),
                          LogLevel::Info),
              1);

    // A third start in the same second takes the next free name.
    m_pWriter->SuspendArchive(true);
    m_pWriter->SuspendArchive(false);
    Archive(1, time);
    EXPECT_TRUE(std::filesystem::exists(FileFor(time, "_3")));
    EXPECT_EQ(FilesIn(JobFolder()).size(), 3u);
}

// However many "_<n>" names a stamp's name already has, the new file takes the next free one and
// archiving goes on.
TEST_F(WriterTest, ManyTakenNamesNeverSwitchArchivingOff)
{
    const TimeStamp time = MakeTime(2026, 7, 1, 12, 0, 0);
    std::vector<std::filesystem::path> taken{FileFor(time)};
    for (int nSuffix = 2; nSuffix <= 250; ++nSuffix)
        taken.push_back(FileFor(time, "_" + std::to_string(nSuffix)));
    for (const auto& path : taken)
        WriteFileBytes(path, HexBytes("DE AD BE EF"));

    const CapturedLine first = Archive(1, time);
    EXPECT_EQ(NativePath(m_pWriter->GetArchiveFile(1)), FileFor(time, "_251"));
    m_pWriter->SuspendArchive(true);
    m_pWriter->SuspendArchive(false);
    const CapturedLine second = Archive(1, time);
    EXPECT_EQ(NativePath(m_pWriter->GetArchiveFile(1)), FileFor(time, "_252"));
    EXPECT_TRUE(m_pWriter->IsArchiveEnabled(1));
    EXPECT_TRUE(m_console.EnableCalls().empty());
    m_pWriter->SetArchive(false);

    EXPECT_EQ(m_log.CountPrefix("ERROR - ", LogLevel::Error), 0);
    EXPECT_EQ(ParseArchive(ReadFileBytes(FileFor(time, "_251"))).lines,
              std::vector<CapturedLine>{first});
    EXPECT_EQ(ParseArchive(ReadFileBytes(FileFor(time, "_252"))).lines,
              std::vector<CapturedLine>{second});
    for (const auto& path : taken)
        EXPECT_EQ(ReadFileBytes(path), HexBytes("DE AD BE EF")) << path;
    EXPECT_EQ(FilesIn(JobFolder()).size(), taken.size() + 2);
}

// A head's clock jumping a month or a year ahead starts a new file as any passed file length
// does, once the file has been open half its length by the console's clock; a jump back, once
// the file has been open its whole length. The day of month and the time of day alone would
// miss the jump.
TEST_F(WriterTest, JumpOfAMonthOrAYearRotates)
{
    m_bClockFollowsStamps = false;
    m_console.m_nFileTime = 60;
    const TimeStamp start = MakeTime(2026, 7, 1, 12, 0, 0);
    struct Case
    {
        const char* pchName;
        TimeStamp jumped;
        std::chrono::milliseconds hold;
    };
    TimeStamp fullYear = MakeTime(2027, 7, 1, 12, 0, 0);
    fullYear.nYear = 2027;
    const Case cases[] = {
        {"a month on, same day and time", MakeTime(2026, 8, 1, 12, 0, 0),
         std::chrono::milliseconds(30000)},
        {"a month on, an hour earlier in the day", MakeTime(2026, 8, 1, 11, 0, 0),
         std::chrono::milliseconds(30000)},
        {"a year on, same day and time", MakeTime(2027, 7, 1, 12, 0, 0),
         std::chrono::milliseconds(30000)},
        {"a year on, in full-year form", fullYear, std::chrono::milliseconds(30000)},
        {"a month back, later in the day", MakeTime(2026, 6, 1, 13, 0, 0),
         std::chrono::milliseconds(60000)},
        {"a year back, same day and time", MakeTime(2025, 7, 1, 12, 0, 0),
         std::chrono::milliseconds(60000)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pchName);
        const CapturedLine first = Archive(1, start);
        AdvanceConsoleClock(c.hold - std::chrono::milliseconds(1));
        const CapturedLine early = Archive(1, c.jumped);
        EXPECT_EQ(FilesIn(JobFolder()).size(), 1u);
        AdvanceConsoleClock(std::chrono::milliseconds(1));
        const CapturedLine opening = Archive(1, c.jumped);
        m_pWriter->SetArchive(false);
        EXPECT_EQ(FilesIn(JobFolder()).size(), 2u);
        EXPECT_EQ(ParseArchive(ReadFileBytes(FileFor(start))).lines,
                  (std::vector<CapturedLine>{first, early}));
        EXPECT_EQ(ParseArchive(ReadFileBytes(FileFor(c.jumped))).lines,
                  std::vector<CapturedLine>{opening});
        for (const auto& path : FilesIn(JobFolder()))
            std::filesystem::remove(path);
        m_pWriter->SetArchive(true);
    }
}

// A medium that fills: the record that does not fit is reported, the file closed with the
// records it holds, and archiving switched off instead of losing lines silently.
TEST_F(WriterTest, WriteFailureIsReportedClosesTheFileAndSwitchesArchivingOff)
{
    const uint32_t nLos = 3, nPoints = 2;
    const int64_t nRecord = static_cast<int64_t>(ArchiveScanLineRecord::RecordSize(nLos, nPoints));
    UseBudget(923 + 2 * nRecord + nRecord / 2);
    const TimeStamp time = MakeTime(2026, 7, 1, 12, 0, 0);
    const CapturedLine first = Archive(1, time, nLos, nPoints);
    const CapturedLine second = Archive(2, time, nLos, nPoints);
    EXPECT_TRUE(m_pWriter->IsArchiveEnabled(1));
    Archive(1, time, nLos, nPoints);

    EXPECT_EQ(m_log.CountPrefix("ERROR - Unable to write archive file, archiving stopped! --> " +
                                    ShownPath(m_console.GetArchiveFilePath()),
                                LogLevel::Error),
              1);
    EXPECT_FALSE(SlotHoldsArchiveFile());
    EXPECT_FALSE(m_pWriter->IsArchiveEnabled(1));
    EXPECT_FALSE(m_pWriter->IsArchiveEnabled(2));
    ASSERT_FALSE(m_console.EnableCalls().empty());
    EXPECT_FALSE(m_console.EnableCalls().back());

    const std::vector<uint8_t> bytes = ReadFileBytes(FileFor(time));
    const ParsedArchive parsed = ParseArchive(bytes);
    EXPECT_EQ(parsed.lines, (std::vector<CapturedLine>{first, second}));
    EXPECT_EQ(parsed.nTrailingBytes, 0u);
    // The records it holds: the line that did not fit is not counted.
    EXPECT_EQ(parsed.nCount1, 1);
    EXPECT_EQ(parsed.nCount2, 1);
}

TEST_F(WriterTest, HeaderWriteFailureSwitchesArchivingOff)
{
    UseBudget(500);
    const TimeStamp time = MakeTime(2026, 7, 1, 12, 0, 0);
    Archive(1, time);
    EXPECT_EQ(m_log.CountPrefix("ERROR - Unable to write archive file, archiving stopped! --> ",
                                LogLevel::Error),
              1);
    EXPECT_FALSE(SlotHoldsArchiveFile());
    EXPECT_FALSE(m_pWriter->IsArchiveEnabled(1));
    EXPECT_EQ(ReadFileBytes(FileFor(time)).size(), 0u);
}

// The same with the kernel refusing to grow the file (a file size limit instead of a full
// medium): the error comes from the real write call.
TEST_F(WriterTest, KernelWriteRefusalIsReportedLikeAFullMedium)
{
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const uint32_t nLos = 10, nPoints = 5;
    const rlim_t nLimit = 923 + 3 * ArchiveScanLineRecord::RecordSize(nLos, nPoints) + 100;
    if (old.rlim_max != RLIM_INFINITY && old.rlim_max < nLimit)
        GTEST_SKIP() << "file size limit already below the test's size";
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    limited.rlim_cur = nLimit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    const TimeStamp time = MakeTime(2026, 7, 1, 12, 0, 0);
    std::vector<CapturedLine> written;
    for (int i = 0; i < 5; ++i)
        written.push_back(Archive(1, time, nLos, nPoints));

    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(m_log.CountPrefix("ERROR - Unable to write archive file, archiving stopped! --> ",
                                LogLevel::Error),
              1);
    EXPECT_FALSE(m_pWriter->IsArchiveEnabled(1));
    const ParsedArchive parsed = ParseArchive(ReadFileBytes(FileFor(time)));
    ASSERT_EQ(parsed.lines.size(), 3u);
    EXPECT_EQ(parsed.lines[2], written[2]);
    EXPECT_EQ(parsed.nTrailingBytes, 0u);
}

// Records of another shape than the open file's header cannot be read back: the master's
// changed line starts a new file, the other head's misfit is not written, reported once.
TEST_F(WriterTest, ChangedScanConfigurationRotatesForTheMasterAndDropsTheOthersMisfits)
{
    const TimeStamp t0 = MakeTime(2026, 7, 1, 12, 0, 0);
    const CapturedLine m0 = Archive(1, t0, 4, 3);
    const CapturedLine fewerLos = Archive(2, t0, 3, 3); // fits: a reader reads 3 LOS of P = 3
    Archive(2, t0, 4, 2);                               // P differs
    Archive(2, t0, 4, 2);
    EXPECT_EQ(m_log.CountPrefix("ERROR - Head 2 scan lines of 4 LOS x 2 points do not fit",
                                LogLevel::Error),
              1);
    Archive(2, t0, 5, 3); // L exceeds: a new misfit, a new line
    EXPECT_EQ(m_log.CountPrefix("ERROR - Head 2 scan lines of 5 LOS x 3 points do not fit",
                                LogLevel::Error),
              1);
    EXPECT_EQ(m_log.CountPrefix("ERROR - Head 2", LogLevel::Error), 2);

    const TimeStamp t1 = MakeTime(2026, 7, 1, 12, 0, 1);
    const CapturedLine m1 = Archive(1, t1, 4, 2); // the master changed P: new file
    const CapturedLine fitsNow = Archive(2, t1, 4, 2);
    m_pWriter->SetArchive(false);

    const ParsedArchive first = ParseArchive(ReadFileBytes(FileFor(t0)));
    EXPECT_EQ(first.nLos, 4);
    EXPECT_EQ(first.nPoints, 3);
    EXPECT_EQ(first.lines, (std::vector<CapturedLine>{m0, fewerLos}));
    const ParsedArchive second = ParseArchive(ReadFileBytes(FileFor(t1)));
    EXPECT_EQ(second.nPoints, 2);
    EXPECT_EQ(second.lines, (std::vector<CapturedLine>{m1, fitsNow}));
}

// Fewer LOS from the other head would fit the open file, but the master going from 4 to 2 starts a
// new one, so that the header gives the master's present shape.
TEST_F(WriterTest, MasterChangingOnlyTheLosCountRotates)
{
    const TimeStamp t0 = MakeTime(2026, 7, 1, 12, 0, 0);
    Archive(1, t0, 4, 3);
    const TimeStamp t1 = MakeTime(2026, 7, 1, 12, 0, 1);
    Archive(1, t1, 2, 3);
    EXPECT_EQ(FilesIn(JobFolder()).size(), 2u);
    EXPECT_EQ(ParseArchive(ReadFileBytes(FileFor(t1))).nLos, 2);
}

TEST_F(WriterTest, NothingIsWrittenIntoAReplayFileInTheSlot)
{
    const auto replay = m_data.Path() / "replay.raa";
    WriteFileBytes(replay, std::vector<uint8_t>(923, 0));
    {
        SemaphoreLock lock(m_store.GetArchiveLock());
        ASSERT_EQ(m_store.OpenArchiveFile(replay.string(), "rb"), 0);
    }
    Archive(1, MakeTime(2026, 7, 1, 12, 0, 0));
    m_pWriter->SetArchive(false); // must not close the replay
    {
        SemaphoreLock lock(m_store.GetArchiveLock());
        EXPECT_TRUE(m_store.HasReplayFile());
        m_store.CloseArchive(false);
    }
    EXPECT_TRUE(FilesIn(JobFolder()).empty());
    EXPECT_EQ(ReadFileBytes(replay), std::vector<uint8_t>(923, 0));
}

TEST_F(WriterTest, RecordsAreHandedToTheSystemWithinTheFlushInterval)
{
    UseBudget(1 << 30);
    MakeWriter(std::chrono::milliseconds(0));
    const TimeStamp time = MakeTime(2026, 7, 1, 12, 0, 0);
    Archive(1, time);
    Archive(1, time);
    Archive(1, time);
    EXPECT_GE(m_pFlushes->load(), 2);
}

// What was handed to the operating system survives the process being killed with the file
// open: with a zero flush interval every line, with the default one at least the header and the
// line that opened the file (a new file is flushed at once), and always whole records only.
TEST_F(WriterTest, ArchivedLinesSurviveAKilledProcess)
{
    struct Case
    {
        std::chrono::milliseconds flushInterval;
        size_t nAtLeast; // lines in the file after the kill
    };
    const Case cases[] = {{std::chrono::milliseconds(0), 4}, {ArchiveWriter::FLUSH_INTERVAL, 1}};
    int nMinute = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flushInterval.count());
        MakeWriter(c.flushInterval);
        const TimeStamp time = MakeTime(2026, 7, 1, 12, nMinute++, 0);
        std::vector<CapturedLine> expected;
        for (int i = 0; i < 4; ++i)
        {
            auto pLine = MakeRandomScanLine(20, 5, time, 100 + i);
            CapturedLine captured = CaptureLine(1, *pLine);
            captured.time = ArchivedTimeBytes(time);
            expected.push_back(captured);
        }
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            for (int i = 0; i < 4; ++i)
            {
                auto pLine = MakeRandomScanLine(20, 5, time, 100 + i);
                m_pWriter->ArchiveScanLine(1, *pLine);
            }
            ::raise(SIGKILL);
            ::_exit(0);
        }
        int nStatus = 0;
        ASSERT_EQ(::waitpid(child, &nStatus, 0), child);
        ASSERT_TRUE(WIFSIGNALED(nStatus));
        const ParsedArchive parsed = ParseArchive(ReadFileBytes(FileFor(time)));
        ASSERT_GE(parsed.lines.size(), c.nAtLeast);
        ASSERT_LE(parsed.lines.size(), expected.size());
        EXPECT_EQ(parsed.lines,
                  std::vector<CapturedLine>(
                      expected.begin(), expected.begin() + static_cast<long>(parsed.lines.size())));
        EXPECT_EQ(parsed.nTrailingBytes, 0u);
        EXPECT_EQ(parsed.nCount1, 0); // never closed with counts
    }
}

// Both data threads archive at once: the lock keeps every record whole and in one file.
TEST_F(WriterTest, ConcurrentHeadsWriteWholeRecords)
{
    m_console.m_nFileTime = 0;
    Archive(1, MakeTime(2026, 7, 1, 12, 0, 0), 50, 5);
    auto worker = [this](int nHead)
    {
        for (int i = 0; i < 200; ++i)
        {
            auto pLine =
                MakeRandomScanLine(50, 5, MakeTime(2026, 7, 1, 12, 0, 1), 1000 * nHead + i);
            m_pWriter->ArchiveScanLine(nHead, *pLine);
        }
    };
    std::thread head1(worker, 1);
    std::thread head2(worker, 2);
    head1.join();
    head2.join();
    m_pWriter->SetArchive(false);
    const ParsedArchive parsed =
        ParseArchive(ReadFileBytes(FileFor(MakeTime(2026, 7, 1, 12, 0, 0))));
    EXPECT_EQ(parsed.lines.size(), 401u);
    EXPECT_EQ(parsed.nTrailingBytes, 0u);
    EXPECT_EQ(parsed.nCount1, 201);
    EXPECT_EQ(parsed.nCount2, 200);
}

// A line whose stamp is no real date and time is not archived and names no file; a run of them
// gives one error, and the first valid line after them is archived again.
TEST_F(WriterTest, LinesWithInvalidTimeStampsAreNotArchived)
{
    struct Case
    {
        const char* pchName;
        void (*spoil)(TimeStamp&);
    };
    const Case cases[] = {
        {"hour 65535", [](TimeStamp& t) { t.nHour = 65535; }},
        {"all zero",
         [](TimeStamp& t) { t = TimeStamp::FromBytes(std::vector<uint8_t>(14).data()); }},
        {"month 13", [](TimeStamp& t) { t.nMonth = 12; }},
        {"month 0", [](TimeStamp& t) { t.nMonth = 255; }},
        {"day 0", [](TimeStamp& t) { t.nDay = 0; }},
        {"day 32", [](TimeStamp& t) { t.nDay = 32; }},
        {"day of year 65535", [](TimeStamp& t) { t.nDayOfYear = 65535; }},
        {"day of year of another day", [](TimeStamp& t) { t.nDayOfYear += 1; }},
    };
    const auto errors = [&](int nHead)
    {
        return m_log.CountPrefix("ERROR - Head " + std::to_string(nHead) +
                                     " scan line time stamp is not a valid date and time (",
                                 LogLevel::Error);
    };
    const auto recoveries = [&](int nHead)
    {
        return m_log.Count("Head " + std::to_string(nHead) +
                               " scan line time stamps are valid again, archiving resumed.",
                           LogLevel::Warning);
    };
    int nSecond = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pchName);
        const int nErrors1 = errors(1), nErrors2 = errors(2), nRecoveries1 = recoveries(1);
        TimeStamp bad = MakeTime(2026, 7, 1, 12, 0, nSecond);
        c.spoil(bad);
        // The master and the other head, before any file is open: no file, one error each.
        Archive(1, bad);
        Archive(1, bad);
        Archive(2, bad);
        EXPECT_TRUE(FilesIn(JobFolder()).empty());
        EXPECT_FALSE(SlotHoldsArchiveFile());
        EXPECT_EQ(errors(1), nErrors1 + 1);
        EXPECT_EQ(errors(2), nErrors2 + 1);

        // A valid line opens the file; bad lines while it is open are left out of it.
        const TimeStamp good = MakeTime(2026, 7, 1, 12, 0, nSecond);
        const CapturedLine first = Archive(1, good);
        EXPECT_EQ(recoveries(1), nRecoveries1 + 1);
        Archive(1, bad);
        Archive(1, bad);
        const CapturedLine second = Archive(2, good);
        const CapturedLine third = Archive(1, good);
        EXPECT_EQ(errors(1), nErrors1 + 2);
        EXPECT_EQ(recoveries(1), nRecoveries1 + 2);
        m_pWriter->SetArchive(false);
        const auto files = FilesIn(JobFolder());
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0], FileFor(good));
        const ParsedArchive parsed = ParseArchive(ReadFileBytes(files[0]));
        EXPECT_EQ(parsed.lines, (std::vector<CapturedLine>{first, second, third}));
        EXPECT_EQ(parsed.nCount1, 2);
        EXPECT_EQ(parsed.nCount2, 1);
        std::filesystem::remove(files[0]);
        m_pWriter->SetArchive(true);
        ++nSecond;
    }
}

// Another head's slower clock never rotates the master's file; only the master's own clock
// stepping back does, once the file has been open a file length by the console's clock.
TEST_F(WriterTest, OnlyTheMastersClockSetBackRotates)
{
    m_bClockFollowsStamps = false;
    m_console.m_nFileTime = 60;
    const auto setBackWarnings = [&]
    {
        return m_log.Count("WARNING - Head 1 scan line time lies before the start of the archive "
                           "file, a new file is started.",
                           LogLevel::Warning);
    };
    Archive(1, MakeTime(2026, 7, 1, 12, 0, 10));
    Archive(2, MakeTime(2026, 7, 1, 12, 0, 5));
    Archive(1, MakeTime(2026, 7, 1, 12, 0, 4));
    AdvanceConsoleClock(std::chrono::milliseconds(59999));
    Archive(1, MakeTime(2026, 7, 1, 12, 0, 4));
    EXPECT_EQ(FilesIn(JobFolder()).size(), 1u);
    EXPECT_EQ(setBackWarnings(), 0);

    AdvanceConsoleClock(std::chrono::milliseconds(1));
    Archive(2, MakeTime(2026, 7, 1, 12, 0, 5));
    EXPECT_EQ(FilesIn(JobFolder()).size(), 1u);
    const TimeStamp older = MakeTime(2026, 7, 1, 12, 0, 4);
    Archive(1, older);
    EXPECT_EQ(FilesIn(JobFolder()).size(), 2u);
    EXPECT_EQ(m_pWriter->GetArchiveFile(1), m_console.GetArchiveFilePath());
    EXPECT_TRUE(std::filesystem::exists(FileFor(older)));
    EXPECT_EQ(setBackWarnings(), 1);
}

// A master that delivers nothing for longer than the silence hands the archive to the head
// that delivers; the master's lines before that go in as usual.
TEST_F(WriterTest, SilentMasterPassesToTheDeliveringHead)
{
    MakeWriter(ArchiveWriter::FLUSH_INTERVAL, std::chrono::milliseconds(150));
    const TimeStamp time = MakeTime(2026, 7, 1, 12, 0, 0);
    const CapturedLine held = Archive(2, time); // within the silence: held, no file yet
    EXPECT_TRUE(FilesIn(JobFolder()).empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const CapturedLine first = Archive(2, MakeTime(2026, 7, 1, 12, 0, 1));
    EXPECT_TRUE(m_pWriter->IsArchiveMaster(2));
    EXPECT_FALSE(m_pWriter->IsArchiveMaster(1));
    ASSERT_EQ(m_log.CountPrefix("WARNING - No scan lines from Head 1 for ", LogLevel::Warning), 1);
    for (const auto& entry : m_log.Entries())
    {
        if (entry.strText.rfind("WARNING - No scan lines from Head 1 for ", 0) == 0)
        {
            EXPECT_TRUE(entry.strText.ends_with(" s, Head 2 is now the archive master."))
                << entry.strText;
        }
    }
    // Head 1 comes back: it joins head 2's file and does not take the master back.
    const CapturedLine joined = Archive(1, MakeTime(2026, 7, 1, 12, 0, 1));
    EXPECT_TRUE(m_pWriter->IsArchiveMaster(2));
    m_pWriter->SetArchive(false);
    const auto files = FilesIn(JobFolder());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(ParseArchive(ReadFileBytes(files[0])).lines,
              (std::vector<CapturedLine>{held, first, joined}));
}

// A master that keeps delivering never loses the archive, however long the other head runs.
TEST_F(WriterTest, DeliveringMasterKeepsTheArchive)
{
    MakeWriter(ArchiveWriter::FLUSH_INTERVAL, std::chrono::milliseconds(100));
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    int nSecond = 0;
    while (std::chrono::steady_clock::now() < end)
    {
        Archive(1, MakeTime(2026, 7, 1, 12, 0, nSecond % 60));
        Archive(2, MakeTime(2026, 7, 1, 12, 0, nSecond % 60));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(m_pWriter->IsArchiveMaster(1));
    EXPECT_EQ(m_log.CountPrefix("WARNING - No scan lines from Head", LogLevel::Warning), 0);
}
