// The whole path: the head simulator streams both heads on loopback, the communication
// subsystem decodes and archives with a one-second rotation, then each file replays through the
// same data channels and every scan line comes back as it was archived, while the live packets
// that keep arriving are acknowledged and not shown. Address 127.0.4.1.

#include "ReplayFixture.h"
#include "comm/CommSubsystem.h"
#include "common/NativePath.h"
#include "tests/support/HexBytes.h"
#include "tools/headsim/HeadSimulator.h"

#include <gtest/gtest.h>

namespace
{

constexpr const char* SIM_ADDRESS = "127.0.4.1";

// Waits until a live packet that was being decoded when the channels left live mode has reached
// the displays whole. A channel acknowledges a packet before it decodes it and a head sends the
// next packet only after the acknowledgement: once each head has received two more, its channel
// has read a packet after that one.
bool WaitLivePacketsPassed(const HeadSimulator& simulator)
{
    const uint64_t nAcks1 = simulator.GetCounters(1).nAcksReceived;
    const uint64_t nAcks2 = simulator.GetCounters(2).nAcksReceived;
    return WaitFor(
        [&]
        {
            return simulator.GetCounters(1).nAcksReceived >= nAcks1 + 2 &&
                   simulator.GetCounters(2).nAcksReceived >= nAcks2 + 2;
        });
}

// Whether part appears in whole as one unbroken run.
bool IsContiguousRun(const std::vector<CapturedLine>& part, const std::vector<CapturedLine>& whole)
{
    if (part.empty())
        return false;
    for (size_t nStart = 0; nStart + part.size() <= whole.size(); ++nStart)
    {
        if (std::equal(part.begin(), part.end(), whole.begin() + static_cast<long>(nStart)))
            return true;
    }
    return false;
}

} // namespace

