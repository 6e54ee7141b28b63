// Seeks in a large archive: how long the replay reader takes from the slider's release to the
// line the seek lands on (positioned, that line read and handed on), at every STEP percent from
// 0 to 100, and how long the user-interface thread's call takes. The archive is written through
// the console's archive writer into a scratch folder (TMPDIR): full-capacity scan lines of both
// heads in turn, 80 a second, as two heads at full rate make them. It stays in the page cache.
//
// Three ways a seek finds its record:
//   learnt  the replay thread has learnt the whole file for its index while waiting (as after a
//           moment of playback or of STOP);
//   first   a seek into a file just opened, with an index of nothing beyond the header: it
//           reads the records' fixed parts from the header to its target itself;
//   header  the former seek, for comparison: the file read from its header, field by field,
//           the LOS blocks skipped, up to the target (on the calling thread);
// and the floor of a first seek: one bare pread(2) of a fixed part per record from the header
// to the target, the reads that a first seek cannot do without.
//
//     nerio-bench-seek [--gigabytes N] [--step PERCENT] [--rounds N] [--json out.json]

#include "ArchiveBenchSupport.h"
#include "archive/ArchiveBytes.h"
#include "archive/ArchiveFileReader.h"
#include "archive/ArchiveRecordIndex.h"
#include "archive/ArchiveScanLineRecord.h"
#include "archive/ArchiveStore.h"
#include "archive/ArchiveWriter.h"
#include "archive/ReplayReader.h"
#include "common/NativePath.h"
#include "tools/ToolCommandLine.h"
#include "transport/MessageLog.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{

constexpr const char* PROGRAM = "nerio-bench-seek";
using Clock = std::chrono::steady_clock;

class QuietLog final : public MessageLog
{
public:
    void LogMessage(std::string_view, LogLevel) override {}
    void LogHeadMessage(std::string_view, int) override {}
    void LogToFile(std::string_view) override {}
};

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Spread
{
    double fMin = 0.0;
    double fMedian = 0.0;
    double fMax = 0.0;
};

Spread SpreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    Spread spread;
    if (!values.empty())
    {
        spread.fMin = values.front();
        spread.fMax = values.back();
        const size_t n = values.size();
        spread.fMedian = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
    }
    return spread;
}

std::string Json(const Spread& spread)
{
    char pchText[160];
    std::snprintf(pchText, sizeof(pchText), "{\"min\": %.4f, \"median\": %.4f, \"max\": %.4f}",
                  spread.fMin, spread.fMedian, spread.fMax);
    return pchText;
}

// Writes lines of both heads at full capacity through the console's writer until the file holds
// about nBytes; returns its path (in folder).
std::string WriteArchive(const BenchFolder& folder, uint64_t nBytes)
{
    BenchFolder logFolder;
    BenchConsole services;
    services.m_folder = folder.m_path;
    const std::unique_ptr<Console> pConsole = StartBenchConsole(services, logFolder);
    ArchiveWriter& writer = *pConsole->GetArchiveWriter();
    pConsole->SetArchive(true, true);
    auto pLine = MakeFullScanLine();
    const uint64_t nRecord =
        ArchiveScanLineRecord::RecordSize(MAX_LOS_PER_SCAN_LINE, MAX_POINTS_PER_LOS);
    const uint64_t nLines = std::max<uint64_t>(2, nBytes / nRecord);
    for (uint64_t i = 0; i < nLines; ++i)
    {
        // 80 lines a second: each head's every 25 ms.
        const uint64_t nMs = i / 2 * 25;
        TimeStamp time;
        time.SetFromCalendar(2026, 3, 14, 12 + static_cast<int>(nMs / 3600000),
                             static_cast<int>(nMs / 60000 % 60), static_cast<int>(nMs / 1000 % 60),
                             static_cast<int>(nMs % 1000));
        pLine->SetScanLineTimeStamp(time);
        writer.ArchiveScanLine(1 + static_cast<int>(i % 2), *pLine);
    }
    const std::string strPath = writer.GetArchiveFile(1);
    pConsole->SetArchive(false, true);
    pConsole->Stop();
    return strPath;
}

// One seek by the replay thread: the time of the call, and the time until it is done.
void TimeSeek(ReplayReader& reader, int nPercent, double& fCallUs, double& fLandMs)
{
    const Clock::time_point start = Clock::now();
    reader.SeekReplay(nPercent);
    fCallUs = MsSince(start) * 1000.0;
    // Polled with short sleeps: a spinning waiter would compete with the replay thread.
    while (reader.GetCompletedSeeks() != reader.GetSeekRequests())
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    fLandMs = MsSince(start);
}

