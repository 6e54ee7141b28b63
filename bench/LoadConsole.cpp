// The end-to-end load of the console's core: the head simulator's two heads, in this process on
// a loopback address, stream at full rate into the Qt-free assembly (Console) with archiving on
// into a data and job folder of a temporary home, and a redraw of each display every second as
// the main window's timer asks for it. At the end it prints, per head, the scan lines per second
// the simulator sent, the channels received, the simulator saw acknowledged, the displays took
// in, and the archive files hold (read back), and the processor time of the console (the
// simulator's own threads left out) and of the whole process, with the peak resident memory.
//
// With --time-acks a relay in front of each head's data port times every acknowledgement from
// the last byte of its packet (median, 99th percentile and largest, per head).
//
//     nerio-load [--seconds 60] [--graph-type 2] [--rate 40] [--lines-per-packet N]
//                [--time-acks] [--json out.json]
//     nerio-load --read-archive FOLDER     (records per head of the files there, as JSON)

#include "AckLatencyRelay.h"
#include "app/Console.h"
#include "app/ConsoleSettings.h"
#include "archive/ArchiveFileReader.h"
#include "comm/CommSubsystem.h"
#include "common/Constants.h"
#include "common/MallocArenas.h"
#include "common/NativePath.h"
#include "display/FramePresenter.h"
#include "display/GraphSettings.h"
#include "protocol/HeadPorts.h"
#include "services/ConsoleServices.h"
#include "tools/ToolCommandLine.h"
#include "tools/headsim/HeadSimulator.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{

constexpr const char* PROGRAM = "nerio-load";
// Larger than any screen's drawing.
constexpr uint32_t MAX_DRAWING_SIZE = 8192;
// Not used by any test, so that the load can run beside the test suite.
constexpr const char* DEFAULT_ADDRESS = "127.0.90.1";

using Clock = std::chrono::steady_clock;

// A scan line's time as one number (day of year to nanoseconds), the same for a live line and
// its archived record.
uint64_t TimeKey(const TimeStamp& time)
{
    return ((((uint64_t{time.nDayOfYear} * 24 + time.nHour) * 60 + time.nMinute) * 60 +
             time.nSecond) *
            1000000000ull) +
           time.nNanoSec;
}

// The panel's side of the console as the threads call it: settings and file naming from
// ConsoleSettings, archiving switched straight on the console (the main window's SetArchive).
class LoadServices final : public ConsoleServices
{
public:
    ConsoleSettings m_settings;
    Console* m_pConsole = nullptr;
    std::array<std::atomic<uint64_t>, 2> m_nReceived{};
    // The time of every line received, per head, in order (TimeKey).
    std::mutex m_mutex;
    std::array<std::vector<uint64_t>, 2> m_receivedTimes;

    bool IsDebugMessages() const override { return false; }
    void EnableArchiving(bool bEnable) override
    {
        if (m_pConsole != nullptr)
            m_pConsole->SetArchive(bEnable, true);
    }
    // Called for every decoded scan line.
    void ShowHeadTime(int nHead, const TimeStamp& time) override
    {
        const int i = nHead == 1 ? 0 : 1;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_receivedTimes[i].push_back(TimeKey(time));
        m_nReceived[i].fetch_add(1);
    }
    void MakeArchiveFileName(const TimeStamp* pTime) override
    {
        m_settings.MakeArchiveFileName(pTime);
    }
    std::string GetArchiveFilePath() const override { return m_settings.GetArchiveFilePath(); }
    uint16_t GetFileTime() const override { return m_settings.GetFileTime(); }
    std::string GetArchiveFolderPath() const override { return m_settings.GetArchiveFolderPath(); }
    std::string GetDataFolder() const override { return m_settings.GetDataFolder(); }
    float GetScanWidth() const override { return m_settings.GetScanWidth(); }
    void ReplayFinished(uint64_t) override {}
};

// Counts the frames a display hands on (the copy a window would take is left out).
class CountingPresenter final : public FramePresenter
{
public:
    void PresentFrame(const DisplayFrame&) override { ++nFrames; }
    uint64_t nFrames = 0; // read with the display lock held
};

