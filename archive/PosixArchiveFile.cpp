#include "archive/PosixArchiveFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

std::unique_ptr<ArchiveFile> PosixArchiveFile::Open(const std::string& strNativePath,
                                                    const std::string& strMode, int& nError)
{
    nError = 0;
    bool bWritable = false;
    int nFlags = O_CLOEXEC;
    if (strMode == "wb+")
    {
        // A new file only: an existing archive is never overwritten.
        bWritable = true;
        nFlags |= O_RDWR | O_CREAT | O_EXCL;
    }
    else if (strMode == "rb")
    {
        nFlags |= O_RDONLY;
    }
    else
    {
        nError = EINVAL;
        return nullptr;
    }
    if (strNativePath.empty())
    {
        nError = ENOENT;
        return nullptr;
    }

    int nFd = -1;
    do
    {
        nFd = ::open(strNativePath.c_str(), nFlags, 0644);
    } while (nFd < 0 && errno == EINTR);
    if (nFd < 0)
    {
        nError = errno;
        return nullptr;
    }

    struct stat info;
    if (::fstat(nFd, &info) != 0)
    {
        nError = errno;
        ::close(nFd);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode))
    {
        // A folder or a device is not a replay file.
        nError = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(nFd);
        return nullptr;
    }
    ArchiveFileIdentity identity;
    identity.nDevice = static_cast<uint64_t>(info.st_dev);
    identity.nInode = static_cast<uint64_t>(info.st_ino);
    identity.nSize = static_cast<uint64_t>(info.st_size);
    identity.nModifiedNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                           static_cast<int64_t>(info.st_mtim.tv_nsec);
    return std::unique_ptr<ArchiveFile>(new PosixArchiveFile(nFd, bWritable, identity));
}

PosixArchiveFile::PosixArchiveFile(int nFd, bool bWritable, const ArchiveFileIdentity& identity)
    : m_nFd(nFd), m_bWritable(bWritable), m_nSize(identity.nSize), m_nFileSize(identity.nSize),
      m_identity(identity), m_nReservedEnd(identity.nSize)
{
    if (!m_bWritable)
    {
        m_buffer.resize(READ_BUFFER_SIZE);
    }
}

PosixArchiveFile::~PosixArchiveFile()
{
    Close();
}

bool PosixArchiveFile::Write(const void* pData, size_t nSize)
{
    bool bFailed = false;
    if (uint8_t* pSpace = BeginWrite(nSize, bFailed))
    {
        std::memcpy(pSpace, pData, nSize);
        CommitWrite(nSize);
        return true;
    }
    if (bFailed)
    {
        return false;
    }
    // Too large for the buffer, or a file system that cannot reserve room: straight to the
    // operating system, after what the buffer holds.
    const uint64_t nStart = m_nPosition;
    const uint64_t nEnd = nStart + nSize;
    if (!FlushWrites() || !WriteThrough(static_cast<const uint8_t*>(pData), nSize, nStart))
    {
        return false;
    }
    if (nEnd > m_nFileSize)
    {
        m_nFileSize = nEnd;
    }
    m_nPosition = nEnd;
    if (m_nPosition > m_nSize)
    {
        m_nSize = m_nPosition;
    }
    return true;
}

