#include "tools/raa/PointExport.h"

#include "archive/ArchiveBytes.h"
#include "archive/ArchiveFileReader.h"
#include "archive/ArchiveScanLineRecord.h"
#include "protocol/NRScanLineData.h"
#include "tools/raa/ArchiveInspector.h"
#include "tools/raa/DecimalText.h"
#include "tools/raa/ShortestFloat.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace
{

constexpr uint64_t PROGRESS_STEP_BYTES = 16u << 20;
// Room for a CSV row after its start (head, time, LOS): point, range, intensity, x, y, z, their
// separators, and the scratch the number writers leave after their text.
constexpr size_t CSV_POINT_ROOM = 2 * DECIMAL_BLOCK_ROOM + 4 * SHORTEST_FLOAT_ROOM + 6;
// A row's start is copied in one block of this many bytes while it fits ("1,2026-03-14T12:00:
// 00.000000000,2499," takes 37).
constexpr size_t CSV_ROW_START_BLOCK = 48;
constexpr uint32_t SECONDS_PER_DAY = 86400;

// x, y, z (float), intensity (ushort), head (uchar), time (double): 23 bytes per vertex.
constexpr size_t PLY_VERTEX_SIZE = 3 * 4 + 2 + 1 + 8;
// The vertex count is written into a field of this many characters, so that the header keeps its
// length when the count is filled in at the end.
constexpr size_t PLY_COUNT_FIELD = 20;

// Bytes that grow without being zero-filled first: a scan line's formatted points.
class OutputBytes
{
public:
    // Room for nMore bytes after the end; the pointer to write them at.
    char* Extend(size_t nMore)
    {
        if (m_nSize + nMore > m_nCapacity)
        {
            const size_t nCapacity = std::max(m_nSize + nMore, 2 * m_nCapacity);
            std::unique_ptr<char[]> pData(new char[nCapacity]);
            if (m_nSize != 0)
            {
                std::memcpy(pData.get(), m_pData.get(), m_nSize);
            }
            m_pData = std::move(pData);
            m_nCapacity = nCapacity;
        }
        return m_pData.get() + m_nSize;
    }
    // Marks the bytes up to pchEnd (within the last Extend) as written.
    void Commit(const char* pchEnd) { m_nSize = static_cast<size_t>(pchEnd - m_pData.get()); }
    void Append(const void* pData, size_t nSize)
    {
        char* pch = Extend(nSize);
        std::memcpy(pch, pData, nSize);
        Commit(pch + nSize);
    }
    void Clear() { m_nSize = 0; }
    const char* Data() const { return m_pData.get(); }
    size_t Size() const { return m_nSize; }

private:
    std::unique_ptr<char[]> m_pData;
    size_t m_nSize = 0;
    size_t m_nCapacity = 0;
};

// One accepted scan line on its way from the file to the output.
struct ScanLineJob
{
    int nHead = 0;
    ArchiveScanLineRecord record;
    std::vector<uint8_t> losBytes;
    uint32_t nBlocks = 0;
    uint64_t nPosition = 0; // in the file, after the record
    OutputBytes out;
    uint64_t nPoints = 0;
};

} // namespace

bool ExportFilter::TakesTimeOfDay(uint32_t nSecondOfDay) const
{
    const uint32_t nFrom = nFromSecond.value_or(0);
    const uint32_t nTo = nToSecond.value_or(SECONDS_PER_DAY - 1);
    if (nFrom <= nTo)
    {
        return nSecondOfDay >= nFrom && nSecondOfDay <= nTo;
    }
    return nSecondOfDay >= nFrom || nSecondOfDay <= nTo;
}

std::optional<uint32_t> ParseTimeOfDay(const std::string& strText)
{
    unsigned nHour = 0;
    unsigned nMinute = 0;
    unsigned nSecond = 0;
    char chEnd = 0;
    if (strText.size() != 8 ||
        std::sscanf(strText.c_str(), "%2u:%2u:%2u%c", &nHour, &nMinute, &nSecond, &chEnd) != 3 ||
        strText[2] != ':' || strText[5] != ':' || nHour > 23 || nMinute > 59 || nSecond > 59)
    {
        return std::nullopt;
    }
    return nHour * 3600 + nMinute * 60 + nSecond;
}

