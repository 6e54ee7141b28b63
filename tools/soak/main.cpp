// nerio-soak: the console's core (no windows) against both simulated heads at full rate for a
// number of minutes, with a fault every few seconds from a rotating list, the scan restarted
// after each reset as an operator would. Every minute and at the end it prints descriptors,
// threads, resident memory, reconnects and the integrity counters; every archive file is read
// back (each as soon as it is closed, then removed unless --keep-files) and per head the lines
// decoded are compared with the lines in the files plus the counted drops. Exit 1 on a mismatch.

#include "app/Console.h"
#include "app/ParameterRules.h"
#include "archive/ArchiveStore.h"
#include "comm/CommSubsystem.h"
#include "common/MallocArenas.h"
#include "common/NativePath.h"
#include "common/TextFormat.h"
#include "protocol/GuiConfig.h"
#include "tools/ToolCommandLine.h"
#include "tools/headsim/HeadSimulator.h"
#include "tools/soak/ProcessFigures.h"
#include "tools/soak/SoakLedger.h"
#include "tools/soak/SoakServices.h"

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
#include <optional>
#include <set>
#include <string>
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
// How long both heads must be up before the operator presses "Start Scan" again.
constexpr auto START_SETTLE = std::chrono::milliseconds(1000);
// How long after a start the process figures are taken as the state after a reconnect.
constexpr auto FIGURES_SETTLE = std::chrono::milliseconds(3000);
constexpr auto OPERATOR_PASS = std::chrono::milliseconds(100);
constexpr auto RSS_WARM_UP = std::chrono::minutes(5);

std::atomic<bool> g_bInterrupted{false};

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

struct SoakOptions
{
    double dMinutes = 30.0;
    std::string strAddress = "127.0.60.1";
    std::string strFolder = "soak-data";
    double dFaultSeconds = 10.0; // one fault event every this many seconds, heads alternating
    double dReportSeconds = 60.0;
    uint16_t nFileTime = 60;
    bool bKeepFiles = false;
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
    return ParseToolCommandLine(app, std::vector<std::string>(argv + 1, argv + argc), PROGRAM,
                                std::cout, std::cerr);
}

NRGuiConfig ScanRequest(bool bStart)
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

// One head's simulator, restarted with each fault it is given.
class HeadSlot
{
public:
    HeadSlot(int nHead, const std::string& strAddress) : m_nHead(nHead), m_strAddress(strAddress) {}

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
        m_eFault = eFault;
        // The listeners of the previous run may need a moment to be free again.
        for (int nAttempt = 0; nAttempt < 50; ++nAttempt)
        {
            m_pSimulator = std::make_unique<HeadSimulator>(options);
            if (m_pSimulator->Start(strError))
                return true;
            m_pSimulator.reset();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    void Stop()
    {
        if (!m_pSimulator)
            return;
        m_pSimulator->Stop();
        AddCounters(m_past, m_pSimulator->GetCounters(m_nHead));
        m_pSimulator.reset();
    }

    HeadSimCounters GetCounters() const
    {
        HeadSimCounters total = m_past;
        if (m_pSimulator)
            AddCounters(total, m_pSimulator->GetCounters(m_nHead));
        return total;
    }
    Fault GetFault() const { return m_eFault; }

private:
    const int m_nHead;
    const std::string m_strAddress;
    std::unique_ptr<HeadSimulator> m_pSimulator;
    HeadSimCounters m_past;
    Fault m_eFault = Fault::KillRestart;
};

std::string FormatCounters(int nHead, const HeadIntegrityCounters& counters)
{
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
        pStore->LockArchive();
        if (pStore->HasArchiveFile())
            strOpen = NativePath(pStore->GetArchiveFileName());
        std::error_code error;
        for (fs::directory_iterator it(m_folder, error), end; !error && it != end;
             it.increment(error))
        {
            if (it->path().extension() == ".raa")
                files.push_back(it->path());
        }
        pStore->UnlockArchive();
        for (const fs::path& file : files)
        {
            if (file.string() != strOpen)
                Check(file);
        }
    }

    const SoakLedger& GetLedger() const { return m_ledger; }

private:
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
    std::set<std::string> m_checked;
};

// Process figures taken once the heads are back and scanning after a reconnect.
struct FigureWatch
{
    bool bHaveStart = false;
    ProcessFigures start;
    int nSamples = 0;
    int nDescriptorDiffers = 0;
    int nThreadDiffers = 0;
    int nMinFds = 0, nMaxFds = 0, nMinThreads = 0, nMaxThreads = 0;

    void Add(const ProcessFigures& figures)
    {
        if (!bHaveStart)
        {
            bHaveStart = true;
            start = figures;
            nMinFds = nMaxFds = figures.nDescriptors;
            nMinThreads = nMaxThreads = figures.nThreads;
        }
        ++nSamples;
        nDescriptorDiffers += figures.nDescriptors != start.nDescriptors ? 1 : 0;
        nThreadDiffers += figures.nThreads != start.nThreads ? 1 : 0;
        nMinFds = std::min(nMinFds, figures.nDescriptors);
        nMaxFds = std::max(nMaxFds, figures.nDescriptors);
        nMinThreads = std::min(nMinThreads, figures.nThreads);
        nMaxThreads = std::max(nMaxThreads, figures.nThreads);
    }
};