uint8_t* PosixArchiveFile::BeginWrite(size_t nSize, bool& bFailed)
{
    bFailed = false;
    if (m_nFd < 0 || !m_bWritable)
    {
        m_nLastError = EBADF;
        bFailed = true;
        return nullptr;
    }
    if (TakeConcurrentSyncError())
    {
        bFailed = true;
        return nullptr;
    }
    const uint64_t nStart = m_nPosition;
    const uint64_t nEnd = nStart + nSize;
    // What is read back must be what was written.
    m_nBufferFill = 0;
    // The buffer holds one run of bytes: a write elsewhere, or one that does not fit, lets the
    // run go first.
    if (m_nWriteFill > 0 &&
        (nStart != m_nWriteStart + m_nWriteFill || nSize > WRITE_BUFFER_SIZE - m_nWriteFill ||
         !m_bBuffered) &&
        !FlushWrites())
    {
        bFailed = true;
        return nullptr;
    }
    if (!m_bBuffered || nSize >= WRITE_BUFFER_SIZE)
    {
        return nullptr;
    }
    if (nEnd > m_nSize)
    {
        // The process's file size limit refuses the write as the kernel would (without its
        // signal), and the medium's room for it is made sure of, now rather than at a flush.
        struct rlimit limit;
        if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
            nEnd > static_cast<uint64_t>(limit.rlim_cur))
        {
            m_nLastError = EFBIG;
            bFailed = true;
            return nullptr;
        }
        if (nEnd > m_nReservedEnd && !Reserve(nEnd))
        {
            bFailed = true; // nothing of it was taken
            return nullptr;
        }
        if (!m_bBuffered)
        {
            return nullptr; // the file system cannot reserve room
        }
    }
    if (m_writeBuffer.empty())
    {
        m_writeBuffer.resize(WRITE_BUFFER_SIZE);
    }
    if (m_nWriteFill == 0)
    {
        m_nWriteStart = nStart;
        m_writeEnds.clear();
    }
    return m_writeBuffer.data() + m_nWriteFill;
}

void PosixArchiveFile::CommitWrite(size_t nSize)
{
    m_nWriteFill += nSize;
    m_writeEnds.push_back(m_nWriteFill);
    m_nPosition += nSize;
    if (m_nPosition > m_nSize)
    {
        m_nSize = m_nPosition;
    }
}

bool PosixArchiveFile::WriteThrough(const uint8_t* pBytes, size_t nSize, uint64_t nOffset)
{
    size_t nDone = 0;
    while (nDone < nSize)
    {
        const ssize_t nWritten =
            ::pwrite(m_nFd, pBytes + nDone, nSize - nDone, static_cast<off_t>(nOffset + nDone));
        if (nWritten < 0 && errno == EINTR)
        {
            continue;
        }
        if (nWritten <= 0)
        {
            m_nLastError = nWritten < 0 ? errno : ENOSPC;
            // Leave no partial record behind when the write ran into the end of the medium.
            if (nDone > 0 && nOffset + nDone > m_nFileSize)
            {
                CutBackTo(m_nFileSize, nOffset + nDone);
            }
            return false;
        }
        nDone += static_cast<size_t>(nWritten);
    }
    return true;
}

bool PosixArchiveFile::FlushWrites()
{
    if (m_nWriteFill == 0)
    {
        return true;
    }
    const uint64_t nStart = m_nWriteStart;
    const size_t nFill = m_nWriteFill;
    m_nWriteFill = 0;
    size_t nDone = 0;
    while (nDone < nFill)
    {
        const ssize_t nWritten = ::pwrite(m_nFd, m_writeBuffer.data() + nDone, nFill - nDone,
                                          static_cast<off_t>(nStart + nDone));
        if (nWritten < 0 && errno == EINTR)
        {
            continue;
        }
        if (nWritten <= 0)
        {
            m_nLastError = nWritten < 0 ? errno : ENOSPC;
            // The whole Writes that reached the file stay; a partial one and all after it go.
            uint64_t nKeep = m_nFileSize;
            for (const size_t nWriteEnd : m_writeEnds)
            {
                if (nWriteEnd > nDone)
                {
                    break;
                }
                if (nStart + nWriteEnd > nKeep)
                {
                    nKeep = nStart + nWriteEnd;
                }
            }
            if (nStart + nDone > nKeep)
            {
                CutBackTo(nKeep, nStart + nDone);
            }
            else
            {
                m_nSize = nKeep > m_nFileSize ? nKeep : m_nFileSize;
                m_nFileSize = m_nSize;
            }
            m_nPosition = m_nSize;
            return false;
        }
        nDone += static_cast<size_t>(nWritten);
    }
    if (nStart + nFill > m_nFileSize)
    {
        m_nFileSize = nStart + nFill;
    }
    return true;
}

