// The archive slot: rotation by time, opening without truncation, what the slot holds, closing
// with counts, and the POSIX file underneath.

#include "archive/ArchiveStore.h"
#include "ArchiveTestSupport.h"
#include "archive/PosixArchiveFile.h"
#include "tests/support/HexBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Exercises ArchiveStore and PosixArchiveFile on real files in temporary folders. The rotation
// tests first call the static rules with chosen stamps and lengths, then ask a store whose clock
// is a counter the test moves by hand. The slot and closing tests hold the archive lock while they
// open, query and close the single file a store keeps, and look at the bytes on disk afterwards.
// The last group opens PosixArchiveFile directly and compares its buffered position and size with
// what a second reader of the same path finds. Random contents come from fixed seeds, so a failure
// repeats.
class FixedCounts final : public ScanLineCounts
{
public:
    FixedCounts(uint16_t n1, uint16_t n2) : m_n1(n1), m_n2(n2) {}
    // Gives the counts away and leaves 0 and 0 behind, so a second call would not see them again.
    // nTaken tells a test whether the store asked at all, and how often.
    void TakeScanLineCounts(uint16_t& nCount1, uint16_t& nCount2) override
    {
        nCount1 = m_n1;
        nCount2 = m_n2;
        m_n1 = 0;
        m_n2 = 0;
        ++nTaken;
    }
    int nTaken = 0;

private:
    uint16_t m_n1;
    uint16_t m_n2;
};

// nSize bytes of noise from random, for files whose every byte is checked.
std::vector<uint8_t> RandomBytes(size_t nSize, std::mt19937& random)
{
    std::vector<uint8_t> bytes(nSize);
    // Keeps the low 8 bits of each number. The mt19937 sequence for a seed is fixed by the C++
    // standard, so the content is the same on each platform.
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
    return bytes;
}

// Points HOME at a folder for one test, so that "C:\..." paths land there.
class ScopedHome
{
public:
    explicit ScopedHome(const std::string& strHome)
    {
        // The value is copied into m_strOld before setenv runs, because setenv may change or free
        // the storage this pointer leads to.
        const char* pchOld = std::getenv("HOME");
        // Tells an unset HOME from an empty one, so that the destructor can unset it again instead
        // of leaving an empty string.
        m_bHad = pchOld != nullptr;
        if (m_bHad)
            m_strOld = pchOld;
        ::setenv("HOME", strHome.c_str(), 1);
    }
    // Also runs when an ASSERT ends the test early, since that is a plain return, so later tests
    // in the process find the old HOME.
    ~ScopedHome()
    {
        if (m_bHad)
            ::setenv("HOME", m_strOld.c_str(), 1);
        else
            ::unsetenv("HOME");
    }

private:
    bool m_bHad = false;
    std::string m_strOld;
};

} // namespace

