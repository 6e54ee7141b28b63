// The archive writer under faults: a head whose connection is lost is suspended on its own while
// the other head keeps the file, the master passes to the head that is up, a failure of the
// archive holds archiving off until the operator releases it, the free space is checked while
// a file is open, files are synced to the disk at an interval and when they are closed, and a
// head's clock that races, runs back or jumps neither makes a file per line nor stops archiving,
// and a file that throws leaves the archive lock free.

#include "WriterFixture.h"
#include "archive/ArchiveFileHeader.h"
#include "archive/ArchiveScanLineRecord.h"
#include "common/ConsoleTexts.h"
#include "common/NativePath.h"
#include "tests/support/HexBytes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;

// Head 2 lost while head 1 (the master) writes: the file stays open, head 1's lines go on into
// it, head 2's are not archived until its reconnect, then join the same file.
TEST_F(WriterTest, LostHeadIsSuspendedAloneAndResumedIntoTheSameFile)
{
    const TimeStamp time = MakeTime(2026, 7, 1, 12, 0, 0);
    const CapturedLine first1 = Archive(1, time);
    const CapturedLine first2 = Archive(2, time);

    m_pWriter->SuspendHeadArchive(2, true);
    EXPECT_TRUE(m_pWriter->IsHeadArchiveSuspended(2));
    EXPECT_EQ(
        m_log.Count("WARNING - Head 2 connection lost, its archiving suspended; the file stays "
                    "open for Head 1.",
                    LogLevel::Warning),
        1);
    // A second report of the same loss (the manager's next pass) says nothing more.
    m_pWriter->SuspendHeadArchive(2, true);
    EXPECT_EQ(m_log.CountPrefix("WARNING - Head 2 connection lost", LogLevel::Warning), 1);
    EXPECT_TRUE(m_pWriter->IsArchiveMaster(1));
    EXPECT_TRUE(SlotHoldsArchiveFile());

    const CapturedLine during1 = Archive(1, MakeTime(2026, 7, 1, 12, 0, 1));
    Archive(2, MakeTime(2026, 7, 1, 12, 0, 1)); // the last line before the drop, say
    m_pWriter->ResumeHeadArchive(2);
    EXPECT_FALSE(m_pWriter->IsHeadArchiveSuspended(2));
    EXPECT_EQ(m_log.Count("Head 2 archiving resumed.", LogLevel::Warning), 1);
    const CapturedLine after2 = Archive(2, MakeTime(2026, 7, 1, 12, 0, 2));
    const CapturedLine after1 = Archive(1, MakeTime(2026, 7, 1, 12, 0, 2));
    EXPECT_TRUE(m_pWriter->IsArchiveEnabled(1));
    EXPECT_TRUE(m_pWriter->IsArchiveEnabled(2));
    m_pWriter->SetArchive(false);

    ASSERT_EQ(FilesIn(JobFolder()).size(), 1u);
    const ParsedArchive parsed = ParseArchive(ReadFileBytes(FileFor(time)));
    EXPECT_EQ(parsed.lines, (std::vector<CapturedLine>{first1, first2, during1, after2, after1}));
    EXPECT_EQ(parsed.nCount1, 3);
    EXPECT_EQ(parsed.nCount2, 2);
    // Archiving as a whole was never switched off.
    EXPECT_TRUE(m_console.EnableCalls().empty());
}

// The master lost while the other head is up: the other head is the master at once (logged),
// rotates the open file and opens the next; the old master joins it after its reconnect and
// stays a plain head.
TEST_F(WriterTest, LostMasterPassesTheMasterToTheHeadThatIsUp)
{
    m_console.m_nFileTime = 2;
    const TimeStamp start = MakeTime(2026, 7, 1, 12, 0, 0);
    Archive(1, start);
    Archive(2, start);
    m_pWriter->SuspendHeadArchive(1, true);
    EXPECT_EQ(m_log.Count("WARNING - Head 1 connection lost, Head 2 is now the archive master.",
                          LogLevel::Warning),
              1);
    EXPECT_TRUE(m_pWriter->IsArchiveMaster(2));
    EXPECT_FALSE(m_pWriter->IsArchiveMaster(1));

    // Head 2 rotates the file by its own lines' time.
    const TimeStamp later = MakeTime(2026, 7, 1, 12, 0, 2);
    const CapturedLine opening = Archive(2, later);
    ASSERT_EQ(FilesIn(JobFolder()).size(), 2u);
    m_pWriter->ResumeHeadArchive(1);
    EXPECT_TRUE(m_pWriter->IsArchiveMaster(2)); // head 2 is up: it keeps the master
    const CapturedLine joined = Archive(1, MakeTime(2026, 7, 1, 12, 0, 3));
    m_pWriter->SetArchive(false);

    const ParsedArchive second = ParseArchive(ReadFileBytes(FileFor(later)));
    EXPECT_EQ(second.lines, (std::vector<CapturedLine>{opening, joined}));
    EXPECT_EQ(second.nCount1, 1);
    EXPECT_EQ(second.nCount2, 1);
}

// With no file open yet, the head that becomes master opens the file with its next line.
TEST_F(WriterTest, HeadThatBecomesMasterOpensTheFile)
{
    m_pWriter->SuspendHeadArchive(1, true);
    const TimeStamp time = MakeTime(2026, 7, 1, 12, 0, 0);
    EXPECT_EQ(m_log.Count("WARNING - Head 1 connection lost, its archiving suspended.",
                          LogLevel::Warning),
              1);
    const CapturedLine line = Archive(2, time);
    Archive(1, time); // suspended
    m_pWriter->SetArchive(false);
    const ParsedArchive parsed = ParseArchive(ReadFileBytes(FileFor(time)));
    EXPECT_EQ(parsed.lines, (std::vector<CapturedLine>{line}));
}

// A head lost with no other head up: suspended without a word and without passing the master
// (archiving as a whole is switched off by the connection manager). When both were lost and
// the one that was not the master comes back first, it takes the master, so that its lines
// are archived at once.
TEST_F(WriterTest, HeadLostAloneKeepsTheMasterUntilTheOtherComesBackFirst)
{
    m_pWriter->SuspendHeadArchive(1, false);
    EXPECT_TRUE(m_pWriter->IsArchiveMaster(1));
    EXPECT_EQ(m_log.CountPrefix("WARNING - Head 1", LogLevel::Warning), 0);
    m_pWriter->SuspendHeadArchive(2, false);
    m_pWriter->ResumeHeadArchive(2);
    EXPECT_EQ(m_log.Count("Head 2 archiving resumed.", LogLevel::Warning),
              0); // its loss was not reported
    EXPECT_TRUE(m_pWriter->IsArchiveMaster(2));
    EXPECT_EQ(m_log.Count("WARNING - Head 1 connection lost, Head 2 is now the archive master.",
                          LogLevel::Warning),
              1);
    const TimeStamp time = MakeTime(2026, 7, 1, 12, 0, 0);
    const CapturedLine line2 = Archive(2, time);
    m_pWriter->ResumeHeadArchive(1);
    EXPECT_TRUE(m_pWriter->IsArchiveMaster(2));
    const CapturedLine line1 = Archive(1, time);
    m_pWriter->SetArchive(false);
    EXPECT_EQ(ParseArchive(ReadFileBytes(FileFor(time))).lines,
              (std::vector<CapturedLine>{line2, line1}));
}