// The former seek: from the header, record by record, the LOS blocks skipped.
double SeekFromTheHeader(const std::string& strPath, int nPercent)
{
    const Clock::time_point start = Clock::now();
    ArchiveFileReader reader;
    reader.Open(strPath);
    const uint64_t nTarget = static_cast<uint64_t>(static_cast<double>(nPercent) / 100.0 *
                                                   static_cast<double>(reader.GetFileSize()));
    ArchiveScanLineRecord record;
    while (reader.GetPosition() < nTarget &&
           reader.ReadRecordStart(record) == ArchiveFileReader::ReadResult::Record &&
           reader.SkipLosBlocks() == ArchiveFileReader::ReadResult::Record)
    {
    }
    return MsSince(start);
}

// The floor of a first seek: the fixed parts alone, one pread(2) each, up to the target.
double BareReadsFromTheHeader(const std::string& strPath, uint64_t nSize, int nPercent)
{
    const Clock::time_point start = Clock::now();
    const int nFd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    const uint64_t nTarget =
        static_cast<uint64_t>(static_cast<double>(nPercent) / 100.0 * static_cast<double>(nSize));
    const uint64_t nBlock = ArchiveScanLineRecord::LosBlockSize(MAX_POINTS_PER_LOS);
    std::array<uint8_t, ArchiveScanLineRecord::FIXED_SIZE> fixed{};
    uint64_t nPosition = ArchiveFileHeader::SIZE;
    while (nPosition < nTarget &&
           ::pread(nFd, fixed.data(), fixed.size(), static_cast<off_t>(nPosition)) ==
               static_cast<ssize_t>(fixed.size()))
    {
        nPosition += fixed.size() + nBlock * ArchiveBytes::GetU32(
                                                 &fixed[ArchiveScanLineRecord::OFFSET_PULSE_COUNT]);
    }
    ::close(nFd);
    return MsSince(start);
}

} // namespace

