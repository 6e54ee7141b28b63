#pragma once
// Writes the points of ".raa" files as CSV text, as a binary little-endian PLY point cloud or as
// ASPRS LAS 1.4: per point its coordinates, intensity, head, the scan line's time (UTC), LOS,
// point index and range. Points with no return are left out. The coordinates are the head
// frame's as the replay computes them (x cross-track, y along the window normal, z
// forward-track, metres), or placed by a PointPlacement along a track or in the world. Files are
// read record by record, so memory does not grow with their size.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class PointPlacement;

enum class ExportFormat
{
    Csv,
    Ply,
    Las
};

// Which points are written.
struct ExportFilter
{
    int nHead = 0; // 0: both heads
    // Time of day of the scan line as stamped, seconds after midnight, both ends included; a
    // range whose start is after its end runs over midnight.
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
    // Called now and then with the bytes read so far (of all passes over the files).
    using Progress = std::function<void(uint64_t nBytes)>;

    // nThreads rebuild and format scan lines in parallel (0: DefaultThreads); the output is
    // the same whatever their number.
    PointExport(ExportFormat eFormat, ExportFilter filter, unsigned nThreads = 0);

    // Where the points go (default: the head frame). Not owned; must outlive Write.
    void SetPlacement(PointPlacement* pPlacement) { m_pPlacement = pPlacement; }
    // What the head clock is ahead of UTC, nanoseconds: the scan lines' stamps less this are
    // UTC.
    void SetUtcOffset(int64_t nOffsetNs) { m_nUtcOffsetNs = nOffsetNs; }

    // The cores the process may run on, at most MAX_DEFAULT_THREADS.
    static unsigned DefaultThreads();
    static constexpr unsigned MAX_DEFAULT_THREADS = 8;

    // Why a file cannot be exported at all (cannot be opened, is no archive, its header's
    // dimensions hold no points), as "file: reason"; nullopt when it can.
    static std::optional<std::string> CheckInput(const std::string& strFile);
    // The time stamp of the first scan line of the first file that has one, nanoseconds since
    // 1970 as stamped.
    static std::optional<int64_t> FirstStampNs(const std::vector<std::string>& files);

    // How many times Write reads the files: a PLY to a pipe and every LAS file are looked over
    // once before they are written (a count, the extent), so that the header comes first; the
    // writing pass then reads each file only as far as the look did, so that a file the console
    // is still writing is exported as it was when the export began.
    int Passes(bool bSeekable) const;

    // Writes the points of all files, in file order, to pOut (opened for binary writing; a PLY
    // header's vertex count and a LAS header's extent are filled in afterwards when pOut can
    // seek). Faults (a file that cannot be read, a record cut short) are appended to faults as
    // "file: reason". A record cut short ends its file's points there and the export goes on;
    // any other fault is fatal (HasFatalFault), and so is a failed write (false, with
    // GetWriteError).
    bool Write(const std::vector<std::string>& files, std::FILE* pOut,
               std::vector<std::string>& faults, const Progress& progress = {});

    uint64_t GetPointsWritten() const { return m_nPoints; }
    // Scan lines the placement could not place (outside the navigation log), left out.
    uint64_t GetLinesNotPlaced() const { return m_nLinesNotPlaced; }
    bool HasFatalFault() const { return m_bFatalFault; }
    // The error number of the failed write (0: none).
    int GetWriteError() const { return m_nWriteError; }

    // Where the points go (one class per format, in PointExport.cpp).
    class Sink;

    // Where a file's whole records end, and whether a cut record follows.
    struct FileExtent
    {
        uint64_t nEnd = 0;
        bool bCut = false;
    };

private:
    // pLimits: read no file beyond its extent (those of a look before); pExtents: the extents
    // read, file by file.
    bool ExportFiles(const std::vector<std::string>& files, Sink& sink,
                     std::vector<std::string>& faults, const Progress& progress,
                     const std::vector<FileExtent>* pLimits, std::vector<FileExtent>* pExtents);
    std::string FrameText() const;

    ExportFormat m_eFormat;
    ExportFilter m_filter;
    unsigned m_nThreads;
    PointPlacement* m_pPlacement = nullptr;
    int64_t m_nUtcOffsetNs = 0;
    uint64_t m_nPoints = 0;
    uint64_t m_nLinesNotPlaced = 0;
    uint64_t m_nBytesBefore = 0; // read in earlier passes, for the progress
    bool m_bFatalFault = false;
    int m_nWriteError = 0;
};
