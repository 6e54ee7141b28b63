// Archive write throughput at the record's capacity (L = 2500, P = 5: 125049 bytes per scan
// line), beside plain sequential writes of the same block size to the same folder, which is
// what dd measures. Both go through the page cache; neither syncs. Set TMPDIR to the disk to
// measure.

#include "ArchiveBenchSupport.h"
#include "archive/ArchiveScanLineRecord.h"
#include "archive/ArchiveWriter.h"
#include "archive/PosixArchiveFile.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

namespace
{

const size_t RECORD_SIZE =
    ArchiveScanLineRecord::RecordSize(MAX_LOS_PER_SCAN_LINE, MAX_POINTS_PER_LOS);
// Scan lines per file: a new file every so often keeps the folder from filling the disk.
constexpr int LINES_PER_FILE = 2000;

void BM_ArchiveWrite(benchmark::State& state)
{
    BenchFolder folder;
    BenchFolder logFolder;
    BenchConsole services;
    services.m_folder = folder.m_path;
    const std::unique_ptr<Console> pConsole = StartBenchConsole(services, logFolder);
    ArchiveWriter& writer = *pConsole->GetArchiveWriter();
    pConsole->SetArchive(true, true);
    auto pLine = MakeFullScanLine();
    int nInFile = 0;
    for (auto _ : state)
    {
        writer.ArchiveScanLine(1, *pLine);
        if (++nInFile == LINES_PER_FILE)
        {
            state.PauseTiming();
            writer.SuspendArchive(true);
            writer.SuspendArchive(false);
            std::filesystem::remove_all(folder.m_path);
            std::filesystem::create_directories(folder.m_path);
            nInFile = 0;
            state.ResumeTiming();
        }
    }
    const bool bSwitchedOff = !writer.IsArchiveEnabled(1) && pConsole->IsArchiveEnabled();
    pConsole->SetArchive(false, true);
    if (bSwitchedOff)
        state.SkipWithError("archiving switched itself off");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(RECORD_SIZE));
}
BENCHMARK(BM_ArchiveWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The LOS blocks of one full scan line encoded into a buffer of the writer's size, record after
// record as the writer fills it: what the writer adds to the kernel's copy.
void BM_EncodeLosBlocks(benchmark::State& state)
{
    auto pLine = MakeFullScanLine();
    std::vector<uint8_t> buffer(PosixArchiveFile::WRITE_BUFFER_SIZE);
    const size_t nRecords = buffer.size() / RECORD_SIZE;
    size_t nRecord = 0;
    for (auto _ : state)
    {
        ArchiveLosBlocks::Encode(*pLine, buffer.data() + nRecord * RECORD_SIZE +
                                             ArchiveScanLineRecord::FIXED_SIZE);
        benchmark::ClobberMemory();
        nRecord = nRecord + 1 == nRecords ? 0 : nRecord + 1;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(RECORD_SIZE));
}
BENCHMARK(BM_EncodeLosBlocks)->Unit(benchmark::kMicrosecond);

// The baseline: write(2) of blocks of the argument's size one after the other, as dd does
// (dd bs=125049 and dd bs=1M), the same number of bytes per file.
void BM_SequentialWriteBaseline(benchmark::State& state)
{
    BenchFolder folder;
    const size_t nBlockSize = static_cast<size_t>(state.range(0));
    const int nBlocksPerFile = static_cast<int>(RECORD_SIZE * LINES_PER_FILE / nBlockSize > 0
                                                    ? RECORD_SIZE * LINES_PER_FILE / nBlockSize
                                                    : 1);
    std::vector<uint8_t> block(nBlockSize, 0x5A);
    int nFile = 0;
    int nInFile = 0;
    int hFile = -1;
    auto open = [&]
    {
        const std::string strPath = (folder.m_path / ("dd_" + std::to_string(nFile++))).string();
        hFile = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    };
    open();
    for (auto _ : state)
    {
        if (::write(hFile, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
        {
            state.SkipWithError("write failed");
            break;
        }
        if (++nInFile == nBlocksPerFile)
        {
            state.PauseTiming();
            ::close(hFile);
            std::filesystem::remove_all(folder.m_path);
            std::filesystem::create_directories(folder.m_path);
            open();
            nInFile = 0;
            state.ResumeTiming();
        }
    }
    ::close(hFile);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(nBlockSize));
}
BENCHMARK(BM_SequentialWriteBaseline)
    ->ArgName("block")
    ->Arg(static_cast<int64_t>(RECORD_SIZE))
    ->Arg(1 << 20)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace
