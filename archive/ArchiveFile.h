#pragma once
// The open file in the archive slot: an archive file being written or a replay file being read.
// An interface so that tests can put a file in the slot that fails where a real medium would
// (a full disk, a removed stick) without needing such a medium.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// A file on the medium as it was when opened: the same identity means the same bytes, unless
// the file was rewritten in place within one tick of its modification time and kept its size.
struct ArchiveFileIdentity
{
    uint64_t nDevice = 0;
    uint64_t nInode = 0;
    uint64_t nSize = 0;
    int64_t nModifiedNs = 0; // modification time, nanoseconds since the epoch
    bool operator==(const ArchiveFileIdentity&) const = default;
};

class ArchiveFile
{
public:
    virtual ~ArchiveFile() = default;

    // Writes all nSize bytes at the current position. False when they could not all be
    // written; the file then keeps none of them (it is cut back to where the write began, as
    // far as the medium allows) and GetLastError tells why.
    virtual bool Write(const void* pData, size_t nSize) = 0;

    // A Write of nSize bytes in place: room for them at the current position, to be filled by
    // the caller and taken with CommitWrite(nSize) before any other call on the file, so that a
    // record is encoded where it is written from. Null when such a Write must go through Write
    // (the default: a file without a buffer of its own), or when it cannot be taken: bFailed
    // then tells so, nothing was taken and GetLastError tells why, as a failed Write would.
    virtual uint8_t* BeginWrite(size_t nSize, bool& bFailed)
    {
        (void)nSize;
        bFailed = false;
        return nullptr;
    }
    virtual void CommitWrite(size_t nSize) { (void)nSize; }

    // Reads up to nSize bytes from the current position; returns the bytes read, fewer only at
    // the end of the file or on a read error.
    virtual size_t Read(void* pData, size_t nSize) = 0;

    // A Read of up to nSize bytes in place: the position moves past them as with Read, and
    // they are at the returned address in the file's own buffer until the next call on the
    // file; nRead tells how many (fewer only at the end of the file or on a read error). Null
    // when such a Read must go through Read (the default: a file without a buffer of its own,
    // or more bytes than its buffer holds); nothing was read then.
    virtual const uint8_t* ReadInPlace(size_t nSize, size_t& nRead)
    {
        (void)nSize;
        nRead = 0;
        return nullptr;
    }

    // A Read for a reader that passes over most of the file (the fixed parts of large records it
    // skips): served from the file's buffer where it holds the bytes, otherwise read without
    // filling the buffer, so that passing over a record reads its fixed part alone. Returns the
    // bytes read, as Read does (the default: Read).
    virtual size_t ReadUnbuffered(void* pData, size_t nSize) { return Read(pData, nSize); }

    // Moves the position forward by up to nSize bytes without reading them, never beyond the
    // end of the file; returns the bytes skipped.
    virtual uint64_t Skip(uint64_t nSize) = 0;

    // Moves to an absolute byte offset; false when the platform refuses.
    virtual bool Seek(uint64_t nOffset) = 0;

    virtual uint64_t GetPosition() const = 0;
    // Size in bytes: for a file opened for reading, the size when it was opened.
    virtual uint64_t GetSize() const = 0;
    bool IsAtEnd() const { return GetPosition() >= GetSize(); }

    // Hands everything written so far to the operating system.
    virtual bool Flush() = 0;

    // Has everything written so far put on the medium itself (fdatasync), so that a power cut
    // does not lose it; false when the medium reported an error (GetLastError tells which).
    virtual bool Sync() = 0;

    // Whether SyncConcurrently may be used on this file. By default not: Sync only.
    virtual bool SupportsConcurrentSync() const { return false; }

    // Puts on the medium what Flush has handed to the operating system, as Sync does, but from a
    // thread other than the one writing the file and while that thread goes on writing: it
    // touches nothing a write uses, so that a slow medium holds up no writer. A failure is kept
    // rather than returned: the writing thread's next Write, BeginWrite, Flush, Sync or Close
    // fails with its error number (once). Only where SupportsConcurrentSync; the file must stay
    // open until it returns.
    virtual void SyncConcurrently() {}

    // Closes the file; false when the platform reported an error. Later calls do nothing.
    virtual bool Close() = 0;

    // Error number of the last failed operation (0 when none failed).
    virtual int GetLastError() const = 0;

    // Which file this is on the medium, as it was when opened; false when the file cannot tell
    // (the default), so that nothing learnt about one file is taken for another.
    virtual bool GetIdentity(ArchiveFileIdentity& identity) const
    {
        (void)identity;
        return false;
    }
};

// Opens strNativePath with an open mode: "wb+" creates a new file for reading and writing and
// never truncates an existing one (EEXIST when the name is taken); "rb" opens an existing
// regular file for reading. On failure returns nullptr and sets nError to the error number.
using ArchiveFileOpener = std::function<std::unique_ptr<ArchiveFile>(
    const std::string& strNativePath, const std::string& strMode, int& nError)>;