// Every failure that switches archiving off holds it off; only the operator's release ends the
// hold.
TEST_F(WriterTest, EveryArchiveFailureHoldsArchivingOff)
{
    struct Case
    {
        const char* pchName;
        std::function<void()> inject;
        const char* pchMessage; // prefix, level Error
    };
    const Case cases[] = {
        {"write failure", [this] { UseBudget(923 + 10); },
         "ERROR - Unable to write archive file, archiving stopped! --> "},
        {"open refused", [this] { m_nInjectedOpenError = EACCES; },
         "ERROR - Unable to open archive file, permission denied! --> "},
        {"too little space", [this] { m_nFreeBytes = 1000; }, texts::NOT_ENOUGH_DISK_SPACE},
    };
    int nSecond = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pchName);
        m_log.Clear();
        m_bUseBudget = false;
        m_nInjectedOpenError = 0;
        m_nFreeBytes = PLENTY_OF_SPACE;
        m_pWriter->ReleaseArchiveHold();
        m_pWriter->SetArchive(true);
        EXPECT_FALSE(m_pWriter->IsArchiveHeldOff());
        c.inject();
        const TimeStamp time = MakeTime(2026, 7, 1, 12, 0, nSecond++);
        Archive(1, time);
        Archive(1, time);
        EXPECT_EQ(m_log.CountPrefix(c.pchMessage, LogLevel::Error), 1);
        EXPECT_TRUE(m_pWriter->IsArchiveHeldOff());
        EXPECT_FALSE(m_pWriter->IsArchiveEnabled(1));
        EXPECT_FALSE(m_pWriter->IsArchiveEnabled(2));
        ASSERT_FALSE(m_console.EnableCalls().empty());
        EXPECT_FALSE(m_console.EnableCalls().back());
        m_pWriter->ReleaseArchiveHold();
        EXPECT_FALSE(m_pWriter->IsArchiveHeldOff());
    }
}

// A writer given a naming function and a switch-off names its files through the one and reports
// a failure of the archive to the other alone: the console services are neither asked for a
// name (their folders are empty here, which would leave no file) nor asked to switch off.
TEST_F(WriterTest, FilesAreNamedAndAFailureIsReportedThroughTheOwnersFunctions)
{
    m_console.m_strJobFolder.clear();
    std::vector<std::string> named;
    int nSwitchOffs = 0;
    m_pWriter->SetFileNaming(
        [&](const TimeStamp& time)
        {
            named.push_back(ComposeArchiveFolderPath(m_data.Str(), "Job1") + "Own_" +
                            MakeArchiveName(time, ""));
            return named.back();
        });
    m_pWriter->SetSwitchOff(
        [&]
        {
            ++nSwitchOffs;
            m_store.SetArchiveEnabled(false);
            m_pWriter->SetArchive(false);
        });
    m_store.SetArchiveEnabled(true);
    const TimeStamp time = MakeTime(2026, 7, 2, 9, 30, 0);
    const CapturedLine line = Archive(1, time);
    ASSERT_EQ(named.size(), 1u);
    const std::filesystem::path file = JobFolder() / ("Own_" + MakeArchiveName(time, ""));
    EXPECT_EQ(ParseArchive(ReadArchivedBytes(file)).lines, (std::vector<CapturedLine>{line}));
    EXPECT_EQ(nSwitchOffs, 0);

    m_pWriter->SetArchive(false);
    m_pWriter->SetArchive(true);
    UseBudget(923 + 10);
    const TimeStamp later = MakeTime(2026, 7, 2, 9, 31, 0);
    Archive(1, later);
    Archive(1, later);
    EXPECT_EQ(nSwitchOffs, 1);
    EXPECT_EQ(named.size(), 2u);
    EXPECT_FALSE(m_store.IsArchiveEnabled());
    EXPECT_FALSE(m_pWriter->IsArchiveEnabled(1));
    EXPECT_TRUE(m_pWriter->IsArchiveHeldOff());
    EXPECT_TRUE(m_console.EnableCalls().empty());
}