// The limit is inclusive: 59 s into a 60 s file is not due, 60 s is. Date and time count together,
// so a later date with an earlier time of day is due, and an earlier date with a later time of day
// is not.
TEST(ArchiveStoreRotation, DueWhenTheFileLengthHasPassedByDateAndTime)
{
    struct Case
    {
        const char* pchName;
        TimeStamp start;
        TimeStamp now;
        uint16_t nFileTime;
        bool bDue;
    };
    // From 23:59:30 to 00:00:29 the next day is 30 + 29 = 59 s, and one second more makes the file
    // due. The longest length, 65535 s, is 18 h 12 min 15 s (64800 + 720 + 15), so 18:12:14 is the
    // last second that stays in a file started at midnight. Length 0 switches rotation off.
    const Case cases[] = {
        {"59 s into a 60 s file", MakeTime(2026, 5, 4, 12, 0, 0), MakeTime(2026, 5, 4, 12, 0, 59),
         60, false},
        {"60 s into a 60 s file", MakeTime(2026, 5, 4, 12, 0, 0), MakeTime(2026, 5, 4, 12, 1, 0),
         60, true},
        {"next day, 59 s after 23:59:30", MakeTime(2026, 5, 4, 23, 59, 30),
         MakeTime(2026, 5, 5, 0, 0, 29), 60, false},
        {"next day, 60 s after 23:59:30", MakeTime(2026, 5, 4, 23, 59, 30),
         MakeTime(2026, 5, 5, 0, 0, 30), 60, true},
        {"next year, 60 s after 23:59:30 on 31 December", MakeTime(2026, 12, 31, 23, 59, 30),
         MakeTime(2027, 1, 1, 0, 0, 30), 60, true},
        {"over a leap day, 59 s", MakeTime(2024, 2, 29, 23, 59, 30), MakeTime(2024, 3, 1, 0, 0, 29),
         60, false},
        {"a month later, same day and time", MakeTime(2026, 5, 4, 12, 0, 0),
         MakeTime(2026, 6, 4, 12, 0, 0), 60, true},
        {"a month later, earlier time of day", MakeTime(2026, 5, 4, 12, 0, 0),
         MakeTime(2026, 6, 4, 11, 0, 0), 60, true},
        {"a year later, same day and time", MakeTime(2026, 5, 4, 12, 0, 0),
         MakeTime(2027, 5, 4, 12, 0, 0), 60, true},
        {"a year later in full-year form", MakeTime(2026, 5, 4, 12, 0, 0),
         []
         {
             // Overwrites the year with the full number, whatever form MakeTime stores, so the
             // comparison has to give the right answer beside a start that MakeTime filled in.
             TimeStamp t = MakeTime(2027, 5, 4, 12, 0, 0);
             t.nYear = 2027;
             return t;
         }(),
         60, true},
        {"clock set back an hour", MakeTime(2026, 5, 4, 12, 0, 0), MakeTime(2026, 5, 4, 11, 0, 0),
         60, false},
        {"a day earlier, later time of day", MakeTime(2026, 5, 4, 12, 0, 0),
         MakeTime(2026, 5, 3, 12, 0, 10), 60, false},
        {"a month earlier, same day, later time of day", MakeTime(2026, 5, 4, 12, 0, 0),
         MakeTime(2026, 4, 4, 13, 0, 0), 60, false},
        {"file length 0 never rotates", MakeTime(2026, 5, 4, 12, 0, 0),
         MakeTime(2026, 5, 4, 18, 0, 0), 0, false},
        {"file length 1, one second later", MakeTime(2026, 5, 4, 12, 0, 0),
         MakeTime(2026, 5, 4, 12, 0, 1), 1, true},
        {"file length 1, same second", MakeTime(2026, 5, 4, 12, 0, 0, 999999999),
         MakeTime(2026, 5, 4, 12, 0, 0, 0), 1, false},
        {"longest file length", MakeTime(2026, 5, 4, 0, 0, 0), MakeTime(2026, 5, 4, 18, 12, 14),
         65535, false},
        {"longest file length passed", MakeTime(2026, 5, 4, 0, 0, 0),
         MakeTime(2026, 5, 4, 18, 12, 15), 65535, true},
    };
    for (const Case& c : cases)
    {
        // The loop goes on after a failed row, so the row's name has to be in the message.
        EXPECT_EQ(ArchiveStore::IsFileDue(c.start, c.now, c.nFileTime), c.bDue) << c.pchName;
    }
}

// The stamps rotate a file no faster than the console's clock allows: a passed file length
// once the file has been open half of it, a line before the start once it has been open all of
// it.
TEST(ArchiveStoreRotation, FileRotationWaitsForTheConsoleClock)
{
    using Rotation = ArchiveStore::Rotation;
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    const TimeStamp start = MakeTime(2026, 5, 4, 12, 0, 0);
    struct Case
    {
        const char* pchName;
        TimeStamp now;
        uint16_t nFileTime;
        // Time since the opening by the monotonic clock, given separately from the stamps. A stamp
        // an hour ahead therefore cannot rotate a file that was opened just now.
        std::chrono::steady_clock::duration openFor;
        Rotation eRotation;
    };
    // Half of 60 s is 30 s, so 30000 ms rotate and 29999 ms do not. Half of 1 s is 500 ms, which
    // would be lost if the half were worked out in whole seconds. Before the start the full length
    // is needed: 60 s rotate, 59999 ms do not. Length 0 rules out both kinds of rotation, however
    // long the file has been open.
    const Case cases[] = {
        {"length passed, open half the length", MakeTime(2026, 5, 4, 12, 1, 0), 60, seconds(30),
         Rotation::FileLengthPassed},
        {"length passed, open just under half", MakeTime(2026, 5, 4, 12, 1, 0), 60,
         milliseconds(29999), Rotation::None},
        {"length passed, just opened", MakeTime(2026, 5, 4, 13, 0, 0), 60, seconds(0),
         Rotation::None},
        {"odd length, open half of it", MakeTime(2026, 5, 4, 12, 0, 1), 1, milliseconds(500),
         Rotation::FileLengthPassed},
        {"odd length, open under half", MakeTime(2026, 5, 4, 12, 0, 1), 1, milliseconds(499),
         Rotation::None},
        {"a month later, open half the length", MakeTime(2026, 6, 4, 12, 0, 0), 60, seconds(30),
         Rotation::FileLengthPassed},
        {"a year later, open half the length", MakeTime(2027, 5, 4, 12, 0, 0), 60, seconds(30),
         Rotation::FileLengthPassed},
        {"length not passed, open for long", MakeTime(2026, 5, 4, 12, 0, 59), 60, seconds(3600),
         Rotation::None},
        {"a second before the start, open the whole length", MakeTime(2026, 5, 4, 11, 59, 59), 60,
         seconds(60), Rotation::LineBeforeStart},
        {"a nanosecond before the start, open the whole length",
         []
         {
             // The last stamp before 12:00:00; however small the step back, it counts as before
             // the start.
             TimeStamp t = MakeTime(2026, 5, 4, 11, 59, 59);
             t.nNanoSec = 999999999u;
             return t;
         }(),
         60, seconds(60), Rotation::LineBeforeStart},
        {"before the start, open just under the length", MakeTime(2026, 5, 4, 11, 0, 0), 60,
         milliseconds(59999), Rotation::None},
        {"a year before the start, just opened", MakeTime(2025, 5, 4, 12, 0, 0), 60, seconds(0),
         Rotation::None},
        {"the start itself", start, 60, seconds(3600), Rotation::None},
        {"length 0, a day later", MakeTime(2026, 5, 5, 12, 0, 0), 0, seconds(86400),
         Rotation::None},
        {"length 0, before the start", MakeTime(2026, 5, 4, 11, 0, 0), 0, seconds(86400),
         Rotation::None},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ArchiveStore::FileRotation(start, c.now, c.nFileTime, c.openFor), c.eRotation)
            << c.pchName;
    }
}

