#include "archive/PosixArchiveFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
    return std::unique_ptr<ArchiveFile>(
        new PosixArchiveFile(nFd, bWritable, static_cast<uint64_t>(info.st_size)));
}

PosixArchiveFile::PosixArchiveFile(int nFd, bool bWritable, uint64_t nSize)
    : m_nFd(nFd), m_bWritable(bWritable), m_nSize(nSize)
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
    if (m_nFd < 0 || !m_bWritable)
    {
        m_nLastError = EBADF;
        return false;
    }
    const uint8_t* pBytes = static_cast<const uint8_t*>(pData);
    const uint64_t nStart = m_nPosition;
    size_t nDone = 0;
    while (nDone < nSize)
    {
        const ssize_t nWritten =
            ::pwrite(m_nFd, pBytes + nDone, nSize - nDone, static_cast<off_t>(nStart + nDone));
        if (nWritten < 0 && errno == EINTR)
        {
            continue;
        }
        if (nWritten <= 0)
        {
            m_nLastError = nWritten < 0 ? errno : ENOSPC;
            // Leave no partial record behind when the write ran into the end of the medium.
            if (nDone > 0 && nStart + nDone > m_nSize &&
                ::ftruncate(m_nFd, static_cast<off_t>(m_nSize)) != 0)
            {
                m_nSize = nStart + nDone;
            }
            return false;
        }
        nDone += static_cast<size_t>(nWritten);
    }
    m_nPosition = nStart + nSize;
    if (m_nPosition > m_nSize)
    {
        m_nSize = m_nPosition;
    }
    return true;
}

size_t PosixArchiveFile::Read(void* pData, size_t nSize)
{
    if (m_nFd < 0)
    {
        m_nLastError = EBADF;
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
    // Positions are kept here and passed to pread/pwrite, so a seek only moves the position.
    m_nPosition = nOffset;
    return true;
}

bool PosixArchiveFile::Flush()
{
    // Nothing is held back: every write went to the operating system when it was made.
    return m_nFd >= 0;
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

bool PosixArchiveFile::Close()
{
    if (m_nFd < 0)
    {
        return true;
    }
    const int nResult = ::close(m_nFd);
    m_nFd = -1;
    if (nResult != 0 && errno != EINTR)
    {
        m_nLastError = errno;
        return false;
    }
    return true;
}
