// nerio-soak: the console's core (no windows) against both simulated heads at full rate for a
// number of minutes, with a fault every few seconds from a rotating list, on one head or on both
// in turn. The operator presses "Start Scan" once, when both heads are first up, and never again:
// a head's loss must stop nothing on the other head, and after every reconnect the console
// itself must bring the lost head back to scanning.
//
// While the faults run, every head is sampled every few tens of milliseconds: the share of the
// time it scanned, the longest time without a decoded line, and for each reconnect the time
// until it scanned again. Every minute and at the end it prints descriptors, threads, resident
// memory, reconnects and the integrity counters; every archive file is read back (each as soon
// as it is closed, then removed unless --keep-files) and per head the lines decoded are compared
// with the lines in the files plus the counted drops.
//
// Exit 1 when a head's lines do not balance, a head that is given no faults stopped scanning or
// dropped a line from the archive while the faults ran, or a faulted head did not scan again
// within the limit after a reconnect.

#include "app/Console.h"
#include "app/ParameterRules.h"
#include "archive/ArchiveStore.h"
#include "comm/CommSubsystem.h"
#include "common/MallocArenas.h"
#include "common/NativePath.h"
#include "common/TextFormat.h"
#include "protocol/NRGuiConfig.h"
#include "tools/ToolCommandLine.h"
#include "tools/headsim/HeadSimulator.h"
#include "tools/soak/HeadScanWatch.h"
#include "tools/soak/ProcessFigures.h"
#include "tools/soak/SoakLedger.h"
#include "tools/soak/SoakServices.h"
#include "transport/WorkerThread.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace
{

// The scan every head is started with: the full rate of the heads.
constexpr uint32_t SCAN_LOS = 2500;
constexpr uint32_t SCAN_POINTS = 5;
constexpr double SCAN_RATE_HZ = 40.0;
constexpr double PACKET_RATE_HZ = 8.0;
// Laser packets (or status replies) on a connection before its fault fires.
constexpr uint32_t DATA_FAULT_AFTER = 20;
constexpr uint32_t STATUS_FAULT_AFTER = 10;
// A stall beyond the console's receive time-out ends the connection; a trickle stays within.
constexpr uint32_t STALL_MS = TCPClient::DEFAULT_RECEIVE_TIMEOUT_MS + 2000;
constexpr uint32_t TRICKLE_MS = 1500;
// How long both heads must be up before the operator presses "Start Scan", and how long they
// may take to come up and to start scanning after it.
constexpr auto START_SETTLE = std::chrono::milliseconds(1000);
constexpr auto HEADS_UP_TIMEOUT = std::chrono::seconds(30);
constexpr auto SCAN_START_TIMEOUT = std::chrono::seconds(5);
// How long after a reconnect the process figures are taken as the state after a reconnect.
constexpr auto FIGURES_SETTLE = std::chrono::milliseconds(3000);
constexpr auto OPERATOR_PASS = std::chrono::milliseconds(100);
constexpr auto RSS_WARM_UP = std::chrono::minutes(5);
// A faulted head must scan again this soon after each reconnect.
constexpr double RESUME_LIMIT_S = 2.0;
// How often each head's scanning and line counts are sampled while the faults run.
constexpr uint32_t SAMPLE_MS = 50;
// What the head simulator prints when the console's data connection is accepted: the last
// step of a connection, after which the console has its head back.
constexpr std::string_view DATA_CONNECTED_EVENT = "data client connected";

// Set by the signal handler and polled by the main loop, so an interrupt ends the run in order,
// with the files still read back and compared.
std::atomic<bool> g_bInterrupted{false};

// The main loop casts a number from 0 to COUNT - 1 to this type, so the values must stay
// consecutive from 0 with COUNT last. A new kind needs a case in FaultName and in
// HeadSlot::Restart.
enum class Fault
{
    CloseMidPayload,
    UnknownId,
    StallPayload,
    TricklePayload,
    NoStatusReply,
    RefuseDataPort,
    DropDataPort,
    KillRestart,
    COUNT
};

const char* FaultName(Fault eFault)
{
    switch (eFault)
    {
    case Fault::CloseMidPayload:
        return "close mid-payload";
    case Fault::UnknownId:
        return "unknown packet id";
    case Fault::StallPayload:
        return "stalled payload";
    case Fault::TricklePayload:
        return "trickled payload";
    case Fault::NoStatusReply:
        return "stalled status";
    case Fault::RefuseDataPort:
        return "data port refused";
    case Fault::DropDataPort:
        return "data connection dropped";
    case Fault::KillRestart:
    case Fault::COUNT:
        break;
    }
    return "simulator killed and restarted";
}

// Which heads the faults hit.
enum class FaultedHeads
{
    Head1,
    Head2,
    Both // in turn
};

bool IsFaulted(FaultedHeads eHeads, int nHead)
{
    return eHeads == FaultedHeads::Both || (eHeads == FaultedHeads::Head1) == (nHead == 1);
}

const char* FaultedHeadsName(FaultedHeads eHeads)
{
    switch (eHeads)
    {
    case FaultedHeads::Head1:
        return "head 1";
    case FaultedHeads::Head2:
        return "head 2";
    case FaultedHeads::Both:
        break;
    }
    return "both heads in turn";
}

struct SoakOptions
{
    double dMinutes = 30.0;
    std::string strAddress = "127.0.60.1";
    std::string strFolder = "soak-data";
    double dFaultSeconds = 10.0; // one fault event every this many seconds
    double dReportSeconds = 60.0;
    uint16_t nFileTime = 60;
    bool bKeepFiles = false;
    FaultedHeads eFaultedHeads = FaultedHeads::Both;
    double dResumeLimitSeconds = RESUME_LIMIT_S;
    uint32_t nSampleMs = SAMPLE_MS;
};

const char* const PROGRAM = "nerio-soak";

// nullopt: go on; otherwise the exit status after the help, the version or the error line.
std::optional<int> ParseArguments(int argc, char** argv, SoakOptions& options)
{
    CLI::App app{"The console's core against both simulated heads at full rate for MINUTES "
                 "minutes, with a fault every few seconds; exit 1 when a head's decoded lines are "
                 "not the archived lines plus the counted drops."};
    SetUpToolCommandLine(app, PROGRAM);
    constexpr double NO_LIMIT = std::numeric_limits<double>::max();
    AddNumberOption(app, "MINUTES", options.dMinutes, NumberRange<double>{0.0, NO_LIMIT, true},
                    "minutes to run (default 30)");
    app.add_option("--address", options.strAddress,
                   "loopback address of the simulated heads (127.0.0.0/8; default 127.0.60.1)")
        ->check(CLI::Validator(
            [](const std::string& strAddress)
            {
                return IsLoopbackAddress(strAddress)
                           ? std::string()
                           : "\"" + strAddress + "\" is not a loopback address (127.0.0.0/8)";
            },
            "A"));
    app.add_option("--folder", options.strFolder,
                   "folder of the archive files and the day log (default soak-data)")
        ->check(NotAnOption());
    AddNumberOption(app, "--fault-seconds", options.dFaultSeconds,
                    NumberRange<double>{0.0, NO_LIMIT, true},
                    "one fault every S seconds, the heads alternating (default 10)");
    AddNumberOption(app, "--report-seconds", options.dReportSeconds,
                    NumberRange<double>{0.0, NO_LIMIT, true},
                    "process figures every S seconds (default 60)");
    AddNumberOption(app, "--file-seconds", options.nFileTime,
                    NumberRange<uint16_t>{static_cast<uint16_t>(MIN_FILE_TIME),
                                          static_cast<uint16_t>(MAX_FILE_TIME)},
                    "archive file length, seconds (default 60)");
    app.add_flag("--keep-files", options.bKeepFiles, "keep the archive files once read back");
    app.add_option_function<std::string>(
           "--fault-head",
           [&options](const std::string& strHeads)
           {
               options.eFaultedHeads = strHeads == "1"   ? FaultedHeads::Head1
                                       : strHeads == "2" ? FaultedHeads::Head2
                                                         : FaultedHeads::Both;
           },
           "the head the faults hit: 1, 2 or both (default both)")
        ->check(CLI::IsMember({"1", "2", "both"}))
        ->type_name("1|2|both");
    AddNumberOption(
        app, "--resume-limit", options.dResumeLimitSeconds,
        NumberRange<double>{0.0, NO_LIMIT, true},
        "longest time from a reconnect to the head scanning again, seconds (default 2)");
    AddNumberOption(app, "--sample-ms", options.nSampleMs, NumberRange<uint32_t>{1, 60000},
                    "interval of the scanning samples, milliseconds (default 50)");
    return ParseToolCommandLine(app, std::vector<std::string>(argv + 1, argv + argc), PROGRAM,
                                std::cout, std::cerr);
}

NRGuiConfig MakeGuiConfig(bool bStart)
{
    NRGuiConfig config;
    config.nScanStart = bStart ? 1 : 0;
    config.nLaserPowerCode = 1;
    config.nLosPerScanLine = SCAN_LOS;
    config.nPointsPerLos = SCAN_POINTS;
    config.fScanWidth = 39.0f;
    config.fMinRange = 1.5f;
    config.fMaxRange = 10.0f;
    return config;
}

// Sums field by field. A counter that is added to the simulator but not here would be missing from
// the totals carried over a restart.
void AddCounters(HeadSimCounters& total, const HeadSimCounters& part)
{
    total.nDataConnections += part.nDataConnections;
    total.nPacketsSent += part.nPacketsSent;
    total.nScanLinesSent += part.nScanLinesSent;
    total.nScanLinesDropped += part.nScanLinesDropped;
    total.nAcksReceived += part.nAcksReceived;
    total.nConfigsReceived += part.nConfigsReceived;
    total.nFaultsInjected += part.nFaultsInjected;
}

// One head's simulator, restarted with each fault it is given. The soak's own thread restarts
// and stops it; the sampler reads it meanwhile under the slot's lock, which is never held while
// a simulator starts or stops, so that a restart of one head never holds up the sampling.
class HeadSlot
{
public:
    enum class Event
    {
        Reconnected, // the console's data connection was accepted
        TakenDown    // the soak stopped the simulator
    };
    struct TimedEvent
    {
        Clock::time_point tWhen;
        Event eEvent = Event::Reconnected;
    };

    HeadSlot(int nHead, const std::string& strAddress) : m_nHead(nHead), m_strAddress(strAddress) {}
    ~HeadSlot() { Stop(); }
    HeadSlot(const HeadSlot&) = delete;
    HeadSlot& operator=(const HeadSlot&) = delete;
    HeadSlot(HeadSlot&&) = delete;
    HeadSlot& operator=(HeadSlot&&) = delete;

    bool Restart(Fault eFault, std::string& strError)
    {
        Stop();
        HeadSimOptions options;
        options.strAddress = m_strAddress;
        options.bHeadEnabled = {m_nHead == 1, m_nHead == 2};
        options.dScanRateHz = SCAN_RATE_HZ;
        options.dPacketRateHz = PACKET_RATE_HZ;
        options.nSeed = static_cast<uint32_t>(m_nHead);
        options.nHeartbeatMs = 0;
        options.pfnOutput = [this](std::string_view strLine) { OnSimulatorLine(strLine); };
        HeadSimFaults& faults = options.faults;
        faults.nFaultAfter = DATA_FAULT_AFTER;
        switch (eFault)
        {
        case Fault::CloseMidPayload:
            faults.bCloseMidPayload = true;
            break;
        case Fault::UnknownId:
            faults.bUnknownPacketId = true;
            break;
        case Fault::StallPayload:
            faults.bStallPayload = true;
            faults.nStallMs = STALL_MS;
            break;
        case Fault::TricklePayload:
            faults.bStallPayload = true;
            faults.nStallMs = TRICKLE_MS;
            break;
        case Fault::NoStatusReply:
            faults.bNoStatusReply = true;
            faults.nFaultAfter = STATUS_FAULT_AFTER;
            break;
        case Fault::RefuseDataPort:
            faults.bRefuseDataPort = true;
            break;
        case Fault::DropDataPort:
            faults.bDropDataPort = true;
            break;
        case Fault::KillRestart:
        case Fault::COUNT:
            break;
        }
        // The listeners of the previous run may need a moment to be free again.
        for (int nAttempt = 0; nAttempt < 50; ++nAttempt)
        {
            auto pSimulator = std::make_unique<HeadSimulator>(options);
            if (pSimulator->Start(strError))
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_pSimulator = std::move(pSimulator);
                m_eFault = eFault;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_pSimulator)
                return;
            m_bStopping = true;
        }
        PushEvent(Event::TakenDown);
        // Only this thread replaces the simulator: it stays in place, read by the sampler, while
        // it stops.
        m_pSimulator->Stop();
        std::unique_ptr<HeadSimulator> pStopped;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            AddCounters(m_past, m_pSimulator->GetCounters(m_nHead));
            pStopped = std::move(m_pSimulator);
            m_bStopping = false;
        }
    }

    HeadSimCounters GetCounters() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        HeadSimCounters total = m_past;
        if (m_pSimulator)
            AddCounters(total, m_pSimulator->GetCounters(m_nHead));
        return total;
    }
    // A simulator being stopped no longer scans, whatever it last said.
    bool IsScanning() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pSimulator && !m_bStopping && m_pSimulator->IsScanning(m_nHead);
    }
    Fault GetFault() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_eFault;
    }
    // The events since the last call, in the order they happened.
    std::vector<TimedEvent> TakeEvents()
    {
        std::vector<TimedEvent> events;
        {
            std::lock_guard<std::mutex> lock(m_eventMutex);
            events.swap(m_events);
        }
        std::stable_sort(events.begin(), events.end(),
                         [](const TimedEvent& a, const TimedEvent& b)
                         { return a.tWhen < b.tWhen; });
        return events;
    }

