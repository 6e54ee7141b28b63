/*
 * Takes a snapshot of the running process from Linux's /proc: two figures are counts of folder
 * entries, the third is read from a text line.
 */
#include "tools/soak/ProcessFigures.h"

#include "common/TextFormat.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace
{

// Errors end the count instead of throwing; a folder that cannot be opened gives 0.
int CountEntries(const char* pchFolder)
{
    std::error_code error;
    int nCount = 0;
    for (std::filesystem::directory_iterator it(pchFolder, error), end; !error && it != end;
         it.increment(error))
        ++nCount;
    return nCount;
}

} // namespace

ProcessFigures ProcessFigures::Read()
{
    ProcessFigures figures;
    // The iterator's own descriptor is open while /proc/self/fd is listed.
    figures.nDescriptors = CountEntries("/proc/self/fd") - 1;
    figures.nThreads = CountEntries("/proc/self/task");
    std::ifstream status("/proc/self/status");
    for (std::string strLine; std::getline(status, strLine);)
    {
        if (strLine.rfind("VmRSS:", 0) == 0)
        {
            // Skips the six characters of "VmRSS:"; stoull passes over the blanks and stops at the
            // unit, so "VmRSS:   243112 kB" gives 243112.
            figures.nResidentKb = std::stoull(strLine.substr(6));
            break;
        }
    }
    return figures;
}

std::string ProcessFigures::Format() const
{
    return FormatText("fds %d, threads %d, rss %llu kB", nDescriptors, nThreads,
                      static_cast<unsigned long long>(nResidentKb));
}