TEST(ArchiveEndToEnd, SimulatedHeadsArchiveWithRotationAndReplayIdentically)
{
    HeadSimOptions options;
    options.strAddress = SIM_ADDRESS;
    options.bAutostart = true;
    options.autoConfig.nLosPerScanLine = 120;
    options.autoConfig.nPointsPerLos = 3;
    options.dScanRateHz = 40.0;
    options.dPacketRateHz = 10.0;
    options.nHeartbeatMs = 0;
    options.nAckTimeoutMs = 2000;
    options.nSeed = 4;
    HeadSimulator simulator(options);
    std::string strError;
    ASSERT_TRUE(simulator.Start(strError)) << strError;

    TempFolder data;
    std::filesystem::create_directories(data.Path() / "Job1");
    RecordingLog log;
    FakeConsole console;
    console.m_strDataFolder = data.Str();
    console.m_strJobFolder = "Job1";
    console.m_nFileTime = 1;
    CalibrationStore calibrations;
    ArchiveStore store(console);
    ReplayRecorder recorder;
    Semaphore displayLock1;
    Semaphore displayLock2;
    CommSubsystem comm(log, console, calibrations, &recorder.display1, &displayLock1,
                       &recorder.display2, &displayLock2, FastTiming());
    ArchiveWriter writer(log, console, store, calibrations,
                         [](const std::string&, uint64_t& n)
                         {
                             n = 100000000000ull;
                             return true;
                         });
    writer.UseChannelCounts(&comm);
    ReplayReader reader(log, console, store, &comm.GetScanLineFanOut(1), &comm.GetScanLineFanOut(2),
                        ReplayTiming{20, 2, 0.01});
    comm.SetArchiveSink(&writer);
    comm.SetReplayControl(&reader);
    // The main window's archive switch: its flag, then the subsystem's.
    console.m_onEnableArchiving = [&](bool bEnable)
    {
        store.SetArchiveEnabled(bEnable);
        comm.SetArchive(bEnable);
    };
    ASSERT_TRUE(reader.Start());
    comm.SetArchiveMaster(1);
    ASSERT_TRUE(comm.Initialize(true, SIM_ADDRESS, true, SIM_ADDRESS));

    // A few seconds of archiving: at least three files.
    ASSERT_TRUE(WaitFor([&] { return FilesIn(data.Path() / "Job1").size() >= 4; },
                        std::chrono::seconds(60)));

    // "Replay": archiving off (the open file closed with its counts), then replay stopped.
    console.EnableArchiving(false);
    comm.SetReplayMode(OperationMode::Stopped, "");
    ASSERT_TRUE(WaitLivePacketsPassed(simulator));
    const std::vector<CapturedLine> live = recorder.Lines();
    recorder.Clear();

    const auto files = FilesIn(data.Path() / "Job1");
    ASSERT_GE(files.size(), 4u);
    std::vector<ParsedArchive> archives;
    std::vector<CapturedLine> archived1, archived2;
    for (const auto& file : files)
    {
        archives.push_back(ParseArchive(ReadFileBytes(file)));
        const ParsedArchive& parsed = archives.back();
        EXPECT_EQ(parsed.nLos, 120) << file;
        EXPECT_EQ(parsed.nPoints, 3) << file;
        EXPECT_EQ(parsed.nTrailingBytes, 0u) << file;
        ASSERT_FALSE(parsed.lines.empty()) << file;
        EXPECT_EQ(parsed.lines.front().nHead, 1) << "the master opens every file: " << file;
        for (const CapturedLine& line : parsed.lines)
            (line.nHead == 1 ? archived1 : archived2).push_back(line);
    }
    EXPECT_GE(archived1.size(), 40u);
    EXPECT_GE(archived2.size(), 40u);
    // Rotation loses nothing: per head, the files together hold one unbroken run of the lines
    // the channels decoded, with the same time stamps, angles, ranges and intensities.
    EXPECT_TRUE(IsContiguousRun(archived1, AsArchived(live, 1)));
    EXPECT_TRUE(IsContiguousRun(archived2, AsArchived(live, 2)));
    // The counts of each file are its records of each head, the first file's too (the other
    // head's lines before the master's first are not in it).
    for (size_t i = 0; i < archives.size(); ++i)
    {
        const int n1 = static_cast<int>(OfHead(archives[i].lines, 1).size());
        const int n2 = static_cast<int>(OfHead(archives[i].lines, 2).size());
        EXPECT_EQ(archives[i].nCount1, n1) << files[i];
        EXPECT_EQ(archives[i].nCount2, n2) << files[i];
    }

    // Replay each file through the same channels while the heads keep streaming.
    const uint64_t nAcksBefore = simulator.GetTotals().nAcksReceived;
    for (size_t i = 0; i < files.size(); ++i)
    {
        SCOPED_TRACE(files[i]);
        const size_t nEnds = console.FinishedReplays().size();
        comm.SetReplayMode(OperationMode::Started, files[i].string());
        ASSERT_TRUE(WaitFor([&] { return console.FinishedReplays().size() > nEnds; }));
        comm.SetReplayMode(OperationMode::Stopped, files[i].string()); // the panel's STOP steps
        EXPECT_EQ(recorder.Lines(), archives[i].lines);
        recorder.Clear();
    }
    // Live packets were acknowledged all along and none reached a display.
    EXPECT_TRUE(WaitFor([&] { return simulator.GetTotals().nAcksReceived > nAcksBefore + 4; }));
    EXPECT_EQ(recorder.Count(), 0u);

    comm.Shutdown();
    reader.Stop();
    simulator.Stop();
}

// While a replay runs, the heads' packets keep being read and acknowledged, and only replayed
// scan lines reach the displays. Address 127.0.4.2.
TEST(ArchiveEndToEnd, LivePacketsAreAcknowledgedAndNotShownWhileReplaying)
{
    HeadSimOptions options;
    options.strAddress = "127.0.4.2";
    options.bAutostart = true;
    options.autoConfig.nLosPerScanLine = 50;
    options.autoConfig.nPointsPerLos = 2;
    options.dScanRateHz = 40.0;
    options.nHeartbeatMs = 0;
    options.nAckTimeoutMs = 2000;
    HeadSimulator simulator(options);
    std::string strError;
    ASSERT_TRUE(simulator.Start(strError)) << strError;

    TempFolder data;
    std::filesystem::create_directories(data.Path() / "Job1");
    RecordingLog log;
    FakeConsole console;
    console.m_strDataFolder = data.Str();
    console.m_strJobFolder = "Job1";
    console.m_nFileTime = 0;
    CalibrationStore calibrations;
    ArchiveStore store(console);
    ReplayRecorder recorder;
    Semaphore displayLock1;
    Semaphore displayLock2;
    CommSubsystem comm(log, console, calibrations, &recorder.display1, &displayLock1,
                       &recorder.display2, &displayLock2, FastTiming());
    ReplayReader reader(log, console, store, &comm.GetScanLineFanOut(1), &comm.GetScanLineFanOut(2),
                        ReplayTiming{20, 2, 0.01});
    comm.SetReplayControl(&reader);
    ASSERT_TRUE(reader.Start());

    // A replay file of three lines, written beforehand.
    std::string strFile;
    std::vector<CapturedLine> archived;
    {
        ArchiveStore writerStore(console);
        ArchiveWriter writer(log, console, writerStore, calibrations,
                             [](const std::string&, uint64_t& n)
                             {
                                 n = 100000000000ull;
                                 return true;
                             });
        writer.SetArchiveMaster(1);
        writer.SetArchive(true);
        for (int i = 0; i < 3; ++i)
        {
            const TimeStamp time = MakeTime(2026, 10, 1, 9, 0, i);
            auto pLine = MakeRandomScanLine(7, 2, time, 300 + i);
            writer.ArchiveScanLine(i == 1 ? 2 : 1, *pLine);
            CapturedLine captured = CaptureLine(i == 1 ? 2 : 1, *pLine);
            captured.time = ArchivedTimeBytes(time);
            archived.push_back(captured);
        }
        strFile = NativePath(writer.GetArchiveFile(1));
        writer.SetArchive(false);
    }

    // Live first: lines of both heads arrive.
    ASSERT_TRUE(comm.Initialize(true, options.strAddress, true, options.strAddress));
    ASSERT_TRUE(WaitFor(
        [&]
        {
            const auto lines = recorder.Lines();
            return !OfHead(lines, 1).empty() && !OfHead(lines, 2).empty();
        }));

    // Replay, held inside the hand-off of its first line.
    comm.SetReplayMode(OperationMode::Stopped, strFile);
    ASSERT_TRUE(WaitLivePacketsPassed(simulator));
    recorder.Clear();
    recorder.HoldAt(1);
    comm.SetReplayMode(OperationMode::Started, strFile);
    ASSERT_TRUE(recorder.WaitHeld());
    const uint64_t nAcks1 = simulator.GetCounters(1).nAcksReceived;
    const uint64_t nAcks2 = simulator.GetCounters(2).nAcksReceived;
    EXPECT_TRUE(WaitFor(
        [&]
        {
            return simulator.GetCounters(1).nAcksReceived >= nAcks1 + 5 &&
                   simulator.GetCounters(2).nAcksReceived >= nAcks2 + 5;
        }));
    EXPECT_EQ(recorder.Count(), 1u);
    recorder.Release();

    ASSERT_TRUE(WaitFor([&] { return !console.FinishedReplays().empty(); }));
    comm.SetReplayMode(OperationMode::Stopped, strFile);
    EXPECT_EQ(recorder.Lines(), archived);

    comm.Shutdown();
    reader.Stop();
    simulator.Stop();
}