// The open file's rotation uses the panel's file length, the stored start and the time since
// the slot opened the file by the console's clock.
TEST(ArchiveStoreRotation, OpenFileRotatesByThePanelLengthTheStartAndTheConsoleClock)
{
    TempFolder folder;
    FakeConsole console;
    console.m_nFileTime = 10;
    // What the store's clock reads, in milliseconds. The test moves it by hand, so no sleep is
    // needed; only differences matter, not the starting value.
    std::atomic<int64_t> nNowMs{1000000};
    ArchiveStore store(console, nullptr,
                       [&] {
                           return std::chrono::steady_clock::time_point(
                               std::chrono::milliseconds(nNowMs.load()));
                       });
    SemaphoreLock lock(store.GetArchiveLock());
    // The start in stamp time is set apart from the open, which notes the clock's reading. The two
    // are moved independently below.
    store.SetArchiveStartTime(MakeTime(2026, 1, 1, 8, 0, 0));
    ASSERT_EQ(store.OpenArchiveFile((folder.Path() / "a.raa").string(), ArchiveStore::MODE_ARCHIVE),
              0);
    // Exactly 10 s after the start, the panel's file length; the next stamp is one second before
    // the start.
    const TimeStamp due = MakeTime(2026, 1, 1, 8, 0, 10);
    const TimeStamp before = MakeTime(2026, 1, 1, 7, 59, 59);
    EXPECT_EQ(store.GetArchiveFileRotation(MakeTime(2026, 1, 1, 8, 0, 9)),
              ArchiveStore::Rotation::None);
    // The stamp has passed the length, but the clock has not moved since the open, so 0 ms of the
    // needed 5000 ms have gone by.
    EXPECT_EQ(store.GetArchiveFileRotation(due), ArchiveStore::Rotation::None);
    // Half the length: enough for a passed file length, not for a line before the start.
    nNowMs += 5000;
    EXPECT_EQ(store.GetArchiveFileRotation(due), ArchiveStore::Rotation::FileLengthPassed);
    EXPECT_EQ(store.GetArchiveFileRotation(before), ArchiveStore::Rotation::None);
    // Now 10000 ms, the whole length, which a line before the start needs.
    nNowMs += 5000;
    EXPECT_EQ(store.GetArchiveFileRotation(before), ArchiveStore::Rotation::LineBeforeStart);
    // The length is changed while the file is open, so the store has to ask the console at each
    // query and not keep the value from the open.
    console.m_nFileTime = 0;
    EXPECT_EQ(store.GetArchiveFileRotation(MakeTime(2026, 1, 1, 9, 0, 0)),
              ArchiveStore::Rotation::None);

    // A file opened anew is timed from its own opening; a replay file leaves that time alone.
    console.m_nFileTime = 10;
    ASSERT_TRUE(store.CloseArchive(false));
    ASSERT_EQ(store.OpenArchiveFile((folder.Path() / "b.raa").string(), ArchiveStore::MODE_ARCHIVE),
              0);
    // The start is still 08:00:00 and the stamp is due by it, but b.raa has been open for 0 ms.
    EXPECT_EQ(store.GetArchiveFileRotation(due), ArchiveStore::Rotation::None);
    ASSERT_TRUE(store.CloseArchive(false));
    // Brings b.raa to half its length. If the replay open that follows restarted the timing, the
    // last check would give None.
    nNowMs += 5000;
    ASSERT_EQ(store.OpenArchiveFile((folder.Path() / "b.raa").string(), ArchiveStore::MODE_REPLAY),
              0);
    ASSERT_TRUE(store.CloseArchive(false));
    // The slot is empty by now, so the answer comes from the stored start and opening time alone.
    EXPECT_EQ(store.GetArchiveFileRotation(due), ArchiveStore::Rotation::FileLengthPassed);
}