private:
    // Called on the simulator's threads.
    void OnSimulatorLine(std::string_view strLine)
    {
        if (strLine.find(DATA_CONNECTED_EVENT) != std::string_view::npos)
            PushEvent(Event::Reconnected);
    }
    void PushEvent(Event eEvent)
    {
        const TimedEvent event{Clock::now(), eEvent};
        std::lock_guard<std::mutex> lock(m_eventMutex);
        m_events.push_back(event);
    }

    const int m_nHead;
    const std::string m_strAddress;
    mutable std::mutex m_mutex; // m_pSimulator being replaced, m_bStopping, m_past, m_eFault
    std::unique_ptr<HeadSimulator> m_pSimulator;
    bool m_bStopping = false;
    HeadSimCounters m_past;
    Fault m_eFault = Fault::KillRestart;
    std::mutex m_eventMutex;
    std::vector<TimedEvent> m_events;
};

// Samples both heads on a thread of its own while the faults run: each head's simulator
// scanning, the lines its simulators sent and the lines the console decoded of it, and the
// reconnects and restarts in between.
class ScanSampler
{
public:
    ScanSampler(Console& console, std::array<HeadSlot, 2>& slots, Clock::duration resumeLimit,
                uint32_t nSampleMs)
        : m_console(console), m_slots(slots),
          m_nSampleMs(nSampleMs), m_watches{HeadScanWatch(resumeLimit), HeadScanWatch(resumeLimit)}
    {
    }
    ~ScanSampler() { Stop(); }
    ScanSampler(const ScanSampler&) = delete;
    ScanSampler& operator=(const ScanSampler&) = delete;
    ScanSampler(ScanSampler&&) = delete;
    ScanSampler& operator=(ScanSampler&&) = delete;

    // Events before the start belong to the start-up and are not watched.
    bool Start()
    {
        for (HeadSlot& slot : m_slots)
            slot.TakeEvents();
        return m_thread.Start([this] { Body(); });
    }
    // Joins the thread and ends every watch now.
    void Stop()
    {
        if (!m_thread.IsStarted() || m_bFinished)
            return;
        m_thread.Terminate();
        const auto tEnd = Clock::now();
        std::lock_guard<std::mutex> lock(m_mutex);
        for (HeadScanWatch& watch : m_watches)
            watch.Finish(tEnd);
        m_bFinished = true;
    }
    HeadScanWatch GetWatch(int nHead) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_watches[static_cast<size_t>(nHead - 1)];
    }

private:
    void Body()
    {
        while (!m_thread.IsStopRequested())
        {
            for (int nHead = 1; nHead <= 2; ++nHead)
            {
                HeadSlot& slot = m_slots[static_cast<size_t>(nHead - 1)];
                // Taken before the sample: every event happened before it.
                const std::vector<HeadSlot::TimedEvent> events = slot.TakeEvents();
                HeadScanWatch::Sample sample;
                sample.tTaken = Clock::now();
                sample.bScanning = slot.IsScanning();
                sample.nLinesSent = slot.GetCounters().nScanLinesSent;
                sample.nLinesDecoded =
                    m_console.GetIntegrityCounters(nHead)[IntegrityCount::LinesDecoded];
                std::lock_guard<std::mutex> lock(m_mutex);
                HeadScanWatch& watch = m_watches[static_cast<size_t>(nHead - 1)];
                for (const HeadSlot::TimedEvent& event : events)
                {
                    if (event.eEvent == HeadSlot::Event::Reconnected)
                        watch.Reconnected(event.tWhen);
                    else
                        watch.TakenDown(event.tWhen);
                }
                watch.Add(sample);
            }
            m_thread.SleepUnlessStopped(m_nSampleMs);
        }
    }

    Console& m_console;
    std::array<HeadSlot, 2>& m_slots;
    const uint32_t m_nSampleMs;
    WorkerThread m_thread{"soak sampler", 0};
    mutable std::mutex m_mutex; // m_watches
    std::array<HeadScanWatch, 2> m_watches;
    bool m_bFinished = false; // the soak's own thread only
};

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

std::string FormatCounters(int nHead, const HeadIntegrityCounters& counters)
{
    // The counters are widened to the type %llu expects, since arguments of a printf-style call
    // are not converted to match the format.
    auto n = [&counters](IntegrityCount eCount)
    { return static_cast<unsigned long long>(counters[eCount]); };
    return FormatText("head %d: received %llu, acked packets %llu/%llu, decoded %llu, shown %llu, "
                      "archived %llu, archive drops %llu, decode drops %llu, losses %llu, "
                      "reconnects %llu",
                      nHead, n(IntegrityCount::LinesReceived),
                      n(IntegrityCount::PacketsAcknowledged), n(IntegrityCount::PacketsReceived),
                      n(IntegrityCount::LinesDecoded), n(IntegrityCount::LinesShown),
                      n(IntegrityCount::LinesArchived),
                      static_cast<unsigned long long>(counters.ArchiveDrops()),
                      static_cast<unsigned long long>(counters.DecodeDrops()),
                      n(IntegrityCount::Losses), n(IntegrityCount::Reconnects));
}

// One head's scanning while the faults ran, on one line.
std::string FormatScanning(int nHead, bool bFaulted, const HeadScanWatch& watch)
{
    std::string strLine = FormatText(
        "head %d (%s): scanning %.1f%% of the fault phase (%zu/%zu samples), longest "
        "time without a decoded line %.2f s",
        nHead, bFaulted ? "faulted" : "healthy", 100.0 * watch.GetScanningShare(),
        watch.GetScanningSamples(), watch.GetSamples(), Seconds(watch.GetLongestDecodeGap()));
    if (!bFaulted)
        return strLine;
    const HeadScanWatch::Spread spread = watch.GetResumeSpread();
    strLine += FormatText("; reconnects %zu, scanning again after min %.2f s, median %.2f s, max "
                          "%.2f s (%zu measured, limit %.2f s), late %zu, cut short %zu, open at "
                          "the end %zu",
                          watch.GetReconnects(), Seconds(spread.min), Seconds(spread.median),
                          Seconds(spread.max), spread.nCount, Seconds(watch.GetResumeLimit()),
                          watch.GetLate(), watch.GetCutShort(), watch.GetOpenAtEnd());
    return strLine;
}

