#include "archive/ArchiveCloser.h"

#include "archive/ArchiveBytes.h"
#include "archive/ArchiveFileHeader.h"
#include "common/NativePath.h"
#include "common/TextFormat.h"
#include "transport/LogLevel.h"
#include "transport/MessageLog.h"

#include <utility>

bool ArchiveCloser::FinishClose(CloseJob& job)
{
    if (!job.pFile)
    {
        return true;
    }
    ArchiveFile& file = *job.pFile;
    bool bOk = true;
    if (job.bWriteCounts)
    {
        uint8_t counts[4];
        ArchiveBytes::PutU16(counts, job.nCount1);
        ArchiveBytes::PutU16(counts + 2, job.nCount2);
        bOk = file.Seek(ArchiveFileHeader::OFFSET_SCAN_LINE_COUNT1) &&
              file.Write(counts, sizeof(counts));
    }
    // A file is on the medium when it is closed, its counts too.
    if (!file.Sync())
    {
        bOk = false;
    }
    if (!file.Close())
    {
        bOk = false;
    }
    return bOk;
}

ArchiveCloser::ArchiveCloser(MessageLog* pLog) : m_pLog(pLog) {}

ArchiveCloser::~ArchiveCloser()
{
    Stop();
}

bool ArchiveCloser::Start()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bStarted)
        {
            return false;
        }
        m_bStarted = true;
        m_bAccepting = true;
    }
    if (m_thread.Start([this] { Run(); }))
    {
        return true;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bAccepting = false;
    return false;
}

void ArchiveCloser::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Also before Start: nothing starts afterwards.
        m_bStarted = true;
        m_bStopping = true;
    }
    m_wake.notify_all();
    // The thread ends only once it has done every job, those handed over during the stop too.
    m_thread.Terminate();
}

bool ArchiveCloser::IsRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bAccepting;
}

void ArchiveCloser::Close(CloseJob job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bAccepting)
        {
            m_jobs.push_back(Job{std::move(job), nullptr});
            m_wake.notify_one();
            return;
        }
    }
    // No thread (any more): once it has ended, nothing else touches a file handed over.
    Finish(job);
}

bool ArchiveCloser::Sync(ArchiveFile& file)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bAccepting)
    {
        return false;
    }
    // A medium slower than the sync interval would otherwise gather syncs of one file.
    if (m_jobs.empty() || m_jobs.back().pSyncFile != &file)
    {
        m_jobs.push_back(Job{CloseJob{}, &file});
        m_wake.notify_one();
    }
    return true;
}

void ArchiveCloser::WaitUntilIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_bAccepting || (m_jobs.empty() && !m_bBusy); });
}

void ArchiveCloser::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        m_wake.wait(lock, [this] { return !m_jobs.empty() || m_bStopping; });
        if (m_jobs.empty())
        {
            // Stopping with nothing left: from here on closes are done by their callers.
            m_bAccepting = false;
            m_idle.notify_all();
            return;
        }
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_bBusy = true;
        lock.unlock();
        if (job.pSyncFile != nullptr)
        {
            // A failure comes back to the writer through the file's next write.
            job.pSyncFile->SyncConcurrently();
        }
        else
        {
            Finish(job.close);
        }
        // The file is destroyed here, off the lock.
        job = Job{};
        lock.lock();
        m_bBusy = false;
        if (m_jobs.empty())
        {
            m_idle.notify_all();
        }
    }
}

void ArchiveCloser::Finish(CloseJob& job)
{
    if (FinishClose(job) || m_pLog == nullptr)
    {
        return;
    }
    m_pLog->LogMessage(
        FormatText(CLOSE_FAILED_FORMAT, ShownPath(job.strName).c_str(), job.pFile->GetLastError()),
        LogLevel::Error);
}