TEST(ArchiveStoreSlot, NewArchiveFileNeverTruncatesAnExistingOne)
{
    TempFolder folder;
    FakeConsole console;
    ArchiveStore store(console);
    const auto path = folder.Path() / "20260504_120000.raa";
    WriteFileBytes(path, HexBytes("01 02 03 04"));

    SemaphoreLock lock(store.GetArchiveLock());
    // With the C library's fopen this mode would empty the file. Here an existing path is refused
    // with EEXIST and the slot stays free.
    EXPECT_EQ(store.OpenArchiveFile(path.string(), "wb+"), EEXIST);
    EXPECT_EQ(store.GetArchiveFile(), nullptr);
    EXPECT_EQ(ReadFileBytes(path), HexBytes("01 02 03 04"));
}

TEST(ArchiveStoreSlot, KnowsWhetherItHoldsAnArchiveOrAReplayFile)
{
    TempFolder folder;
    FakeConsole console;
    ArchiveStore store(console);
    const std::string strPath = (folder.Path() / "a.raa").string();

    SemaphoreLock lock(store.GetArchiveLock());
    EXPECT_EQ(store.GetArchiveFile(), nullptr);
    // The mode decides what the slot holds: "wb+" gives an archive file, "rb" a replay file.
    ASSERT_EQ(store.OpenArchiveFile(strPath, "wb+"), 0);
    EXPECT_TRUE(store.HasArchiveFile());
    EXPECT_FALSE(store.HasReplayFile());
    EXPECT_EQ(store.GetArchiveFileName(), strPath);
    // An occupied slot is never replaced.
    EXPECT_EQ(store.OpenArchiveFile(strPath, "rb"), EBUSY);
    EXPECT_TRUE(store.HasArchiveFile());
    EXPECT_TRUE(store.CloseArchive(false));
    EXPECT_EQ(store.GetArchiveFile(), nullptr);

    // The first open created this file, so the same path can now be opened for reading; the close
    // had to free the slot first.
    ASSERT_EQ(store.OpenArchiveFile(strPath, "rb"), 0);
    EXPECT_TRUE(store.HasReplayFile());
    EXPECT_TRUE(store.CloseArchive(false));
    EXPECT_EQ(store.GetArchiveFile(), nullptr);
}

TEST(ArchiveStoreSlot, OpenFailuresGiveTheErrorNumber)
{
    TempFolder folder;
    FakeConsole console;
    ArchiveStore store(console);
    SemaphoreLock lock(store.GetArchiveLock());
    struct Case
    {
        std::string strName;
        const char* pchMode;
        int nError;
    };
    // The POSIX open call accepts a folder for reading, so EISDIR takes a further check on what
    // was opened. The first row also shows that a missing folder is not created, and the last that
    // a mode outside the store's own is refused with EINVAL.
    const Case cases[] = {
        {(folder.Path() / "missing" / "x.raa").string(), "wb+", ENOENT},
        {(folder.Path() / "absent.raa").string(), "rb", ENOENT},
        {"", "wb+", ENOENT},
        {folder.Str(), "rb", EISDIR},
        {(folder.Path() / "x.raa").string(), "w", EINVAL},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(store.OpenArchiveFile(c.strName, c.pchMode), c.nError) << c.strName;
        // Each row needs a free slot: a file left in it would turn the next row's error into
        // EBUSY.
        EXPECT_EQ(store.GetArchiveFile(), nullptr);
    }
}

TEST(ArchiveStoreSlot, ComposedPathsOpenBelowTheHomeFolder)
{
    TempFolder home;
    // Declared after the folder, so it is destroyed first and HOME never names a folder already
    // removed.
    ScopedHome scopedHome(home.Str());
    // Opening does not create folders, so the job's folder has to be there first.
    std::filesystem::create_directories(home.Path() / "Data" / "Job1");
    FakeConsole console;
    ArchiveStore store(console);
    SemaphoreLock lock(store.GetArchiveLock());
    ASSERT_EQ(store.OpenArchiveFile("C:\\Data\\Job1\\20260504_120000.raa", "wb+"), 0);
    // The slot keeps the name as it was given, drive and backslashes included; only the file on
    // disk goes to the translated path.
    EXPECT_EQ(store.GetArchiveFileName(), "C:\\Data\\Job1\\20260504_120000.raa");
    store.CloseArchive(false);
    EXPECT_TRUE(std::filesystem::exists(home.Path() / "Data" / "Job1" / "20260504_120000.raa"));
}

TEST(ArchiveStoreClose, WithCountsWritesBothCountsAtOffset19AndTakesThem)
{
    TempFolder folder;
    FakeConsole console;
    ArchiveStore store(console);
    FixedCounts counts(10, 7);
    store.SetScanLineCounts(&counts);
    const auto path = folder.Path() / "c.raa";

    SemaphoreLock lock(store.GetArchiveLock());
    ASSERT_EQ(store.OpenArchiveFile(path.string(), "wb+"), 0);
    // The filler differs from each byte of the expected counts, so whatever the close writes
    // stands out.
    std::vector<uint8_t> header(923, 0xEE);
    ASSERT_TRUE(store.GetArchiveFile()->Write(header.data(), header.size()));
    EXPECT_TRUE(store.CloseArchive(true));
    EXPECT_EQ(counts.nTaken, 1);

    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    // The counts replace bytes inside the header; an unchanged size shows that nothing was
    // appended.
    ASSERT_EQ(bytes.size(), 923u);
    // Bytes 17 to 24: the counts 10 and 7 as two little-endian 16-bit values at 19 and 21, with
    // two untouched bytes on either side.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 17, bytes.begin() + 25),
              HexBytes("EE EE | 0A 00 07 00 | EE EE"));
}