void OnSignal(int)
{
    g_bInterrupted.store(true);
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
    std::printf("soak: %.1f min, heads on %s, %u x %u at %.0f lines/s, fault every %.1f s, "
                "data in %s\n",
                options.dMinutes, options.strAddress.c_str(), SCAN_LOS, SCAN_POINTS, SCAN_RATE_HZ,
                options.dFaultSeconds, folder.c_str());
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

    const NRGuiConfig start = ScanRequest(true);
    const NRGuiConfig stop = ScanRequest(false);
    const auto tBegin = Clock::now();
    const auto tEnd = tBegin + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(options.dMinutes * 60.0));
    const auto faultStep = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(options.dFaultSeconds));
    const auto reportStep = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(options.dReportSeconds));
    auto tNextFault = tBegin + faultStep;
    auto tNextReport = tBegin + reportStep;
    auto tNextFileCheck = tBegin;
    std::array<int, 2> nFaultEvents = {0, 0};
    int nFaultTurn = 0;
    std::array<uint64_t, 2> nLastLosses = {0, 0};
    bool bScanning = false;
    bool bFiguresPending = false;
    auto tUpSince = Clock::now();
    bool bUp = false;
    auto tStarted = Clock::now();
    int nStarts = 0;
    int nScanResets = 0;
    FigureWatch watch;
    uint64_t nRssAfterWarmUp = 0;

    auto report = [&](const char* pchWhen)
    {
        const ProcessFigures now = ProcessFigures::Read();
        const double dMinutes = std::chrono::duration<double>(Clock::now() - tBegin).count() / 60.0;
        std::printf("soak: [%s %.1f min] %s; starts %d, scan resets %d\n", pchWhen, dMinutes,
                    now.Format().c_str(), nStarts, nScanResets);
        for (int nHead = 1; nHead <= 2; ++nHead)
        {
            const HeadSimCounters sim = slots[nHead - 1].GetCounters();
            std::printf("soak:   %s\n",
                        FormatCounters(nHead, console.GetIntegrityCounters(nHead)).c_str());
            std::printf("soak:   head %d simulator: lines sent %llu, acks received %llu, "
                        "faults %llu, data connections %llu, now: %s\n",
                        nHead, static_cast<unsigned long long>(sim.nScanLinesSent),
                        static_cast<unsigned long long>(sim.nAcksReceived),
                        static_cast<unsigned long long>(sim.nFaultsInjected),
                        static_cast<unsigned long long>(sim.nDataConnections),
                        FaultName(slots[nHead - 1].GetFault()));
        }
        return now;
    };

    while (Clock::now() < tEnd && !g_bInterrupted.load())
    {
        std::this_thread::sleep_for(OPERATOR_PASS);
        const auto now = Clock::now();

        // The scan reset: a head lost stops the scan of both, as the console does.
        for (int nHead = 1; nHead <= 2; ++nHead)
        {
            const uint64_t nLosses = console.GetIntegrityCounters(nHead)[IntegrityCount::Losses];
            if (nLosses != nLastLosses[nHead - 1])
            {
                nLastLosses[nHead - 1] = nLosses;
                if (bScanning)
                {
                    pComm->SendGuiConfig(&stop, &stop);
                    ++nScanResets;
                }
                bScanning = false;
                bFiguresPending = false;
            }
        }
        // The operator presses "Start Scan" once both heads are back.
        const bool bAllUp =
            pComm->IsDataOK(1) && pComm->IsCtrlOK(1) && pComm->IsDataOK(2) && pComm->IsCtrlOK(2);
        if (bAllUp && !bUp)
            tUpSince = now;
        bUp = bAllUp;
        if (bAllUp && !bScanning && now - tUpSince >= START_SETTLE)
        {
            pComm->SendGuiConfig(&start, &start);
            bScanning = true;
            bFiguresPending = true;
            tStarted = now;
            ++nStarts;
        }
        if (bFiguresPending && bAllUp && now - tStarted >= FIGURES_SETTLE)
        {
            bFiguresPending = false;
            watch.Add(ProcessFigures::Read());
        }

        if (now >= tNextFault)
        {
            tNextFault += faultStep;
            const int nHead = nFaultTurn % 2 + 1;
            ++nFaultTurn;
            const int nKinds = static_cast<int>(Fault::COUNT);
            const auto eFault = static_cast<Fault>((nFaultEvents[nHead - 1]++ + nHead) % nKinds);
            if (!slots[nHead - 1].Restart(eFault, strError))
            {
                std::fprintf(stderr, "soak: simulator of head %d: %s\n", nHead, strError.c_str());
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
    bool bOk = true;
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

    std::printf("soak: figures after reconnects: %d samples, fds %d..%d (start %d, %d differ), "
                "threads %d..%d (start %d, %d differ)\n",
                watch.nSamples, watch.nMinFds, watch.nMaxFds, watch.start.nDescriptors,
                watch.nDescriptorDiffers, watch.nMinThreads, watch.nMaxThreads,
                watch.start.nThreads, watch.nThreadDiffers);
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