double Seconds(const timeval& tv)
{
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

std::set<std::string> ThreadIds()
{
    std::set<std::string> ids;
    for (const auto& entry : fs::directory_iterator("/proc/self/task"))
        ids.insert(entry.path().filename().string());
    return ids;
}

// utime + stime of the given threads of this process, seconds.
double ThreadsCpuSeconds(const std::set<std::string>& ids)
{
    const double dTick = static_cast<double>(sysconf(_SC_CLK_TCK));
    double dSeconds = 0.0;
    for (const std::string& id : ids)
    {
        std::ifstream file("/proc/self/task/" + id + "/stat");
        std::string strStat((std::istreambuf_iterator<char>(file)), {});
        const size_t nEnd = strStat.rfind(')');
        if (nEnd == std::string::npos)
            continue;
        std::istringstream fields(strStat.substr(nEnd + 2));
        std::string strField;
        unsigned long long nUser = 0, nSystem = 0;
        // Fields 3 .. 13 of the line, then utime (14) and stime (15).
        for (int i = 3; i <= 13 && fields >> strField; ++i)
        {
        }
        fields >> nUser >> nSystem;
        dSeconds += static_cast<double>(nUser + nSystem) / dTick;
    }
    return dSeconds;
}

struct Snapshot
{
    Clock::time_point time;
    double dProcessCpu = 0.0;
    double dSimulatorCpu = 0.0;
    std::array<HeadSimCounters, 2> sim{};
    std::array<uint64_t, 2> m_nReceived{};
    std::array<uint64_t, 2> nShown{};
    std::array<uint64_t, 2> nFrames{};
};

// The times of each head's records in the archive files of the folder (in the order of the
// file names, which is the order of their times), read back to the end.
std::array<std::vector<uint64_t>, 2> ReadArchived(const fs::path& folder, int& nFiles,
                                                  bool& bIntact)
{
    std::array<std::vector<uint64_t>, 2> times;
    nFiles = 0;
    bIntact = true;
    if (!fs::exists(folder))
        return times;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".raa")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files)
    {
        ++nFiles;
        ArchiveFileReader reader;
        if (reader.Open(file.string()) != ArchiveFileReader::OpenResult::Opened)
        {
            bIntact = false;
            continue;
        }
        ArchiveScanLineRecord record;
        for (;;)
        {
            const ArchiveFileReader::ReadResult result = reader.ReadRecordStart(record);
            if (result == ArchiveFileReader::ReadResult::End)
                break;
            if (result != ArchiveFileReader::ReadResult::Record ||
                reader.SkipLosBlocks() != ArchiveFileReader::ReadResult::Record)
            {
                bIntact = false;
                break;
            }
            times[ArchiveScanLineRecord::HeadForRecordId(record.nRecordID) - 1].push_back(
                TimeKey(ArchiveFileReader::StoredTime(record)));
        }
    }
    return times;
}

// How many of the lines received while both heads streamed the archive lacks: it must hold them
// as one unbroken run from the first it holds (head 2's lines before the master's first are in
// no file). nSkipped: received lines before that run. SIZE_MAX when the archive holds other
// lines in between.
size_t MissingFromArchive(const std::vector<uint64_t>& received,
                          const std::vector<uint64_t>& archived, size_t& nSkipped)
{
    nSkipped = 0;
    if (archived.empty())
        return received.size();
    const auto first = std::find(received.begin(), received.end(), archived.front());
    if (first == received.end())
        return SIZE_MAX;
    nSkipped = static_cast<size_t>(first - received.begin());
    const size_t nExpected = received.size() - nSkipped;
    size_t nMatched = 0;
    while (nMatched < archived.size() && nMatched < nExpected &&
           first[static_cast<long>(nMatched)] == archived[nMatched])
        ++nMatched;
    if (nMatched < archived.size() && nMatched < nExpected)
        return SIZE_MAX;
    return nExpected - nMatched;
}

// The value below which the given share of the sorted values lie (nearest rank); 0 when empty.
double Percentile(const std::vector<double>& sorted, double dShare)
{
    if (sorted.empty())
        return 0.0;
    const auto nRank = static_cast<size_t>(dShare * static_cast<double>(sorted.size()));
    return sorted[std::min(nRank, sorted.size() - 1)];
}

} // namespace

