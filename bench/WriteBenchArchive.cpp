// Writes an archive file of about the given size through the console's archive writer, for
// timing the archive tool on a large file: full-capacity scan lines (2500 LOS x 5 points) of
// head 1 and 2 in turn, 50 ms apart, every tenth point without a return.
//
//     nerio-bench-archive OUT.raa [MEGABYTES]   (default 1000)

#include "ArchiveBenchSupport.h"
#include "archive/ArchiveScanLineRecord.h"
#include "archive/ArchiveWriter.h"
#include "tools/ToolCommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace
{

constexpr const char* PROGRAM = "nerio-bench-archive";
constexpr int64_t DEFAULT_MEGABYTES = 1000;
// A million megabytes (a terabyte) is beyond any disk this is run on.
constexpr int64_t MAX_MEGABYTES = 1000000;

} // namespace

int main(int argc, char** argv)
{
    std::string strOut;
    int64_t nMegabytes = DEFAULT_MEGABYTES;
    CLI::App app{"Writes an archive file of about MEGABYTES (default 1000) of full-capacity scan "
                 "lines, for timing the archive tool on a large file."};
    SetUpToolCommandLine(app, PROGRAM);
    app.add_option("OUT.raa", strOut, "the archive file to write")->check(NotAnOption());
    AddNumberOption(app, "MEGABYTES", nMegabytes, NumberRange<int64_t>{1, MAX_MEGABYTES},
                    "size of the file, megabytes (default 1000)");
    if (const std::optional<int> nExit = ParseToolCommandLine(
            app, std::vector<std::string>(argv + 1, argv + argc), PROGRAM, std::cout, std::cerr))
        return *nExit;
    // Checked after the parse, so that an unknown option is what a wrong command line names.
    if (strOut.empty())
    {
        std::fprintf(stderr, "%s: OUT.raa is required\n", PROGRAM);
        return EXIT_USAGE;
    }

    const std::filesystem::path out = strOut;
    const uint64_t nBytes = static_cast<uint64_t>(nMegabytes) * 1000000;
    const uint64_t nRecordSize =
        ArchiveScanLineRecord::RecordSize(MAX_LOS_PER_SCAN_LINE, MAX_POINTS_PER_LOS);
    const uint64_t nLines = nBytes / nRecordSize;

    BenchFolder folder;
    BenchFolder logFolder;
    BenchConsole services;
    services.m_folder = folder.m_path;
    const std::unique_ptr<Console> pConsole = StartBenchConsole(services, logFolder);
    ArchiveWriter& writer = *pConsole->GetArchiveWriter();
    pConsole->SetArchive(true, true);
    auto pLine = MakeFullScanLine();
    for (uint32_t l = 0; l < MAX_LOS_PER_SCAN_LINE; ++l)
    {
        float fAz = 0.0f;
        float fEl = 0.0f;
        float fTimeOffset = 0.0f;
        float fAzOffset = 0.0f;
        float fElOffset = 0.0f;
        float ranges[MAX_POINTS_PER_LOS];
        uint16_t intensities[MAX_POINTS_PER_LOS];
        pLine->GetLosRecord(l, fAz, fEl, ranges, intensities, fTimeOffset, &fAzOffset, &fElOffset);
        for (uint32_t p = 0; p < MAX_POINTS_PER_LOS; ++p)
        {
            if ((l * MAX_POINTS_PER_LOS + p) % 10 == 0)
            {
                ranges[p] = 0.0f;
                intensities[p] = 0;
            }
        }
        pLine->PutLosRecord(l, fAz, fEl, ranges, intensities, fTimeOffset, &fAzOffset, &fElOffset);
    }
    for (uint64_t i = 0; i < nLines; ++i)
    {
        const uint64_t nMs = i * 50;
        TimeStamp time;
        time.SetFromCalendar(2026, 3, 14, 12 + static_cast<int>(nMs / 3600000),
                             static_cast<int>(nMs / 60000 % 60), static_cast<int>(nMs / 1000 % 60),
                             static_cast<int>(nMs % 1000));
        pLine->SetScanLineTimeStamp(time);
        writer.ArchiveScanLine(1 + static_cast<int>(i % 2), *pLine);
    }
    pConsole->SetArchive(false, true);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder.m_path))
    {
        if (entry.path().extension() == ".raa")
        {
            std::filesystem::rename(entry.path(), out, error);
            if (!error)
            {
                std::printf("%s: %llu scan lines\n", out.c_str(),
                            static_cast<unsigned long long>(nLines));
                return 0;
            }
        }
    }
    std::fprintf(stderr, "nerio-bench-archive: no archive file written%s%s\n", error ? ": " : "",
                 error ? error.message().c_str() : "");
    return 1;
}
