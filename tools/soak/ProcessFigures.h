#pragma once
// What the soak watches of its own process: open descriptors (/proc/self/fd), threads
// (/proc/self/task) and resident memory (VmRSS of /proc/self/status).

#include <cstdint>
#include <string>

struct ProcessFigures
{
    int nDescriptors = 0;
    int nThreads = 0;
    uint64_t nResidentKb = 0;

    static ProcessFigures Read();
    // "fds 21, threads 29, rss 243112 kB".
    std::string Format() const;
};