TEST(ArchiveStoreClose, AReplayFileIsClosedWithoutCounts)
{
    TempFolder folder;
    FakeConsole console;
    ArchiveStore store(console);
    FixedCounts counts(3, 4);
    store.SetScanLineCounts(&counts);
    const auto path = folder.Path() / "r.raa";
    WriteFileBytes(path, std::vector<uint8_t>(923, 0x11));

    SemaphoreLock lock(store.GetArchiveLock());
    ASSERT_EQ(store.OpenArchiveFile(path.string(), "rb"), 0);
    // Counts are asked for, but the slot holds a replay file, so they are neither written nor
    // taken from their source.
    EXPECT_TRUE(store.CloseArchive(true));
    EXPECT_EQ(counts.nTaken, 0);
    EXPECT_EQ(ReadFileBytes(path), std::vector<uint8_t>(923, 0x11));
}

TEST(PosixArchiveFile, BufferedReadsReturnTheFileInAnyChunking)
{
    TempFolder folder;
    const auto path = folder.Path() / "big.raa";
    std::mt19937 random(7);
    // Three whole buffers and 123 bytes, so the last refill is a partial one.
    const std::vector<uint8_t> content =
        RandomBytes(3 * PosixArchiveFile::READ_BUFFER_SIZE + 123, random);
    WriteFileBytes(path, content);

    // Starts at -1 so that the 0 checked below must have been set by Open.
    int nError = -1;
    auto pFile = PosixArchiveFile::Open(path.string(), "rb", nError);
    ASSERT_NE(pFile, nullptr);
    EXPECT_EQ(nError, 0);
    EXPECT_EQ(pFile->GetSize(), content.size());

    std::vector<uint8_t> read;
    // Random lengths make reads start and end at changing places in the file's buffer.
    std::uniform_int_distribution<size_t> chunk(1, 70000);
    std::vector<uint8_t> buffer(70000);
    while (!pFile->IsAtEnd())
    {
        const size_t nWant = chunk(random);
        const size_t nGot = pFile->Read(buffer.data(), nWant);
        // Before the end a read has to give at least one byte; without this check a read that
        // gives none would keep the loop running for ever.
        ASSERT_GT(nGot, 0u);
        read.insert(read.end(), buffer.begin(), buffer.begin() + static_cast<long>(nGot));
    }
    EXPECT_EQ(read, content);
    // Reading at the end gives 0 bytes.
    EXPECT_EQ(pFile->Read(buffer.data(), 10), 0u);
}

// Reads in place, mixed with plain reads, skips and seeks, in pieces that cross the buffer's
// end, return the file's bytes at the position and move it as Read does; at the end fewer or
// none; larger than the buffer they are refused (nothing read) and go through Read.
TEST(PosixArchiveFile, InPlaceReadsReturnTheFileAndLargeOnesGoThroughRead)
{
    TempFolder folder;
    const auto path = folder.Path() / "in_place_read.raa";
    std::mt19937 random(11);
    const std::vector<uint8_t> content =
        RandomBytes(2 * PosixArchiveFile::READ_BUFFER_SIZE + 77, random);
    WriteFileBytes(path, content);
    int nError = 0;
    auto pFile = PosixArchiveFile::Open(path.string(), "rb", nError);
    ASSERT_NE(pFile, nullptr);

    std::vector<uint8_t> read;
    std::uniform_int_distribution<size_t> piece(1, 9000);
    std::vector<uint8_t> buffer(9000);
    for (int n = 0; !pFile->IsAtEnd(); ++n)
    {
        const size_t nWant = piece(random);
        const uint64_t nAt = pFile->GetPosition();
        size_t nGot = 0;
        // Two reads in place, then one plain read, so each kind has to carry on where the other
        // stopped.
        if (n % 3 == 2)
        {
            nGot = pFile->Read(buffer.data(), nWant);
            read.insert(read.end(), buffer.begin(), buffer.begin() + static_cast<long>(nGot));
        }
        else
        {
            const uint8_t* pBytes = pFile->ReadInPlace(nWant, nGot);
            ASSERT_NE(pBytes, nullptr);
            // Copied out at once, because the next read may refill the buffer this pointer leads
            // into.
            read.insert(read.end(), pBytes, pBytes + nGot);
        }
        // A piece comes back whole even across the buffer's end; only the last may be short, cut
        // to what the file still has.
        ASSERT_EQ(nGot, std::min<uint64_t>(nWant, content.size() - nAt));
        ASSERT_EQ(pFile->GetPosition(), nAt + nGot);
    }
    EXPECT_EQ(read, content);
    // Starts at 1 so that the 0 expected below must have been written by the call.
    size_t nGot = 1;
    // At the end the pointer is still not null and only the count is 0. Null is kept for the
    // refused request further down, so a caller can tell the two apart.
    EXPECT_NE(pFile->ReadInPlace(10, nGot), nullptr);
    EXPECT_EQ(nGot, 0u);

    // Seek to size - 3 and skip 1, which leaves the position at size - 2. The 5 bytes read from
    // there run to size + 2, across the multiple of the buffer size, and the position ends at size
    // + 3.
    ASSERT_TRUE(pFile->Seek(PosixArchiveFile::READ_BUFFER_SIZE - 3));
    EXPECT_EQ(pFile->Skip(1), 1u);
    const uint8_t* pBytes = pFile->ReadInPlace(5, nGot);
    ASSERT_NE(pBytes, nullptr);
    ASSERT_EQ(nGot, 5u);
    EXPECT_TRUE(
        std::equal(pBytes, pBytes + 5, content.begin() + PosixArchiveFile::READ_BUFFER_SIZE - 2));
    // One byte more than the buffer holds is refused, and the position stays where it was, so a
    // caller can turn to Read for the same bytes.
    EXPECT_EQ(pFile->ReadInPlace(PosixArchiveFile::READ_BUFFER_SIZE + 1, nGot), nullptr);
    EXPECT_EQ(nGot, 0u);
    EXPECT_EQ(pFile->GetPosition(), PosixArchiveFile::READ_BUFFER_SIZE + 3);
}

