#pragma once
// Stand-ins for the status log and the control panel, scratch folders, scan-line builders and an
// independent ".raa" parser for the archive and replay tests.

#include "app/ArchiveNaming.h"
#include "archive/ArchiveBytes.h"
#include "comm/CommTiming.h"
#include "processing/BeamGeometry.h"
#include "protocol/NRScanLineData.h"
#include "protocol/TimeStamp.h"
#include "services/ConsoleServices.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/WaitUntil.h"
#include "transport/MessageLog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// Every message with its level, in order; a head's text as the status window shows it.
using RecordingLog = support::PrefixedRecordingLog;

// The control panel and main window as the archive sees them: folders, tag, file length and
// scan width are plain settings; the calls are recorded, and hooks stand for what the main
// window would do (switch archiving off, run the end-of-replay STOP steps).
class FakeConsole final : public ConsoleServices
{
public:
    bool IsDebugMessages() const override { return m_bDebug.load(); }

    void EnableArchiving(bool bEnable) override
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_enableCalls.push_back(bEnable);
        }
        if (m_onEnableArchiving)
        {
            m_onEnableArchiving(bEnable);
        }
    }

    // The connection manager's switch-on after a reconnect: m_onRestoreArchiving when set (the
    // main window's hold-aware path), otherwise as an operator's switch-on.
    void RestoreArchiving() override
    {
        m_nRestoreCalls.fetch_add(1);
        if (m_onRestoreArchiving)
        {
            m_onRestoreArchiving();
            return;
        }
        EnableArchiving(true);
    }

    void ArchiveSwitchedOff() override { m_nSwitchedOffCalls.fetch_add(1); }

    void ShowHeadTime(int nHead, const TimeStamp& time) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_headTimes.emplace_back(nHead, time);
    }

    void MakeArchiveFileName(const TimeStamp* pTime) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_strArchiveFilePath = pTime ? ComposeArchiveFolderPath(m_strDataFolder, m_strJobFolder) +
                                           MakeArchiveName(*pTime, m_strFileTag)
                                     : std::string();
    }

    std::string GetArchiveFilePath() const override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_strDataFolder.empty() || m_strJobFolder.empty())
        {
            return std::string();
        }
        return m_strArchiveFilePath;
    }

    uint16_t GetFileTime() const override { return m_nFileTime.load(); }
    std::string GetArchiveFolderPath() const override
    {
        return ComposeArchiveFolderPath(m_strDataFolder, m_strJobFolder);
    }
    std::string GetDataFolder() const override { return m_strDataFolder; }
    float GetScanWidth() const override { return m_fScanWidth; }

    void ReplayFinished(uint64_t nReplaySerial) override
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_finished.push_back(nReplaySerial);
        }
        if (m_onReplayFinished)
        {
            m_onReplayFinished(nReplaySerial);
        }
    }

    std::vector<bool> EnableCalls() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_enableCalls;
    }
    std::vector<std::pair<int, TimeStamp>> HeadTimes() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_headTimes;
    }
    std::vector<uint64_t> FinishedReplays() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_finished;
    }

    // Settings; set them before the threads under test run.
    std::atomic<bool> m_bDebug{false};
    std::string m_strDataFolder;
    std::string m_strJobFolder;
    std::string m_strFileTag;
    std::atomic<uint16_t> m_nFileTime{60};
    float m_fScanWidth = 30.0f;
    std::function<void(bool)> m_onEnableArchiving;
    std::function<void()> m_onRestoreArchiving;
    std::atomic<int> m_nRestoreCalls{0};
    std::atomic<int> m_nSwitchedOffCalls{0};
    std::function<void(uint64_t)> m_onReplayFinished;

private:
    mutable std::mutex m_mutex;
    std::string m_strArchiveFilePath;
    std::vector<bool> m_enableCalls;
    std::vector<std::pair<int, TimeStamp>> m_headTimes;
    std::vector<uint64_t> m_finished;
};

// A scratch folder below the system's temporary folder, removed with everything in it.
class TempFolder
{
public:
    TempFolder()
    {
        std::string strTemplate =
            (std::filesystem::temp_directory_path() / "nerio_archive_XXXXXX").string();
        std::vector<char> name(strTemplate.begin(), strTemplate.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) != nullptr)
        {
            m_path = name.data();
        }
    }
    ~TempFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string Str() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

inline TimeStamp MakeTime(int nYear, int nMonth1, int nDay, int nHour, int nMinute, int nSecond,
                          uint32_t nNanoSec = 0)
{
    TimeStamp time;
    time.SetFromCalendar(nYear, nMonth1, nDay, nHour, nMinute, nSecond, 0);
    time.nNanoSec = nNanoSec;
    return time;
}

