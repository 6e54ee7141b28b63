#include "tools/raa/PointExport.h"

#include "archive/ArchiveBytes.h"
#include "archive/ArchiveFileReader.h"
#include "archive/ArchiveScanLineRecord.h"
#include "protocol/NRScanLineData.h"
#include "tools/raa/ArchiveInspector.h"

#include <charconv>
#include <cstring>
#include <memory>

namespace
{

constexpr size_t OUTPUT_BUFFER_SIZE = 1u << 20;
constexpr uint64_t PROGRESS_STEP_BYTES = 16u << 20;
constexpr uint32_t SECONDS_PER_DAY = 86400;

// x, y, z (float), intensity (ushort), head (uchar), time (double): 23 bytes per vertex.
constexpr size_t PLY_VERTEX_SIZE = 3 * 4 + 2 + 1 + 8;
// The vertex count is written into a field of this many characters, so that the header keeps its
// length when the count is filled in at the end.
constexpr size_t PLY_COUNT_FIELD = 20;

// One point as the sinks take it.
struct ExportPoint
{
    uint32_t nLos;
    uint32_t nPoint;
    float fRange;
    uint16_t nIntensity;
    float fX;
    float fY;
    float fZ;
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

// Where the points go: a buffered output and the format's own lines or vertices.
class PointExport::Sink
{
public:
    explicit Sink(std::FILE* pOut) : m_pOut(pOut) { m_buffer.reserve(OUTPUT_BUFFER_SIZE); }
    virtual ~Sink() = default;
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    virtual void BeginScanLine(int nHead, const ArchiveScanLineRecord& record) = 0;
    virtual void Point(const ExportPoint& point) = 0;
    virtual bool Finish(uint64_t /*nPoints*/) { return Flush(); }

    bool Flush()
    {
        if (!m_pOut)
        {
            m_buffer.clear();
            return true;
        }
        if (!m_buffer.empty() &&
            std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_pOut) != m_buffer.size())
        {
            m_bFailed = true;
        }
        m_buffer.clear();
        return !m_bFailed;
    }
    bool HasFailed() const { return m_bFailed; }

protected:
    void Append(const void* pData, size_t nSize)
    {
        if (m_buffer.size() + nSize > OUTPUT_BUFFER_SIZE)
        {
            Flush();
        }
        const char* pch = static_cast<const char*>(pData);
        m_buffer.insert(m_buffer.end(), pch, pch + nSize);
    }
    void Append(const std::string& strText) { Append(strText.data(), strText.size()); }

    std::FILE* m_pOut;
    std::vector<char> m_buffer;
    bool m_bFailed = false;
};

namespace
{

class CountSink final : public PointExport::Sink
{
public:
    CountSink() : Sink(nullptr) {}
    void BeginScanLine(int, const ArchiveScanLineRecord&) override {}
    void Point(const ExportPoint&) override {}
};

class CsvSink final : public PointExport::Sink
{
public:
    explicit CsvSink(std::FILE* pOut) : Sink(pOut)
    {
        Append(std::string("head,time,los,point,range,intensity,x,y,z\n"));
    }

    void BeginScanLine(int nHead, const ArchiveScanLineRecord& record) override
    {
        m_strPrefix = std::to_string(nHead) + "," +
                      FormatArchiveTime(record.nYear, record.nMonth, record.nDay, record.nHour,
                                        record.nMinute, record.nSecond, record.nNanoSec, 'T') +
                      ",";
    }

    void Point(const ExportPoint& point) override
    {
        // Shortest text that reads back as the same float.
        Append(m_strPrefix);
        char pchLine[192];
        char* pch = pchLine;
        // Each field leaves room for the separator after it.
        auto field = [&pch, &pchLine](auto value, char chAfter)
        {
            pch = std::to_chars(pch, pchLine + sizeof(pchLine) - 1, value).ptr;
            *pch++ = chAfter;
        };
        field(point.nLos, ',');
        field(point.nPoint, ',');
        field(point.fRange, ',');
        field(point.nIntensity, ',');
        field(point.fX, ',');
        field(point.fY, ',');
        field(point.fZ, '\n');
        Append(pchLine, static_cast<size_t>(pch - pchLine));
    }

private:
    std::string m_strPrefix;
};

class PlySink final : public PointExport::Sink
{
public:
    // nKnownCount: the vertex count when counted beforehand; otherwise the header is patched.
    PlySink(std::FILE* pOut, std::optional<uint64_t> nKnownCount) : Sink(pOut)
    {
        Append(std::string("ply\nformat binary_little_endian 1.0\n"
                           "comment nerio raa export: x cross-track, y along the window normal, "
                           "z forward-track (metres); time in seconds since 1970-01-01\n"));
        m_nCountOffset = m_buffer.size();
        Append(CountLines(nKnownCount.value_or(0)));
        Append(std::string("property float x\nproperty float y\nproperty float z\n"
                           "property ushort intensity\nproperty uchar head\n"
                           "property double time\nend_header\n"));
        m_bPatch = !nKnownCount.has_value();
    }