// Where the points go: the format's header, its rows or vertices per scan line, and the end.
// FormatScanLine is const and touches nothing but its arguments, so that scan lines are
// formatted in parallel.
class PointExport::Sink
{
public:
    explicit Sink(std::FILE* pOut) : m_pOut(pOut) {}
    virtual ~Sink() = default;
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    // Appends the points of line with a return and at least nMinIntensity to out; their count.
    virtual uint64_t FormatScanLine(int nHead, const ArchiveScanLineRecord& record,
                                    const NRScanLineData& line, uint16_t nMinIntensity,
                                    OutputBytes& out) const = 0;
    virtual bool Finish(uint64_t /*nPoints*/) { return !m_bFailed; }

    void Write(const OutputBytes& bytes)
    {
        if (m_pOut && bytes.Size() != 0 && !m_bFailed &&
            std::fwrite(bytes.Data(), 1, bytes.Size(), m_pOut) != bytes.Size())
        {
            m_bFailed = true;
        }
    }
    bool HasFailed() const { return m_bFailed; }

protected:
    // Whether a point is written: it has a return and at least the least intensity.
    static bool IsWritten(float fRange, uint16_t nIntensity, uint16_t nMinIntensity)
    {
        return !ArchiveFileReader::IsNoReturn(fRange, nIntensity) && nIntensity >= nMinIntensity;
    }

    // Calls pfnPoint(l, p, fRange, nIntensity) for every point of line that is written.
    template <typename Function>
    static void ForEachPoint(const NRScanLineData& line, uint16_t nMinIntensity,
                             Function&& pfnPoint)
    {
        uint32_t nLos = 0;
        uint32_t nPoints = 0;
        line.GetScanLineDims(nLos, nPoints);
        float fRanges[MAX_POINTS_PER_LOS] = {};
        uint16_t nIntensities[MAX_POINTS_PER_LOS] = {};
        float fAz = 0.0f;
        float fEl = 0.0f;
        float fTimeOffset = 0.0f;
        for (uint32_t l = 0; l < nLos; ++l)
        {
            line.GetLosRecord(l, fAz, fEl, fRanges, nIntensities, fTimeOffset);
            for (uint32_t p = 0; p < nPoints; ++p)
            {
                if (IsWritten(fRanges[p], nIntensities[p], nMinIntensity))
                {
                    pfnPoint(l, p, fRanges[p], nIntensities[p]);
                }
            }
        }
    }

    std::FILE* m_pOut;
    bool m_bFailed = false;
};

namespace
{

class CountSink final : public PointExport::Sink
{
public:
    CountSink() : Sink(nullptr) {}
    uint64_t FormatScanLine(int, const ArchiveScanLineRecord&, const NRScanLineData& line,
                            uint16_t nMinIntensity, OutputBytes&) const override
    {
        uint64_t nCount = 0;
        ForEachPoint(line, nMinIntensity,
                     [&nCount](uint32_t, uint32_t, float, uint16_t) { ++nCount; });
        return nCount;
    }
};

class CsvSink final : public PointExport::Sink
{
public:
    explicit CsvSink(std::FILE* pOut) : Sink(pOut)
    {
        OutputBytes header;
        const char pchHeader[] = "head,time,los,point,range,intensity,x,y,z\n";
        header.Append(pchHeader, sizeof(pchHeader) - 1);
        Write(header);
    }

