#pragma once
// A replay reader over a real slot, with both heads' scan-line fan-outs (no channel behind them)
// handing the replayed scan lines to recording displays, and a writer to make files with.

#include "ArchiveTestSupport.h"
#include "archive/ArchiveStore.h"
#include "archive/ArchiveWriter.h"
#include "archive/ReplayReader.h"
#include "comm/ScanLineFanOut.h"
#include "common/NativePath.h"
#include "display/ScanLineIntake.h"
#include "services/CalibrationStore.h"
#include "transport/Semaphore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

// Both heads' displays append to one list, so that the order across heads is seen. A gate can
// hold the replay thread inside the hand-off of a chosen line.
class ReplayRecorder
{
public:
    class Intake final : public ScanLineIntake
    {
    public:
        Intake(ReplayRecorder& recorder, int nHead) : m_recorder(recorder), m_nHead(nHead) {}
        void DisplayScanLine(uint16_t, const NRScanLineData* pData, bool bLast) override
        {
            if (pData)
                m_recorder.Add(CaptureLine(m_nHead, *pData), bLast);
        }

    private:
        ReplayRecorder& m_recorder;
        int m_nHead;
    };

    void Add(const CapturedLine& line, bool bLast)
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_lines.push_back(line);
        m_bAllLast = m_bAllLast && bLast;
        if (m_lines.size() == m_nHoldAt)
        {
            m_bHeld = true;
            m_changed.notify_all();
            m_changed.wait(guard, [this] { return !m_bHeld; });
        }
    }

    // The thread stops inside the hand-off of line number nLine (1-based) until Release.
    void HoldAt(size_t nLine)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_nHoldAt = nLine;
    }
    bool WaitHeld()
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        return m_changed.wait_for(guard, std::chrono::seconds(20), [this] { return m_bHeld; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_bHeld = false;
        m_nHoldAt = 0;
        m_changed.notify_all();
    }

    std::vector<CapturedLine> Lines() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_lines;
    }
    size_t Count() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_lines.size();
    }
    bool AllLast() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_bAllLast;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_lines.clear();
    }

    Intake display1{*this, 1};
    Intake display2{*this, 2};

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<CapturedLine> m_lines;
    size_t m_nHoldAt = 0;
    bool m_bHeld = false;
    bool m_bAllLast = true;
};

class ReplayTest : public ::testing::Test
{
protected:
    // Wall seconds per recorded second at 1x: a file of 10 s plays in 0.1 s.
    static constexpr double TIME_SCALE = 0.01;

    ReplayTest()
    {
        m_console.m_strDataFolder = m_data.Str();
        m_console.m_strJobFolder = "Job1";
        m_console.m_nFileTime = 0;
        std::filesystem::create_directories(m_data.Path() / "Job1");
        m_reader.Start();
    }
    ~ReplayTest() override { m_reader.Stop(); }

    // Writes a file of the given (head, time) lines through the archive writer; returns the
    // lines as they were archived.
    std::vector<CapturedLine> WriteFile(const std::vector<std::pair<int, TimeStamp>>& lines,
                                        uint32_t nLos = 6, uint32_t nPoints = 3)
    {
        std::vector<PlannedLine> planned;
        for (const auto& [nHead, time] : lines)
            planned.push_back({nHead, nLos, time});
        return WriteLines(planned, nPoints);
    }

    // One line to archive: its head, its lines of sight and its time.
    struct PlannedLine
    {
        int nHead = 1;
        uint32_t nLos = 6;
        TimeStamp time;
    };

    // Writes the lines with nPoints points per LOS through the archive writer into one file,
    // opened by the first line's head (its lines keep one L; the other head's may have fewer);
    // random values from nSeed on. Returns the lines as they were archived; strFile names it.
    std::vector<CapturedLine> WriteLines(const std::vector<PlannedLine>& lines, uint32_t nPoints,
                                         uint32_t nSeed = 77)
    {
        FakeConsole writerConsole;
        writerConsole.m_strDataFolder = m_data.Str();
        writerConsole.m_strJobFolder = "Job1";
        writerConsole.m_nFileTime = 0;
        ArchiveStore writerStore(writerConsole);
        ArchiveWriter writer(m_log, writerConsole, writerStore, m_calibrations,
                             [](const std::string&, uint64_t& nBytes)
                             {
                                 nBytes = 100000000000ull;
                                 return true;
                             });
        writer.SetArchiveMaster(lines.front().nHead);
        writer.SetArchive(true);
        std::vector<CapturedLine> archived;
        for (const PlannedLine& line : lines)
        {
            auto pLine = MakeRandomScanLine(line.nLos, nPoints, line.time, nSeed++);
            writer.ArchiveScanLine(line.nHead, *pLine);
            CapturedLine captured = CaptureLine(line.nHead, *pLine);
            captured.time = ArchivedTimeBytes(line.time);
            archived.push_back(captured);
        }
        m_strFile = NativePath(writer.GetArchiveFile(lines.front().nHead));
        writer.SetArchive(false);
        return archived;
    }