int main(int argc, char** argv)
{
    double fGigabytes = 4.0;
    int nStep = 5;
    int nRounds = 3;
    std::string strJson;
    CLI::App app{"Times seeks in a large archive written for the purpose: from the call to the "
                 "line the seek lands on, at every STEP percent from 0 to 100."};
    SetUpToolCommandLine(app, PROGRAM);
    AddNumberOption(app, "--gigabytes", fGigabytes, NumberRange<double>{0.0, 1000.0, true},
                    "size of the archive, 10^9 bytes (default 4)");
    AddNumberOption(app, "--step", nStep, NumberRange<int>{1, 100},
                    "percent between two seeks (default 5)");
    AddNumberOption(app, "--rounds", nRounds, NumberRange<int>{1, 1000},
                    "seeks at each percentage but the former seek's (default 3)");
    app.add_option("--json", strJson, "Also write the figures to this file")->check(NotAnOption());
    if (const std::optional<int> nExit = ParseToolCommandLine(
            app, std::vector<std::string>(argv + 1, argv + argc), PROGRAM, std::cout, std::cerr))
        return *nExit;

    BenchFolder folder;
    const Clock::time_point writeStart = Clock::now();
    const std::string strPath =
        NativePath(WriteArchive(folder, static_cast<uint64_t>(fGigabytes * 1e9)));
    const double fWriteS = MsSince(writeStart) / 1000.0;
    std::error_code error;
    const uint64_t nSize = std::filesystem::file_size(strPath, error);
    if (error || nSize == 0)
    {
        std::fprintf(stderr, "%s: no archive written in %s\n", PROGRAM, folder.m_path.c_str());
        return 1;
    }
    const uint64_t nRecords =
        (nSize - ArchiveFileHeader::SIZE) /
        ArchiveScanLineRecord::RecordSize(MAX_LOS_PER_SCAN_LINE, MAX_POINTS_PER_LOS);
    std::printf("archive: %.2f GB, %llu records of 2500 x 5, written in %.1f s (%s)\n",
                static_cast<double>(nSize) / 1e9, static_cast<unsigned long long>(nRecords),
                fWriteS, strPath.c_str());

    std::vector<int> percents;
    for (int nPercent = 0; nPercent <= 100; nPercent += nStep)
        percents.push_back(nPercent);
    if (percents.back() != 100)
        percents.push_back(100);

    QuietLog log;
    BenchConsole services;
    services.m_folder = folder.m_path;

    // A file just opened: a reader of its own for every seek, learning nothing while it waits.
    std::vector<double> first;
    std::vector<double> calls;
    std::vector<double> bare;
    for (int nRound = 0; nRound < nRounds; ++nRound)
    {
        for (int nPercent : percents)
        {
            bare.push_back(BareReadsFromTheHeader(strPath, nSize, nPercent));
            ArchiveStore store(services);
            ReplayTiming timing{1000, 10};
            timing.bIndexAhead = false;
            ReplayReader reader(log, services, store, nullptr, nullptr, timing);
            reader.Start();
            reader.SetReplayMode(OperationMode::Stopped, strPath);
            double fCallUs = 0.0;
            double fLandMs = 0.0;
            TimeSeek(reader, nPercent, fCallUs, fLandMs);
            first.push_back(fLandMs);
            calls.push_back(fCallUs);
            reader.Stop();
        }
    }

    // The console's way: the thread learns the file while it waits (here, in STOP).
    ArchiveStore store(services);
    ReplayReader reader(log, services, store, nullptr, nullptr, ReplayTiming{1000, 10});
    reader.Start();
    reader.SetReplayMode(OperationMode::Stopped, strPath);
    double fCallUs = 0.0;
    double fLandMs = 0.0;
    const Clock::time_point learnStart = Clock::now();
    TimeSeek(reader, 0, fCallUs, fLandMs);
    while (!reader.IsFileIndexed())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double fLearnMs = MsSince(learnStart);
    std::vector<double> learnt;
    std::mt19937 random(2026);
    for (int nRound = 0; nRound < nRounds; ++nRound)
    {
        std::vector<int> order = percents;
        std::shuffle(order.begin(), order.end(), random);
        for (int nPercent : order)
        {
            TimeSeek(reader, nPercent, fCallUs, fLandMs);
            learnt.push_back(fLandMs);
            calls.push_back(fCallUs);
        }
    }
    reader.Stop();

    std::vector<double> header;
    for (int nPercent : percents)
        header.push_back(SeekFromTheHeader(strPath, nPercent));

    const Spread learntSpread = SpreadOf(learnt);
    const Spread firstSpread = SpreadOf(first);
    const Spread headerSpread = SpreadOf(header);
    const Spread bareSpread = SpreadOf(bare);
    const Spread callSpread = SpreadOf(calls);
    const uint64_t nIndexBound = ArchiveRecordIndex::MaxEntries(nSize) * sizeof(uint64_t);
    std::printf(
        "seeks at 0..100 %% in steps of %d %%, %d rounds, milliseconds from the call to the "
        "line it lands on:\n",
        nStep, nRounds);
    std::printf("  index learnt               min %8.3f  median %8.3f  max %8.3f\n",
                learntSpread.fMin, learntSpread.fMedian, learntSpread.fMax);
    std::printf("  first seek into the file   min %8.3f  median %8.3f  max %8.3f\n",
                firstSpread.fMin, firstSpread.fMedian, firstSpread.fMax);
    std::printf("  former seek, from header   min %8.3f  median %8.3f  max %8.3f\n",
                headerSpread.fMin, headerSpread.fMedian, headerSpread.fMax);
    std::printf("  bare reads, from header    min %8.3f  median %8.3f  max %8.3f\n",
                bareSpread.fMin, bareSpread.fMedian, bareSpread.fMax);
    std::printf("the user-interface thread's call, microseconds: median %.1f, max %.1f\n",
                callSpread.fMedian, callSpread.fMax);
    std::printf("index of the whole file learnt in %.1f ms while waiting; at most %llu KiB\n",
                fLearnMs, static_cast<unsigned long long>(nIndexBound / 1024));

    if (!strJson.empty())
    {
        std::ofstream out(strJson);
        out << "{\"size_bytes\": " << nSize << ", \"records\": " << nRecords
            << ", \"learnt_ms\": " << Json(learntSpread) << ", \"first_ms\": " << Json(firstSpread)
            << ", \"header_ms\": " << Json(headerSpread) << ", \"bare_ms\": " << Json(bareSpread)
            << ", \"call_us\": " << Json(callSpread) << ", \"index_learn_ms\": " << fLearnMs
            << ", \"index_bound_bytes\": " << nIndexBound << "}\n";
        if (!out)
        {
            std::fprintf(stderr, "%s: cannot write %s\n", PROGRAM, strJson.c_str());
            return 1;
        }
    }
    return 0;
}