// The free space falling below the minimum while a file is open: at the next check the file
// is closed with its counts, archiving is off and held off, and the error is logged once.
// Between two checks the file stays open.
TEST_F(WriterTest, FreeSpaceFallingWhileAFileIsOpenClosesItOnce)
{
    struct Case
    {
        std::chrono::milliseconds interval;
        bool bCloses;
    };
    const Case cases[] = {{0ms, true}, {1h, false}};
    int nMinute = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.interval.count());
        m_log.Clear();
        m_nFreeBytes = PLENTY_OF_SPACE;
        MakeWriter(ArchiveWriter::FLUSH_INTERVAL, ArchiveWriter::MASTER_SILENCE, c.interval);
        m_store.SetArchiveEnabled(true);
        const TimeStamp start = MakeTime(2026, 7, 1, 12, nMinute++, 0);
        const CapturedLine a = Archive(1, start);
        const CapturedLine b = Archive(2, start);
        m_nFreeBytes = static_cast<uint64_t>(ArchiveWriter::MIN_FREE_BYTES);
        const CapturedLine c1 = Archive(1, start);
        const CapturedLine c2 = Archive(2, start);
        Archive(1, start);
        EXPECT_EQ(SlotHoldsArchiveFile(), !c.bCloses);
        EXPECT_EQ(m_log.CountPrefix(texts::NOT_ENOUGH_DISK_SPACE, LogLevel::Error),
                  c.bCloses ? 1 : 0);
        EXPECT_EQ(m_pWriter->IsArchiveHeldOff(), c.bCloses);
        if (c.bCloses)
        {
            EXPECT_FALSE(m_store.IsArchiveEnabled());
            const ParsedArchive parsed = ParseArchive(ReadFileBytes(FileFor(start)));
            EXPECT_EQ(parsed.lines, (std::vector<CapturedLine>{a, b}));
            EXPECT_EQ(parsed.nCount1, 1);
            EXPECT_EQ(parsed.nCount2, 1);
        }
        m_pWriter->SetArchive(false);
    }
    EXPECT_EQ(FilesIn(JobFolder()).size(), 2u);
}

// A file is synced when it is closed (after its counts) and, while it is written, whenever the
// sync interval has passed since the last sync.
TEST_F(WriterTest, FilesAreSyncedAtTheIntervalAndWhenClosed)
{
    struct Case
    {
        std::chrono::milliseconds interval;
        size_t nSyncsWhileWriting; // for three records
    };
    const Case cases[] = {{1h, 0}, {0ms, 3}};
    const uint64_t nFileSize = 923 + 3 * ArchiveScanLineRecord::RecordSize(3, 2);
    int nMinute = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.interval.count());
        m_pSyncs = std::make_shared<SyncRecord>();
        UseBudget(1000000);
        MakeWriter(ArchiveWriter::FLUSH_INTERVAL, ArchiveWriter::MASTER_SILENCE,
                   ArchiveWriter::FREE_SPACE_CHECK_INTERVAL, c.interval);
        const TimeStamp start = MakeTime(2026, 7, 1, 12, nMinute++, 0);
        Archive(1, start);
        Archive(2, start);
        Archive(1, start);
        EXPECT_EQ(m_pSyncs->Sizes().size(), c.nSyncsWhileWriting);
        m_pWriter->SetArchive(false);
        const std::vector<uint64_t> sizes = m_pSyncs->Sizes();
        ASSERT_EQ(sizes.size(), c.nSyncsWhileWriting + 1);
        EXPECT_EQ(sizes.back(), nFileSize);
        EXPECT_FALSE(m_pSyncs->AnyAfterClose());
        EXPECT_EQ(ReadFileBytes(FileFor(start)).size(), nFileSize);
    }
}

// The platform's sync of a written file succeeds; a read-only file has nothing to sync; a
// closed file cannot be synced.
TEST(PosixArchiveFileSync, WrittenFileIsSyncedClosedFileIsNot)
{
    TempFolder folder;
    const std::string strPath = (folder.Path() / "a.raa").string();
    int nError = 0;
    auto pFile = PosixArchiveFile::Open(strPath, "wb+", nError);
    ASSERT_NE(pFile, nullptr) << nError;
    const uint8_t bytes[4] = {1, 2, 3, 4};
    ASSERT_TRUE(pFile->Write(bytes, sizeof(bytes)));
    EXPECT_TRUE(pFile->Sync());
    EXPECT_TRUE(pFile->Close());
    EXPECT_FALSE(pFile->Sync());
    EXPECT_EQ(pFile->GetLastError(), EBADF);

    auto pReader = PosixArchiveFile::Open(strPath, "rb", nError);
    ASSERT_NE(pReader, nullptr) << nError;
    EXPECT_TRUE(pReader->Sync());
    EXPECT_EQ(pReader->GetSize(), 4u);
}

