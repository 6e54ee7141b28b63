#pragma once
// An archive slot file on a POSIX file descriptor. Writes are gathered in a buffer and handed
// to the operating system in blocks of about a mebibyte: when the buffer is full, and at every
// Flush, Seek, Read, Sync and Close, so that a record stays in the process for no longer than
// the writer's flush interval. Space on the medium is reserved ahead of the buffer
// (fallocate, several buffers at a time), so that a full medium fails the Write that does not fit,
// as it would unbuffered, and never a later flush; where the file system cannot reserve space,
// writes go to the operating system at once, record by record. Reads go through a buffer so that
// reading field by field costs no system call per field.

#include "archive/ArchiveFile.h"

#include <atomic>
#include <vector>

class PosixArchiveFile final : public ArchiveFile
{
public:
    static constexpr size_t READ_BUFFER_SIZE = 256 * 1024;
    // Bytes gathered before they are handed to the operating system; a Write of at least this
    // many goes to it directly.
    static constexpr size_t WRITE_BUFFER_SIZE = 1024 * 1024;
    // Room reserved on the medium ahead of the buffer at a time: each reservation adds to the
    // file's extents, so the medium is asked about once per several buffers. A killed process
    // leaves at most this much reserved beyond the file's end.
    static constexpr size_t RESERVE_AHEAD = 8 * 1024 * 1024;

    // The opener of the slot (see ArchiveFileOpener).
    static std::unique_ptr<ArchiveFile> Open(const std::string& strNativePath,
                                             const std::string& strMode, int& nError);

    ~PosixArchiveFile() override;
    PosixArchiveFile(const PosixArchiveFile&) = delete;
    PosixArchiveFile& operator=(const PosixArchiveFile&) = delete;

    bool Write(const void* pData, size_t nSize) override;
    size_t Read(void* pData, size_t nSize) override;
    size_t ReadUnbuffered(void* pData, size_t nSize) override;
    uint64_t Skip(uint64_t nSize) override;
    bool Seek(uint64_t nOffset) override;
    uint64_t GetPosition() const override { return m_nPosition; }
    uint64_t GetSize() const override { return m_nSize; }
    bool Flush() override;
    bool Sync() override;
    bool Close() override;
    int GetLastError() const override { return m_nLastError; }
    bool GetIdentity(ArchiveFileIdentity& identity) const override;
    bool SupportsConcurrentSync() const override { return true; }
    void SyncConcurrently() override;

    // In place in the write buffer; null (not failed) for a Write too large for the buffer or on
    // a file system that cannot reserve room.
    uint8_t* BeginWrite(size_t nSize, bool& bFailed) override;
    void CommitWrite(size_t nSize) override;

    // In place in the read buffer; null for a Read larger than the buffer.
    const uint8_t* ReadInPlace(size_t nSize, size_t& nRead) override;

    // Bytes written but not yet handed to the operating system.
    size_t GetBufferedBytes() const { return m_nWriteFill; }

private:
    PosixArchiveFile(int nFd, bool bWritable, const ArchiveFileIdentity& identity);

    // Writes nSize bytes at nOffset with pwrite, all of them or none (a partial write beyond the
    // file's end is cut back); false with m_nLastError set otherwise.
    bool WriteThrough(const uint8_t* pBytes, size_t nSize, uint64_t nOffset);
    // Hands the write buffer to the operating system. On a failure the file keeps the whole
    // Writes that reached it and none of the rest (see CutBackTo).
    bool FlushWrites();
    // Makes sure the medium holds room for the file up to nEnd; false when it has none
    // (m_nLastError tells why). Without reservation support, stops buffering.
    bool Reserve(uint64_t nEnd);
    // Cuts the file back to nSize bytes after a failed write past its end, as far as the
    // platform allows, and sets the size to what the file holds.
    void CutBackTo(uint64_t nSize, uint64_t nReached);
    // Takes the error of a concurrent sync that failed into m_nLastError; true when there was one.
    bool TakeConcurrentSyncError();

    int m_nFd = -1;
    bool m_bWritable = false;
    uint64_t m_nPosition = 0; // logical position
    uint64_t m_nSize = 0;     // logical size: the file's bytes and the buffered ones after them
    uint64_t m_nFileSize = 0; // bytes the operating system holds
    int m_nLastError = 0;
    ArchiveFileIdentity m_identity; // at the open
    // The error of a concurrent sync that failed, until the writing thread takes it (0: none).
    std::atomic<int> m_nConcurrentSyncError{0};

    // Read buffer: bytes [m_nBufferStart, m_nBufferStart + m_nBufferFill) of the file.
    std::vector<uint8_t> m_buffer;
    uint64_t m_nBufferStart = 0;
    size_t m_nBufferFill = 0;

    // Write buffer: bytes [m_nWriteStart, m_nWriteStart + m_nWriteFill) of the file, and where
    // each Write in it ends (offsets in the buffer), so that a failed flush keeps whole Writes.
    bool m_bBuffered = true; // false once the medium refused to reserve space
    std::vector<uint8_t> m_writeBuffer;
    uint64_t m_nWriteStart = 0;
    size_t m_nWriteFill = 0;
    std::vector<size_t> m_writeEnds;
    uint64_t m_nReservedEnd = 0; // the medium holds room for the file up to here
};
