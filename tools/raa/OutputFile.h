#pragma once
// The file an export writes, so that a failed export never leaves anything behind and never
// spoils what was there: the bytes go to a temporary file beside the target (same folder, so
// the same file system), which is renamed onto the target only when the whole export has
// succeeded and removed otherwise. Standard output, a device and a pipe are written directly;
// through a symbolic link the file it names is replaced. Every failure keeps the system's
// reason (an errno), so that what is printed says why.

#include <cstdio>
#include <string>
#include <vector>

class OutputFile
{
public:
    OutputFile() = default;
    ~OutputFile(); // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // strPath empty or "-": standard output. Otherwise creates the temporary file beside
    // strPath; false with the reason in GetError when it cannot be created.
    bool Open(const std::string& strPath);

    std::FILE* Stream() const { return m_pStream; }
    bool IsStandardOutput() const { return m_bStandardOutput; }
    // "the standard output" or the target's name, for messages.
    std::string Name() const;
    // The temporary file being written ("" for standard output or when not open).
    const std::string& TemporaryPath() const { return m_strTemporary; }

    // Flushes, puts the bytes on the medium, closes and renames onto the target. False with
    // the reason in GetError (the temporary file is then removed).
    bool Commit();
    // Closes and removes the temporary file (nothing happens to the target).
    void Discard();

    // The reason of the last failure, as the system words it.
    const std::string& GetError() const { return m_strError; }

private:
    bool Fail(const std::string& strWhat, int nError);

    std::string m_strTarget;       // as given
    std::string m_strRenameTarget; // the file it names (through symbolic links)
    std::string m_strTemporary;
    bool m_bDirect = false; // a device or a pipe, written as it is
    std::FILE* m_pStream = nullptr;
    bool m_bStandardOutput = false;
    std::string m_strError;
};

// Whether two names are the same file (hard links and other spellings included); false when
// either does not exist.
bool IsSameFile(const std::string& strFirst, const std::string& strSecond);
// Whether the standard output is the file strPath (a shell's "> FILE" or ">> FILE").
bool IsStandardOutputFile(const std::string& strPath);