// The stamp nMs milliseconds after (or, negative, before) base, over days, months and years.
inline TimeStamp ShiftedTime(const TimeStamp& base, int64_t nMs)
{
    const int64_t nTotalMs = CalendarSeconds(base) * 1000 + base.nNanoSec / 1000000 + nMs;
    const int64_t nSeconds = nTotalMs >= 0 ? nTotalMs / 1000 : -((-nTotalMs + 999) / 1000);
    const std::time_t t = static_cast<std::time_t>(nSeconds);
    std::tm fields{};
    ::gmtime_r(&t, &fields);
    return MakeTime(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
                    fields.tm_min, fields.tm_sec,
                    static_cast<uint32_t>(nTotalMs - nSeconds * 1000) * 1000000u);
}

// A scan line of L lines of sight with P points, built LOS by LOS as the replay reader does,
// with values drawn from a seeded generator.
inline std::unique_ptr<NRScanLineData> MakeRandomScanLine(uint32_t nLos, uint32_t nPoints,
                                                          const TimeStamp& time, uint32_t nSeed)
{
    auto pLine = std::make_unique<NRScanLineData>();
    std::mt19937 random(nSeed);
    std::uniform_real_distribution<float> angle(-35.0f, 35.0f);
    std::uniform_real_distribution<float> offset(-0.05f, 0.05f);
    std::uniform_real_distribution<float> range(0.5f, 40.0f);
    std::uniform_int_distribution<int> intensity(0, 27000);
    pLine->SetScanLineConfig(static_cast<uint16_t>(nLos), static_cast<uint8_t>(nPoints), 0.0f, 2.0f,
                             2.0f, 1.3400000000000001);
    pLine->SetAncillaryData(static_cast<uint8_t>(nSeed & 0xFF), 21.5f, 9.25f, 35.125f, 102.5f, 1.0f,
                            45.0f);
    pLine->SetScanLineTimeStamp(time);
    for (uint32_t l = 0; l < nLos; ++l)
    {
        float ranges[MAX_POINTS_PER_LOS] = {};
        uint16_t intensities[MAX_POINTS_PER_LOS] = {};
        for (uint32_t p = 0; p < nPoints && p < MAX_POINTS_PER_LOS; ++p)
        {
            ranges[p] = range(random);
            intensities[p] = static_cast<uint16_t>(intensity(random));
        }
        const float fAz = angle(random);
        const float fEl = angle(random) / 10.0f;
        const float fAzOffset = offset(random);
        const float fElOffset = offset(random);
        pLine->PutLosRecord(l, fAz, fEl, ranges, intensities, 0.001f * static_cast<float>(l),
                            &fAzOffset, &fElOffset);
    }
    ComputeXYZ(*pLine);
    return pLine;
}

// What one LOS of a scan line holds, as the archive writes it.
struct LosValues
{
    float fAz = 0.0f;
    float fEl = 0.0f;
    float fAzOffset = 0.0f;
    float fElOffset = 0.0f;
    float fTimeOffset = 0.0f;
    std::vector<float> ranges;
    std::vector<uint16_t> intensities;
    bool operator==(const LosValues&) const = default;
};

// A scan line captured from a record (or parsed from a file): head, the 14 time bytes, LOS.
struct CapturedLine
{
    int nHead = 0;
    std::vector<uint8_t> time; // 14 bytes as stored in the record's raw line
    std::vector<LosValues> los;
    bool operator==(const CapturedLine&) const = default;
};

inline CapturedLine CaptureLine(int nHead, const NRScanLineData& line)
{
    CapturedLine captured;
    captured.nHead = nHead;
    captured.time.assign(line.GetRawLineData(), line.GetRawLineData() + NR_TIME_STAMP_SIZE);
    uint32_t nLos = 0;
    uint32_t nPoints = 0;
    line.GetScanLineDims(nLos, nPoints);
    for (uint32_t l = 0; l < nLos; ++l)
    {
        LosValues values;
        float ranges[MAX_POINTS_PER_LOS] = {};
        uint16_t intensities[MAX_POINTS_PER_LOS] = {};
        line.GetLosRecord(l, values.fAz, values.fEl, ranges, intensities, values.fTimeOffset,
                          &values.fAzOffset, &values.fElOffset);
        values.ranges.assign(ranges, ranges + nPoints);
        values.intensities.assign(intensities, intensities + nPoints);
        captured.los.push_back(values);
    }
    return captured;
}

