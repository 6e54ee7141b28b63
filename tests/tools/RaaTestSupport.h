#pragma once
// Archive files made by the archive writer, the raa program run as a separate process, and the
// points the replay reader hands to the displays, for comparison with what raa exports.

#include "../archive/ArchiveTestSupport.h"
#include "archive/ArchiveStore.h"
#include "archive/ArchiveWriter.h"
#include "archive/ReplayReader.h"
#include "comm/CalibrationStore.h"
#include "comm/DataComm.h"
#include "common/NativePath.h"
#include "display/ScanLineIntake.h"
#include "transport/Semaphore.h"

#include <cstdio>
#include <gtest/gtest.h>

#include <sstream>
#include <sys/wait.h>

namespace raatest
{

struct ToolRun
{
    int nExitCode = -1;
    std::string strOutput;
};

inline std::filesystem::path RaaProgram()
{
    return std::filesystem::path(NERIO_BINARY_DIR) / "tools" / "raa";
}

// Runs raa with the arguments (already quoted as needed); stdout is captured, stderr dropped.
inline ToolRun RunRaa(const std::string& strArguments)
{
    ToolRun run;
    const std::string strCommand = RaaProgram().string() + " " + strArguments + " 2>/dev/null";
    std::FILE* pPipe = ::popen(strCommand.c_str(), "r");
    if (pPipe == nullptr)
        return run;
    char pchBuffer[65536];
    for (size_t n; (n = std::fread(pchBuffer, 1, sizeof(pchBuffer), pPipe)) > 0;)
        run.strOutput.append(pchBuffer, n);
    const int nStatus = ::pclose(pPipe);
    run.nExitCode = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    return run;
}

inline std::string Quoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

// One point as the display receives it (or as a CSV row gives it).
struct ExportedPoint
{
    int nHead = 0;
    std::string strTime; // "YYYY-MM-DDTHH:MM:SS.nnnnnnnnn"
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
        console.strDataFolder = data.Str();
        console.strJobFolder = "Job1";
        console.nFileTime = 0;
        std::filesystem::create_directories(data.Path() / "Job1");
    }

    std::filesystem::path Write(const std::vector<std::pair<int, TimeStamp>>& lines, uint32_t nLos,
                                uint32_t nPoints,
                                const std::function<void(NRScanLineData&)>& change = {})
    {
        ArchiveStore store(console);
        ArchiveWriter writer(log, console, store, calibrations,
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

    TempFolder data;

private:
    RecordingLog log;
    FakeConsole console;
    CalibrationStore calibrations;
};

// The replay reader over a file, with both heads' displays recording every point they get.
class ReplayedPoints
{
public:
    std::vector<ExportedPoint> Replay(const std::string& strFile)
    {
        reader.Start();
        reader.SetReplayMode(2, strFile);
        WaitFor([&] { return !console.FinishedReplays().empty(); });
        reader.Stop();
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
        char pchTime[64];
        // The replayed stamp holds the month 1..12, as stored.
        std::snprintf(pchTime, sizeof(pchTime), "%04d-%02d-%02dT%02d:%02d:%02d.%09u",
                      time.GetFullYear(), static_cast<int>(time.nMonth), time.GetDay(),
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
                point.strTime = pchTime;
                point.nLos = l;
                point.nPoint = p;
                float fAngle = 0.0f;
                line.GetLosPoint(l, p, fAngle, point.fRange, point.nIntensity, point.fX, point.fY);
                line.GetLosPointXYZ(l, p, point.fX, point.fY, point.fZ);
                m_points.push_back(point);
            }
        }
    }

    RecordingLog log;
    FakeConsole console;
    ArchiveStore store{console};
    Intake display1{*this, 1};
    Intake display2{*this, 2};
    Semaphore displayLock1;
    Semaphore displayLock2;
    DataComm channel1{log, console, 2001, &display1, &displayLock1};
    DataComm channel2{log, console, 2002, &display2, &displayLock2};
    ReplayReader reader{log, console, store, &channel1, &channel2, ReplayTiming{20, 2}};
    std::mutex m_mutex;
    std::vector<ExportedPoint> m_points;
};

// The rows of a CSV export (after its header row).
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
        if (std::sscanf(strLine.c_str(), "%d,%63[^,],%u,%u,%g,%u,%g,%g,%g", &point.nHead, pchTime,
                        &point.nLos, &point.nPoint, &point.fRange, &nIntensity, &point.fX,
                        &point.fY, &point.fZ) != 9)
        {
            ADD_FAILURE() << "bad row: " << strLine;
            continue;
        }
        point.strTime = pchTime;
        point.nIntensity = static_cast<uint16_t>(nIntensity);
        points.push_back(point);
    }
    return points;
}

} // namespace raatest
