#pragma once
// A slow medium for the archive's files: real POSIX files whose every sync to the medium
// (fdatasync) first waits until the test releases the disk or the disk's delay has passed. The
// disk records when each sync began and ended, so that a test can tell what happened while a
// close was still on its way to the medium.

#include "archive/ArchiveFile.h"
#include "archive/PosixArchiveFile.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class SlowDisk
{
public:
    using Clock = std::chrono::system_clock;

    explicit SlowDisk(std::chrono::milliseconds delay) : m_delay(delay) {}

    // Every sync waiting, and every later one, goes ahead at once.
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bReleased = true;
        }
        m_released.notify_all();
    }

    size_t SyncsStarted() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nStarted;
    }
    // When each sync that has ended ended, in order.
    std::vector<Clock::time_point> SyncEnds() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ends;
    }

    // Whether a file was synced after it had been closed (never should).
    bool AnySyncAfterClose() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bSyncAfterClose;
    }
    void NoteSyncAfterClose()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bSyncAfterClose = true;
    }

    // Runs one sync of the medium the slow way.
    template <typename Sync> auto SyncSlowly(Sync sync)
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            ++m_nStarted;
            m_released.wait_for(lock, m_delay, [this] { return m_bReleased; });
        }
        auto result = sync();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ends.push_back(Clock::now());
        return result;
    }

private:
    const std::chrono::milliseconds m_delay;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_bReleased = false;
    size_t m_nStarted = 0;
    bool m_bSyncAfterClose = false;
    std::vector<Clock::time_point> m_ends;
};

// A real file on a slow disk. bConcurrentSync: the file offers the concurrent sync of the POSIX
// file (slowed down the same way); otherwise only Sync.
class SlowDiskFile final : public ArchiveFile
{
public:
    SlowDiskFile(std::unique_ptr<ArchiveFile> pFile, std::shared_ptr<SlowDisk> pDisk,
                 bool bConcurrentSync)
        : m_pFile(std::move(pFile)), m_pDisk(std::move(pDisk)), m_bConcurrentSync(bConcurrentSync)
    {
    }
    bool Write(const void* pData, size_t nSize) override { return m_pFile->Write(pData, nSize); }
    uint8_t* BeginWrite(size_t nSize, bool& bFailed) override
    {
        return m_pFile->BeginWrite(nSize, bFailed);
    }
    void CommitWrite(size_t nSize) override { m_pFile->CommitWrite(nSize); }
    size_t Read(void* pData, size_t nSize) override { return m_pFile->Read(pData, nSize); }
    uint64_t Skip(uint64_t nSize) override { return m_pFile->Skip(nSize); }
    bool Seek(uint64_t nOffset) override { return m_pFile->Seek(nOffset); }
    uint64_t GetPosition() const override { return m_pFile->GetPosition(); }
    uint64_t GetSize() const override { return m_pFile->GetSize(); }
    bool Flush() override { return m_pFile->Flush(); }
    bool Sync() override
    {
        NoteIfClosed();
        return m_pDisk->SyncSlowly([this] { return m_pFile->Sync(); });
    }
    bool SupportsConcurrentSync() const override { return m_bConcurrentSync; }
    void SyncConcurrently() override
    {
        NoteIfClosed();
        m_pDisk->SyncSlowly(
            [this]
            {
                m_pFile->SyncConcurrently();
                return true;
            });
    }
    bool Close() override
    {
        m_bClosed.store(true);
        return m_pFile->Close();
    }
    int GetLastError() const override { return m_pFile->GetLastError(); }

private:
    void NoteIfClosed()
    {
        if (m_bClosed.load())
        {
            m_pDisk->NoteSyncAfterClose();
        }
    }

    std::unique_ptr<ArchiveFile> m_pFile;
    std::shared_ptr<SlowDisk> m_pDisk;
    const bool m_bConcurrentSync;
    std::atomic<bool> m_bClosed{false};
};

// Opens the slot's files as POSIX files on the slow disk.
inline ArchiveFileOpener SlowDiskOpener(std::shared_ptr<SlowDisk> pDisk,
                                        bool bConcurrentSync = false)
{
    return [pDisk, bConcurrentSync](const std::string& strPath, const std::string& strMode,
                                    int& nError) -> std::unique_ptr<ArchiveFile>
    {
        std::unique_ptr<ArchiveFile> pFile = PosixArchiveFile::Open(strPath, strMode, nError);
        if (!pFile)
        {
            return nullptr;
        }
        return std::make_unique<SlowDiskFile>(std::move(pFile), pDisk, bConcurrentSync);
    };
}