// A master whose clock races, runs back or jumps to and fro makes no file per line and never
// switches archiving off: every line of both heads reaches a file, the console's clock allows at
// most two files per file length, and a clock that steps back still starts new files. Taken
// names, however many, get the next free suffix.
TEST_F(WriterTest, HostileMasterClockNeitherMakesAFilePerLineNorStopsArchiving)
{
    constexpr int LINES = 300; // per head, 100 ms apart by the console's clock: three file lengths
    constexpr auto LINE_PERIOD = 100ms;
    constexpr int LAST_TAKEN_SUFFIX = 150;
    m_console.m_nFileTime = 10;
    m_bClockFollowsStamps = false;
    const TimeStamp base = MakeTime(2026, 7, 1, 12, 0, 0);
    struct Case
    {
        const char* pchName;
        int64_t (*stampMs)(int nLine); // the master's stamp of line n, from base
        size_t nFiles;
        // Stamps (from base) whose names are taken, with every suffix up to LAST_TAKEN_SUFFIX.
        std::vector<int64_t> takenMs;
    };
    const Case cases[] = {
        {"a clock that runs normally: a file per file length",
         [](int n) { return int64_t{100} * n; },
         3,
         {}},
        {"alternating T and T + 1 h",
         [](int n) { return n % 2 == 1 ? int64_t{3600000} : int64_t{0}; },
         4,
         {}},
        {"back 1 s per line", [](int n) { return int64_t{-1000} * n; }, 3, {}},
        {"forward 61 s per line", [](int n) { return int64_t{61000} * n; }, 6, {}},
        {"back 10 ms per line, the names taken",
         [](int n) { return int64_t{-10} * n; },
         3,
         {0, -1000}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pchName);
        std::vector<std::filesystem::path> taken;
        for (const int64_t nMs : c.takenMs)
        {
            const TimeStamp time = ShiftedTime(base, nMs);
            taken.push_back(FileFor(time));
            for (int nSuffix = 2; nSuffix <= LAST_TAKEN_SUFFIX; ++nSuffix)
                taken.push_back(FileFor(time, "_" + std::to_string(nSuffix)));
        }
        for (const auto& path : taken)
            WriteFileBytes(path, HexBytes("DE AD"));

        std::vector<CapturedLine> handed;
        std::vector<std::filesystem::path> opened;
        for (int n = 0; n < LINES; ++n)
        {
            if (n > 0)
                AdvanceConsoleClock(LINE_PERIOD);
            const std::string strBefore = m_pWriter->GetArchiveFile(1);
            handed.push_back(Archive(1, ShiftedTime(base, c.stampMs(n))));
            if (opened.empty() || m_pWriter->GetArchiveFile(1) != strBefore)
                opened.push_back(NativePath(m_pWriter->GetArchiveFile(1)));
            handed.push_back(Archive(2, ShiftedTime(base, int64_t{100} * n)));
        }
        EXPECT_EQ(opened.size(), c.nFiles);
        EXPECT_TRUE(m_pWriter->IsArchiveEnabled(1));
        EXPECT_TRUE(m_pWriter->IsArchiveEnabled(2));
        EXPECT_FALSE(m_pWriter->IsArchiveHeldOff());
        EXPECT_TRUE(m_console.EnableCalls().empty());
        EXPECT_EQ(m_log.CountPrefix("ERROR - ", LogLevel::Error), 0);
        m_pWriter->SetArchive(false);

        // The files in the order opened hold every line in the order handed, and their counts.
        std::vector<CapturedLine> archived;
        for (const auto& file : opened)
        {
            const ParsedArchive parsed = ParseArchive(ReadFileBytes(file));
            EXPECT_EQ(parsed.nTrailingBytes, 0u) << file;
            int nRecords[2] = {0, 0};
            for (const CapturedLine& line : parsed.lines)
                ++nRecords[line.nHead - 1];
            EXPECT_EQ(parsed.nCount1, nRecords[0]) << file;
            EXPECT_EQ(parsed.nCount2, nRecords[1]) << file;
            archived.insert(archived.end(), parsed.lines.begin(), parsed.lines.end());
        }
        EXPECT_EQ(archived.size(), handed.size());
        EXPECT_TRUE(archived == handed);
        for (const int64_t nMs : c.takenMs)
        {
            const auto next =
                FileFor(ShiftedTime(base, nMs), "_" + std::to_string(LAST_TAKEN_SUFFIX + 1));
            EXPECT_NE(std::find(opened.begin(), opened.end(), next), opened.end()) << next;
        }
        for (const auto& path : taken)
            EXPECT_EQ(ReadFileBytes(path), HexBytes("DE AD")) << path;
        EXPECT_EQ(FilesIn(JobFolder()).size(), opened.size() + taken.size());

        for (const auto& path : FilesIn(JobFolder()))
            std::filesystem::remove(path);
        m_log.Clear();
        m_pWriter->SetArchive(true);
    }
}