    uint64_t FormatScanLine(int nHead, const ArchiveScanLineRecord& record,
                            const NRScanLineData& line, uint16_t nMinIntensity,
                            OutputBytes& out) const override
    {
        const std::string strPrefix =
            std::to_string(nHead) + "," +
            FormatArchiveTime(record.nYear, record.nMonth, record.nDay, record.nHour,
                              record.nMinute, record.nSecond, record.nNanoSec, 'T') +
            ",";
        // The start of a row, the same for every point of a LOS: head, time, LOS. Copied as one
        // block of CSV_ROW_START_BLOCK bytes while it fits, then cut to length.
        std::vector<char> rowStart(
            std::max(strPrefix.size() + DECIMAL_BLOCK_ROOM + 1, CSV_ROW_START_BLOCK));
        std::memcpy(rowStart.data(), strPrefix.data(), strPrefix.size());
        const size_t nRowRoom = rowStart.size() + CSV_POINT_ROOM;

        uint32_t nLos = 0;
        uint32_t nPoints = 0;
        line.GetScanLineDims(nLos, nPoints);
        float fRanges[MAX_POINTS_PER_LOS] = {};
        uint16_t nIntensities[MAX_POINTS_PER_LOS] = {};
        float fAz = 0.0f;
        float fEl = 0.0f;
        float fTimeOffset = 0.0f;
        uint64_t nCount = 0;
        for (uint32_t l = 0; l < nLos; ++l)
        {
            line.GetLosRecord(l, fAz, fEl, fRanges, nIntensities, fTimeOffset);
            char* pchLosEnd = PutDecimal(rowStart.data() + strPrefix.size(), l);
            *pchLosEnd++ = ',';
            const size_t nRowStart = static_cast<size_t>(pchLosEnd - rowStart.data());
            const size_t nRowStartCopy =
                nRowStart <= CSV_ROW_START_BLOCK ? CSV_ROW_START_BLOCK : nRowStart;
            char* pch = out.Extend(nPoints * nRowRoom);
            for (uint32_t p = 0; p < nPoints; ++p)
            {
                if (!IsWritten(fRanges[p], nIntensities[p], nMinIntensity))
                {
                    continue;
                }
                std::memcpy(pch, rowStart.data(), nRowStartCopy);
                pch += nRowStart;
                // Shortest text that reads back as the same value; each field is followed by
                // its separator.
                pch = PutDecimal(pch, p);
                *pch++ = ',';
                pch = WriteShortestFloat(pch, fRanges[p]);
                *pch++ = ',';
                pch = PutDecimal(pch, nIntensities[p]);
                *pch++ = ',';
                pch = WriteShortestFloat(pch, line.fX[l][p]);
                *pch++ = ',';
                pch = WriteShortestFloat(pch, line.fY[l][p]);
                *pch++ = ',';
                pch = WriteShortestFloat(pch, line.fZ[l][p]);
                *pch++ = '\n';
                ++nCount;
            }
            out.Commit(pch);
        }
        return nCount;
    }
};

class PlySink final : public PointExport::Sink
{
public:
    // nKnownCount: the vertex count when counted beforehand; otherwise the header is patched.
    PlySink(std::FILE* pOut, std::optional<uint64_t> nKnownCount) : Sink(pOut)
    {
        const std::string strBefore =
            "ply\nformat binary_little_endian 1.0\n"
            "comment nerio raa export: x cross-track, y along the window normal, "
            "z forward-track (metres); time in seconds since 1970-01-01\n";
        m_nCountOffset = strBefore.size();
        const std::string strHeader = strBefore + CountLines(nKnownCount.value_or(0)) +
                                      "property float x\nproperty float y\nproperty float z\n"
                                      "property ushort intensity\nproperty uchar head\n"
                                      "property double time\nend_header\n";
        OutputBytes header;
        header.Append(strHeader.data(), strHeader.size());
        Write(header);
        m_bPatch = !nKnownCount.has_value();
    }

    uint64_t FormatScanLine(int nHead, const ArchiveScanLineRecord& record,
                            const NRScanLineData& line, uint16_t nMinIntensity,
                            OutputBytes& out) const override
    {
        const double dTime = static_cast<double>(ArchiveTimeNs(
                                 record.nYear, record.nMonth, record.nDay, record.nHour,
                                 record.nMinute, record.nSecond, record.nNanoSec)) /
                             1e9;
        uint64_t nTimeBits = 0;
        std::memcpy(&nTimeBits, &dTime, sizeof(nTimeBits));
        const auto nHeadByte = static_cast<uint8_t>(nHead);
        uint64_t nCount = 0;
        ForEachPoint(line, nMinIntensity,
                     [&](uint32_t l, uint32_t p, float, uint16_t nIntensity)
                     {
                         auto* pVertex = reinterpret_cast<uint8_t*>(out.Extend(PLY_VERTEX_SIZE));
                         ArchiveBytes::PutF32(pVertex, line.fX[l][p]);
                         ArchiveBytes::PutF32(pVertex + 4, line.fY[l][p]);
                         ArchiveBytes::PutF32(pVertex + 8, line.fZ[l][p]);
                         ArchiveBytes::PutU16(pVertex + 12, nIntensity);
                         ArchiveBytes::PutU8(pVertex + 14, nHeadByte);
                         ArchiveBytes::PutU32(pVertex + 15, static_cast<uint32_t>(nTimeBits));
                         ArchiveBytes::PutU32(pVertex + 19, static_cast<uint32_t>(nTimeBits >> 32));
                         out.Commit(reinterpret_cast<char*>(pVertex) + PLY_VERTEX_SIZE);
                         ++nCount;
                     });
        return nCount;
    }