// Reads back every closed archive file of the job folder not read yet; removes it afterwards
// unless the files are kept.
class FileChecker
{
public:
    FileChecker(fs::path folder, bool bKeep) : m_folder(std::move(folder)), m_bKeep(bKeep) {}

    void CheckClosed(Console& console)
    {
        std::string strOpen;
        std::vector<fs::path> files;
        ArchiveStore* pStore = console.GetArchiveStore();
        // Listed under the archive lock: every file but the open one is closed for good.
        {
            SemaphoreLock lock(pStore->GetArchiveLock());
            if (pStore->HasArchiveFile())
                strOpen = NativePath(pStore->GetArchiveFileName());
            std::error_code error;
            for (fs::directory_iterator it(m_folder, error), end; !error && it != end;
                 it.increment(error))
            {
                if (it->path().extension() == ".raa")
                    files.push_back(it->path());
            }
        }
        for (const fs::path& file : files)
        {
            if (file.string() != strOpen)
                Check(file);
        }
    }

    const SoakLedger& GetLedger() const { return m_ledger; }

private:
    // Adds one closed file to the ledger, once. How a repeat is recognised depends on m_bKeep: by
    // name when files stay, by removal when they do not.
    void Check(const fs::path& file)
    {
        if (m_bKeep)
        {
            // Kept files keep their names, so a name seen once is a file already read.
            if (!m_checked.insert(file.filename().string()).second)
                return;
            m_ledger.AddFile(file.filename().string(), TallyArchiveFile(file.string()));
            return;
        }
        // Once removed, a name is free again: the writer may give it to a later file (two files
        // started within one second), so every file found is a new one.
        m_ledger.AddFile(file.filename().string(), TallyArchiveFile(file.string()));
        std::error_code error;
        fs::remove(file, error);
    }

    const fs::path m_folder;
    const bool m_bKeep;
    SoakLedger m_ledger;
    // Filled only when files are kept; otherwise names can come back and must not be remembered.
    std::set<std::string> m_checked;
};

// Process figures taken once the heads are back and scanning after a reconnect.
struct FigureWatch
{
    bool m_bHaveStart = false;
    ProcessFigures m_start;
    int m_nSamples = 0;
    int m_nDescriptorDiffers = 0;
    int m_nThreadDiffers = 0;
    int m_nMinFds = 0, m_nMaxFds = 0, m_nMinThreads = 0, m_nMaxThreads = 0;

    void Add(const ProcessFigures& figures)
    {
        if (!m_bHaveStart)
        {
            m_bHaveStart = true;
            m_start = figures;
            m_nMinFds = m_nMaxFds = figures.nDescriptors;
            m_nMinThreads = m_nMaxThreads = figures.nThreads;
        }
        ++m_nSamples;
        m_nDescriptorDiffers += figures.nDescriptors != m_start.nDescriptors ? 1 : 0;
        m_nThreadDiffers += figures.nThreads != m_start.nThreads ? 1 : 0;
        m_nMinFds = std::min(m_nMinFds, figures.nDescriptors);
        m_nMaxFds = std::max(m_nMaxFds, figures.nDescriptors);
        m_nMinThreads = std::min(m_nMinThreads, figures.nThreads);
        m_nMaxThreads = std::max(m_nMaxThreads, figures.nThreads);
    }
};

// Only stores the atomic flag: little else may be done inside a signal handler, and printing or
// locking here could deadlock.
void OnSignal(int)
{
    g_bInterrupted.store(true);
}

bool AreBothHeadsUp(CommSubsystem& comm)
{
    return comm.IsDataOK(1) && comm.IsCtrlOK(1) && comm.IsDataOK(2) && comm.IsCtrlOK(2);
}