// What was written before a read in place is in the file when it reads.
TEST(PosixArchiveFile, InPlaceReadsFindWhatWasWrittenBefore)
{
    TempFolder folder;
    const auto path = folder.Path() / "in_place_written.raa";
    int nError = 0;
    auto pFile = PosixArchiveFile::Open(path.string(), "wb+", nError);
    ASSERT_NE(pFile, nullptr);
    const std::vector<uint8_t> bytes = HexBytes("0a 0b 0c 0d");
    ASSERT_TRUE(pFile->Write(bytes.data(), bytes.size()));
    // There is no flush before this: the seek or the read has to bring the four written bytes into
    // the file.
    ASSERT_TRUE(pFile->Seek(1));
    size_t nGot = 0;
    // Asks for 8 bytes from position 1 of a 4-byte file and gets the 3 that are left.
    const uint8_t* pBytes = pFile->ReadInPlace(8, nGot);
    ASSERT_NE(pBytes, nullptr);
    ASSERT_EQ(nGot, 3u);
    EXPECT_TRUE(std::equal(pBytes, pBytes + 3, bytes.begin() + 1));
}

TEST(PosixArchiveFile, SkipStopsAtTheEndAndSeekRepositionsReads)
{
    TempFolder folder;
    const auto path = folder.Path() / "s.raa";
    WriteFileBytes(path, HexBytes("00 01 02 03 04 05 06 07 08 09"));
    int nError = 0;
    auto pFile = PosixArchiveFile::Open(path.string(), "rb", nError);
    ASSERT_NE(pFile, nullptr);
    uint8_t byte = 0;
    EXPECT_EQ(pFile->Skip(4), 4u);
    ASSERT_EQ(pFile->Read(&byte, 1), 1u);
    EXPECT_EQ(byte, 4);
    // The skip of 4 and the read of 1 leave the position at 5 of 10, so only 5 of the 100 bytes
    // can be skipped.
    EXPECT_EQ(pFile->Skip(100), 5u);
    EXPECT_TRUE(pFile->IsAtEnd());
    // Going back after the end was reached must give the old bytes again, not an end-of-file
    // result.
    ASSERT_TRUE(pFile->Seek(2));
    ASSERT_EQ(pFile->Read(&byte, 1), 1u);
    EXPECT_EQ(byte, 2);
    EXPECT_EQ(pFile->GetPosition(), 3u);
}