bool PosixArchiveFile::Reserve(uint64_t nEnd)
{
    // RESERVE_AHEAD beyond, so that the medium is asked about once per several buffers; what
    // is left of it when the medium is nearly full is asked for exactly.
    const uint64_t nAhead = nEnd + RESERVE_AHEAD;
    for (const uint64_t nWanted : {nAhead, nEnd})
    {
        int nResult = 0;
        do
        {
            nResult = ::fallocate(m_nFd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(m_nReservedEnd),
                                  static_cast<off_t>(nWanted - m_nReservedEnd));
        } while (nResult != 0 && errno == EINTR);
        if (nResult == 0)
        {
            m_nReservedEnd = nWanted;
            return true;
        }
        if (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL)
        {
            // The file system cannot reserve: each Write goes to the operating system at once
            // and fails there, as it must, when the medium is full.
            m_bBuffered = false;
            return true;
        }
        m_nLastError = errno;
    }
    return false;
}

void PosixArchiveFile::CutBackTo(uint64_t nSize, uint64_t nReached)
{
    if (::ftruncate(m_nFd, static_cast<off_t>(nSize)) == 0)
    {
        m_nSize = nSize;
        m_nReservedEnd = nSize;
    }
    else
    {
        m_nSize = nReached;
    }
    m_nFileSize = m_nSize;
}

size_t PosixArchiveFile::Read(void* pData, size_t nSize)
{
    if (m_nFd < 0)
    {
        m_nLastError = EBADF;
        return 0;
    }
    if (!FlushWrites())
    {
        return 0;
    }
    uint8_t* pOut = static_cast<uint8_t*>(pData);
    size_t nDone = 0;
    while (nDone < nSize)
    {
        const bool bInBuffer =
            m_nPosition >= m_nBufferStart && m_nPosition < m_nBufferStart + m_nBufferFill;
        if (bInBuffer)
        {
            const size_t nOffset = static_cast<size_t>(m_nPosition - m_nBufferStart);
            size_t nCopy = m_nBufferFill - nOffset;
            if (nCopy > nSize - nDone)
            {
                nCopy = nSize - nDone;
            }
            std::memcpy(pOut + nDone, m_buffer.data() + nOffset, nCopy);
            nDone += nCopy;
            m_nPosition += nCopy;
            continue;
        }
        if (m_buffer.empty())
        {
            m_buffer.resize(READ_BUFFER_SIZE);
        }
        ssize_t nRead = 0;
        do
        {
            nRead =
                ::pread(m_nFd, m_buffer.data(), m_buffer.size(), static_cast<off_t>(m_nPosition));
        } while (nRead < 0 && errno == EINTR);
        if (nRead <= 0)
        {
            if (nRead < 0)
            {
                m_nLastError = errno;
            }
            m_nBufferFill = 0;
            break;
        }
        m_nBufferStart = m_nPosition;
        m_nBufferFill = static_cast<size_t>(nRead);
    }
    return nDone;
}

size_t PosixArchiveFile::ReadUnbuffered(void* pData, size_t nSize)
{
    const bool bInBuffer =
        m_nPosition >= m_nBufferStart && m_nPosition + nSize <= m_nBufferStart + m_nBufferFill;
    if (bInBuffer || m_nFd < 0 || m_nWriteFill > 0)
    {
        return Read(pData, nSize); // from the buffer, or reports why not
    }
    uint8_t* pOut = static_cast<uint8_t*>(pData);
    size_t nDone = 0;
    while (nDone < nSize)
    {
        ssize_t nRead = 0;
        do
        {
            nRead = ::pread(m_nFd, pOut + nDone, nSize - nDone,
                            static_cast<off_t>(m_nPosition + nDone));
        } while (nRead < 0 && errno == EINTR);
        if (nRead <= 0)
        {
            if (nRead < 0)
            {
                m_nLastError = errno;
            }
            break;
        }
        nDone += static_cast<size_t>(nRead);
    }
    m_nPosition += nDone;
    return nDone;
}

bool PosixArchiveFile::GetIdentity(ArchiveFileIdentity& identity) const
{
    identity = m_identity;
    return true;
}