// Waits until fnDone holds, checking every operator pass; false on a time-out or an interrupt.
template <typename Done> bool WaitFor(Clock::duration timeout, Done fnDone)
{
    const auto tDeadline = Clock::now() + timeout;
    while (!fnDone())
    {
        if (Clock::now() >= tDeadline || g_bInterrupted.load())
            return false;
        std::this_thread::sleep_for(OPERATOR_PASS);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    LimitMallocArenas();
    SoakOptions options;
    if (const std::optional<int> nExit = ParseArguments(argc, argv, options))
        return *nExit;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    const fs::path folder = fs::absolute(options.strFolder);
    const fs::path jobFolder = folder / "Job";
    std::error_code error;
    fs::create_directories(jobFolder, error);
    fs::create_directories(folder / "LOG", error);
    const ProcessFigures before = ProcessFigures::Read();
    std::printf("soak: %.1f min, heads on %s, %u x %u at %.0f lines/s, fault every %.1f s on %s, "
                "scanning sampled every %u ms, limit to scan again %.2f s, data in %s\n",
                options.dMinutes, options.strAddress.c_str(), SCAN_LOS, SCAN_POINTS, SCAN_RATE_HZ,
                options.dFaultSeconds, FaultedHeadsName(options.eFaultedHeads), options.nSampleMs,
                options.dResumeLimitSeconds, folder.c_str());
    std::printf("soak: before start: %s\n", before.Format().c_str());

    std::array<HeadSlot, 2> slots = {HeadSlot(1, options.strAddress),
                                     HeadSlot(2, options.strAddress)};
    std::string strError;
    for (HeadSlot& slot : slots)
    {
        if (!slot.Restart(Fault::KillRestart, strError))
        {
            std::fprintf(stderr, "soak: simulator: %s\n", strError.c_str());
            return 2;
        }
    }

    SoakServices services(folder.string(), "Job", options.nFileTime);
    Console::Options consoleOptions;
    consoleOptions.strLogPathPrefix = (folder / "LOG" / "Nerio_LOG").string();
    consoleOptions.fnFreeSpace = [](const std::string& strPath, uint64_t& nBytes)
    {
        // The soak removes each file once it is read back: a few files at a time need room.
        if (!ArchiveWriter::QueryFreeSpace(strPath, nBytes))
            return false;
        nBytes = nBytes > 2'000'000'000ull ? 100'000'000'000ull : nBytes;
        return true;
    };
    Console console(services, consoleOptions);
    services.SetConsole(&console);
    if (!console.Start(true, true))
    {
        std::fprintf(stderr, "soak: the console did not start\n");
        return 2;
    }
    console.Connect(true, options.strAddress, true, options.strAddress);
    console.SetArchive(true, true);
    console.ResetIntegrityCounters();
    CommSubsystem* pComm = console.GetComm();
    FileChecker checker(jobFolder, options.bKeepFiles);
    const auto resumeLimit = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(options.dResumeLimitSeconds));
    ScanSampler sampler(console, slots, resumeLimit, options.nSampleMs);

    const NRGuiConfig start = MakeGuiConfig(true);
    const NRGuiConfig stop = MakeGuiConfig(false);
    const auto tBegin = Clock::now();
    const auto tEnd = tBegin + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(options.dMinutes * 60.0));
    const auto faultStep = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(options.dFaultSeconds));
    const auto reportStep = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(options.dReportSeconds));
    auto tNextReport = tBegin + reportStep;
    auto tNextFileCheck = tBegin;
    std::array<int, 2> nFaultEvents = {0, 0};
    int nFaultTurn = 0;
    FigureWatch watch;
    uint64_t nRssAfterWarmUp = 0;
    std::vector<std::string> failures;

    auto report = [&](const char* pchWhen)
    {
        const ProcessFigures now = ProcessFigures::Read();
        const double dMinutes = std::chrono::duration<double>(Clock::now() - tBegin).count() / 60.0;
        std::printf("soak: [%s %.1f min] %s; fault events %d/%d\n", pchWhen, dMinutes,
                    now.Format().c_str(), nFaultEvents[0], nFaultEvents[1]);
        for (int nHead = 1; nHead <= 2; ++nHead)
        {
            const HeadSimCounters sim = slots[nHead - 1].GetCounters();
            std::printf("soak:   %s\n",
                        FormatCounters(nHead, console.GetIntegrityCounters(nHead)).c_str());
            std::printf("soak:   head %d simulator: lines sent %llu, acks received %llu, "
                        "faults %llu, data connections %llu, scanning %s, now: %s\n",
                        nHead, static_cast<unsigned long long>(sim.nScanLinesSent),
                        static_cast<unsigned long long>(sim.nAcksReceived),
                        static_cast<unsigned long long>(sim.nFaultsInjected),
                        static_cast<unsigned long long>(sim.nDataConnections),
                        slots[nHead - 1].IsScanning() ? "yes" : "no",
                        FaultName(slots[nHead - 1].GetFault()));
            std::printf("soak:   %s\n",
                        FormatScanning(nHead, IsFaulted(options.eFaultedHeads, nHead),
                                       sampler.GetWatch(nHead))
                            .c_str());
        }
        return now;
    };

    // The operator presses "Start Scan" once, when both heads have been up for a moment, as the
    // console's own button does: archiving no longer suspended, then the start to both heads.
    bool bStarted = WaitFor(HEADS_UP_TIMEOUT,
                            [&, tUpSince = Clock::time_point{}]() mutable
                            {
                                if (!AreBothHeadsUp(*pComm))
                                {
                                    tUpSince = Clock::time_point{};
                                    return false;
                                }
                                if (tUpSince == Clock::time_point{})
                                    tUpSince = Clock::now();
                                return Clock::now() - tUpSince >= START_SETTLE;
                            });
    if (!bStarted)
        failures.push_back("the heads did not come up");
    if (bStarted)
    {
        pComm->SuspendArchive(false);
        pComm->SendGuiConfig(&start, &start);
        bStarted = WaitFor(SCAN_START_TIMEOUT,
                           [&] { return slots[0].IsScanning() && slots[1].IsScanning(); });
        if (!bStarted)
            failures.push_back("the heads did not start scanning after \"Start Scan\"");
    }

    // The fault phase: from the first fault to the end of the survey.
    std::array<HeadIntegrityCounters, 2> atPhaseStart = {console.GetIntegrityCounters(1),
                                                         console.GetIntegrityCounters(2)};
    const auto tPhaseStart = Clock::now();
    if (bStarted)
    {
        std::printf("soak: \"Start Scan\" pressed once, both heads scanning after %.1f s; the "
                    "faults begin\n",
                    Seconds(tPhaseStart - tBegin));
        if (!sampler.Start())
        {
            std::fprintf(stderr, "soak: the sampler did not start\n");
            bStarted = false;
            failures.push_back("the sampler did not start");
        }
    }
    auto tNextFault = tPhaseStart;
    uint64_t nLastReconnects = 0;
    bool bFiguresPending = false;
    auto tReconnectSeen = tPhaseStart;

    while (bStarted && Clock::now() < tEnd && !g_bInterrupted.load())
    {
        std::this_thread::sleep_for(OPERATOR_PASS);
        const auto now = Clock::now();

        // The figures are taken a while after each reconnect, with both heads up again.
        const uint64_t nReconnects = console.GetIntegrityCounters(1)[IntegrityCount::Reconnects] +
                                     console.GetIntegrityCounters(2)[IntegrityCount::Reconnects];
        if (nReconnects != nLastReconnects)
        {
            nLastReconnects = nReconnects;
            bFiguresPending = true;
            tReconnectSeen = now;
        }
        if (bFiguresPending && now - tReconnectSeen >= FIGURES_SETTLE && AreBothHeadsUp(*pComm))
        {
            bFiguresPending = false;
            watch.Add(ProcessFigures::Read());
        }

        if (now >= tNextFault)
        {
            tNextFault += faultStep;
            int nHead = options.eFaultedHeads == FaultedHeads::Head1 ? 1 : 2;
            if (options.eFaultedHeads == FaultedHeads::Both)
                nHead = nFaultTurn % 2 + 1;
            ++nFaultTurn;
            const int nKinds = static_cast<int>(Fault::COUNT);
            const auto eFault = static_cast<Fault>((nFaultEvents[nHead - 1]++ + nHead) % nKinds);
            if (!slots[nHead - 1].Restart(eFault, strError))
            {
                std::fprintf(stderr, "soak: simulator of head %d: %s\n", nHead, strError.c_str());
                failures.push_back("a simulator could not be restarted");
                break;
            }
        }
        if (now >= tNextFileCheck)
        {
            tNextFileCheck = now + std::chrono::seconds(1);
            checker.CheckClosed(console);
        }
        if (now >= tNextReport)
        {
            tNextReport += reportStep;
            const ProcessFigures figures = report("minute");
            if (nRssAfterWarmUp == 0 && now - tBegin >= RSS_WARM_UP)
                nRssAfterWarmUp = figures.nResidentKb;
        }
    }
    sampler.Stop();
    const std::array<HeadIntegrityCounters, 2> atPhaseEnd = {console.GetIntegrityCounters(1),
                                                             console.GetIntegrityCounters(2)};

    // The end of the survey: scans stopped, archiving off (the file closed with its counts),
    // every thread joined, the simulators ended.
    pComm->SendGuiConfig(&stop, &stop);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const ProcessFigures atEnd = report("end");
    console.BeginClose();
    console.Stop();
    for (HeadSlot& slot : slots)
        slot.Stop();
    checker.CheckClosed(console);

    std::vector<std::string> lines;
    bool bOk = failures.empty();
    const SoakLedger& ledger = checker.GetLedger();
    for (int nHead = 1; nHead <= 2; ++nHead)
    {
        const HeadIntegrityCounters counters = console.GetIntegrityCounters(nHead);
        bOk = SoakLedger::CompareHead(nHead, counters, ledger.GetFileRecords(nHead), lines) && bOk;
        lines.push_back(
            FormatText("head %d:   received %llu = decoded + decode drops: %s", nHead,
                       static_cast<unsigned long long>(counters[IntegrityCount::LinesReceived]),
                       counters.IsDecodeBalanced() ? "yes" : "NO"));
        bOk = counters.IsDecodeBalanced() && bOk;
    }
    for (const std::string& strLine : lines)
        std::printf("soak: %s\n", strLine.c_str());
    std::printf("soak: files read back: %zu, with problems: %zu\n", ledger.GetFileCount(),
                ledger.GetProblems().size());
    for (const std::string& strProblem : ledger.GetProblems())
        std::printf("soak:   %s\n", strProblem.c_str());
    bOk = ledger.GetProblems().empty() && bOk;

    // Scanning through the faults: a head given no faults scans and archives throughout; a
    // faulted head scans again soon after every reconnect.
    std::printf("soak: fault phase %.1f s, fault events head 1 %d, head 2 %d\n",
                Seconds(Clock::now() - tPhaseStart), nFaultEvents[0], nFaultEvents[1]);
    for (int nHead = 1; nHead <= 2 && bStarted; ++nHead)
    {
        const bool bFaulted = IsFaulted(options.eFaultedHeads, nHead);
        const HeadScanWatch headWatch = sampler.GetWatch(nHead);
        std::printf("soak: %s\n", FormatScanning(nHead, bFaulted, headWatch).c_str());
        if (bFaulted)
        {
            if (headWatch.GetLate() != 0)
                failures.push_back(FormatText("head %d did not scan again within %.2f s of %zu "
                                              "reconnects",
                                              nHead, options.dResumeLimitSeconds,
                                              headWatch.GetLate()));
            if (nFaultEvents[nHead - 1] != 0 && headWatch.GetResumeTimes().empty())
                failures.push_back(FormatText("head %d was given faults but never scanned again "
                                              "after a reconnect",
                                              nHead));
            continue;
        }
        HeadIntegrityCounters drops;
        for (size_t i = 0; i < INTEGRITY_COUNT_KINDS; ++i)
            drops.nValues[i] =
                atPhaseEnd[nHead - 1].nValues[i] - atPhaseStart[nHead - 1].nValues[i];
        const uint64_t nDecoded = drops[IntegrityCount::LinesDecoded];
        std::printf("soak: head %d (healthy): in the fault phase decoded %llu, archived %llu, "
                    "archive drops %llu, losses %llu\n",
                    nHead, static_cast<unsigned long long>(nDecoded),
                    static_cast<unsigned long long>(drops[IntegrityCount::LinesArchived]),
                    static_cast<unsigned long long>(drops.ArchiveDrops()),
                    static_cast<unsigned long long>(drops[IntegrityCount::Losses]));
        for (size_t i = 0; i < INTEGRITY_COUNT_KINDS; ++i)
        {
            const auto eCount = static_cast<IntegrityCount>(i);
            if (IsArchiveDrop(eCount) && drops[eCount] != 0)
                std::printf("soak:   head %d %s: %llu\n", nHead, IntegrityCountName(eCount),
                            static_cast<unsigned long long>(drops[eCount]));
        }
        if (headWatch.GetScanningSamples() != headWatch.GetSamples())
            failures.push_back(FormatText("head %d, given no faults, was not scanning in %zu "
                                          "samples, the first %.2f s into the fault phase",
                                          nHead,
                                          headWatch.GetSamples() - headWatch.GetScanningSamples(),
                                          Seconds(headWatch.GetFirstIdleAfter())));
        if (drops.ArchiveDrops() != 0)
            failures.push_back(FormatText("head %d, given no faults, lost %llu lines from the "
                                          "archive in the fault phase",
                                          nHead,
                                          static_cast<unsigned long long>(drops.ArchiveDrops())));
        if (drops[IntegrityCount::Losses] != 0)
            failures.push_back(
                FormatText("head %d, given no faults, was lost %llu times", nHead,
                           static_cast<unsigned long long>(drops[IntegrityCount::Losses])));
    }
    for (const std::string& strFailure : failures)
        std::printf("soak: FAILED: %s\n", strFailure.c_str());
    bOk = failures.empty() && bOk;

    std::printf("soak: figures after reconnects: %d samples, fds %d..%d (start %d, %d differ), "
                "threads %d..%d (start %d, %d differ)\n",
                watch.m_nSamples, watch.m_nMinFds, watch.m_nMaxFds, watch.m_start.nDescriptors,
                watch.m_nDescriptorDiffers, watch.m_nMinThreads, watch.m_nMaxThreads,
                watch.m_start.nThreads, watch.m_nThreadDiffers);
    const ProcessFigures after = ProcessFigures::Read();
    std::printf("soak: after stop: %s (before start: %s)\n", after.Format().c_str(),
                before.Format().c_str());
    if (nRssAfterWarmUp != 0)
    {
        const long long nGrowth =
            static_cast<long long>(atEnd.nResidentKb) - static_cast<long long>(nRssAfterWarmUp);
        std::printf("soak: rss after warm-up %llu kB, at the end %llu kB, growth %lld kB\n",
                    static_cast<unsigned long long>(nRssAfterWarmUp),
                    static_cast<unsigned long long>(atEnd.nResidentKb), nGrowth);
    }
    std::printf("soak: %s\n", bOk ? "PASS" : "FAIL");
    return bOk ? 0 : 1;
}
