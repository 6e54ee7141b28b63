#pragma once
// A writer with its slot, calibrations and a panel stand-in over a scratch data folder; the
// panel's switch-off runs the main window's path (archiving off, then SetArchive off).

#include "ArchiveTestSupport.h"
#include "archive/ArchiveStore.h"
#include "archive/ArchiveWriter.h"
#include "archive/PosixArchiveFile.h"
#include "services/CalibrationStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The syncs of files: the file's size at each, and whether it came after the close (never
// should).
class SyncRecord
{
public:
    void Add(uint64_t nSize, bool bAfterClose)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_sizes.push_back(nSize);
        m_bAfterClose = m_bAfterClose || bAfterClose;
    }
    std::vector<uint64_t> Sizes() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_sizes;
    }
    bool AnyAfterClose() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_bAfterClose;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<uint64_t> m_sizes;
    bool m_bAfterClose = false;
};

// A real file that accepts only a budget of bytes, like a medium that fills, and counts
// flushes and syncs (the syncs with the file size at each).
class BudgetFile final : public ArchiveFile
{
public:
    BudgetFile(std::unique_ptr<ArchiveFile> pFile, std::shared_ptr<std::atomic<int64_t>> pBudget,
               std::shared_ptr<std::atomic<int>> pFlushes,
               std::shared_ptr<SyncRecord> pSyncs = std::make_shared<SyncRecord>())
        : m_pFile(std::move(pFile)), m_pBudget(std::move(pBudget)), m_pFlushes(std::move(pFlushes)),
          m_pSyncs(std::move(pSyncs))
    {
    }
    bool Write(const void* pData, size_t nSize) override
    {
        if (static_cast<int64_t>(nSize) > m_pBudget->load() &&
            m_pFile->GetPosition() + nSize > m_pFile->GetSize())
        {
            m_nError = ENOSPC;
            return false;
        }
        if (m_pFile->GetPosition() + nSize > m_pFile->GetSize())
        {
            m_pBudget->fetch_sub(static_cast<int64_t>(nSize));
        }
        return m_pFile->Write(pData, nSize);
    }
    size_t Read(void* pData, size_t nSize) override { return m_pFile->Read(pData, nSize); }
    uint64_t Skip(uint64_t nSize) override { return m_pFile->Skip(nSize); }
    bool Seek(uint64_t nOffset) override { return m_pFile->Seek(nOffset); }
    uint64_t GetPosition() const override { return m_pFile->GetPosition(); }
    uint64_t GetSize() const override { return m_pFile->GetSize(); }
    bool Flush() override
    {
        m_pFlushes->fetch_add(1);
        return m_pFile->Flush();
    }
    bool Sync() override
    {
        m_pSyncs->Add(m_pFile->GetSize(), m_bClosed);
        return m_pFile->Sync();
    }
    bool Close() override
    {
        m_bClosed = true;
        return m_pFile->Close();
    }
    int GetLastError() const override { return m_nError ? m_nError : m_pFile->GetLastError(); }

private:
    std::unique_ptr<ArchiveFile> m_pFile;
    std::shared_ptr<std::atomic<int64_t>> m_pBudget;
    std::shared_ptr<std::atomic<int>> m_pFlushes;
    std::shared_ptr<SyncRecord> m_pSyncs;
    bool m_bClosed = false;
    int m_nError = 0;
};

class WriterTest : public ::testing::Test
{
protected:
    static constexpr uint64_t PLENTY_OF_SPACE = 500000000000ull; // 500 GB

    WriterTest()
    {
        m_console.m_strDataFolder = m_data.Str();
        m_console.m_strJobFolder = "Job1";
        std::filesystem::create_directories(JobFolder());
        m_console.m_onEnableArchiving = [this](bool bEnable)
        {
            m_store.SetArchiveEnabled(bEnable);
            m_pWriter->SetArchive(bEnable);
        };
        MakeWriter();
    }

    void MakeWriter(
        std::chrono::milliseconds flushInterval = ArchiveWriter::FLUSH_INTERVAL,
        std::chrono::milliseconds masterSilence = ArchiveWriter::MASTER_SILENCE,
        std::chrono::milliseconds freeSpaceInterval = ArchiveWriter::FREE_SPACE_CHECK_INTERVAL,
        std::chrono::milliseconds syncInterval = ArchiveWriter::SYNC_INTERVAL,
        std::chrono::milliseconds holdBeforeMaster = ArchiveWriter::HOLD_BEFORE_MASTER)
    {
        m_pWriter.reset();
        m_pWriter = std::make_unique<ArchiveWriter>(
            m_log, m_console, m_store, m_calibrations,
            [this](const std::string& strPath, uint64_t& nBytes)
            {
                m_strQueriedPath = strPath;
                nBytes = m_nFreeBytes.load();
                return m_bFreeSpaceKnown.load();
            },
            flushInterval, masterSilence, freeSpaceInterval, syncInterval, holdBeforeMaster);
        m_pWriter->SetArchiveMaster(1);
        m_pWriter->SetArchive(true);
    }

    // Files go through a byte budget from now on.
    void UseBudget(int64_t nBytes)
    {
        m_pBudget->store(nBytes);
        m_bUseBudget = true;
    }