// The 14 time bytes a record stores for a scan line's time: full year, month 1..12.
inline std::vector<uint8_t> ArchivedTimeBytes(const TimeStamp& time)
{
    std::vector<uint8_t> bytes(14);
    ArchiveBytes::PutU16(bytes.data(), static_cast<uint16_t>(time.GetFullYear()));
    bytes[2] = static_cast<uint8_t>(time.nMonth + 1);
    bytes[3] = time.nDay;
    ArchiveBytes::PutU16(bytes.data() + 4, time.nDayOfYear);
    ArchiveBytes::PutU16(bytes.data() + 6, time.nHour);
    bytes[8] = time.nMinute;
    bytes[9] = time.nSecond;
    ArchiveBytes::PutU32(bytes.data() + 10, time.nNanoSec);
    return bytes;
}

// Short intervals for the channels and managers of tests that run the head simulator.
inline CommTiming FastTiming()
{
    CommTiming timing;
    timing.nReceiveTimeoutMs = 3000;
    timing.nConnectRetryMs = 10;
    timing.nManagerPassMs = 10;
    timing.nControlPassMs = 5;
    timing.dStatusPollSeconds = 0.05;
    timing.nDataPassMs = 2;
    timing.nDataRequestStepMs = 5;
    timing.clientTiming.nConnectRetryMs = 10;
    timing.clientTiming.nDisconnectPauseMs = 2;
    return timing;
}

// Live lines as the archive stores them: the time with the full year and month 1..12.
inline std::vector<CapturedLine> AsArchived(const std::vector<CapturedLine>& live, int nHead)
{
    std::vector<CapturedLine> lines;
    for (const CapturedLine& line : live)
    {
        if (line.nHead != nHead)
            continue;
        CapturedLine archived = line;
        archived.time = ArchivedTimeBytes(TimeStamp::FromBytes(line.time.data()));
        lines.push_back(archived);
    }
    return lines;
}

inline std::vector<CapturedLine> OfHead(const std::vector<CapturedLine>& lines, int nHead)
{
    std::vector<CapturedLine> of;
    for (const CapturedLine& line : lines)
        if (line.nHead == nHead)
            of.push_back(line);
    return of;
}

inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(stream),
                                std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
}

// An independent reading of a ".raa" file by its byte layout: header dimensions and counts, and
// every whole record.
struct ParsedArchive
{
    uint16_t nLos = 0;
    uint8_t nPoints = 0;
    uint16_t nCount1 = 0;
    uint16_t nCount2 = 0;
    std::vector<CapturedLine> lines;
    size_t nTrailingBytes = 0; // bytes after the last whole record
};

inline ParsedArchive ParseArchive(const std::vector<uint8_t>& bytes)
{
    using namespace ArchiveBytes;
    ParsedArchive parsed;
    if (bytes.size() < 923)
    {
        parsed.nTrailingBytes = bytes.size();
        return parsed;
    }
    parsed.nLos = GetU16(&bytes[16]);
    parsed.nPoints = bytes[18];
    parsed.nCount1 = GetU16(&bytes[19]);
    parsed.nCount2 = GetU16(&bytes[21]);
    const size_t nBlock = 20 + 6 * static_cast<size_t>(parsed.nPoints);
    size_t nPos = 923;
    while (nPos + 49 <= bytes.size())
    {
        const uint32_t nCount = GetU32(&bytes[nPos + 45]);
        if (nPos + 49 + nCount * nBlock > bytes.size())
        {
            break;
        }
        CapturedLine line;
        line.nHead = GetU16(&bytes[nPos]) == 15699 ? 1 : 2;
        line.time.assign(bytes.begin() + static_cast<long>(nPos) + 2,
                         bytes.begin() + static_cast<long>(nPos) + 16);
        for (uint32_t l = 0; l < nCount; ++l)
        {
            const uint8_t* pBlock = &bytes[nPos + 49 + l * nBlock];
            LosValues values;
            values.fAz = GetF32(pBlock);
            values.fEl = GetF32(pBlock + 4);
            values.fAzOffset = GetF32(pBlock + 8);
            values.fElOffset = GetF32(pBlock + 12);
            values.fTimeOffset = GetF32(pBlock + 16);
            for (uint32_t p = 0; p < parsed.nPoints; ++p)
            {
                values.ranges.push_back(GetF32(pBlock + 20 + 4 * p));
                values.intensities.push_back(GetU16(pBlock + 20 + 4 * parsed.nPoints + 2 * p));
            }
            line.los.push_back(values);
        }
        parsed.lines.push_back(line);
        nPos += 49 + nCount * nBlock;
    }
    parsed.nTrailingBytes = bytes.size() - nPos;
    return parsed;
}

// Polls a condition until it holds or the time-out passes (generous: a loaded CI machine).
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    return support::WaitUntil(condition, timeout);
}

// Every regular file of a folder, sorted by name.
inline std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    {
        if (entry.is_regular_file())
        {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}
