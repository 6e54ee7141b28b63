// Closing archive files off the closing thread: with a closer, the writer's closes (a stop, a
// switch-off, a rotation) and its periodic syncs return without waiting for a slow medium and
// without the archive lock held while it syncs; every file still gets the counts of its own
// records, names never collide while a close is on its way, and Stop finishes every close.

#include "archive/ArchiveCloser.h"
#include "ArchiveTestSupport.h"
#include "SlowDisk.h"
#include "archive/ArchiveFileHeader.h"
#include "archive/ArchiveStore.h"
#include "archive/ArchiveWriter.h"
#include "common/NativePath.h"
#include "common/TextFormat.h"
#include "services/CalibrationStore.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace
{

class ArchiveCloserTest : public ::testing::Test
{
protected:
    // A disk the test releases itself; the delay only ends a test that went wrong.
    static constexpr std::chrono::milliseconds HELD = 20s;

    ArchiveCloserTest()
    {
        m_console.m_strDataFolder = m_data.Str();
        m_console.m_strJobFolder = "Job1";
        m_console.m_nFileTime = 0; // one file until the test closes it
        std::filesystem::create_directories(JobFolder());
    }

    ~ArchiveCloserTest() override
    {
        // Nothing the disk holds stays held: the closer finishes its work on a real disk.
        m_pDisk->Release();
        m_closer.Stop();
    }

    // The store on the slow disk, with the closer running (bCloser), and its writer.
    void MakeWriter(std::chrono::milliseconds delay, bool bConcurrentSync = false,
                    std::chrono::milliseconds syncInterval = ArchiveWriter::SYNC_INTERVAL,
                    bool bCloser = true)
    {
        m_pWriter.reset();
        m_pDisk = std::make_shared<SlowDisk>(delay);
        // The console's clock is the test's: lines come when their stamps say (Archive moves it).
        m_pStore = std::make_unique<ArchiveStore>(
            m_console, SlowDiskOpener(m_pDisk, bConcurrentSync),
            [this] { return std::chrono::steady_clock::time_point(m_consoleTime.load()); });
        if (bCloser)
        {
            if (!m_closer.IsRunning())
            {
                ASSERT_TRUE(m_closer.Start());
            }
            m_pStore->SetCloser(&m_closer);
        }
        m_pWriter = std::make_unique<ArchiveWriter>(
            m_log, m_console, *m_pStore, m_calibrations,
            [](const std::string&, uint64_t& nBytes)
            {
                nBytes = 500'000'000'000ull;
                return true;
            },
            ArchiveWriter::FLUSH_INTERVAL, ArchiveWriter::MASTER_SILENCE,
            ArchiveWriter::FREE_SPACE_CHECK_INTERVAL, syncInterval);
        m_pWriter->SetArchiveMaster(1);
        m_pWriter->SetArchive(true);
    }

    std::filesystem::path JobFolder() const { return m_data.Path() / "Job1"; }
    std::filesystem::path FileFor(const TimeStamp& time, const std::string& strSuffix = "") const
    {
        std::string strName = MakeArchiveName(time, m_console.m_strFileTag);
        if (!strSuffix.empty())
            strName = strName.substr(0, strName.size() - 4) + strSuffix + ".raa";
        return JobFolder() / strName;
    }

    // Archives one random scan line of a head, as its data channel would.
    CapturedLine Archive(int nHead, const TimeStamp& time)
    {
        const auto stamp = std::chrono::seconds(CalendarSeconds(time));
        if (stamp > m_consoleTime.load())
            m_consoleTime.store(stamp);
        auto pLine = MakeRandomScanLine(3, 2, time, m_nSeed++);
        m_pWriter->ArchiveScanLine(nHead, *pLine);
        CapturedLine captured = CaptureLine(nHead, *pLine);
        captured.time = ArchivedTimeBytes(time);
        return captured;
    }

    bool SlotHoldsArchiveFile()
    {
        SemaphoreLock lock(m_pStore->GetArchiveLock());
        return m_pStore->HasArchiveFile();
    }

    TempFolder m_data;
    RecordingLog m_log;
    FakeConsole m_console;
    ArchiveCloser m_closer{&m_log};
    std::shared_ptr<SlowDisk> m_pDisk = std::make_shared<SlowDisk>(0ms);
    std::unique_ptr<ArchiveStore> m_pStore;
    CalibrationStore m_calibrations;
    std::unique_ptr<ArchiveWriter> m_pWriter;
    uint32_t m_nSeed = 1;
    // The console's clock: the newest stamp handed to Archive.
    std::atomic<std::chrono::steady_clock::duration> m_consoleTime{};
};

// A stop suspends archiving while the disk has not yet synced the file: the stop returns, the
// slot is free at once and a new file of the same second opens under its own name while the
// first is still on its way to the disk. Each file ends with the counts of its own records.
TEST_F(ArchiveCloserTest, StopReturnsWhileTheFileIsSyncedAndTheNextFileOpensMeanwhile)
{
    MakeWriter(HELD);
    const TimeStamp time = MakeTime(2026, 7, 1, 12, 0, 0);
    const std::vector<CapturedLine> first = {Archive(1, time), Archive(2, time), Archive(1, time)};

    m_pWriter->SuspendArchive(true); // what a stop does
    EXPECT_FALSE(SlotHoldsArchiveFile());
    ASSERT_TRUE(WaitFor([&] { return m_pDisk->SyncsStarted() == 1; }));
    EXPECT_TRUE(m_pDisk->SyncEnds().empty());
    // Every record is in the file already (a replay finds them); the counts come with the close.
    EXPECT_EQ(ParseArchive(ReadFileBytes(FileFor(time))).lines, first);

    m_pWriter->SuspendArchive(false); // the next start, within the same second
    const CapturedLine next = Archive(1, time);
    EXPECT_TRUE(SlotHoldsArchiveFile());
    EXPECT_TRUE(std::filesystem::exists(FileFor(time, "_2")));
    EXPECT_TRUE(m_pDisk->SyncEnds().empty());

    m_pDisk->Release();
    m_closer.WaitUntilIdle();
    const ParsedArchive closed = ParseArchive(ReadFileBytes(FileFor(time)));
    EXPECT_EQ(closed.lines, first);
    EXPECT_EQ(closed.nCount1, 2);
    EXPECT_EQ(closed.nCount2, 1);

    m_pWriter->SetArchive(false);
    m_closer.WaitUntilIdle();
    const ParsedArchive second = ParseArchive(ReadFileBytes(FileFor(time, "_2")));
    EXPECT_EQ(second.lines, std::vector<CapturedLine>{next});
    EXPECT_EQ(second.nCount1, 1);
    EXPECT_EQ(second.nCount2, 0);
    EXPECT_EQ(m_pDisk->SyncEnds().size(), 2u);
}

// Stop finishes every close handed over (rotations and the switch-off) before it returns; a
// close after Stop is done at once by the thread that closes the file.
TEST_F(ArchiveCloserTest, StopFinishesEveryCloseHandedOverBeforeItReturns)
{
    MakeWriter(100ms);
    m_console.m_nFileTime = 1; // a new file every second
    std::vector<TimeStamp> starts;
    for (int nSecond = 0; nSecond < 3; ++nSecond)
    {
        starts.push_back(MakeTime(2026, 7, 1, 12, 0, nSecond));
        Archive(1, starts.back());
        Archive(2, starts.back());
        Archive(2, starts.back());
    }
    m_pWriter->SetArchive(false);
    EXPECT_LT(m_pDisk->SyncEnds().size(), starts.size());

    m_closer.Stop();
    EXPECT_FALSE(m_closer.IsRunning());
    EXPECT_EQ(m_pDisk->SyncEnds().size(), starts.size());
    for (const TimeStamp& start : starts)
    {
        const ParsedArchive parsed = ParseArchive(ReadFileBytes(FileFor(start)));
        EXPECT_EQ(parsed.lines.size(), 3u);
        EXPECT_EQ(parsed.nCount1, 1);
        EXPECT_EQ(parsed.nCount2, 2);
    }

    m_pWriter->SetArchive(true);
    const TimeStamp late = MakeTime(2026, 7, 1, 12, 0, 5);
    Archive(1, late);
    m_pWriter->SetArchive(false);
    EXPECT_EQ(m_pDisk->SyncEnds().size(), starts.size() + 1);
    EXPECT_EQ(ParseArchive(ReadFileBytes(FileFor(late))).nCount1, 1);
    EXPECT_FALSE(m_pDisk->AnySyncAfterClose());
}

// The writer's periodic sync of a file that can be synced beside its writer is done by the
// closer: the line that asks for it returns, nobody waits for the archive lock meanwhile, and
// the close that follows waits for the sync, never the other way round.
TEST_F(ArchiveCloserTest, PeriodicSyncIsDoneByTheCloserWithoutTheArchiveLock)
{
    MakeWriter(HELD, true, 0ms); // every record asks for a sync
    const TimeStamp time = MakeTime(2026, 7, 1, 12, 0, 0);
    const CapturedLine first = Archive(1, time);
    ASSERT_TRUE(WaitFor([&] { return m_pDisk->SyncsStarted() == 1; }));
    ASSERT_TRUE(m_pStore->GetArchiveLock().Wait(0));
    m_pStore->GetArchiveLock().Release();
    const CapturedLine second = Archive(1, time);
    m_pWriter->SuspendArchive(true);
    EXPECT_FALSE(SlotHoldsArchiveFile());
    EXPECT_TRUE(m_pDisk->SyncEnds().empty());

    m_pDisk->Release();
    m_closer.WaitUntilIdle();
    EXPECT_FALSE(m_pDisk->AnySyncAfterClose());
    // The periodic syncs (the second one waited behind the first) and the close's.
    EXPECT_EQ(m_pDisk->SyncEnds().size(), 3u);
    const ParsedArchive parsed = ParseArchive(ReadFileBytes(FileFor(time)));
    EXPECT_EQ(parsed.lines, (std::vector<CapturedLine>{first, second}));
    EXPECT_EQ(parsed.nCount1, 2);
}

// A file that cannot be synced beside its writer, or a store without a closer: the writer syncs
// the file itself, as it always has; without a closer the close is done at once as well.
TEST_F(ArchiveCloserTest, WithoutConcurrentSyncOrCloserTheWriterSyncsItself)
{
    const struct
    {
        const char* pchName;
        bool bConcurrentSync;
        bool bCloser;
    } cases[] = {{"file syncs only itself", false, true}, {"no closer", true, false}};
    int nSecond = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pchName);
        MakeWriter(20ms, c.bConcurrentSync, 0ms, c.bCloser); // every record asks for a sync
        const TimeStamp time = MakeTime(2026, 7, 1, 12, 0, nSecond++);
        Archive(1, time);
        EXPECT_EQ(m_pDisk->SyncEnds().size(), 1u);
        m_pWriter->SetArchive(false);
        if (!c.bCloser)
        {
            EXPECT_EQ(m_pDisk->SyncEnds().size(), 2u);
        }
        m_closer.WaitUntilIdle();
        EXPECT_EQ(m_pDisk->SyncEnds().size(), 2u);
        EXPECT_EQ(ParseArchive(ReadFileBytes(FileFor(time))).nCount1, 1);
    }
}