    bool Finish(uint64_t nPoints) override
    {
        if (m_bFailed || !m_bPatch)
        {
            return !m_bFailed;
        }
        const std::string strCount = CountLines(nPoints);
        if (std::fflush(m_pOut) != 0 ||
            std::fseek(m_pOut, static_cast<long>(m_nCountOffset), SEEK_SET) != 0 ||
            std::fwrite(strCount.data(), 1, strCount.size(), m_pOut) != strCount.size() ||
            std::fseek(m_pOut, 0, SEEK_END) != 0)
        {
            m_bFailed = true;
        }
        return !m_bFailed;
    }

private:
    // "element vertex N" with N right-aligned in PLY_COUNT_FIELD characters: readers split the
    // line at white space, and the line keeps its length when the count is filled in.
    static std::string CountLines(uint64_t nCount)
    {
        const std::string strCount = std::to_string(nCount);
        return "element vertex " + std::string(PLY_COUNT_FIELD - strCount.size(), ' ') + strCount +
               "\n";
    }

    size_t m_nCountOffset = 0;
    bool m_bPatch = false;
};

bool IsSeekable(std::FILE* pOut)
{
    return std::fseek(pOut, 0, SEEK_CUR) == 0;
}

} // namespace

PointExport::PointExport(ExportFormat eFormat, ExportFilter filter, unsigned nThreads)
    : m_eFormat(eFormat), m_filter(filter), m_nThreads(nThreads == 0 ? DefaultThreads() : nThreads)
{
}

unsigned PointExport::DefaultThreads()
{
    // The cores this process may run on (taskset, a container's share), else all of them.
    unsigned nCores = std::thread::hardware_concurrency();
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof(cores), &cores) == 0)
    {
        nCores = static_cast<unsigned>(CPU_COUNT(&cores));
    }
    return std::clamp(nCores, 1u, MAX_DEFAULT_THREADS);
}

bool PointExport::Write(const std::vector<std::string>& files, std::FILE* pOut,
                        std::vector<std::string>& faults, const Progress& progress)
{
    m_nPoints = 0;
    std::unique_ptr<Sink> pSink;
    if (m_eFormat == ExportFormat::Csv)
    {
        pSink = std::make_unique<CsvSink>(pOut);
    }
    else if (IsSeekable(pOut))
    {
        pSink = std::make_unique<PlySink>(pOut, std::nullopt);
    }
    else
    {
        // A pipe: the count must be known before the first vertex.
        CountSink counter;
        std::vector<std::string> ignored;
        ExportFiles(files, counter, ignored, {});
        pSink = std::make_unique<PlySink>(pOut, m_nPoints);
        m_nPoints = 0;
    }
    ExportFiles(files, *pSink, faults, progress);
    return pSink->Finish(m_nPoints) && !pSink->HasFailed();
}

