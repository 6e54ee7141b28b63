#include "tools/raa/PointExport.h"

#include "archive/ArchiveBytes.h"
#include "archive/ArchiveFileReader.h"
#include "archive/ArchiveScanLineRecord.h"
#include "protocol/NRScanLineData.h"
#include "tools/raa/ArchiveInspector.h"
#include "tools/raa/DecimalText.h"
#include "tools/raa/GpsTime.h"
#include "tools/raa/LasFormat.h"
#include "tools/raa/PointPlacement.h"
#include "tools/raa/ShortestFloat.h"
#include "tools/raa/Units.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace
{

constexpr uint64_t PROGRESS_STEP_BYTES = 16u << 20;
constexpr uint32_t SECONDS_PER_DAY = 86400;
constexpr int TIME_FRACTION_DIGITS = 9; // nanoseconds

// Decimals of the CSV's placed coordinates: micrometres, or 1e-10 degrees (about 10 um on the
// ground), finer than the single-precision ranges they come from.
constexpr int METRE_DECIMALS = 6;
constexpr int DEGREE_DECIMALS = 10;
// Room of a fixed-point coordinate: sign, up to 19 digits of the whole part, point, decimals.
constexpr size_t FIXED_ROOM = 32;
// Room of the part of a CSV row that is the same for a scan line: "2,1773532798.250000000,".
constexpr size_t CSV_LINE_TEXT_ROOM = 48;
// Room for a CSV row: three coordinates, intensity, the scan line's part, LOS, point, range and
// the separators, with the scratch the number writers leave after their text.
constexpr size_t CSV_ROW_ROOM =
    3 * FIXED_ROOM + 3 * DECIMAL_BLOCK_ROOM + CSV_LINE_TEXT_ROOM + SHORTEST_FLOAT_ROOM + 8;
static_assert(SHORTEST_FLOAT_ROOM <= FIXED_ROOM);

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

// What every point of one scan line shares.
struct ScanLineContext
{
    int nHead = 0;
    int64_t nUtcNs = 0;           // the scan line's time, nanoseconds since 1970 UTC
    std::optional<LinePose> pose; // none: the head frame
    uint16_t nMinIntensity = 0;
};

// One accepted scan line on its way from the file to the output.
struct ScanLineJob
{
    ScanLineContext context;
    ArchiveScanLineRecord record;
    std::vector<uint8_t> losBytes;
    uint32_t nBlocks = 0;
    uint64_t nPosition = 0; // in the file, after the record
    OutputBytes out;
    uint64_t nPoints = 0;
};

// One point that is written.
struct LosPoint
{
    uint32_t nLos = 0;
    uint32_t nPoint = 0;
    float fRange = 0.0f;
    uint16_t nIntensity = 0;
    uint8_t nReturn = 0;  // its place among the LOS's points with a return, from 1
    uint8_t nReturns = 0; // the LOS's points with a return
    float fAzDeg = 0.0f;  // the LOS's cross-track angle in the water
};

// Calls pfnPoint(LosPoint) for every point of line with a return, at least nMinIntensity and
// finite coordinates.
template <typename Function>
void ForEachPoint(const NRScanLineData& line, uint16_t nMinIntensity, Function&& pfnPoint)
{
    uint32_t nLos = 0;
    uint32_t nPoints = 0;
    line.GetScanLineDims(nLos, nPoints);
    float fRanges[MAX_POINTS_PER_LOS] = {};
    uint16_t nIntensities[MAX_POINTS_PER_LOS] = {};
    float fEl = 0.0f;
    float fTimeOffset = 0.0f;
    LosPoint point;
    for (uint32_t l = 0; l < nLos; ++l)
    {
        line.GetLosRecord(l, point.fAzDeg, fEl, fRanges, nIntensities, fTimeOffset);
        point.nLos = l;
        point.nReturns = 0;
        for (uint32_t p = 0; p < nPoints; ++p)
        {
            point.nReturns += ArchiveFileReader::IsNoReturn(fRanges[p], nIntensities[p]) ? 0 : 1;
        }
        point.nReturn = 0;
        for (uint32_t p = 0; p < nPoints; ++p)
        {
            if (ArchiveFileReader::IsNoReturn(fRanges[p], nIntensities[p]))
            {
                continue;
            }
            ++point.nReturn;
            // A beam the geometry could not take through the window (NaN, kept as it came)
            // has no place: no number to write, no extent to take.
            if (nIntensities[p] >= nMinIntensity && std::isfinite(line.fX[l][p]) &&
                std::isfinite(line.fY[l][p]) && std::isfinite(line.fZ[l][p]) &&
                std::isfinite(fRanges[p]))
            {
                point.nPoint = p;
                point.fRange = fRanges[p];
                point.nIntensity = nIntensities[p];
                pfnPoint(point);
            }
        }
    }
}

// A point's coordinates in the export's frame. The one computation of them, so that the look
// over the files before a LAS file is written finds the extent of what is then written.
Vector3 PointCoordinates(const ScanLineContext& context, const NRScanLineData& line, uint32_t l,
                         uint32_t p)
{
    if (context.pose)
    {
        return context.pose->Place(line.fX[l][p], line.fY[l][p], line.fZ[l][p]);
    }
    return {line.fX[l][p], line.fY[l][p], line.fZ[l][p]};
}

constexpr int64_t TenTo(int nExponent)
{
    int64_t nValue = 1;
    for (int i = 0; i < nExponent; ++i)
    {
        nValue *= 10;
    }
    return nValue;
}

// nWhole "." nFraction with nDigits fraction digits, leading zeros kept. Writes up to
// FIXED_ROOM bytes (scratch after the text included).
char* PutWholeAndFraction(char* pch, bool bNegative, uint64_t nWhole, uint64_t nFraction,
                          int nDigits)
{
    if (bNegative)
    {
        *pch++ = '-';
    }
    // A grid coordinate's whole metres and up to eight decimals in blocks, as DecimalText does.
    pch = nWhole < DECIMAL_BLOCK_LIMIT ? PutDecimal(pch, static_cast<uint32_t>(nWhole))
                                       : std::to_chars(pch, pch + 20, nWhole).ptr;
    *pch++ = '.';
    if (nDigits <= 8)
    {
        const uint64_t nChars =
            EightDigitChars(static_cast<uint32_t>(nFraction)) >> (8 * (8 - nDigits));
        std::memcpy(pch, &nChars, sizeof(nChars));
        return pch + nDigits;
    }
    for (char* pchDigit = pch + nDigits; pchDigit != pch; nFraction /= 10)
    {
        *--pchDigit = static_cast<char>('0' + nFraction % 10);
    }
    return pch + nDigits;
}

// dValue rounded to nDecimals decimals (at most FIXED_ROOM bytes).
char* PutFixed(char* pch, double dValue, int nDecimals)
{
    const int64_t nScale = TenTo(nDecimals);
    const double dScaled = std::round(dValue * static_cast<double>(nScale));
    if (!(std::fabs(dScaled) < 9.0e18))
    {
        // Beyond the integers (or not a number): as the standard library writes it.
        return std::to_chars(pch, pch + FIXED_ROOM, dValue, std::chars_format::general).ptr;
    }
    const auto nScaled = static_cast<int64_t>(dScaled);
    const uint64_t nMagnitude =
        nScaled < 0 ? static_cast<uint64_t>(-nScaled) : static_cast<uint64_t>(nScaled);
    return PutWholeAndFraction(pch, nScaled < 0, nMagnitude / static_cast<uint64_t>(nScale),
                               nMagnitude % static_cast<uint64_t>(nScale), nDecimals);
}

// Seconds since 1970 UTC with nanoseconds: "1773532798.250000000".
char* PutUnixTime(char* pch, int64_t nUtcNs)
{
    const uint64_t nMagnitude =
        nUtcNs < 0 ? static_cast<uint64_t>(-nUtcNs) : static_cast<uint64_t>(nUtcNs);
    return PutWholeAndFraction(pch, nUtcNs < 0, nMagnitude / NS_PER_SECOND,
                               nMagnitude % NS_PER_SECOND, TIME_FRACTION_DIGITS);
}

// "2027-01-04 22:18:26 UTC" of a second since 1970.
std::string UtcSecondText(int64_t nSecond)
{
    using namespace std::chrono;
    const sys_seconds time{seconds{nSecond}};
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss<seconds> clock{time - day};
    char pchText[48];
    std::snprintf(pchText, sizeof(pchText), "%04d-%02u-%02u %02d:%02d:%02d UTC",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return pchText;
}

double UnixSeconds(int64_t nUtcNs)
{
    return static_cast<double>(nUtcNs / NS_PER_SECOND) +
           static_cast<double>(nUtcNs % NS_PER_SECOND) / static_cast<double>(NS_PER_SECOND);
}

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

// Where the points go: the format's header, its rows or records per scan line, and the end.
// FormatScanLine is const and touches nothing but its arguments, so that scan lines are
// formatted in parallel; Take gets their bytes in file order, one scan line at a time.
class PointExport::Sink
{
public:
    explicit Sink(std::FILE* pOut) : m_pOut(pOut) {}
    virtual ~Sink() = default;
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    // Appends the points of line that are written to out; their count.
    virtual uint64_t FormatScanLine(const ScanLineContext& context, const NRScanLineData& line,
                                    OutputBytes& out) const = 0;
    virtual void Take(const OutputBytes& bytes) { WriteBytes(bytes.Data(), bytes.Size()); }
    virtual bool Finish(uint64_t /*nPoints*/) { return !HasFailed(); }

    bool HasFailed() const { return m_nError != 0; }
    int GetError() const { return m_nError; }

protected:
    void WriteBytes(const void* pData, size_t nSize)
    {
        if (m_pOut != nullptr && nSize != 0 && m_nError == 0 &&
            std::fwrite(pData, 1, nSize, m_pOut) != nSize)
        {
            Fail(errno);
        }
    }
    void Fail(int nError) { m_nError = m_nError != 0 ? m_nError : (nError != 0 ? nError : EIO); }

    std::FILE* m_pOut;

private:
    int m_nError = 0;
};

namespace
{

bool IsSeekable(std::FILE* pOut)
{
    return std::fseek(pOut, 0, SEEK_CUR) == 0;
}

class CountSink final : public PointExport::Sink
{
public:
    CountSink() : Sink(nullptr) {}
    uint64_t FormatScanLine(const ScanLineContext& context, const NRScanLineData& line,
                            OutputBytes&) const override
    {
        uint64_t nCount = 0;
        ForEachPoint(line, context.nMinIntensity, [&nCount](const LosPoint&) { ++nCount; });
        return nCount;
    }
};

class CsvSink final : public PointExport::Sink
{
public:
    // nDecimals: of placed x and y (z is always metres); the head frame's coordinates are
    // written as the shortest text that reads back as the same float.
    CsvSink(std::FILE* pOut, int nDecimals) : Sink(pOut), m_nDecimals(nDecimals)
    {
        static const char pchHeader[] = "x,y,z,intensity,head,time_utc,los,point,range\n";
        WriteBytes(pchHeader, sizeof(pchHeader) - 1);
    }

    uint64_t FormatScanLine(const ScanLineContext& context, const NRScanLineData& line,
                            OutputBytes& out) const override
    {
        // The part of every row that is the same for the scan line: head, time.
        char pchLineText[CSV_LINE_TEXT_ROOM + DECIMAL_BLOCK_ROOM];
        char* pchLineEnd = PutDecimal(pchLineText, static_cast<uint32_t>(context.nHead));
        *pchLineEnd++ = ',';
        pchLineEnd = PutUnixTime(pchLineEnd, context.nUtcNs);
        *pchLineEnd++ = ',';
        const size_t nLineText = static_cast<size_t>(pchLineEnd - pchLineText);
        uint64_t nCount = 0;
        ForEachPoint(line, context.nMinIntensity,
                     [&](const LosPoint& point)
                     {
                         char* pch = out.Extend(CSV_ROW_ROOM);
                         if (context.pose)
                         {
                             const Vector3 v =
                                 PointCoordinates(context, line, point.nLos, point.nPoint);
                             pch = PutFixed(pch, v.x, m_nDecimals);
                             *pch++ = ',';
                             pch = PutFixed(pch, v.y, m_nDecimals);
                             *pch++ = ',';
                             pch = PutFixed(pch, v.z, METRE_DECIMALS);
                         }
                         else
                         {
                             pch = WriteShortestFloat(pch, line.fX[point.nLos][point.nPoint]);
                             *pch++ = ',';
                             pch = WriteShortestFloat(pch, line.fY[point.nLos][point.nPoint]);
                             *pch++ = ',';
                             pch = WriteShortestFloat(pch, line.fZ[point.nLos][point.nPoint]);
                         }
                         *pch++ = ',';
                         pch = PutDecimal(pch, point.nIntensity);
                         *pch++ = ',';
                         std::memcpy(pch, pchLineText, nLineText);
                         pch += nLineText;
                         pch = PutDecimal(pch, point.nLos);
                         *pch++ = ',';
                         pch = PutDecimal(pch, point.nPoint);
                         *pch++ = ',';
                         pch = WriteShortestFloat(pch, point.fRange);
                         *pch++ = '\n';
                         out.Commit(pch);
                         ++nCount;
                     });
        return nCount;
    }

private:
    int m_nDecimals;
};

class PlySink final : public PointExport::Sink
{
public:
    // nKnownCount: the vertex count when counted beforehand; otherwise the header is patched.
    // bDouble: coordinates as doubles (placed ones: a float cannot hold a grid coordinate to
    // the millimetre). nTimeEpochNs: the UTC time (nanoseconds since 1970) that the vertices'
    // times count from, as the comments say.
    PlySink(std::FILE* pOut, std::optional<uint64_t> nKnownCount, bool bDouble,
            int64_t nTimeEpochNs, const std::vector<std::string>& comments)
        : Sink(pOut), m_bDouble(bDouble), m_nTimeEpochNs(nTimeEpochNs)
    {
        std::string strBefore = "ply\nformat binary_little_endian 1.0\n";
        for (const std::string& strComment : comments)
        {
            strBefore += "comment " + strComment + "\n";
        }
        m_nCountOffset = strBefore.size();
        const std::string strType = bDouble ? "double" : "float";
        const std::string strHeader = strBefore + CountLines(nKnownCount.value_or(0)) +
                                      "property " + strType + " x\nproperty " + strType +
                                      " y\nproperty " + strType +
                                      " z\nproperty ushort intensity\nproperty uchar head\n"
                                      "property double time\nend_header\n";
        WriteBytes(strHeader.data(), strHeader.size());
        m_bPatch = !nKnownCount.has_value();
    }

    uint64_t FormatScanLine(const ScanLineContext& context, const NRScanLineData& line,
                            OutputBytes& out) const override
    {
        const double dTime = UnixSeconds(context.nUtcNs - m_nTimeEpochNs);
        uint64_t nTimeBits = 0;
        std::memcpy(&nTimeBits, &dTime, sizeof(nTimeBits));
        const auto nHeadByte = static_cast<uint8_t>(context.nHead);
        const size_t nCoordinates = m_bDouble ? 24 : 12;
        const size_t nVertexSize = nCoordinates + 2 + 1 + 8;
        uint64_t nCount = 0;
        ForEachPoint(line, context.nMinIntensity,
                     [&](const LosPoint& point)
                     {
                         auto* pVertex = reinterpret_cast<uint8_t*>(out.Extend(nVertexSize));
                         const uint32_t l = point.nLos;
                         const uint32_t p = point.nPoint;
                         if (m_bDouble)
                         {
                             const Vector3 v = PointCoordinates(context, line, l, p);
                             PutF64(pVertex, v.x);
                             PutF64(pVertex + 8, v.y);
                             PutF64(pVertex + 16, v.z);
                         }
                         else
                         {
                             ArchiveBytes::PutF32(pVertex, line.fX[l][p]);
                             ArchiveBytes::PutF32(pVertex + 4, line.fY[l][p]);
                             ArchiveBytes::PutF32(pVertex + 8, line.fZ[l][p]);
                         }
                         uint8_t* pAfter = pVertex + nCoordinates;
                         ArchiveBytes::PutU16(pAfter, point.nIntensity);
                         ArchiveBytes::PutU8(pAfter + 2, nHeadByte);
                         ArchiveBytes::PutU32(pAfter + 3, static_cast<uint32_t>(nTimeBits));
                         ArchiveBytes::PutU32(pAfter + 7, static_cast<uint32_t>(nTimeBits >> 32));
                         out.Commit(reinterpret_cast<char*>(pVertex) + nVertexSize);
                         ++nCount;
                     });
        return nCount;
    }

    bool Finish(uint64_t nPoints) override
    {
        if (HasFailed() || !m_bPatch)
        {
            return !HasFailed();
        }
        const std::string strCount = CountLines(nPoints);
        if (std::fflush(m_pOut) != 0 ||
            std::fseek(m_pOut, static_cast<long>(m_nCountOffset), SEEK_SET) != 0 ||
            std::fwrite(strCount.data(), 1, strCount.size(), m_pOut) != strCount.size() ||
            std::fseek(m_pOut, 0, SEEK_END) != 0)
        {
            Fail(errno);
        }
        return !HasFailed();
    }

private:
    static void PutF64(uint8_t* pBytes, double dValue)
    {
        uint64_t nBits = 0;
        std::memcpy(&nBits, &dValue, sizeof(nBits));
        ArchiveBytes::PutU32(pBytes, static_cast<uint32_t>(nBits));
        ArchiveBytes::PutU32(pBytes + 4, static_cast<uint32_t>(nBits >> 32));
    }

    // "element vertex N" with N right-aligned in PLY_COUNT_FIELD characters: readers split the
    // line at white space, and the line keeps its length when the count is filled in.
    static std::string CountLines(uint64_t nCount)
    {
        const std::string strCount = std::to_string(nCount);
        return "element vertex " + std::string(PLY_COUNT_FIELD - strCount.size(), ' ') + strCount +
               "\n";
    }

    bool m_bDouble;
    int64_t m_nTimeEpochNs;
    size_t m_nCountOffset = 0;
    bool m_bPatch = false;
};

// What a LAS header says about the points, gathered in a look over the files.
struct LasSurvey
{
    uint64_t nPoints = 0;
    std::array<double, 3> m_min{std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::infinity()};
    std::array<double, 3> m_max{-std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity()};
    std::array<uint64_t, las::RETURN_COUNTS> m_byReturn{};

    void Add(const Vector3& v, uint8_t nReturn)
    {
        const double values[3] = {v.x, v.y, v.z};
        for (size_t a = 0; a < 3; ++a)
        {
            m_min[a] = std::min(m_min[a], values[a]);
            m_max[a] = std::max(m_max[a], values[a]);
        }
        ++m_byReturn[std::clamp<size_t>(nReturn, 1, las::RETURN_COUNTS) - 1];
        ++nPoints;
    }
    void Merge(const LasSurvey& other)
    {
        nPoints += other.nPoints;
        for (size_t a = 0; a < 3; ++a)
        {
            m_min[a] = std::min(m_min[a], other.m_min[a]);
            m_max[a] = std::max(m_max[a], other.m_max[a]);
        }
        for (size_t r = 0; r < las::RETURN_COUNTS; ++r)
        {
            m_byReturn[r] += other.m_byReturn[r];
        }
    }
};

// The look over the files: each scan line's survey travels as its bytes, and is merged in order.
class LasSurveySink final : public PointExport::Sink
{
public:
    LasSurveySink() : Sink(nullptr) {}

    uint64_t FormatScanLine(const ScanLineContext& context, const NRScanLineData& line,
                            OutputBytes& out) const override
    {
        LasSurvey survey;
        ForEachPoint(line, context.nMinIntensity,
                     [&](const LosPoint& point) {
                         survey.Add(PointCoordinates(context, line, point.nLos, point.nPoint),
                                    point.nReturn);
                     });
        out.Append(&survey, sizeof(survey));
        return survey.nPoints;
    }

    void Take(const OutputBytes& bytes) override
    {
        LasSurvey survey;
        std::memcpy(&survey, bytes.Data(), sizeof(survey));
        m_survey.Merge(survey);
    }

    const LasSurvey& Survey() const { return m_survey; }

private:
    LasSurvey m_survey;
};

class LasSink final : public PointExport::Sink
{
public:
    LasSink(std::FILE* pOut, const las::Layout& layout) : Sink(pOut), m_layout(layout)
    {
        const std::vector<uint8_t> header = las::HeaderBytes(layout);
        WriteBytes(header.data(), header.size());
    }

    uint64_t FormatScanLine(const ScanLineContext& context, const NRScanLineData& line,
                            OutputBytes& out) const override
    {
        las::Point record;
        record.dGpsTime = gpstime::AdjustedStandardGpsTime(context.nUtcNs);
        record.nPointSourceId = static_cast<uint16_t>(context.nHead);
        record.nChannel = static_cast<uint8_t>(context.nHead - 1);
        uint64_t nCount = 0;
        ForEachPoint(
            line, context.nMinIntensity,
            [&](const LosPoint& point)
            {
                const Vector3 v = PointCoordinates(context, line, point.nLos, point.nPoint);
                record.nX = las::StoredCoordinate(v.x, m_layout.scale[0], m_layout.offset[0]);
                record.nY = las::StoredCoordinate(v.y, m_layout.scale[1], m_layout.offset[1]);
                record.nZ = las::StoredCoordinate(v.z, m_layout.scale[2], m_layout.offset[2]);
                record.nIntensity = point.nIntensity;
                record.nReturn = point.nReturn;
                record.nReturns = point.nReturns;
                const long nAngle = std::lround(point.fAzDeg / las::SCAN_ANGLE_STEP_DEG);
                record.nScanAngle = static_cast<int16_t>(
                    std::clamp<long>(nAngle, -las::SCAN_ANGLE_LIMIT, las::SCAN_ANGLE_LIMIT));
                auto* pRecord = reinterpret_cast<uint8_t*>(out.Extend(las::POINT_SIZE));
                las::PutPoint(pRecord, record);
                out.Commit(reinterpret_cast<char*>(pRecord) + las::POINT_SIZE);
                ++nCount;
            });
        return nCount;
    }

private:
    las::Layout m_layout;
};

// The header of a LAS file of the points surveyed.
las::Layout LasLayout(const LasSurvey& survey, const std::string& strWkt,
                      const std::string& strDescription)
{
    las::Layout layout;
    layout.nPoints = survey.nPoints;
    layout.byReturn = survey.m_byReturn;
    layout.strWkt = strWkt;
    layout.strDescription = strDescription;
    for (size_t a = 0; a < 3 && survey.nPoints != 0; ++a)
    {
        las::ChooseScale(survey.m_min[a], survey.m_max[a], layout.scale[a], layout.offset[a]);
        // The extent of the points as stored (rounding keeps the order of the values).
        layout.min[a] = las::StoredCoordinate(survey.m_min[a], layout.scale[a], layout.offset[a]) *
                            layout.scale[a] +
                        layout.offset[a];
        layout.max[a] = las::StoredCoordinate(survey.m_max[a], layout.scale[a], layout.offset[a]) *
                            layout.scale[a] +
                        layout.offset[a];
    }
    using namespace std::chrono;
    const sys_days today = floor<days>(system_clock::now());
    const year_month_day date(today);
    layout.nCreationYear = static_cast<uint16_t>(static_cast<int>(date.year()));
    layout.nCreationDayOfYear =
        static_cast<uint16_t>((today - sys_days(date.year() / January / 1)).count() + 1);
    return layout;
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

std::optional<std::string> PointExport::CheckInput(const std::string& strFile)
{
    ArchiveFileReader reader;
    const ArchiveFileReader::OpenResult open = reader.Open(strFile);
    if (open == ArchiveFileReader::OpenResult::OpenFailed)
    {
        return strFile + ": cannot open: " + std::strerror(reader.GetOpenError());
    }
    if (open == ArchiveFileReader::OpenResult::ShortHeader)
    {
        return strFile + ": ends inside the header (" + std::to_string(reader.GetFileSize()) +
               " of " + std::to_string(ArchiveFileHeader::SIZE) + " bytes): nothing to export";
    }
    const ArchiveFileHeader& header = reader.GetHeader();
    if (header.nId != ArchiveFileHeader::FILE_ID ||
        header.nMagicNumber != ArchiveFileHeader::MAGIC_NUMBER)
    {
        return strFile + ": not an archive file";
    }
    if (!reader.HasValidDimensions())
    {
        return strFile + ": the header's dimensions hold no points";
    }
    return std::nullopt;
}

std::optional<int64_t> PointExport::FirstStampNs(const std::vector<std::string>& files)
{
    for (const std::string& strFile : files)
    {
        ArchiveFileReader reader;
        ArchiveScanLineRecord record;
        if (reader.Open(strFile) == ArchiveFileReader::OpenResult::Opened &&
            reader.ReadRecordStart(record) == ArchiveFileReader::ReadResult::Record)
        {
            return ArchiveTimeNs(record.nYear, record.nMonth, record.nDay, record.nHour,
                                 record.nMinute, record.nSecond, record.nNanoSec);
        }
    }
    return std::nullopt;
}

int PointExport::Passes(bool bSeekable) const
{
    return m_eFormat == ExportFormat::Las || (m_eFormat == ExportFormat::Ply && !bSeekable) ? 2 : 1;
}

std::string PointExport::FrameText() const
{
    if (m_pPlacement != nullptr)
    {
        return m_pPlacement->Describe();
    }
    return "x cross-track, y along the window normal (the range direction), z forward-track "
           "(metres), in the frame of each point's head";
}

bool PointExport::Write(const std::vector<std::string>& files, std::FILE* pOut,
                        std::vector<std::string>& faults, const Progress& progress)
{
    m_nPoints = 0;
    m_nLinesNotPlaced = 0;
    m_nBytesBefore = 0;
    m_bFatalFault = false;
    m_nWriteError = 0;

    std::string strStamps = "its stamp taken as UTC";
    if (m_nUtcOffsetNs != 0)
    {
        char pchOffset[64];
        std::snprintf(pchOffset, sizeof(pchOffset), "%+g h",
                      static_cast<double>(m_nUtcOffsetNs) /
                          (3600.0 * static_cast<double>(NS_PER_SECOND)));
        strStamps += std::string(pchOffset) + " (the head clock's zone)";
    }
    const std::string strTime =
        "time: seconds since 1970-01-01 00:00:00 UTC of each scan line; " + strStamps;
    const std::string strFrame = "frame: " + FrameText();
    // A PLY's times count from the whole second of the first scan line: viewers that keep
    // every field but the coordinates in single precision (CloudCompare does) would round
    // seconds since 1970 to steps of 128 s, all of a file's lines to one or two times; from
    // there a float still tells lines apart (a millisecond after three hours). The second
    // itself is in the header.
    int64_t nPlyEpochNs = 0;
    std::string strPlyTime = strTime;
    if (m_eFormat == ExportFormat::Ply)
    {
        if (const std::optional<int64_t> nFirstNs = FirstStampNs(files))
        {
            const int64_t nFirstUtcNs = *nFirstNs - m_nUtcOffsetNs;
            const int64_t nSecond =
                nFirstUtcNs / NS_PER_SECOND - (nFirstUtcNs % NS_PER_SECOND < 0 ? 1 : 0);
            nPlyEpochNs = nSecond * NS_PER_SECOND;
            strPlyTime = "time: seconds since " + UtcSecondText(nSecond) + " (" +
                         std::to_string(nSecond) +
                         " s since 1970-01-01 00:00:00 UTC, the first scan line's second) of each "
                         "scan line; " +
                         strStamps;
        }
    }
    std::vector<std::string> comments = {"nerio raa export", strFrame,
                                         m_eFormat == ExportFormat::Ply ? strPlyTime : strTime};
    if (m_pPlacement != nullptr && !m_pPlacement->CrsName().empty())
    {
        comments.push_back("crs: " + m_pPlacement->CrsName());
    }

    // The look over the files that some headers need; its faults are those of the writing
    // pass, told once, unless it cannot go on.
    std::optional<uint64_t> nLooked;
    std::vector<FileExtent> extents;
    auto look = [&](Sink& sink)
    {
        std::vector<std::string> lookFaults;
        ExportFiles(files, sink, lookFaults, progress, nullptr, &extents);
        if (m_bFatalFault)
        {
            faults.insert(faults.end(), lookFaults.begin(), lookFaults.end());
            return false;
        }
        nLooked = m_nPoints;
        m_nPoints = 0;
        return true;
    };

    std::unique_ptr<Sink> pSink;
    const bool bPlaced = m_pPlacement != nullptr;
    switch (m_eFormat)
    {
    case ExportFormat::Csv:
        pSink = std::make_unique<CsvSink>(
            pOut, bPlaced && m_pPlacement->IsAngular() ? DEGREE_DECIMALS : METRE_DECIMALS);
        break;
    case ExportFormat::Ply:
        if (IsSeekable(pOut))
        {
            pSink = std::make_unique<PlySink>(pOut, std::nullopt, bPlaced, nPlyEpochNs, comments);
        }
        else
        {
            // A pipe: the count must be known before the first vertex.
            CountSink counter;
            if (!look(counter))
            {
                return true;
            }
            pSink = std::make_unique<PlySink>(pOut, nLooked, bPlaced, nPlyEpochNs, comments);
        }
        break;
    case ExportFormat::Las:
    {
        LasSurveySink survey;
        if (!look(survey))
        {
            return true;
        }
        std::string strDescription =
            "nerio raa export. " + strFrame + ". " + strTime +
            ". GPS time: adjusted standard GPS time (GPS seconds less 10^9, leap seconds "
            "included) of each scan line. Point source id and scanner channel + 1: the head. "
            "Return number: the point's place among its LOS's points with a return; number of "
            "returns: how many it has. Scan angle: the LOS's cross-track angle in the water. "
            "Intensity: as the head reports it.";
        if (bPlaced && !m_pPlacement->CrsName().empty())
        {
            strDescription += " CRS: " + m_pPlacement->CrsName() +
                              " (z is not in it: metres up "
                              "from the vessel's reference "
                              "point).";
        }
        pSink = std::make_unique<LasSink>(
            pOut, LasLayout(survey.Survey(), bPlaced ? m_pPlacement->Wkt() : std::string(),
                            strDescription));
        break;
    }
    }
    ExportFiles(files, *pSink, faults, progress, nLooked ? &extents : nullptr, nullptr);
    if (!pSink->Finish(m_nPoints))
    {
        m_nWriteError = pSink->GetError();
        return false;
    }
    if (nLooked && *nLooked != m_nPoints && !m_bFatalFault)
    {
        faults.push_back("the files changed while they were exported (" + std::to_string(*nLooked) +
                         " points, then " + std::to_string(m_nPoints) + ")");
        m_bFatalFault = true;
    }
    return true;
}

namespace
{

// How one file's export went.
struct FileResult
{
    uint64_t nPoints = 0;
    uint64_t nLinesNotPlaced = 0;
    bool bFatal = false;
    PointExport::FileExtent extent; // where the whole records ended
};

// Every thread takes the next accepted scan line from the file in turn (under the read lock),
// rebuilds and formats it on its own, and hands it to the sink when all scan lines read before
// it are handed over: the output is in file order, and writing one scan line overlaps
// formatting the next. The placement is asked under the read lock, one line at a time, in file
// order.
FileResult ExportScanLines(const std::string& strFile, ArchiveFileReader& reader,
                           PointExport::Sink& sink, const ExportFilter& filter,
                           PointPlacement* pPlacement, int64_t nUtcOffsetNs,
                           std::vector<std::unique_ptr<NRScanLineData>>& lines,
                           std::vector<ScanLineJob>& jobs, std::vector<std::string>& faults,
                           const std::optional<PointExport::FileExtent>& limit,
                           const std::function<void(uint64_t)>& progress, bool bProgress)
{
    std::mutex readMutex; // the reader, the placement, nNextRead, bEnd, result's counts, faults
    uint64_t nNextRead = 0;
    bool bEnd = false;
    FileResult result;
    std::mutex writeMutex; // nNextWrite
    std::condition_variable written;
    uint64_t nNextWrite = 0;
    std::atomic<uint64_t> nPoints{0};
    uint64_t nNextProgress = PROGRESS_STEP_BYTES;

    auto cutAt = [&](uint64_t nOffset)
    {
        faults.push_back(strFile + ": ends inside the record at offset " + std::to_string(nOffset) +
                         "; the whole records before it are exported");
        result.extent = {nOffset, true};
    };
    // The next accepted scan line into job, with its place in the output; false at the end.
    auto read = [&](ScanLineJob& job, uint64_t& nOrder)
    {
        std::lock_guard<std::mutex> guard(readMutex);
        while (!bEnd)
        {
            // A file that grows between the looks (the console still writing it) is taken as
            // it was at the first.
            if (limit && reader.GetPosition() >= limit->nEnd)
            {
                result.extent = {limit->nEnd, false};
                if (limit->bCut)
                {
                    cutAt(limit->nEnd);
                }
                bEnd = true;
                break;
            }
            ArchiveFileReader::ReadResult eRead = reader.ReadRecordStart(job.record);
            if (eRead == ArchiveFileReader::ReadResult::Record)
            {
                const ArchiveScanLineRecord& record = job.record;
                const int nHead = ArchiveScanLineRecord::HeadForRecordId(record.nRecordID);
                const uint32_t nSecondOfDay = static_cast<uint32_t>(record.nHour) * 3600 +
                                              record.nMinute * 60u + record.nSecond;
                bool bTaken = filter.TakesHead(nHead) && filter.TakesTimeOfDay(nSecondOfDay);
                if (bTaken)
                {
                    job.context.nHead = nHead;
                    job.context.nMinIntensity = filter.nMinIntensity;
                    job.context.nUtcNs =
                        ArchiveTimeNs(record.nYear, record.nMonth, record.nDay, record.nHour,
                                      record.nMinute, record.nSecond, record.nNanoSec) -
                        nUtcOffsetNs;
                    job.context.pose.reset();
                    if (pPlacement != nullptr)
                    {
                        job.context.pose = pPlacement->PoseAt(nHead, job.context.nUtcNs);
                        if (!job.context.pose)
                        {
                            ++result.nLinesNotPlaced;
                            bTaken = false;
                        }
                    }
                }
                if (!bTaken)
                {
                    eRead = reader.SkipLosBlocks();
                    if (eRead == ArchiveFileReader::ReadResult::Record)
                    {
                        continue;
                    }
                }
                else
                {
                    eRead = reader.ReadLosBytes(job.record, job.losBytes, job.nBlocks);
                    if (eRead == ArchiveFileReader::ReadResult::Record)
                    {
                        nOrder = nNextRead++;
                        job.nPosition = reader.GetPosition();
                        return true;
                    }
                }
            }
            if (eRead == ArchiveFileReader::ReadResult::End)
            {
                result.extent = {reader.GetPosition(), false};
            }
            else if (eRead == ArchiveFileReader::ReadResult::Truncated)
            {
                cutAt(reader.GetRecordOffset());
            }
            else if (eRead == ArchiveFileReader::ReadResult::ReadError)
            {
                faults.push_back(strFile + ": read error after offset " +
                                 std::to_string(reader.GetRecordOffset()) + ": " +
                                 std::strerror(reader.GetReadError()));
                result.bFatal = true;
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
            job.nPoints = sink.FormatScanLine(job.context, line, job.out);
            {
                std::unique_lock<std::mutex> lock(writeMutex);
                written.wait(lock, [&] { return nNextWrite == nOrder; });
            }
            // Only the thread whose turn it is gets here.
            sink.Take(job.out);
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
    result.nPoints = nPoints.load();
    return result;
}

} // namespace

bool PointExport::ExportFiles(const std::vector<std::string>& files, Sink& sink,
                              std::vector<std::string>& faults, const Progress& progress,
                              const std::vector<FileExtent>* pLimits,
                              std::vector<FileExtent>* pExtents)
{
    // About 410 kB each: on the heap, one per thread.
    std::vector<std::unique_ptr<NRScanLineData>> lines;
    for (unsigned t = 0; t < m_nThreads; ++t)
    {
        lines.push_back(std::make_unique<NRScanLineData>());
    }
    std::vector<ScanLineJob> jobs(m_nThreads);
    m_nLinesNotPlaced = 0;
    for (size_t f = 0; f < files.size(); ++f)
    {
        const std::string& strFile = files[f];
        if (const std::optional<std::string> strFault = CheckInput(strFile))
        {
            faults.push_back(*strFault);
            m_bFatalFault = true;
            return false;
        }
        ArchiveFileReader reader;
        reader.Open(strFile);
        const std::optional<FileExtent> limit =
            pLimits != nullptr && f < pLimits->size() ? std::optional((*pLimits)[f]) : std::nullopt;
        const FileResult result = ExportScanLines(
            strFile, reader, sink, m_filter, m_pPlacement, m_nUtcOffsetNs, lines, jobs, faults,
            limit, [&](uint64_t nPosition) { progress(m_nBytesBefore + nPosition); },
            static_cast<bool>(progress));
        if (pExtents != nullptr)
        {
            pExtents->push_back(result.extent);
        }
        m_nPoints += result.nPoints;
        m_nLinesNotPlaced += result.nLinesNotPlaced;
        m_bFatalFault = m_bFatalFault || result.bFatal;
        if (sink.HasFailed() || m_bFatalFault)
        {
            return false;
        }
        m_nBytesBefore += reader.GetFileSize();
        if (progress)
        {
            progress(m_nBytesBefore);
        }
    }
    return true;
}
