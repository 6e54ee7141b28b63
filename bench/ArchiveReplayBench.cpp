// Replay read throughput: the console's replay thread reads a file of full-capacity scan lines
// (L = 2500, P = 5) field by field, rebuilds each record and hands it to a data channel (without
// a display), beside reading the same file with plain read(2) calls of 128 KiB into nothing, as
// cat does. The file is in the page cache for both.

#include "ArchiveBenchSupport.h"
#include "archive/ArchiveWriter.h"
#include "comm/CommSubsystem.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace
{

constexpr int LINES_IN_FILE = 400; // about 50 MB

struct ReplayFile
{
    ReplayFile()
    {
        BenchConsole services;
        services.m_folder = folder.m_path;
        const std::unique_ptr<Console> pConsole = StartBenchConsole(services, logFolder);
        ArchiveWriter& writer = *pConsole->GetArchiveWriter();
        pConsole->SetArchive(true, true);
        auto pLine = MakeFullScanLine();
        for (int i = 0; i < LINES_IN_FILE; ++i)
            writer.ArchiveScanLine(i % 2 == 0 ? 1 : 2, *pLine);
        strPath = writer.GetArchiveFile(1);
        pConsole->SetArchive(false, true);
        nSize = std::filesystem::file_size(strPath);
    }
    BenchFolder folder;
    BenchFolder logFolder;
    std::string strPath;
    uint64_t nSize = 0;
};

ReplayFile& File()
{
    static ReplayFile file;
    return file;
}

void BM_ReplayRead(benchmark::State& state)
{
    ReplayFile& file = File();
    BenchFolder logFolder;
    BenchConsole services;
    const std::unique_ptr<Console> pConsole =
        StartBenchConsole(services, logFolder, ReplayTiming{1000, 1});
    // The replay requests take the console's path: the communication subsystem tells its data
    // channels and the replay reader.
    CommSubsystem& comm = *pConsole->GetComm();
    pConsole->GetReplayReader()->SetReplaySpeed(ReplaySpeed::Max);
    for (auto _ : state)
    {
        const uint64_t nEnds = services.m_nFinished.load();
        comm.SetReplayMode(OperationMode::Started, file.strPath);
        // Polled with short sleeps rather than yields: a spinning waiter competes with the
        // replay thread for the machine (a pass measured about half as fast beside one), which
        // the floors do not have to share.
        while (services.m_nFinished.load() == nEnds)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        comm.SetReplayMode(OperationMode::Stopped, file.strPath);
    }
    pConsole->Stop();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(file.nSize));
}
BENCHMARK(BM_ReplayRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The other part of the replay's floor: the libm calls of ComputeXYZ alone (two tangents per
// LOS) for every LOS of the file, on the file's angles.
void BM_ComputeXYZLibmFloor(benchmark::State& state)
{
    auto pLine = MakeFullScanLine();
    std::vector<double> vecAz(MAX_LOS_PER_SCAN_LINE);
    std::vector<double> vecEl(MAX_LOS_PER_SCAN_LINE);
    for (uint32_t l = 0; l < MAX_LOS_PER_SCAN_LINE; ++l)
    {
        vecAz[l] = static_cast<double>(pLine->fCrossTrackAz[l]) * DEG_TO_RAD;
        vecEl[l] = static_cast<double>(pLine->fForwardTrackEl[l]) * DEG_TO_RAD;
    }
    std::vector<double> vecOut(MAX_LOS_PER_SCAN_LINE);
    for (auto _ : state)
    {
        for (int n = 0; n < LINES_IN_FILE; ++n)
        {
            for (uint32_t l = 0; l < MAX_LOS_PER_SCAN_LINE; ++l)
                vecOut[l] = std::tan(vecAz[l]) + std::tan(vecEl[l]);
            benchmark::DoNotOptimize(vecOut.data());
            benchmark::ClobberMemory();
        }
    }
}
BENCHMARK(BM_ComputeXYZLibmFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: what cat does with the same file.
void BM_CatBaseline(benchmark::State& state)
{
    ReplayFile& file = File();
    std::vector<uint8_t> buffer(128 * 1024);
    for (auto _ : state)
    {
        const int hFile = ::open(file.strPath.c_str(), O_RDONLY | O_CLOEXEC);
        uint64_t nTotal = 0;
        ssize_t nRead = 0;
        while ((nRead = ::read(hFile, buffer.data(), buffer.size())) > 0)
            nTotal += static_cast<uint64_t>(nRead);
        ::close(hFile);
        benchmark::DoNotOptimize(nTotal);
        if (nTotal != file.nSize)
            state.SkipWithError("short read");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(file.nSize));
}
BENCHMARK(BM_CatBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