// A master head that delivers nothing (its laser off) while the other head scans hands the
// archive to the scanning head; when that one stops in turn, the archive passes back. Every
// line of the scanning heads is in the file, and the counts are the file's records. Address
// 127.0.47.1.
TEST(ArchiveEndToEnd, ScanningHeadIsArchivedWhileTheMasterDeliversNothing)
{
    HeadSimOptions options;
    options.strAddress = "127.0.47.1";
    options.dScanRateHz = 40.0;
    options.nHeartbeatMs = 0;
    options.nAckTimeoutMs = 2000;
    HeadSimulator simulator(options);
    std::string strError;
    ASSERT_TRUE(simulator.Start(strError)) << strError;

    TempFolder data;
    std::filesystem::create_directories(data.Path() / "Job1");
    RecordingLog log;
    FakeConsole console;
    console.m_strDataFolder = data.Str();
    console.m_strJobFolder = "Job1";
    console.m_nFileTime = 0;
    CalibrationStore calibrations;
    ArchiveStore store(console);
    ReplayRecorder recorder;
    Semaphore displayLock1;
    Semaphore displayLock2;
    CommSubsystem comm(log, console, calibrations, &recorder.display1, &displayLock1,
                       &recorder.display2, &displayLock2, FastTiming());
    ArchiveWriter writer(
        log, console, store, calibrations,
        [](const std::string&, uint64_t& n)
        {
            n = 100000000000ull;
            return true;
        },
        ArchiveWriter::FLUSH_INTERVAL, std::chrono::milliseconds(400));
    writer.UseChannelCounts(&comm);
    comm.SetArchiveSink(&writer);
    console.m_onEnableArchiving = [&](bool bEnable)
    {
        store.SetArchiveEnabled(bEnable);
        comm.SetArchive(bEnable);
    };
    comm.SetArchiveMaster(1);
    ASSERT_TRUE(comm.Initialize(true, options.strAddress, true, options.strAddress));
    ASSERT_TRUE(WaitFor([&] { return comm.IsCtrlOK(1) && comm.IsCtrlOK(2); }));
    ASSERT_TRUE(WaitFor([&] { return writer.IsArchiveEnabled(1) && writer.IsArchiveEnabled(2); }));

    std::vector<uint8_t> startBytes =
        HexBytes("00 01 07  C8 00 00 00  40 00 00 00  03 00 00 00  00 00 1C 42"
                 "00 00 00 00  00 00 C0 3F  00 00 20 41  00 00 00 00 00");
    std::vector<uint8_t> stopBytes = startBytes;
    stopBytes[1] = 0;

    // Head 2 scans, head 1 (the master) does not.
    comm.SendGuiConfig(nullptr, startBytes.data());
    ASSERT_TRUE(WaitFor([&] { return writer.IsArchiveMaster(2); }));
    // The writer hands the archive over first and writes its warning after that.
    EXPECT_TRUE(WaitFor(
        [&] {
            return log.CountPrefix("WARNING - No scan lines from Head 1 for ", LogLevel::Warning) >=
                   1;
        }));
    EXPECT_EQ(log.CountPrefix("WARNING - No scan lines from Head 1 for ", LogLevel::Warning), 1);
    ASSERT_TRUE(WaitFor([&] { return FilesIn(data.Path() / "Job1").size() == 1; }));

    // Head 1 starts too and joins the file; then head 2 stops and head 1 takes over.
    comm.SendGuiConfig(startBytes.data(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return simulator.IsScanning(1); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    comm.SendGuiConfig(nullptr, stopBytes.data());
    ASSERT_TRUE(WaitFor([&] { return writer.IsArchiveMaster(1); }));
    EXPECT_TRUE(WaitFor(
        [&] {
            return log.CountPrefix("WARNING - No scan lines from Head 2 for ", LogLevel::Warning) >=
                   1;
        }));
    EXPECT_EQ(log.CountPrefix("WARNING - No scan lines from Head 2 for ", LogLevel::Warning), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    console.EnableArchiving(false);
    comm.Shutdown();
    simulator.Stop();
    const std::vector<CapturedLine> live = recorder.Lines();

    const auto files = FilesIn(data.Path() / "Job1");
    ASSERT_EQ(files.size(), 1u);
    const ParsedArchive parsed = ParseArchive(ReadFileBytes(files[0]));
    ASSERT_FALSE(parsed.lines.empty());
    EXPECT_EQ(parsed.lines.front().nHead, 2);
    EXPECT_EQ(parsed.lines.back().nHead, 1);
    const int n1 = static_cast<int>(OfHead(parsed.lines, 1).size());
    const int n2 = static_cast<int>(OfHead(parsed.lines, 2).size());
    EXPECT_GE(n2, 10);
    EXPECT_GE(n1, 10);
    EXPECT_EQ(parsed.nCount1, n1);
    EXPECT_EQ(parsed.nCount2, n2);
    // Each head's lines are in the file as the channel decoded them, one unbroken run: head 2's
    // from the pass of the master on.
    EXPECT_TRUE(IsContiguousRun(OfHead(parsed.lines, 2), AsArchived(live, 2)));
    // Head 1 from its first line on (it keeps scanning after archiving is switched off).
    const std::vector<CapturedLine> archived1 = OfHead(parsed.lines, 1);
    const std::vector<CapturedLine> live1 = AsArchived(live, 1);
    ASSERT_LE(archived1.size(), live1.size());
    EXPECT_EQ(archived1, std::vector<CapturedLine>(
                             live1.begin(), live1.begin() + static_cast<long>(archived1.size())));
}
