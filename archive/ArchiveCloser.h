#pragma once
// Finishes archive files on a thread of its own. Once a file has left the archive slot, what is
// left of closing it (its header counts written, the file synced to the medium, closed) can take
// seconds on a slow medium. The threads that close files (the user-interface thread at a stop,
// a connection manager at a loss, a data thread at a rotation) hand that work over here instead
// of waiting for the disk, and nobody holds the archive lock meanwhile. The periodic syncs of
// the open file go the same way where the file allows it (ArchiveFile::SyncConcurrently).
//
// The work is done in the order it was handed over, one piece at a time: a file is never closed
// before, or while, a sync of it handed over earlier runs.
//
// Start starts the thread; Stop finishes everything handed over so far, then joins the thread.
// A close handed over while the thread does not run is done at once on the calling thread, so
// that nothing is ever left undone: a console that ends has every file closed with its counts.

#include "archive/ArchiveFile.h"
#include "transport/WorkerThread.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

class MessageLog;

class ArchiveCloser
{
public:
    // What is left of closing an archive file once it has left the slot.
    struct CloseJob
    {
        std::unique_ptr<ArchiveFile> pFile;
        std::string strName; // composed form, for the error line
        bool bWriteCounts = false;
        uint16_t nCount1 = 0;
        uint16_t nCount2 = 0;
    };

    // Logged (level Error) with the file's shown path and the error number when a close handed over
    // failed: its counts, its sync or the close itself.
    static constexpr const char* CLOSE_FAILED_FORMAT =
        "ERROR - Unable to close archive file! --> %s (error %d)";

    // Writes the counts (when asked) into the header, head 1 first, syncs the file to the medium
    // and closes it. False when any step failed (the file's GetLastError tells why); the file is
    // closed in any case.
    static bool FinishClose(CloseJob& job);

    // pLog: where a close done by this closer that failed is reported (may be null).
    explicit ArchiveCloser(MessageLog* pLog = nullptr);
    // Stop.
    ~ArchiveCloser();
    ArchiveCloser(const ArchiveCloser&) = delete;
    ArchiveCloser& operator=(const ArchiveCloser&) = delete;
    ArchiveCloser(ArchiveCloser&&) = delete;
    ArchiveCloser& operator=(ArchiveCloser&&) = delete;

    // Starts the thread; false when already started or the platform refused the thread (every
    // close is then done on the calling thread).
    bool Start();
    // Finishes every close and sync handed over so far, then joins the thread. Safe to call more
    // than once and before Start; nothing starts again afterwards.
    void Stop();
    // The thread takes work (from Start until Stop has finished what was handed over).
    bool IsRunning() const;

    // Hands over the rest of a close, or does it at once on the calling thread when the closer
    // does not run.
    void Close(CloseJob job);
    // Hands over a sync of the open file (which must support SyncConcurrently and must not be
    // closed other than through this closer until the sync is done); false when the closer does
    // not run: the caller then syncs the file itself. A sync of the same file still waiting is
    // not handed over twice.
    bool Sync(ArchiveFile& file);
    // Waits until everything handed over so far has been done.
    void WaitUntilIdle();

private:
    struct Job
    {
        CloseJob close;
        ArchiveFile* pSyncFile = nullptr; // a sync of an open file; otherwise a close
    };

    void Run();
    void Finish(CloseJob& job);

    MessageLog* m_pLog;
    WorkerThread m_thread{"Archive Closer", 4};

    mutable std::mutex m_mutex;
    std::condition_variable m_wake; // work, or the stop
    std::condition_variable m_idle; // nothing left to do
    std::deque<Job> m_jobs;
    bool m_bAccepting = false; // the thread runs and has not yet ended
    bool m_bBusy = false;      // the thread is doing a job it took
    bool m_bStopping = false;
    bool m_bStarted = false;
};