// A real file whose sync to the medium fails.
class FailingSyncFile final : public ArchiveFile
{
public:
    explicit FailingSyncFile(std::unique_ptr<ArchiveFile> pFile) : m_pFile(std::move(pFile)) {}
    bool Write(const void* pData, size_t nSize) override { return m_pFile->Write(pData, nSize); }
    size_t Read(void* pData, size_t nSize) override { return m_pFile->Read(pData, nSize); }
    uint64_t Skip(uint64_t nSize) override { return m_pFile->Skip(nSize); }
    bool Seek(uint64_t nOffset) override { return m_pFile->Seek(nOffset); }
    uint64_t GetPosition() const override { return m_pFile->GetPosition(); }
    uint64_t GetSize() const override { return m_pFile->GetSize(); }
    bool Flush() override { return m_pFile->Flush(); }
    bool Sync() override
    {
        m_nError = EIO;
        return false;
    }
    bool Close() override { return m_pFile->Close(); }
    int GetLastError() const override { return m_nError; }

private:
    std::unique_ptr<ArchiveFile> m_pFile;
    int m_nError = 0;
};

// The thread that handed a close over no longer sees its result: the closer reports a close
// that failed, with the file and the error.
TEST_F(ArchiveCloserTest, CloseThatFailsIsReportedByTheCloser)
{
    ASSERT_TRUE(m_closer.Start());
    ArchiveStore store(m_console,
                       [](const std::string& strPath, const std::string& strMode,
                          int& nError) -> std::unique_ptr<ArchiveFile>
                       {
                           auto pFile = PosixArchiveFile::Open(strPath, strMode, nError);
                           return pFile ? std::make_unique<FailingSyncFile>(std::move(pFile))
                                        : nullptr;
                       });
    store.SetCloser(&m_closer);
    const std::string strPath = (JobFolder() / "failing.raa").string();
    SemaphoreLock lock(store.GetArchiveLock());
    ASSERT_EQ(store.OpenArchiveFile(strPath, ArchiveStore::MODE_ARCHIVE), 0);
    const uint8_t header[ArchiveFileHeader::SIZE] = {};
    ASSERT_TRUE(store.GetArchiveFile()->Write(header, sizeof(header)));
    EXPECT_TRUE(store.CloseArchive(true)); // the records reached the file
    m_closer.WaitUntilIdle();
    EXPECT_EQ(
        m_log.Count(FormatText(ArchiveCloser::CLOSE_FAILED_FORMAT, ShownPath(strPath).c_str(), EIO),
                    LogLevel::Error),
        1);
}

} // namespace
