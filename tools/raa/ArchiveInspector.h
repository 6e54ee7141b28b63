#pragma once
// Reads a whole ".raa" file and sums it up: the header, scan lines per head, first and last
// time, LOS per record, and every inconsistency found, each as a fault (the file's structure
// is broken or disagrees with its header) or a warning (odd, but replayable as it is).

#include "archive/ArchiveFileHeader.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ArchiveSummary
{
    bool bOpened = false;
    uint64_t nFileSize = 0;
    ArchiveFileHeader header;
    bool bHeaderRead = false;
    uint64_t nRecords[2] = {};      // head 1, head 2 (an unknown id counts as head 2)
    uint64_t nUnknownIdRecords = 0; // records whose id names no head
    uint64_t nLosMin = 0;
    uint64_t nLosMax = 0;
    bool bHaveTime = false;
    int64_t nFirstTimeNs = 0; // nanoseconds since 1970-01-01 of the stamps as stored
    int64_t nLastTimeNs = 0;
    std::string strFirstTime; // "YYYY-MM-DD HH:MM:SS.nnnnnnnnn"
    std::string strLastTime;
    std::vector<std::string> faults;
    std::vector<std::string> warnings;
};

class ArchiveInspector
{
public:
    // Called now and then with the bytes read so far (for a progress bar); may be empty.
    using Progress = std::function<void(uint64_t nBytes)>;

    static ArchiveSummary Inspect(const std::string& strPath, const Progress& progress = {});

    // The lines of "raa info" for one file.
    static std::string Describe(const std::string& strPath, const ArchiveSummary& summary);
};

// A record time as nanoseconds since 1970-01-01 (the stamp's fields taken as they stand) and
// as text.
int64_t ArchiveTimeNs(int nFullYear, int nMonth1, int nDay, int nHour, int nMinute, int nSecond,
                      uint32_t nNanoSec);
std::string FormatArchiveTime(int nFullYear, int nMonth1, int nDay, int nHour, int nMinute,
                              int nSecond, uint32_t nNanoSec, char chSeparator = ' ');
