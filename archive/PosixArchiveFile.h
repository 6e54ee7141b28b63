#pragma once
// An archive slot file on a POSIX file descriptor. Writes go to the operating system at once,
// record by record, so that a process that is killed loses nothing that was written; reads go
// through a buffer so that reading field by field costs no system call per field.

#include "archive/ArchiveFile.h"

#include <vector>

class PosixArchiveFile final : public ArchiveFile
{
public:
    static constexpr size_t READ_BUFFER_SIZE = 256 * 1024;

    // The opener of the slot (see ArchiveFileOpener).
    static std::unique_ptr<ArchiveFile> Open(const std::string& strNativePath,
                                             const std::string& strMode, int& nError);

    ~PosixArchiveFile() override;
    PosixArchiveFile(const PosixArchiveFile&) = delete;
    PosixArchiveFile& operator=(const PosixArchiveFile&) = delete;

    bool Write(const void* pData, size_t nSize) override;
    size_t Read(void* pData, size_t nSize) override;
    uint64_t Skip(uint64_t nSize) override;
    bool Seek(uint64_t nOffset) override;
    uint64_t GetPosition() const override { return m_nPosition; }
    uint64_t GetSize() const override { return m_nSize; }
    bool Flush() override;
    bool Sync() override;
    bool Close() override;
    int GetLastError() const override { return m_nLastError; }

private:
    PosixArchiveFile(int nFd, bool bWritable, uint64_t nSize);

    int m_nFd = -1;
    bool m_bWritable = false;
    uint64_t m_nPosition = 0; // logical position
    uint64_t m_nSize = 0;
    int m_nLastError = 0;

    // Read buffer: bytes [m_nBufferStart, m_nBufferStart + m_nBufferFill) of the file.
    std::vector<uint8_t> m_buffer;
    uint64_t m_nBufferStart = 0;
    size_t m_nBufferFill = 0;
};
