#include "tools/raa/OutputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>

namespace
{

// The temporary file of the export under way, for the signal handler: an interrupted export
// (Ctrl+C, a kill) removes it as a failed one does. One export per process.
char g_pchTemporary[PATH_MAX] = {};
volatile std::sig_atomic_t g_bHaveTemporary = 0;

void RemoveTemporaryAndDie(int nSignal)
{
    if (g_bHaveTemporary)
    {
        ::unlink(g_pchTemporary);
    }
    std::signal(nSignal, SIG_DFL);
    std::raise(nSignal);
}

void Remember(const std::string& strTemporary)
{
    g_bHaveTemporary = 0;
    if (strTemporary.size() < sizeof(g_pchTemporary))
    {
        std::memcpy(g_pchTemporary, strTemporary.c_str(), strTemporary.size() + 1);
        g_bHaveTemporary = 1;
    }
    for (const int nSignal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
    {
        std::signal(nSignal, RemoveTemporaryAndDie);
    }
}

void Forget()
{
    g_bHaveTemporary = 0;
}

// The permissions a newly created file gets (0666 less the umask); the temporary file is
// created 0600 (mkstemp) and takes these when it becomes the target.
mode_t NewFileMode()
{
    const mode_t nMask = ::umask(0);
    ::umask(nMask);
    return static_cast<mode_t>(0666 & ~nMask);
}

} // namespace

OutputFile::~OutputFile()
{
    Discard();
}

bool OutputFile::Open(const std::string& strPath)
{
    m_strError.clear();
    if (strPath.empty() || strPath == "-")
    {
        m_bStandardOutput = true;
        m_pStream = stdout;
        return true;
    }
    m_strTarget = strPath;
    std::filesystem::path target(strPath);
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(target, error);
    if (!error && std::filesystem::exists(status))
    {
        if (std::filesystem::is_directory(status))
        {
            return Fail("cannot create " + strPath, EISDIR);
        }
        if (!std::filesystem::is_regular_file(status))
        {
            // A device or a pipe (/dev/null, a FIFO) is written as it is: renaming a file onto
            // it would replace it.
            m_pStream = std::fopen(strPath.c_str(), "wb");
            m_bDirect = m_pStream != nullptr;
            return m_bDirect || Fail("cannot open " + strPath, errno);
        }
        // A file that may not be written stays as it is, although its folder would let a
        // rename replace it.
        if (::access(strPath.c_str(), W_OK) != 0)
        {
            return Fail("cannot write " + strPath, errno);
        }
        // Through a symbolic link, the file it names is replaced, not the link.
        target = std::filesystem::canonical(target, error);
        if (error)
        {
            return Fail("cannot create " + strPath, error.value());
        }
    }
    m_strRenameTarget = target.string();
    // A hidden name in the target's folder: a rename within one file system is atomic, so the
    // target is either the old file or the whole new one.
    std::filesystem::path temporary = target.parent_path();
    temporary /= "." + target.filename().string() + ".part-XXXXXX";
    std::string strTemplate = temporary.string();
    const int nFd = ::mkstemp(strTemplate.data());
    if (nFd < 0)
    {
        return Fail("cannot create " + strPath, errno);
    }
    m_strTemporary = strTemplate;
    Remember(m_strTemporary);
    m_pStream = ::fdopen(nFd, "wb+");
    if (m_pStream == nullptr)
    {
        const int nError = errno;
        ::close(nFd);
        Discard();
        return Fail("cannot create " + strPath, nError);
    }
    return true;
}

std::string OutputFile::Name() const
{
    return m_bStandardOutput ? std::string("the standard output") : m_strTarget;
}

bool OutputFile::Commit()
{
    if (m_bStandardOutput)
    {
        if (std::fflush(stdout) != 0)
        {
            return Fail("writing the standard output failed", errno);
        }
        return true;
    }
    if (m_pStream == nullptr)
    {
        return Fail("writing " + m_strTarget + " failed", EBADF);
    }
    if (m_bDirect)
    {
        const bool bFlushed = std::fflush(m_pStream) == 0;
        const int nError = errno;
        const bool bClosed = std::fclose(m_pStream) == 0;
        m_pStream = nullptr;
        if (!bFlushed || !bClosed)
        {
            return Fail("writing " + m_strTarget + " failed", bFlushed ? errno : nError);
        }
        return true;
    }
    // The bytes on the medium before the name points at them: a power cut right after the
    // rename leaves the new file whole, not empty.
    // Private while it is written, the permissions of any new file once it is whole.
    int nError = 0;
    if (std::fflush(m_pStream) != 0 || ::fchmod(::fileno(m_pStream), NewFileMode()) != 0 ||
        ::fsync(::fileno(m_pStream)) != 0)
    {
        nError = errno;
    }
    if (std::fclose(m_pStream) != 0 && nError == 0)
    {
        nError = errno;
    }
    m_pStream = nullptr;
    if (nError == 0 && std::rename(m_strTemporary.c_str(), m_strRenameTarget.c_str()) != 0)
    {
        nError = errno;
    }
    if (nError != 0)
    {
        Discard();
        return Fail("writing " + m_strTarget + " failed", nError);
    }
    m_strTemporary.clear();
    Forget();
    return true;
}

void OutputFile::Discard()
{
    if (m_pStream != nullptr && !m_bStandardOutput)
    {
        std::fclose(m_pStream);
    }
    m_pStream = nullptr;
    if (!m_strTemporary.empty())
    {
        ::unlink(m_strTemporary.c_str());
        m_strTemporary.clear();
        Forget();
    }
}

bool OutputFile::Fail(const std::string& strWhat, int nError)
{
    m_strError = strWhat + ": " + std::strerror(nError);
    return false;
}

bool IsSameFile(const std::string& strFirst, const std::string& strSecond)
{
    struct stat first = {};
    struct stat second = {};
    return ::stat(strFirst.c_str(), &first) == 0 && ::stat(strSecond.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool IsStandardOutputFile(const std::string& strPath)
{
    struct stat out = {};
    struct stat file = {};
    return ::fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode) &&
           ::stat(strPath.c_str(), &file) == 0 && out.st_dev == file.st_dev &&
           out.st_ino == file.st_ino;
}