// Writes are held in the process until a flush (or a full buffer, a seek, a read, a sync, the
// close); a seek lets them go first, so an overwrite lands on them.
TEST(PosixArchiveFile, WritesReachTheFileAtAFlushAndSeekOverwrites)
{
    TempFolder folder;
    const auto path = folder.Path() / "w.raa";
    int nError = 0;
    auto pFile = PosixArchiveFile::Open(path.string(), "wb+", nError);
    ASSERT_NE(pFile, nullptr);
    const std::vector<uint8_t> first = HexBytes("AA BB CC DD");
    ASSERT_TRUE(pFile->Write(first.data(), first.size()));
    // The size includes bytes still in the buffer, while the file on disk is empty.
    EXPECT_EQ(pFile->GetSize(), 4u);
    EXPECT_TRUE(ReadFileBytes(path).empty());
    EXPECT_TRUE(pFile->Flush());
    // Visible to another reader after the flush, before the close.
    EXPECT_EQ(ReadFileBytes(path), first);
    ASSERT_TRUE(pFile->Write(first.data(), 2));
    // Moves the position and also sends the two buffered bytes out; the next check finds all six
    // on disk without a flush.
    ASSERT_TRUE(pFile->Seek(1));
    EXPECT_EQ(ReadFileBytes(path), HexBytes("AA BB CC DD AA BB"));
    const std::vector<uint8_t> patch = HexBytes("11 22");
    ASSERT_TRUE(pFile->Write(patch.data(), patch.size()));
    // The patch covers offsets 1 and 2 only, so the size stays 6 even though the position is now
    // 3.
    EXPECT_EQ(pFile->GetSize(), 6u);
    EXPECT_TRUE(pFile->Flush());
    EXPECT_TRUE(pFile->Close());
    EXPECT_EQ(ReadFileBytes(path), HexBytes("AA 11 22 DD AA BB"));
}

// Writes of any size, below, at and above the buffer's, give the file exactly their bytes; a
// read of the file being written and a sync each find everything written before them in the
// file; the close leaves no space reserved beyond the last byte.
TEST(PosixArchiveFile, BufferedWritesGiveTheFileTheirBytesInAnyChunking)
{
    TempFolder folder;
    const auto path = folder.Path() / "chunks.raa";
    int nError = 0;
    auto pFile = PosixArchiveFile::Open(path.string(), "wb+", nError);
    ASSERT_NE(pFile, nullptr);
    std::mt19937 random(11);
    // The sizes sit one below, at and five above the buffer's, and the small ones in between leave
    // it partly filled, so that larger writes do not start on an empty buffer.
    const size_t nSizes[] = {923,
                             125049,
                             1,
                             PosixArchiveFile::WRITE_BUFFER_SIZE - 1,
                             PosixArchiveFile::WRITE_BUFFER_SIZE,
                             70000,
                             125049,
                             PosixArchiveFile::WRITE_BUFFER_SIZE + 5,
                             3};
    std::vector<uint8_t> content;
    for (const size_t nSize : nSizes)
    {
        std::vector<uint8_t> chunk(nSize);
        for (uint8_t& byte : chunk)
            byte = static_cast<uint8_t>(random());
        ASSERT_TRUE(pFile->Write(chunk.data(), chunk.size()));
        content.insert(content.end(), chunk.begin(), chunk.end());
        EXPECT_EQ(pFile->GetSize(), content.size());
        EXPECT_EQ(pFile->GetPosition(), content.size());
        // A write never leaves a full buffer behind; whatever fills it has gone to the file by the
        // time Write returns.
        EXPECT_LT(static_cast<PosixArchiveFile*>(pFile.get())->GetBufferedBytes(),
                  PosixArchiveFile::WRITE_BUFFER_SIZE);
    }
    // Reading the last four bytes brings the position back to the end, so the write that follows
    // appends.
    ASSERT_TRUE(pFile->Seek(content.size() - 4));
    uint8_t tail[4] = {};
    ASSERT_EQ(pFile->Read(tail, 4), 4u);
    EXPECT_TRUE(std::equal(tail, tail + 4, content.end() - 4));
    ASSERT_TRUE(pFile->Write(content.data(), 10));
    content.insert(content.end(), content.begin(), content.begin() + 10);
    EXPECT_TRUE(pFile->Sync());
    EXPECT_EQ(ReadFileBytes(path), content);
    EXPECT_TRUE(pFile->Close());
    EXPECT_EQ(ReadFileBytes(path), content);
    // st_size alone would not show space reserved past the last byte, so the allocated blocks are
    // looked at as well.
    struct stat info;
    ASSERT_EQ(::stat(path.string().c_str(), &info), 0);
    EXPECT_EQ(static_cast<size_t>(info.st_size), content.size());
    // Blocks of 512 bytes: the last file system block partly used and a few blocks of the
    // file system's own index at most, far less than the room reserved ahead of the buffer.
    EXPECT_LE(static_cast<uint64_t>(info.st_blocks) * 512u,
              content.size() + 4 * static_cast<uint64_t>(info.st_blksize));
}

TEST(PosixArchiveFile, AReadOnlyFileRefusesWrites)
{
    TempFolder folder;
    const auto path = folder.Path() / "ro.raa";
    WriteFileBytes(path, HexBytes("01"));
    int nError = 0;
    auto pFile = PosixArchiveFile::Open(path.string(), "rb", nError);
    ASSERT_NE(pFile, nullptr);
    const uint8_t byte = 2;
    EXPECT_FALSE(pFile->Write(&byte, 1));
    EXPECT_EQ(pFile->GetLastError(), EBADF);
    // Starts false, so the true expected below has to come from BeginWrite. Null together with
    // true means a failure; null with false means only that the request is too large.
    bool bFailed = false;
    EXPECT_EQ(static_cast<PosixArchiveFile*>(pFile.get())->BeginWrite(1, bFailed), nullptr);
    EXPECT_TRUE(bFailed);
    EXPECT_EQ(ReadFileBytes(path), HexBytes("01"));
}

