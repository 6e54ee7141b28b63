#pragma once
// Archive files made by the archive writer, the raa program run as a separate process, and the
// points the replay reader hands to the displays, for comparison with what raa exports.

#include "../archive/ArchiveTestSupport.h"
#include "archive/ArchiveStore.h"
#include "archive/ArchiveWriter.h"
#include "archive/ReplayReader.h"
#include "comm/ScanLineFanOut.h"
#include "common/NativePath.h"
#include "display/ScanLineIntake.h"
#include "services/CalibrationStore.h"
#include "transport/Semaphore.h"

#include <cstdio>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace raatest
{

// Nanoseconds since 1970 of a stamp's fields taken as UTC (month 1..12).
inline int64_t StampNs(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond,
                       uint32_t nNanoSec)
{
    using namespace std::chrono;
    const sys_days day = year{nYear} / month{static_cast<unsigned>(nMonth)} /
                         std::chrono::day{static_cast<unsigned>(nDay)};
    return (static_cast<int64_t>(day.time_since_epoch().count()) * 86400 + nHour * 3600 +
            nMinute * 60 + nSecond) *
               1000000000 +
           nNanoSec;
}

struct ToolRun
{
    int nExitCode = -1;
    std::string strOutput;
    std::string strError; // standard error, when kept
};

inline std::filesystem::path RaaProgram()
{
    return std::filesystem::path(NERIO_BINARY_DIR) / "tools" / "raa";
}

// Runs a shell command; stdout is captured, stderr kept in strError when bKeepErrors, else
// dropped.
inline ToolRun RunShell(const std::string& strCommand, bool bKeepErrors = false)
{
    ToolRun run;
    char pchErrors[] = "/tmp/raa-test-stderr-XXXXXX";
    const int nErrorsFd = bKeepErrors ? ::mkstemp(pchErrors) : -1;
    if (nErrorsFd >= 0)
        ::close(nErrorsFd);
    const std::string strFull =
        "(" + strCommand + ") 2>" + (nErrorsFd >= 0 ? std::string(pchErrors) : "/dev/null");
    std::FILE* pPipe = ::popen(strFull.c_str(), "r");
    if (pPipe == nullptr)
        return run;
    char pchBuffer[65536];
    for (size_t n; (n = std::fread(pchBuffer, 1, sizeof(pchBuffer), pPipe)) > 0;)
        run.strOutput.append(pchBuffer, n);
    const int nStatus = ::pclose(pPipe);
    run.nExitCode = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    if (nErrorsFd >= 0)
    {
        std::ifstream errors(pchErrors);
        run.strError.assign(std::istreambuf_iterator<char>(errors), {});
        std::filesystem::remove(pchErrors);
    }
    return run;
}

// Runs raa with the arguments (already quoted as needed); stdout is captured, stderr dropped
// or kept.
inline ToolRun RunRaa(const std::string& strArguments, bool bKeepErrors = false)
{
    return RunShell(RaaProgram().string() + " " + strArguments, bKeepErrors);
}

inline std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

inline std::string Quoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

// One point as the display receives it (or as a CSV row gives it).
struct ExportedPoint
{
    int nHead = 0;
    int64_t nTimeNs = 0; // the scan line's stamp, nanoseconds since 1970 (UTC)
    uint32_t nLos = 0;
    uint32_t nPoint = 0;
    float fRange = 0.0f;
    uint16_t nIntensity = 0;
    float fX = 0.0f;
    float fY = 0.0f;
    float fZ = 0.0f;
    bool operator==(const ExportedPoint&) const = default;
};

// Writes scan lines through the archive writer into one file; lines may be changed before
// they are archived (to give points without a return).
class ArchiveMaker
{
public:
    ArchiveMaker()
    {
        m_console.m_strDataFolder = m_data.Str();
        m_console.m_strJobFolder = "Job1";
        m_console.m_nFileTime = 0;
        std::filesystem::create_directories(m_data.Path() / "Job1");
    }

    std::filesystem::path Write(const std::vector<std::pair<int, TimeStamp>>& lines, uint32_t nLos,
                                uint32_t nPoints,
                                const std::function<void(NRScanLineData&)>& change = {})
    {
        ArchiveStore store(m_console);
        ArchiveWriter writer(m_log, m_console, store, m_calibrations,
                             [](const std::string&, uint64_t& nBytes)
                             {
                                 nBytes = 100000000000ull;
                                 return true;
                             });
        writer.SetArchiveMaster(lines.front().first);
        writer.SetArchive(true);
        uint32_t nSeed = 11;
        for (const auto& [nHead, time] : lines)
        {
            auto pLine = MakeRandomScanLine(nLos, nPoints, time, nSeed++);
            if (change)
                change(*pLine);
            writer.ArchiveScanLine(nHead, *pLine);
        }
        const std::string strFile = NativePath(writer.GetArchiveFile(lines.front().first));
        writer.SetArchive(false); // closes the file with its counts
        return strFile;
    }

    TempFolder m_data;

private:
    RecordingLog m_log;
    FakeConsole m_console;
    CalibrationStore m_calibrations;
};

// The archive most tests export: head 1 three scan lines, head 2 two, over 2.5 s across
// midnight (2026-03-14 23:59:58.25 to 2026-03-15 00:00:00.75), SMALL_LOS LOS of SMALL_POINTS
// points each.
inline constexpr uint32_t SMALL_LOS = 4;
inline constexpr uint32_t SMALL_POINTS = 3;
inline constexpr size_t SMALL_HEADER_SIZE = 923;
inline constexpr size_t SMALL_RECORD_SIZE = 49 + SMALL_LOS * (20 + 6 * SMALL_POINTS);

inline std::filesystem::path
WriteSmallArchive(ArchiveMaker& maker, const std::function<void(NRScanLineData&)>& change = {})
{
    return maker.Write({{1, MakeTime(2026, 3, 14, 23, 59, 58, 250000000)},
                        {2, MakeTime(2026, 3, 14, 23, 59, 58, 300000000)},
                        {1, MakeTime(2026, 3, 14, 23, 59, 59, 250000000)},
                        {2, MakeTime(2026, 3, 14, 23, 59, 59, 300000000)},
                        {1, MakeTime(2026, 3, 15, 0, 0, 0, 750000000)}},
                       SMALL_LOS, SMALL_POINTS, change);
}

// The replay reader over a file, with both heads' displays recording every point they get.
class ReplayedPoints
{
public:
    std::vector<ExportedPoint> Replay(const std::string& strFile)
    {
        m_reader.Start();
        m_reader.SetReplayMode(OperationMode::Started, strFile);
        WaitFor([&] { return !m_console.FinishedReplays().empty(); });
        m_reader.Stop();
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_points;
    }

private:
    class Intake final : public ScanLineIntake
    {
    public:
        Intake(ReplayedPoints& owner, int nHead) : m_owner(owner), m_nHead(nHead) {}
        void DisplayScanLine(uint16_t, const NRScanLineData* pData, bool) override
        {
            if (pData)
                m_owner.Add(m_nHead, *pData);
        }

    private:
        ReplayedPoints& m_owner;
        int m_nHead;
    };

    void Add(int nHead, const NRScanLineData& line)
    {
        TimeStamp time;
        line.GetScanLineTimeStamp(time);
        // The replayed stamp holds the month 1..12, as stored.
        const int64_t nTimeNs =
            StampNs(time.GetFullYear(), static_cast<int>(time.nMonth), time.GetDay(),
                    time.GetHour(), time.GetMinute(), time.GetSecond(), time.GetNanoSec());
        uint32_t nLos = 0;
        uint32_t nPoints = 0;
        line.GetScanLineDims(nLos, nPoints);
        std::lock_guard<std::mutex> guard(m_mutex);
        for (uint32_t l = 0; l < nLos; ++l)
        {
            for (uint32_t p = 0; p < nPoints; ++p)
            {
                ExportedPoint point;
                point.nHead = nHead;
                point.nTimeNs = nTimeNs;
                point.nLos = l;
                point.nPoint = p;
                float fAngle = 0.0f;
                line.GetLosPoint(l, p, fAngle, point.fRange, point.nIntensity, point.fX, point.fY);
                line.GetLosPointXYZ(l, p, point.fX, point.fY, point.fZ);
                m_points.push_back(point);
            }
        }
    }

    RecordingLog m_log;
    FakeConsole m_console;
    ArchiveStore m_store{m_console};
    Intake m_display1{*this, 1};
    Intake m_display2{*this, 2};
    Semaphore m_displayLock1;
    Semaphore m_displayLock2;
    ScanLineFanOut m_fanOut1{m_console, 1, &m_display1, &m_displayLock1};
    ScanLineFanOut m_fanOut2{m_console, 2, &m_display2, &m_displayLock2};
    ReplayReader m_reader{m_log, m_console, m_store, &m_fanOut1, &m_fanOut2, ReplayTiming{20, 2}};
    std::mutex m_mutex;
    std::vector<ExportedPoint> m_points;
};

// The fields of a CSV row as numbers; empty when a field is not a number as a whole.
inline std::vector<double> CsvNumbers(const std::string& strLine)
{
    std::vector<double> numbers;
    std::istringstream fields(strLine);
    for (std::string strField; std::getline(fields, strField, ',');)
    {
        char* pchEnd = nullptr;
        const double dValue = std::strtod(strField.c_str(), &pchEnd);
        if (strField.empty() || *pchEnd != '\0')
            return {};
        numbers.push_back(dValue);
    }
    return numbers;
}

// Field n (from 0) of a CSV row.
inline std::string CsvField(const std::string& strRow, size_t n)
{
    std::istringstream fields(strRow);
    std::string strField;
    for (size_t i = 0; i <= n && std::getline(fields, strField, ','); ++i)
    {
    }
    return strField;
}

// "1773532798.250000000" to nanoseconds, digit by digit (a double would round them).
inline int64_t CsvTimeNs(const std::string& strField)
{
    const size_t nPoint = strField.find('.');
    const int64_t nSeconds = std::stoll(strField.substr(0, nPoint));
    std::string strFraction = nPoint == std::string::npos ? "" : strField.substr(nPoint + 1);
    strFraction.resize(9, '0');
    return nSeconds * 1000000000 + std::stoll(strFraction);
}

// The rows of a CSV export (after its header row): x,y,z,intensity,head,time_utc,los,point,range.
// Every field must be a number.
inline std::vector<ExportedPoint> ParseCsv(const std::string& strText, std::string& strHeader)
{
    std::vector<ExportedPoint> points;
    std::istringstream stream(strText);
    std::getline(stream, strHeader);
    for (std::string strLine; std::getline(stream, strLine);)
    {
        ExportedPoint point;
        char pchTime[64] = {};
        unsigned nIntensity = 0;
        if (CsvNumbers(strLine).size() != 9 ||
            std::sscanf(strLine.c_str(), "%g,%g,%g,%u,%d,%63[^,],%u,%u,%g", &point.fX, &point.fY,
                        &point.fZ, &nIntensity, &point.nHead, pchTime, &point.nLos, &point.nPoint,
                        &point.fRange) != 9)
        {
            ADD_FAILURE() << "bad row: " << strLine;
            continue;
        }
        point.nTimeNs = CsvTimeNs(pchTime);
        point.nIntensity = static_cast<uint16_t>(nIntensity);
        points.push_back(point);
    }
    return points;
}

} // namespace raatest