    void BeginScanLine(int nHead, const ArchiveScanLineRecord& record) override
    {
        m_nHead = static_cast<uint8_t>(nHead);
        m_dTime = static_cast<double>(ArchiveTimeNs(record.nYear, record.nMonth, record.nDay,
                                                    record.nHour, record.nMinute, record.nSecond,
                                                    record.nNanoSec)) /
                  1e9;
    }

    void Point(const ExportPoint& point) override
    {
        uint8_t vertex[PLY_VERTEX_SIZE];
        ArchiveBytes::PutF32(vertex, point.fX);
        ArchiveBytes::PutF32(vertex + 4, point.fY);
        ArchiveBytes::PutF32(vertex + 8, point.fZ);
        ArchiveBytes::PutU16(vertex + 12, point.nIntensity);
        ArchiveBytes::PutU8(vertex + 14, m_nHead);
        uint64_t nBits = 0;
        std::memcpy(&nBits, &m_dTime, sizeof(nBits));
        ArchiveBytes::PutU32(vertex + 15, static_cast<uint32_t>(nBits));
        ArchiveBytes::PutU32(vertex + 19, static_cast<uint32_t>(nBits >> 32));
        Append(vertex, sizeof(vertex));
    }

    bool Finish(uint64_t nPoints) override
    {
        if (!Flush())
        {
            return false;
        }
        if (!m_bPatch)
        {
            return true;
        }
        const std::string strCount = CountLines(nPoints);
        if (std::fseek(m_pOut, static_cast<long>(m_nCountOffset), SEEK_SET) != 0 ||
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
    uint8_t m_nHead = 0;
    double m_dTime = 0.0;
};

bool IsSeekable(std::FILE* pOut)
{
    return std::fseek(pOut, 0, SEEK_CUR) == 0;
}

} // namespace

PointExport::PointExport(ExportFormat eFormat, ExportFilter filter)
    : m_eFormat(eFormat), m_filter(filter)
{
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

bool PointExport::ExportFiles(const std::vector<std::string>& files, Sink& sink,
                              std::vector<std::string>& faults, const Progress& progress)
{
    // About 410 kB: on the heap.
    auto pLine = std::make_unique<NRScanLineData>();
    NRScanLineData& line = *pLine;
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
        uint64_t nNextProgress = PROGRESS_STEP_BYTES;
        ArchiveScanLineRecord record;
        for (;;)
        {
            ArchiveFileReader::ReadResult result = reader.ReadRecordStart(record);
            if (result != ArchiveFileReader::ReadResult::Record)
            {
                if (result == ArchiveFileReader::ReadResult::Truncated)
                {
                    faults.push_back(strFile + ": partial last record left out");
                }
                else if (result == ArchiveFileReader::ReadResult::ReadError)
                {
                    faults.push_back(strFile + ": read error");
                }
                break;
            }
            const int nHead = ArchiveScanLineRecord::HeadForRecordId(record.nRecordID);
            const uint32_t nSecondOfDay =
                static_cast<uint32_t>(record.nHour) * 3600 + record.nMinute * 60u + record.nSecond;
            if (!m_filter.TakesHead(nHead) || !m_filter.TakesTimeOfDay(nSecondOfDay))
            {
                reader.SkipLosBlocks();
                continue;
            }
            result = reader.ReadScanLine(record, line);
            if (result != ArchiveFileReader::ReadResult::Record)
            {
                faults.push_back(strFile + (result == ArchiveFileReader::ReadResult::ReadError
                                                ? ": read error"
                                                : ": partial last record left out"));
                break;
            }
            sink.BeginScanLine(nHead, record);
            uint32_t nLos = 0;
            uint32_t nPoints = 0;
            line.GetScanLineDims(nLos, nPoints);
            for (uint32_t l = 0; l < nLos; ++l)
            {
                for (uint32_t p = 0; p < nPoints; ++p)
                {
                    ExportPoint point{l, p, 0.0f, 0, 0.0f, 0.0f, 0.0f};
                    float fAngle = 0.0f;
                    line.GetLosPoint(l, p, fAngle, point.fRange, point.nIntensity, point.fX,
                                     point.fY);
                    if (ArchiveFileReader::IsNoReturn(point.fRange, point.nIntensity) ||
                        point.nIntensity < m_filter.nMinIntensity)
                    {
                        continue;
                    }
                    point.fZ = line.fZ[l][p];
                    sink.Point(point);
                    ++m_nPoints;
                }
            }
            if (progress && reader.GetPosition() >= nNextProgress)
            {
                progress(nBytesBefore + reader.GetPosition());
                nNextProgress = reader.GetPosition() + PROGRESS_STEP_BYTES;
            }
            if (sink.HasFailed())
            {
                return false;
            }
        }
        nBytesBefore += reader.GetFileSize();
        if (progress)
        {
            progress(nBytesBefore);
        }
    }
    return !sink.HasFailed();
}