const uint8_t* PosixArchiveFile::ReadInPlace(size_t nSize, size_t& nRead)
{
    nRead = 0;
    if (m_nFd < 0 || nSize > READ_BUFFER_SIZE || !FlushWrites())
    {
        return nullptr; // Read reports why
    }
    const bool bInBuffer =
        m_nPosition >= m_nBufferStart && m_nPosition + nSize <= m_nBufferStart + m_nBufferFill;
    if (!bInBuffer)
    {
        // The buffer is filled again from the position, so that the bytes are in one piece.
        if (m_buffer.empty())
        {
            m_buffer.resize(READ_BUFFER_SIZE);
        }
        m_nBufferStart = m_nPosition;
        m_nBufferFill = 0;
        while (m_nBufferFill < nSize)
        {
            ssize_t nGot = 0;
            do
            {
                nGot =
                    ::pread(m_nFd, m_buffer.data() + m_nBufferFill, m_buffer.size() - m_nBufferFill,
                            static_cast<off_t>(m_nPosition + m_nBufferFill));
            } while (nGot < 0 && errno == EINTR);
            if (nGot <= 0)
            {
                if (nGot < 0)
                {
                    m_nLastError = errno;
                }
                break;
            }
            m_nBufferFill += static_cast<size_t>(nGot);
        }
    }
    const size_t nOffset = static_cast<size_t>(m_nPosition - m_nBufferStart);
    const size_t nHeld = m_nBufferFill - nOffset;
    nRead = nSize < nHeld ? nSize : nHeld;
    m_nPosition += nRead;
    return m_buffer.data() + nOffset;
}

uint64_t PosixArchiveFile::Skip(uint64_t nSize)
{
    const uint64_t nLeft = m_nPosition < m_nSize ? m_nSize - m_nPosition : 0;
    const uint64_t nSkipped = nSize < nLeft ? nSize : nLeft;
    m_nPosition += nSkipped;
    return nSkipped;
}

bool PosixArchiveFile::Seek(uint64_t nOffset)
{
    if (m_nFd < 0)
    {
        m_nLastError = EBADF;
        return false;
    }
    // What was written before the seek reaches the file before anything is written elsewhere
    // (the header's counts go in over the records' start); positions are kept here and passed
    // to pread/pwrite.
    const bool bFlushed = FlushWrites();
    m_nPosition = nOffset;
    return bFlushed;
}

bool PosixArchiveFile::Flush()
{
    if (m_nFd < 0)
    {
        m_nLastError = EBADF;
        return false;
    }
    if (TakeConcurrentSyncError())
    {
        return false;
    }
    return FlushWrites();
}

bool PosixArchiveFile::Sync()
{
    if (m_nFd < 0)
    {
        m_nLastError = EBADF;
        return false;
    }
    if (!m_bWritable)
    {
        return true; // nothing was written
    }
    if (TakeConcurrentSyncError() || !FlushWrites())
    {
        return false;
    }
    int nResult = 0;
    do
    {
        nResult = ::fdatasync(m_nFd);
    } while (nResult != 0 && errno == EINTR);
    if (nResult != 0)
    {
        m_nLastError = errno;
        return false;
    }
    return true;
}

void PosixArchiveFile::SyncConcurrently()
{
    // Only the descriptor is used, which stays as it is until Close; the writing thread keeps
    // every other member to itself.
    if (m_nFd < 0 || !m_bWritable)
    {
        return;
    }
    int nResult = 0;
    do
    {
        nResult = ::fdatasync(m_nFd);
    } while (nResult != 0 && errno == EINTR);
    if (nResult != 0)
    {
        int nNone = 0;
        m_nConcurrentSyncError.compare_exchange_strong(nNone, errno);
    }
}

bool PosixArchiveFile::TakeConcurrentSyncError()
{
    if (m_nConcurrentSyncError.load(std::memory_order_relaxed) == 0)
    {
        return false;
    }
    m_nLastError = m_nConcurrentSyncError.exchange(0);
    return m_nLastError != 0;
}

bool PosixArchiveFile::Close()
{
    if (m_nFd < 0)
    {
        return true;
    }
    bool bOk = !TakeConcurrentSyncError();
    bOk = FlushWrites() && bOk;
    // Space reserved beyond the last byte goes back to the medium.
    if (m_nReservedEnd > m_nFileSize && ::ftruncate(m_nFd, static_cast<off_t>(m_nFileSize)) != 0)
    {
        m_nLastError = errno;
        bOk = false;
    }
    const int nResult = ::close(m_nFd);
    m_nFd = -1;
    if (nResult != 0 && errno != EINTR)
    {
        m_nLastError = errno;
        return false;
    }
    return bOk;
}