    // A hand-made file: header with L and P, then the given record bytes.
    std::string WriteRawFile(const std::string& strName, uint16_t nLos, uint8_t nPoints,
                             const std::vector<uint8_t>& records)
    {
        std::vector<uint8_t> bytes(923, 0);
        ArchiveBytes::PutU16(&bytes[0], 15687);
        ArchiveBytes::PutU16(&bytes[2], 15624);
        ArchiveBytes::PutU16(&bytes[16], nLos);
        bytes[18] = nPoints;
        bytes.insert(bytes.end(), records.begin(), records.end());
        const auto path = m_data.Path() / strName;
        WriteFileBytes(path, bytes);
        return path.string();
    }

    void Start(const std::string& strPath)
    {
        m_reader.SetReplayMode(OperationMode::Started, strPath);
    }

    // Asks for a seek and waits until the replay thread has done it and shown its line.
    static bool SeekAndWait(ReplayReader& seeking, int nPercent)
    {
        seeking.SeekReplay(nPercent);
        return WaitFor([&] { return seeking.GetCompletedSeeks() == seeking.GetSeekRequests(); });
    }
    bool SeekAndWait(int nPercent) { return SeekAndWait(m_reader, nPercent); }

    // What the panel does when the end of a replay is reported: its STOP steps, only while
    // that replay is current and running.
    bool WaitForEndAndStop(size_t nEnds = 1)
    {
        if (!WaitFor([&] { return m_console.FinishedReplays().size() >= nEnds; }))
            return false;
        const uint64_t nSerial = m_console.FinishedReplays()[nEnds - 1];
        const OperationMode mode = m_reader.GetReplayMode();
        if (nSerial == m_reader.GetReplaySerial() &&
            (mode == OperationMode::Started || mode == OperationMode::Resumed))
            m_reader.SetReplayMode(OperationMode::Stopped, m_strFile);
        return true;
    }

    bool SlotHoldsReplayFile()
    {
        SemaphoreLock lock(m_store.GetArchiveLock());
        return m_store.HasReplayFile();
    }

    TempFolder m_data;
    RecordingLog m_log;
    FakeConsole m_console;
    CalibrationStore m_calibrations;
    ArchiveStore m_store{m_console};
    ReplayRecorder m_recorder;
    Semaphore m_displayLock1;
    Semaphore m_displayLock2;
    ScanLineFanOut m_fanOut1{m_console, 1, &m_recorder.display1, &m_displayLock1};
    ScanLineFanOut m_fanOut2{m_console, 2, &m_recorder.display2, &m_displayLock2};
    ReplayReader m_reader{m_log,      m_console,  m_store,
                          &m_fanOut1, &m_fanOut2, ReplayTiming{20, 2, TIME_SCALE}};
    std::string m_strFile;
};

// A sequence of (head, time) lines, one every 100 ms from 10:00:00.
inline std::vector<std::pair<int, TimeStamp>> Sequence(const std::vector<int>& heads)
{
    std::vector<std::pair<int, TimeStamp>> lines;
    for (size_t i = 0; i < heads.size(); ++i)
    {
        const int nTenths = static_cast<int>(i);
        lines.emplace_back(heads[i], MakeTime(2026, 8, 9, 10, 0, nTenths / 10,
                                              static_cast<uint32_t>(nTenths % 10) * 100000000u));
    }
    return lines;
}

// The time stamp nMs milliseconds after 10:00:00.
inline TimeStamp TimeAfterTen(uint64_t nMs)
{
    const uint64_t nSeconds = nMs / 1000;
    return MakeTime(2026, 8, 9, 10, static_cast<int>(nSeconds / 60),
                    static_cast<int>(nSeconds % 60), static_cast<uint32_t>(nMs % 1000) * 1000000u);
}

// Two heads scanning the same period, nStepMs between a head's lines from 10:00:00, stored as
// the archive writer stores packets of nRun lines: a run of head 1's lines, then head 2's lines
// of the same period, and so on; nLinesPerHead each.
inline std::vector<std::pair<int, TimeStamp>> HeadRuns(size_t nLinesPerHead, size_t nRun,
                                                       uint32_t nStepMs)
{
    std::vector<std::pair<int, TimeStamp>> lines;
    for (size_t nFirst = 0; nFirst < nLinesPerHead; nFirst += nRun)
        for (int nHead : {1, 2})
            for (size_t i = nFirst; i < std::min(nFirst + nRun, nLinesPerHead); ++i)
                lines.emplace_back(nHead, TimeAfterTen(i * nStepMs));
    return lines;
}