    // How the slot opens files: for real, through a budget, or failing with an error number.
    std::unique_ptr<ArchiveFile> OpenFile(const std::string& strPath, const std::string& strMode,
                                          int& nError)
    {
        if (m_nInjectedOpenError.load() != 0)
        {
            nError = m_nInjectedOpenError.load();
            return nullptr;
        }
        auto pReal = PosixArchiveFile::Open(strPath, strMode, nError);
        if (pReal && m_bUseBudget.load())
            return std::make_unique<BudgetFile>(std::move(pReal), m_pBudget, m_pFlushes, m_pSyncs);
        if (pReal && m_fnWrapFile)
            return m_fnWrapFile(std::move(pReal));
        return pReal;
    }

    std::filesystem::path JobFolder() const { return m_data.Path() / "Job1"; }
    std::filesystem::path FileFor(const TimeStamp& time, const std::string& strSuffix = "") const
    {
        std::string strName = MakeArchiveName(time, m_console.m_strFileTag);
        if (!strSuffix.empty())
            strName = strName.substr(0, strName.size() - 4) + strSuffix + ".raa";
        return JobFolder() / strName;
    }

    // The console's clock as the slot reads it.
    std::chrono::steady_clock::time_point ConsoleNow() const
    {
        return std::chrono::steady_clock::time_point(
            std::chrono::milliseconds(m_nConsoleMs.load()));
    }
    void AdvanceConsoleClock(std::chrono::milliseconds step)
    {
        m_nConsoleMs.fetch_add(step.count());
    }

    // While bClockFollowsStamps, the console's clock moves on as each head's stamps handed to
    // Archive step forward (lines arriving when their stamps say, as from a head whose clock
    // runs normally) and stands still while they step back.
    void FollowStamp(int nHead, const TimeStamp& time)
    {
        if (!m_bClockFollowsStamps.load() || !IsValidTimeStamp(time))
            return;
        std::lock_guard<std::mutex> guard(m_followMutex);
        Followed& head = m_followed[nHead == 1 ? 0 : 1];
        const int64_t nStampMs = CalendarSeconds(time) * 1000 + time.nNanoSec / 1000000;
        if (!head.bStarted)
        {
            head.bStarted = true;
            head.nConsoleMs = m_nConsoleMs.load();
        }
        else if (nStampMs > head.nLastStampMs)
        {
            head.nConsoleMs += nStampMs - head.nLastStampMs;
        }
        head.nLastStampMs = nStampMs;
        int64_t nNow = m_nConsoleMs.load();
        while (head.nConsoleMs > nNow && !m_nConsoleMs.compare_exchange_weak(nNow, head.nConsoleMs))
        {
        }
    }

    // Archives one random scan line of a head, as its data channel would.
    CapturedLine Archive(int nHead, const TimeStamp& time, uint32_t nLos = 3, uint32_t nPoints = 2)
    {
        FollowStamp(nHead, time);
        auto pLine = MakeRandomScanLine(nLos, nPoints, time, m_nSeed++);
        if (m_pWriter->IsArchiveEnabled(nHead))
            m_pWriter->ArchiveScanLine(nHead, *pLine);
        CapturedLine captured = CaptureLine(nHead, *pLine);
        captured.time = ArchivedTimeBytes(time);
        return captured;
    }

    // The bytes of an archive file, the open one's once what was written to it has been
    // handed to the operating system (the writer does so at its flush interval).
    std::vector<uint8_t> ReadArchivedBytes(const std::filesystem::path& path)
    {
        {
            SemaphoreLock lock(m_store.GetArchiveLock());
            if (m_store.HasArchiveFile())
            {
                EXPECT_TRUE(m_store.GetArchiveFile()->Flush());
            }
        }
        return ReadFileBytes(path);
    }

    bool SlotHoldsArchiveFile()
    {
        SemaphoreLock lock(m_store.GetArchiveLock());
        return m_store.HasArchiveFile();
    }

    TempFolder m_data;
    RecordingLog m_log;
    FakeConsole m_console;
    std::shared_ptr<std::atomic<int64_t>> m_pBudget = std::make_shared<std::atomic<int64_t>>(0);
    std::shared_ptr<std::atomic<int>> m_pFlushes = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<SyncRecord> m_pSyncs = std::make_shared<SyncRecord>();
    std::atomic<bool> m_bUseBudget{false};
    std::atomic<int> m_nInjectedOpenError{0};
    // Stands a file of the test's own over each real file opened, when set (before the writer
    // opens a file).
    std::function<std::unique_ptr<ArchiveFile>(std::unique_ptr<ArchiveFile>)> m_fnWrapFile;
    std::atomic<int64_t> m_nConsoleMs{0};
    std::atomic<bool> m_bClockFollowsStamps{true};
    ArchiveStore m_store{m_console,
                         [this](const std::string& strPath, const std::string& strMode, int& nError)
                         { return OpenFile(strPath, strMode, nError); },
                         [this] { return ConsoleNow(); }};
    CalibrationStore m_calibrations;
    std::atomic<uint64_t> m_nFreeBytes{PLENTY_OF_SPACE};
    std::atomic<bool> m_bFreeSpaceKnown{true};
    std::string m_strQueriedPath;
    std::unique_ptr<ArchiveWriter> m_pWriter;
    uint32_t m_nSeed = 1;

private:
    struct Followed
    {
        bool bStarted = false;
        int64_t nLastStampMs = 0;
        int64_t nConsoleMs = 0; // the console's time the head's stamps have brought it to
    };
    std::mutex m_followMutex;
    Followed m_followed[2];
};