int main(int argc, char** argv)
{
    LimitMallocArenas();
    double dSeconds = 60.0;
    double dWarmUpSeconds = 3.0;
    int nGraphType = -1;
    uint32_t nWidth = 1728;
    uint32_t nHeight = 800;
    uint32_t nLos = 2500;
    uint32_t nPoints = 5;
    double dRate = 40.0;
    uint32_t nLinesPerPacket = 0;
    bool bTimeAcks = false;
    std::string strAddress = DEFAULT_ADDRESS;
    std::string strJson;
    std::string strReadArchive;

    CLI::App app{"The console's core under the load of two simulated heads at full rate"};
    SetUpToolCommandLine(app, PROGRAM);
    AddNumberOption(app, "--seconds", dSeconds,
                    NumberRange<double>{0.0, std::numeric_limits<double>::max(), true},
                    "Measured seconds (after the warm-up)");
    AddNumberOption(app, "--warm-up", dWarmUpSeconds, NumberRange<double>{0.0},
                    "Seconds after both heads stream, not measured");
    AddNumberOption(app, "--graph-type", nGraphType, NumberRange<int>{0, 2},
                    "0 range, 1 intensity, 2 profile waterfall (default: the factory setting)");
    AddNumberOption(app, "--width", nWidth, NumberRange<uint32_t>{1, MAX_DRAWING_SIZE},
                    "Drawing width of each display, pixels");
    AddNumberOption(app, "--height", nHeight, NumberRange<uint32_t>{1, MAX_DRAWING_SIZE},
                    "Drawing height of each display, pixels");
    AddNumberOption(app, "--los", nLos,
                    NumberRange<uint32_t>{1, static_cast<uint32_t>(MAX_LOS_PER_SCAN_LINE)},
                    "LOS per scan line");
    AddNumberOption(app, "--points", nPoints,
                    NumberRange<uint32_t>{1, static_cast<uint32_t>(MAX_POINTS_PER_LOS)},
                    "Points per LOS");
    AddNumberOption(app, "--rate", dRate,
                    NumberRange<double>{0.0, std::numeric_limits<double>::max(), true},
                    "Scan lines per second per head");
    AddNumberOption(app, "--lines-per-packet", nLinesPerPacket, NumberRange<uint32_t>{0, 1000},
                    "Scan lines per packet (0: the simulator's choice for its packet rate)");
    app.add_flag("--time-acks", bTimeAcks,
                 "Time each acknowledgement through a relay in front of each data port");
    app.add_option("--address", strAddress, "Loopback address of the simulator")
        ->check(NotAnOption());
    app.add_option("--json", strJson, "Also write the figures to this file")->check(NotAnOption());
    app.add_option("--read-archive", strReadArchive,
                   "Only read back the archive files of this folder: records per head")
        ->check(NotAnOption());
    if (const auto nExit = ParseToolCommandLine(
            app, std::vector<std::string>(argv + 1, argv + argc), PROGRAM, std::cout, std::cerr))
        return *nExit;

    if (!strReadArchive.empty())
    {
        int nFiles = 0;
        bool bIntact = true;
        const auto times = ReadArchived(strReadArchive, nFiles, bIntact);
        std::printf("{\"files\": %d, \"intact\": %s, \"head1\": %zu, \"head2\": %zu}\n", nFiles,
                    bIntact ? "true" : "false", times[0].size(), times[1].size());
        return bIntact ? 0 : 1;
    }

    // A home of its own: the configuration's data and job folders and the log live there.
    char szHome[] = "/tmp/nerio-load-XXXXXX";
    if (mkdtemp(szHome) == nullptr)
    {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path home = szHome;
    setenv("HOME", szHome, 1);
    fs::create_directories(home / "OV" / "CFG");
    fs::create_directories(home / "OV" / "LOG");

    HeadSimOptions simOptions;
    simOptions.strAddress = strAddress;
    simOptions.bHeadEnabled = {true, true};
    simOptions.bAutostart = true;
    simOptions.autoConfig.nLosPerScanLine = static_cast<uint16_t>(nLos);
    simOptions.autoConfig.nPointsPerLos = static_cast<uint8_t>(nPoints);
    simOptions.dScanRateHz = dRate;
    simOptions.nLinesPerPacket = nLinesPerPacket;
    // With the relays the simulator's data ports are of the system's choice; the relays take the
    // heads' own.
    if (bTimeAcks)
        for (HeadSimPorts& ports : simOptions.ports)
            ports.nDataPort = 0;
    HeadSimulator simulator(simOptions);
    std::string strError;
    if (!simulator.Start(strError))
    {
        std::cerr << PROGRAM << ": " << strError << "\n";
        return 1;
    }
    std::array<AckLatencyRelay, 2> relays;
    if (bTimeAcks)
    {
        const uint16_t nHeadPorts[2] = {static_cast<uint16_t>(DATA_PORT_HEAD_1),
                                        static_cast<uint16_t>(DATA_PORT_HEAD_2)};
        for (int i = 0; i < 2; ++i)
        {
            if (!relays[i].Start(strAddress, nHeadPorts[i], simulator.GetPorts(i + 1).nDataPort,
                                 strError))
            {
                std::cerr << PROGRAM << ": " << strError << "\n";
                return 1;
            }
        }
    }
    // Every simulator and relay thread exists now; the console's come after.
    std::set<std::string> simulatorThreads = ThreadIds();
    simulatorThreads.erase(std::to_string(getpid()));

    LoadServices services;
    // The factory settings (no configuration file yet), archiving into ~/Data/Load.
    services.m_settings.Load(nullptr, (home / "OV" / "CFG" / "Nerio_Gui.cfg").string(), nullptr);
    services.m_settings.SetArchiveParameters("C:\\Data", "Load", "", 60);
    fs::create_directories(NativePath("C:\\Data\\Load"));
    if (nGraphType >= 0)
        services.m_settings.SetGraphType(*ToGraphType(nGraphType));

    Console::Options options;
    options.strLogPathPrefix = (home / "OV" / "LOG" / "Nerio_LOG").string();
    // The run writes a few hundred megabytes; the console's minimum free space is about the
    // operator's disk, not about this measurement.
    options.fnFreeSpace = [](const std::string&, uint64_t& nBytes)
    {
        nBytes = 1ull << 50;
        return true;
    };
    Console console(services, options);
    services.m_pConsole = &console;

    std::array<CountingPresenter, 2> presenters;
    for (int nHead = 1; nHead <= 2; ++nHead)
    {
        SemaphoreLock lock(console.GetDisplayLock(nHead));
        DisplayCore& display = console.GetDisplayCore(nHead);
        display.SetFramePresenter(&presenters[nHead - 1]);
        display.ApplyGraphSettings(services.m_settings.GetDisplayGraphSettings(nHead));
        display.PositionGraph(0, 0, static_cast<int32_t>(nWidth + 2),
                              static_cast<int32_t>(nHeight + 2), false);
        display.EnableTimerRedraw();
    }

    if (!console.Start(true, true))
    {
        std::cerr << PROGRAM << ": the console did not start\n";
        return 1;
    }
    console.SetArchive(true, true);
    console.Connect(true, strAddress, true, strAddress);

    const auto take = [&]
    {
        Snapshot s;
        s.time = Clock::now();
        s.dProcessCpu = ProcessCpuSeconds();
        s.dSimulatorCpu = ThreadsCpuSeconds(simulatorThreads);
        for (int i = 0; i < 2; ++i)
        {
            s.sim[i] = simulator.GetCounters(i + 1);
            s.m_nReceived[i] = services.m_nReceived[i].load();
            SemaphoreLock lock(console.GetDisplayLock(i + 1));
            s.nShown[i] = console.GetDisplayCore(i + 1).GetScanLinesTaken();
            s.nFrames[i] = presenters[i].nFrames;
        }
        return s;
    };
    // The main window's one-second tick: a redraw asked of each display, the heads' status
    // copied for the panel.
    const auto tick = [&]
    {
        console.GetDisplayCore(1).OnTimer(DisplayCore::REDRAW_TIMER_ID);
        console.GetDisplayCore(2).OnTimer(DisplayCore::REDRAW_TIMER_ID);
        SemaphoreLock lock(console.GetStatusLock());
        console.CopyHeadStatus();
    };
    const auto runFor = [&](double dFor, const auto& fnDone)
    {
        const Clock::time_point tEnd = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                          std::chrono::duration<double>(dFor));
        Clock::time_point tNext = Clock::now() + std::chrono::seconds(1);
        while (Clock::now() < tEnd && !fnDone())
        {
            std::this_thread::sleep_until(std::min(tNext, tEnd));
            if (Clock::now() >= tNext)
            {
                tick();
                tNext += std::chrono::seconds(1);
            }
        }
    };

    // Both heads streaming, then the warm-up, then the measured run.
    runFor(30.0, [&] { return services.m_nReceived[0] > 0 && services.m_nReceived[1] > 0; });
    if (services.m_nReceived[0] == 0 || services.m_nReceived[1] == 0)
        std::cerr << PROGRAM << ": a head sent nothing within 30 s\n";
    runFor(dWarmUpSeconds, [] { return false; });
    const Snapshot begin = take();
    runFor(dSeconds, [] { return false; });
    const Snapshot end = take();

    // The heads stop first, so that every line received was received while archiving was on;
    // then closing as the console closes: archiving off with the counts, every thread joined.
    std::array<std::vector<uint64_t>, 2> streamed;
    {
        std::lock_guard<std::mutex> lock(services.m_mutex);
        streamed = services.m_receivedTimes;
    }
    simulator.Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Snapshot closed = take();
    for (AckLatencyRelay& relay : relays)
        relay.Stop();
    console.BeginClose();
    console.Stop();

    int nFiles = 0;
    bool bIntact = true;
    const std::array<std::vector<uint64_t>, 2> archived =
        ReadArchived(NativePath("C:\\Data\\Load"), nFiles, bIntact);
    bool bAllArchived = true;

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double dWall = std::chrono::duration<double>(end.time - begin.time).count();
    const double dProcess = end.dProcessCpu - begin.dProcessCpu;
    const double dSimulator = end.dSimulatorCpu - begin.dSimulatorCpu;
    const double dConsole = dProcess - dSimulator;
    const uint32_t nLinesInPacket = simulator.GetLinesPerPacket();

    std::ostringstream json;
    json << "{\"seconds\": " << dWall << ", \"rate\": " << dRate
         << ", \"lines_per_packet\": " << nLinesInPacket << ", \"heads\": [";
    std::printf("%s: %.1f s measured, %u x %u at %.0f lines/s per head, graph type %d, display "
                "%u x %u, %u lines per packet\n",
                PROGRAM, dWall, nLos, nPoints, dRate, ToNumber(services.m_settings.GetGraphType()),
                nWidth, nHeight, nLinesInPacket);
    for (int i = 0; i < 2; ++i)
    {
        const auto rate = [dWall](uint64_t nFrom, uint64_t nTo)
        { return static_cast<double>(nTo - nFrom) / dWall; };
        const double dSent = rate(begin.sim[i].nScanLinesSent, end.sim[i].nScanLinesSent);
        const double dReceived = rate(begin.m_nReceived[i], end.m_nReceived[i]);
        // Packets carry a few lines each (more when the head catches up): acknowledgements are
        // counted per packet.
        const double dPackets = rate(begin.sim[i].nPacketsSent, end.sim[i].nPacketsSent);
        const double dAcked = rate(begin.sim[i].nAcksReceived, end.sim[i].nAcksReceived);
        const double dShown = rate(begin.nShown[i], end.nShown[i]);
        const double dFrames = rate(begin.nFrames[i], end.nFrames[i]);
        // Over the whole session: archiving was on from before the first line, so the archive
        // holds every line received while both heads streamed, head 2's from the master's first
        // line on (what arrives while the heads stop goes wherever the close leaves it).
        const uint64_t nReceivedAll = streamed[i].size();
        size_t nSkipped = 0;
        const size_t nMissing = MissingFromArchive(streamed[i], archived[i], nSkipped);
        bAllArchived = bAllArchived && nMissing == 0 && (i == 1 || nSkipped == 0);
        const uint64_t nArchived = archived[i].size();
        const uint64_t nAckedAll = closed.sim[i].nAcksReceived;
        const uint64_t nPacketsAll = closed.sim[i].nPacketsSent;
        const uint64_t nSentAll = closed.sim[i].nScanLinesSent;
        const uint64_t nShownAll = closed.nShown[i];
        // Every line decoded up to the close, the last ones after the copy above included.
        const uint64_t nReceivedSession = closed.m_nReceived[i];
        std::vector<double> acksMs = relays[i].GetLatenciesMs();
        std::sort(acksMs.begin(), acksMs.end());
        const double dAckMedian = Percentile(acksMs, 0.5);
        const double dAck99 = Percentile(acksMs, 0.99);
        const double dAckMax = acksMs.empty() ? 0.0 : acksMs.back();
        std::printf("head %d: lines/s sent %.1f, received %.1f, shown %.1f (%.2f frames/s); "
                    "packets/s sent %.2f, acknowledged %.2f; session: %llu of %llu packets "
                    "acknowledged, %llu lines "
                    "received, %llu archived (%zu before the first file, %s), %llu acks missed, "
                    "%llu dropped by the head\n",
                    i + 1, dSent, dReceived, dShown, dFrames, dPackets, dAcked,
                    static_cast<unsigned long long>(nAckedAll),
                    static_cast<unsigned long long>(nPacketsAll),
                    static_cast<unsigned long long>(nReceivedAll),
                    static_cast<unsigned long long>(nArchived), nSkipped,
                    nMissing == SIZE_MAX ? "NOT the lines received"
                    : nMissing == 0      ? "none missing"
                                         : (std::to_string(nMissing) + " MISSING").c_str(),
                    static_cast<unsigned long long>(closed.sim[i].nAcksMissed),
                    static_cast<unsigned long long>(closed.sim[i].nScanLinesDropped));
        std::printf("head %d: session: %llu lines sent, %llu received, %llu shown", i + 1,
                    static_cast<unsigned long long>(nSentAll),
                    static_cast<unsigned long long>(nReceivedSession),
                    static_cast<unsigned long long>(nShownAll));
        if (bTimeAcks)
            std::printf("; %zu acknowledgements timed: median %.2f ms, 99th percentile %.2f ms, "
                        "largest %.2f ms",
                        acksMs.size(), dAckMedian, dAck99, dAckMax);
        std::printf("\n");
        json << (i ? ", " : "") << "{\"sent\": " << dSent << ", \"received\": " << dReceived
             << ", \"packets\": " << dPackets << ", \"acknowledged\": " << dAcked
             << ", \"shown\": " << dShown << ", \"frames\": " << dFrames
             << ", \"packets_total\": " << nPacketsAll << ", \"acked_total\": " << nAckedAll
             << ", \"received_total\": " << nReceivedAll << ", \"archived_total\": " << nArchived
             << ", \"before_first_file\": " << nSkipped
             << ", \"missing\": " << static_cast<long long>(nMissing == SIZE_MAX ? -1 : nMissing)
             << ", \"acks_missed\": " << closed.sim[i].nAcksMissed
             << ", \"dropped\": " << closed.sim[i].nScanLinesDropped
             << ", \"sent_total\": " << nSentAll << ", \"received_session\": " << nReceivedSession
             << ", \"shown_total\": " << nShownAll << ", \"acks_timed\": " << acksMs.size()
             << ", \"ack_median_ms\": " << dAckMedian << ", \"ack_p99_ms\": " << dAck99
             << ", \"ack_max_ms\": " << dAckMax << "}";
    }
    const double dPeakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    std::printf("archive: %d files, %s\n", nFiles, bIntact ? "every record whole" : "DAMAGED");
    std::printf("CPU: console %.1f %% of one core (%.1f %% per head), whole process with the "
                "simulator %.1f %%; peak RSS %.0f MiB\n",
                100.0 * dConsole / dWall, 50.0 * dConsole / dWall, 100.0 * dProcess / dWall,
                dPeakMiB);
    std::printf("archive: every line received %s\n", bAllArchived ? "archived" : "NOT archived");
    json << "], \"files\": " << nFiles << ", \"intact\": " << (bIntact ? "true" : "false")
         << ", \"all_archived\": " << (bAllArchived ? "true" : "false")
         << ", \"console_cpu_percent\": " << 100.0 * dConsole / dWall
         << ", \"process_cpu_percent\": " << 100.0 * dProcess / dWall
         << ", \"peak_rss_mib\": " << dPeakMiB << "}\n";
    if (!strJson.empty())
        std::ofstream(strJson) << json.str();

    fs::remove_all(home);
    return bIntact && bAllArchived ? 0 : 1;
}