namespace
{

// A real file whose writes and flushes throw while armed, as a layer under the writer that runs
// out of memory would.
class ThrowingFile final : public ArchiveFile
{
public:
    ThrowingFile(std::unique_ptr<ArchiveFile> pFile, std::shared_ptr<std::atomic<bool>> pArmed)
        : m_pFile(std::move(pFile)), m_pArmed(std::move(pArmed))
    {
    }
    bool Write(const void* pData, size_t nSize) override
    {
        ThrowIfArmed();
        return m_pFile->Write(pData, nSize);
    }
    size_t Read(void* pData, size_t nSize) override { return m_pFile->Read(pData, nSize); }
    uint64_t Skip(uint64_t nSize) override { return m_pFile->Skip(nSize); }
    bool Seek(uint64_t nOffset) override { return m_pFile->Seek(nOffset); }
    uint64_t GetPosition() const override { return m_pFile->GetPosition(); }
    uint64_t GetSize() const override { return m_pFile->GetSize(); }
    bool Flush() override
    {
        ThrowIfArmed();
        return m_pFile->Flush();
    }
    bool Sync() override { return m_pFile->Sync(); }
    bool Close() override { return m_pFile->Close(); }
    int GetLastError() const override { return m_pFile->GetLastError(); }

private:
    void ThrowIfArmed() const
    {
        if (m_pArmed->load())
            throw std::runtime_error("file layer failed");
    }

    std::unique_ptr<ArchiveFile> m_pFile;
    std::shared_ptr<std::atomic<bool>> m_pArmed;
};

} // namespace

// Whatever leaves the writer by an exception while it holds the archive lock, the lock is given
// back: the next operation on the slot does not wait for ever.
TEST_F(WriterTest, ExceptionUnderTheArchiveLockGivesTheLockBack)
{
    const auto pArmed = std::make_shared<std::atomic<bool>>(false);
    m_fnWrapFile = [pArmed](std::unique_ptr<ArchiveFile> pFile) -> std::unique_ptr<ArchiveFile>
    { return std::make_unique<ThrowingFile>(std::move(pFile), pArmed); };
    const TimeStamp time = MakeTime(2026, 7, 1, 12, 0, 0);
    const TimeStamp next = MakeTime(2026, 7, 1, 12, 0, 1);
    struct Case
    {
        const char* pchName;
        bool bFileOpenBefore;
        std::function<void()> fnThrowing;
    };
    const Case cases[] = {
        {"the master's line opens a file", false, [&] { Archive(1, time); }},
        {"a line is written into the open file", true, [&] { Archive(2, next); }},
        {"archiving is switched off", true, [&] { m_pWriter->SetArchive(false); }},
        {"the scan is stopped", true, [&] { m_pWriter->SuspendArchive(true); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pchName);
        if (c.bFileOpenBefore)
        {
            Archive(1, time);
            ASSERT_TRUE(SlotHoldsArchiveFile());
        }
        pArmed->store(true);
        EXPECT_THROW(c.fnThrowing(), std::runtime_error);
        pArmed->store(false);
        // Free now, or left taken by the exception: either way given back here, so that the
        // test goes on.
        EXPECT_TRUE(m_store.GetArchiveLock().Wait(0));
        m_store.GetArchiveLock().Release();

        m_pWriter->SuspendArchive(false);
        m_pWriter->SetArchive(false);
        EXPECT_FALSE(SlotHoldsArchiveFile());
        for (const auto& path : FilesIn(JobFolder()))
            std::filesystem::remove(path);
        m_log.Clear();
        m_pWriter->SetArchive(true);
    }
}
