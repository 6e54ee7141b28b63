#pragma once
// A quiet stand-in for the control panel, a scratch folder on the disk under test (TMPDIR, or
// the system's temporary folder), the console's core assembled for the archive benchmarks and a
// full-capacity scan line.

#include "app/Console.h"
#include "common/Constants.h"
#include "processing/BeamGeometry.h"
#include "protocol/NRScanLineData.h"
#include "protocol/TimeStamp.h"
#include "services/ConsoleServices.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

class BenchConsole final : public ConsoleServices
{
public:
    bool IsDebugMessages() const override { return false; }
    void EnableArchiving(bool) override {}
    void ShowHeadTime(int, const TimeStamp&) override {}
    void MakeArchiveFileName(const TimeStamp*) override { ++m_nName; }
    std::string GetArchiveFilePath() const override
    {
        return (m_folder / ("bench_" + std::to_string(m_nName.load()) + ".raa")).string();
    }
    uint16_t GetFileTime() const override { return 0; }
    std::string GetArchiveFolderPath() const override { return m_folder.string(); }
    std::string GetDataFolder() const override { return m_folder.string(); }
    float GetScanWidth() const override { return 30.0f; }
    void ReplayFinished(uint64_t) override { m_nFinished.fetch_add(1); }

    std::filesystem::path m_folder;
    std::atomic<uint64_t> m_nFinished{0};

private:
    std::atomic<int> m_nName{0};
};

// A scratch folder on the disk under test, removed with its contents.
class BenchFolder
{
public:
    BenchFolder()
    {
        std::string strTemplate =
            (std::filesystem::temp_directory_path() / "nerio_archive_bench_XXXXXX").string();
        std::vector<char> name(strTemplate.begin(), strTemplate.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) != nullptr)
            m_path = name.data();
    }
    ~BenchFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    std::filesystem::path m_path;
};

// The console's core as the console builds it, its log in a folder of its own, ample free space
// (the free-space rule is not what is measured) and no display fed: the benchmarks measure the
// archive and the channels alone. Started, with head 1 the archive master.
inline std::unique_ptr<Console> StartBenchConsole(BenchConsole& services,
                                                  const BenchFolder& logFolder,
                                                  ReplayTiming replayTiming = {})
{
    Console::Options options;
    options.replayTiming = replayTiming;
    options.strLogPathPrefix = (logFolder.m_path / "bench_LOG").string();
    options.bFeedDisplays = false;
    options.fnFreeSpace = [](const std::string&, uint64_t& nBytes)
    {
        nBytes = 1000000000000ull;
        return true;
    };
    auto pConsole = std::make_unique<Console>(services, options);
    pConsole->Start(true, false);
    return pConsole;
}

// A scan line at the record's capacity, 2500 LOS x 5 points, with seeded values.
inline std::unique_ptr<NRScanLineData> MakeFullScanLine()
{
    auto pLine = std::make_unique<NRScanLineData>();
    pLine->SetScanLineConfig(MAX_LOS_PER_SCAN_LINE, MAX_POINTS_PER_LOS, 0.0f, 2.0f, 2.0f, 1.34);
    TimeStamp time;
    time.SetFromCalendar(2026, 3, 14, 12, 0, 0, 0);
    pLine->SetScanLineTimeStamp(time);
    std::mt19937 random(2026);
    std::uniform_real_distribution<float> value(-30.0f, 30.0f);
    for (uint32_t l = 0; l < MAX_LOS_PER_SCAN_LINE; ++l)
    {
        float ranges[MAX_POINTS_PER_LOS];
        uint16_t intensities[MAX_POINTS_PER_LOS];
        for (int p = 0; p < MAX_POINTS_PER_LOS; ++p)
        {
            ranges[p] = 20.0f + value(random);
            intensities[p] = static_cast<uint16_t>(random() % 27000);
        }
        const float fAzOffset = value(random) / 1000.0f;
        const float fElOffset = value(random) / 1000.0f;
        pLine->PutLosRecord(l, value(random), value(random) / 10.0f, ranges, intensities,
                            1e-5f * static_cast<float>(l), &fAzOffset, nullptr);
        pLine->fForwardTrackElOffset[l] = fElOffset;
    }
    ComputeXYZ(*pLine);
    return pLine;
}
