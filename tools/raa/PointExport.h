#pragma once
// Writes the points of ".raa" files as CSV text or as a binary little-endian PLY point cloud:
// per point the head, the scan line's time, LOS and point index, range, intensity and the
// coordinates the replay computes (X cross-track, Y along the window normal, Z forward-track,
// metres). Points with no return are left out. Files are read record by record, so memory does
// not grow with their size.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

enum class ExportFormat
{
    Csv,
    Ply
};

// Which points are written.
struct ExportFilter
{
    int nHead = 0; // 0: both heads
    // Time of day of the scan line, seconds after midnight, both ends included; a range whose
    // start is after its end runs over midnight.
    std::optional<uint32_t> nFromSecond;
    std::optional<uint32_t> nToSecond;
    uint16_t nMinIntensity = 0;

    bool TakesHead(int nRecordHead) const { return nHead == 0 || nHead == nRecordHead; }
    bool TakesTimeOfDay(uint32_t nSecondOfDay) const;
};

// "HH:MM:SS" to seconds after midnight; nullopt when malformed.
std::optional<uint32_t> ParseTimeOfDay(const std::string& strText);

class PointExport
{
public:
    // Called now and then with the bytes of all files read so far.
    using Progress = std::function<void(uint64_t nBytes)>;

    // nThreads rebuild and format scan lines in parallel (0: DefaultThreads); the output is
    // the same whatever their number.
    PointExport(ExportFormat eFormat, ExportFilter filter, unsigned nThreads = 0);

    // The cores the process may run on, at most MAX_DEFAULT_THREADS.
    static unsigned DefaultThreads();
    static constexpr unsigned MAX_DEFAULT_THREADS = 8;

    // Writes the points of all files, in file order, to pOut (opened for binary writing). A PLY
    // header's vertex count is filled in afterwards when pOut can seek, else the files are
    // counted in a first pass. Faults (a file that cannot be read, a record cut short) are
    // appended to faults as "file: reason"; what could be read is still written. False when
    // writing failed.
    bool Write(const std::vector<std::string>& files, std::FILE* pOut,
               std::vector<std::string>& faults, const Progress& progress = {});

    uint64_t GetPointsWritten() const { return m_nPoints; }

    // Where the points go (one class per format, in PointExport.cpp).
    class Sink;

private:
    bool ExportFiles(const std::vector<std::string>& files, Sink& sink,
                     std::vector<std::string>& faults, const Progress& progress);

    ExportFormat m_eFormat;
    ExportFilter m_filter;
    unsigned m_nThreads;
    uint64_t m_nPoints = 0;
};