// A record encoded in place is written like one handed to Write; one too large for the buffer
// is refused in place (without a failure) and goes through Write.
TEST(PosixArchiveFile, InPlaceWritesAreWritesAndLargeOnesGoThroughWrite)
{
    TempFolder folder;
    const auto path = folder.Path() / "in_place.raa";
    int nError = 0;
    auto pFile = PosixArchiveFile::Open(path.string(), "wb+", nError);
    ASSERT_NE(pFile, nullptr);
    // BeginWrite, CommitWrite and GetBufferedBytes are reached through the concrete class, not
    // through the pointer that Open returns.
    auto* pPosix = static_cast<PosixArchiveFile*>(pFile.get());
    const std::vector<uint8_t> head = HexBytes("01 02 03");
    ASSERT_TRUE(pFile->Write(head.data(), head.size()));
    // Starts true so that BeginWrite has to clear it on success.
    bool bFailed = true;
    uint8_t* pSpace = pPosix->BeginWrite(2, bFailed);
    ASSERT_NE(pSpace, nullptr);
    EXPECT_FALSE(bFailed);
    pSpace[0] = 0x04;
    pSpace[1] = 0x05;
    // Only now do the two bytes count: position, size and buffered bytes all go from 3 to 5, and
    // nothing has to leave the buffer for it.
    pPosix->CommitWrite(2);
    EXPECT_EQ(pFile->GetPosition(), 5u);
    EXPECT_EQ(pFile->GetSize(), 5u);
    EXPECT_EQ(pPosix->GetBufferedBytes(), 5u);
    // A whole buffer's worth is refused in place, and bFailed stays false, which tells the caller
    // to use Write instead.
    EXPECT_EQ(pPosix->BeginWrite(PosixArchiveFile::WRITE_BUFFER_SIZE, bFailed), nullptr);
    EXPECT_FALSE(bFailed);
    EXPECT_TRUE(pFile->Close());
    EXPECT_EQ(ReadFileBytes(path), HexBytes("01 02 03 04 05"));
}

// A sync done beside the writer that fails is not lost: the writer's next call fails with its
// error number, once, and writes nothing. The file's descriptor is made to name a pipe, which
// cannot be synced.
TEST(PosixArchiveFile, ConcurrentSyncFailureFailsTheWritersNextCallOnce)
{
    TempFolder folder;
    const auto path = folder.Path() / "s.raa";
    int nError = 0;
    auto pFile = PosixArchiveFile::Open(path.string(), "wb+", nError);
    ASSERT_NE(pFile, nullptr);
    ASSERT_TRUE(pFile->SupportsConcurrentSync());
    const std::vector<uint8_t> bytes = HexBytes("AA BB CC DD");
    ASSERT_TRUE(pFile->Write(bytes.data(), bytes.size()));
    ASSERT_TRUE(pFile->Flush());
    // This sync succeeds, so the write after it must go through; only a failed one may be held
    // against the writer.
    pFile->SyncConcurrently();
    ASSERT_TRUE(pFile->Write(bytes.data(), bytes.size()));
    ASSERT_TRUE(pFile->Flush());

    int nFd = -1;
    // The links under /proc/self/fd name resolved paths, so the file's own path has to be resolved
    // too before the two can compare equal.
    const std::filesystem::path target = std::filesystem::canonical(path);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        // With an error code read_symlink gives an empty path instead of throwing, so an entry
        // that cannot be read is simply no match.
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == target)
            nFd = std::stoi(entry.path().filename().string());
    }
    ASSERT_GE(nFd, 0);
    int pipeFds[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipeFds), 0);
    // dup2 closes the file behind nFd and lets the same number name the pipe's read end. The
    // archive file object notices nothing and goes on using the number.
    ASSERT_EQ(::dup2(pipeFds[0], nFd), nFd);

    // Returns nothing, so the failure can only show at the writer's next call. Syncing a pipe
    // gives EINVAL, the number checked below.
    pFile->SyncConcurrently();
    EXPECT_FALSE(pFile->Write(bytes.data(), bytes.size()));
    EXPECT_EQ(pFile->GetLastError(), EINVAL);
    // The two earlier writes of 4 bytes; the refused one is not added.
    EXPECT_EQ(pFile->GetSize(), 8u);
    // Taken once: nothing is buffered, so the flush that follows has nothing to fail on.
    EXPECT_TRUE(pFile->Flush());
    // Closes the object's descriptor, which now names the pipe. The two descriptors from pipe()
    // are separate and need closing on their own.
    pFile->Close();
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    // Read by path, so this is the real file: it holds the 8 bytes flushed before the descriptor
    // was switched.
    EXPECT_EQ(ReadFileBytes(path).size(), 8u);
}