namespace
{

// Every thread takes the next accepted scan line from the file in turn (under the read lock),
// rebuilds and formats it on its own, and writes it when all scan lines read before it are
// written: the output is in file order, and writing one scan line overlaps formatting the next.
// The count of points written.
uint64_t ExportScanLines(const std::string& strFile, ArchiveFileReader& reader,
                         PointExport::Sink& sink, const ExportFilter& filter,
                         std::vector<std::unique_ptr<NRScanLineData>>& lines,
                         std::vector<ScanLineJob>& jobs, std::vector<std::string>& faults,
                         const std::function<void(uint64_t)>& progress, bool bProgress)
{
    std::mutex readMutex; // the reader, nNextRead, bEnd, faults
    uint64_t nNextRead = 0;
    bool bEnd = false;
    std::mutex writeMutex; // nNextWrite
    std::condition_variable written;
    uint64_t nNextWrite = 0;
    std::atomic<uint64_t> nPoints{0};
    uint64_t nNextProgress = PROGRESS_STEP_BYTES;

    // The next accepted scan line into job, with its place in the output; false at the end.
    auto read = [&](ScanLineJob& job, uint64_t& nOrder)
    {
        std::lock_guard<std::mutex> guard(readMutex);
        while (!bEnd)
        {
            ArchiveFileReader::ReadResult result = reader.ReadRecordStart(job.record);
            if (result == ArchiveFileReader::ReadResult::Record)
            {
                job.nHead = ArchiveScanLineRecord::HeadForRecordId(job.record.nRecordID);
                const uint32_t nSecondOfDay = static_cast<uint32_t>(job.record.nHour) * 3600 +
                                              job.record.nMinute * 60u + job.record.nSecond;
                if (!filter.TakesHead(job.nHead) || !filter.TakesTimeOfDay(nSecondOfDay))
                {
                    result = reader.SkipLosBlocks();
                    if (result == ArchiveFileReader::ReadResult::Record)
                    {
                        continue;
                    }
                }
                else
                {
                    result = reader.ReadLosBytes(job.record, job.losBytes, job.nBlocks);
                    if (result == ArchiveFileReader::ReadResult::Record)
                    {
                        nOrder = nNextRead++;
                        job.nPosition = reader.GetPosition();
                        return true;
                    }
                }
            }
            if (result == ArchiveFileReader::ReadResult::Truncated)
            {
                faults.push_back(strFile + ": partial last record left out");
            }
            else if (result == ArchiveFileReader::ReadResult::ReadError)
            {
                faults.push_back(strFile + ": read error");
            }
            bEnd = true;
        }
        return false;
    };
    auto work = [&](NRScanLineData& line, ScanLineJob& job)
    {
        uint64_t nOrder = 0;
        while (read(job, nOrder))
        {
            reader.RebuildScanLine(job.record, job.losBytes.data(), job.nBlocks, line);
            job.out.Clear();
            job.nPoints =
                sink.FormatScanLine(job.nHead, job.record, line, filter.nMinIntensity, job.out);
            {
                std::unique_lock<std::mutex> lock(writeMutex);
                written.wait(lock, [&] { return nNextWrite == nOrder; });
            }
            // Only the thread whose turn it is gets here.
            sink.Write(job.out);
            nPoints.fetch_add(job.nPoints);
            if (bProgress && job.nPosition >= nNextProgress)
            {
                progress(job.nPosition);
                nNextProgress = job.nPosition + PROGRESS_STEP_BYTES;
            }
            if (sink.HasFailed())
            {
                std::lock_guard<std::mutex> guard(readMutex);
                bEnd = true;
            }
            {
                std::lock_guard<std::mutex> lock(writeMutex);
                ++nNextWrite;
            }
            written.notify_all();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(lines.size() - 1);
    for (size_t t = 1; t < lines.size(); ++t)
    {
        threads.emplace_back(work, std::ref(*lines[t]), std::ref(jobs[t]));
    }
    work(*lines[0], jobs[0]);
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    return nPoints.load();
}

} // namespace

bool PointExport::ExportFiles(const std::vector<std::string>& files, Sink& sink,
                              std::vector<std::string>& faults, const Progress& progress)
{
    // About 410 kB each: on the heap, one per thread.
    std::vector<std::unique_ptr<NRScanLineData>> lines;
    for (unsigned t = 0; t < m_nThreads; ++t)
    {
        lines.push_back(std::make_unique<NRScanLineData>());
    }
    std::vector<ScanLineJob> jobs(m_nThreads);
    uint64_t nBytesBefore = 0;
    for (const std::string& strFile : files)
    {
        ArchiveFileReader reader;
        const ArchiveFileReader::OpenResult open = reader.Open(strFile);
        if (open == ArchiveFileReader::OpenResult::OpenFailed)
        {
            faults.push_back(strFile + ": cannot open: " + std::strerror(reader.GetOpenError()));
            continue;
        }
        const ArchiveFileHeader& header = reader.GetHeader();
        if (open == ArchiveFileReader::OpenResult::ShortHeader ||
            header.nId != ArchiveFileHeader::FILE_ID ||
            header.nMagicNumber != ArchiveFileHeader::MAGIC_NUMBER)
        {
            faults.push_back(strFile + ": not an archive file");
            continue;
        }
        if (!reader.HasValidDimensions())
        {
            faults.push_back(strFile + ": the header's dimensions hold no points");
            continue;
        }
        m_nPoints += ExportScanLines(
            strFile, reader, sink, m_filter, lines, jobs, faults,
            [&](uint64_t nPosition) { progress(nBytesBefore + nPosition); },
            static_cast<bool>(progress));
        if (sink.HasFailed())
        {
            return false;
        }
        nBytesBefore += reader.GetFileSize();
        if (progress)
        {
            progress(nBytesBefore);
        }
    }
    return !sink.HasFailed();
}
