// raa: looks at ".raa" archive files away from the console.
//
//   raa info FILE...        header, scan lines per head, times, LOS, and every inconsistency
//   raa validate FILE...    one line per file: "OK" or the first fault
//   raa export FILE... --format csv|ply [--head 1|2] [--from HH:MM:SS --to HH:MM:SS]
//              [--min-intensity N] [-o OUT] [-j THREADS]
//
// Exit status: 0 no fault, 1 a file has a fault or the output could not be written, 2 a wrong
// command line.

#include "tools/ToolCommandLine.h"
#include "tools/raa/ArchiveInspector.h"
#include "tools/raa/PointExport.h"
#include "tools/raa/ProgressBar.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace
{

constexpr int EXIT_FAULT = 1;
const char* const PROGRAM = "raa";

uint64_t TotalSize(const std::vector<std::string>& files)
{
    uint64_t nTotal = 0;
    for (const std::string& strFile : files)
    {
        std::error_code error;
        const uint64_t nSize = std::filesystem::file_size(strFile, error);
        nTotal += error ? 0 : nSize;
    }
    return nTotal;
}

int RunInfo(const std::vector<std::string>& files)
{
    int nStatus = 0;
    bool bFirst = true;
    for (const std::string& strFile : files)
    {
        ProgressBar bar("reading", TotalSize({strFile}));
        const ArchiveSummary summary =
            ArchiveInspector::Inspect(strFile, [&bar](uint64_t nBytes) { bar.Update(nBytes); });
        bar.Done();
        std::printf("%s%s", bFirst ? "" : "\n",
                    ArchiveInspector::Describe(strFile, summary).c_str());
        bFirst = false;
        nStatus = summary.faults.empty() ? nStatus : EXIT_FAULT;
    }
    return nStatus;
}

int RunValidate(const std::vector<std::string>& files)
{
    int nStatus = 0;
    for (const std::string& strFile : files)
    {
        ProgressBar bar("validating", TotalSize({strFile}));
        const ArchiveSummary summary =
            ArchiveInspector::Inspect(strFile, [&bar](uint64_t nBytes) { bar.Update(nBytes); });
        bar.Done();
        if (summary.faults.empty())
        {
            std::printf("%s: OK\n", strFile.c_str());
        }
        else
        {
            std::printf("%s: %s\n", strFile.c_str(), summary.faults.front().c_str());
            nStatus = EXIT_FAULT;
        }
    }
    return nStatus;
}

int RunExport(const std::vector<std::string>& files, ExportFormat eFormat,
              const ExportFilter& filter, const std::string& strOut, unsigned nThreads)
{
    std::FILE* pOut = stdout;
    if (!strOut.empty() && strOut != "-")
    {
        pOut = std::fopen(strOut.c_str(), "wb");
        if (pOut == nullptr)
        {
            std::fprintf(stderr, "%s: cannot create %s: %s\n", PROGRAM, strOut.c_str(),
                         std::strerror(errno));
            return EXIT_FAULT;
        }
    }
    PointExport exporter(eFormat, filter, nThreads);
    std::vector<std::string> faults;
    ProgressBar bar("exporting", TotalSize(files));
    bool bWritten =
        exporter.Write(files, pOut, faults, [&bar](uint64_t nBytes) { bar.Update(nBytes); });
    bar.Done();
    if (pOut != stdout)
    {
        bWritten = std::fclose(pOut) == 0 && bWritten;
    }
    else
    {
        bWritten = std::fflush(stdout) == 0 && bWritten;
    }
    for (const std::string& strFault : faults)
    {
        std::fprintf(stderr, "%s: %s\n", PROGRAM, strFault.c_str());
    }
    if (!bWritten)
    {
        std::fprintf(stderr, "%s: writing %s failed\n", PROGRAM,
                     strOut.empty() ? "the output" : strOut.c_str());
        return EXIT_FAULT;
    }
    return faults.empty() ? 0 : EXIT_FAULT;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Looks at \".raa\" archive files: sums them up, checks them and exports their "
                 "points as CSV or PLY.",
                 PROGRAM};
    SetUpToolCommandLine(app, PROGRAM);
    // At most one here, so that an unknown option or command is named as such; none is refused
    // below.
    app.require_subcommand(0, 1);

    std::vector<std::string> infoFiles;
    CLI::App* pInfo = app.add_subcommand(
        "info", "Header, scan lines per head, first and last time, LOS and every inconsistency");
    pInfo->add_option("FILE", infoFiles, "archive files")
        ->required()
        ->check(NotAnOption())
        ->check(CLI::ExistingFile);

    std::vector<std::string> validateFiles;
    CLI::App* pValidate =
        app.add_subcommand("validate", "One line per file: \"OK\" or the first fault");
    pValidate->add_option("FILE", validateFiles, "archive files")
        ->required()
        ->check(NotAnOption())
        ->check(CLI::ExistingFile);

    std::vector<std::string> exportFiles;
    ExportFilter filter;
    std::string strFrom;
    std::string strTo;
    std::string strOut;
    CLI::App* pExport = app.add_subcommand(
        "export", "Every point with a return: head, time, LOS, point, range, intensity, X, Y, Z");
    pExport->add_option("FILE", exportFiles, "archive files")
        ->required()
        ->check(NotAnOption())
        ->check(CLI::ExistingFile);
    std::string strFormat;
    pExport->add_option("--format", strFormat, "csv (text with a header row) or ply (binary)")
        ->required()
        ->check(CLI::IsMember({"csv", "ply"}));
    pExport->add_option("--head", filter.nHead, "only this head's points")
        ->check(CLI::IsMember({1, 2}));
    const auto timeOfDay =
        CLI::Validator([](const std::string& strText)
                       { return ParseTimeOfDay(strText) ? std::string() : "expected HH:MM:SS"; },
                       "HH:MM:SS");
    pExport->add_option("--from", strFrom, "only scan lines from this time of day on")
        ->check(timeOfDay);
    pExport->add_option("--to", strTo, "only scan lines up to this time of day (included)")
        ->check(timeOfDay);
    pExport->add_option("--min-intensity", filter.nMinIntensity,
                        "only points of at least this intensity");
    pExport->add_option("-o,--output", strOut, "output file (default: standard output)")
        ->check(NotAnOption());
    unsigned nThreads = PointExport::DefaultThreads();
    pExport
        ->add_option("-j,--threads", nThreads,
                     "threads that rebuild and format the points (default: the cores it may run "
                     "on, at most " +
                         std::to_string(PointExport::MAX_DEFAULT_THREADS) + ")")
        ->check(CLI::Range(1u, 256u));

    if (const std::optional<int> nExit = ParseToolCommandLine(
            app, std::vector<std::string>(argv + 1, argv + argc), PROGRAM, std::cout, std::cerr))
    {
        return *nExit;
    }
    if (app.get_subcommands().empty())
    {
        std::fprintf(stderr, "%s: a command is required: info, validate or export\n", PROGRAM);
        return EXIT_USAGE;
    }

    if (pInfo->parsed())
    {
        return RunInfo(infoFiles);
    }
    if (pValidate->parsed())
    {
        return RunValidate(validateFiles);
    }
    if (!strFrom.empty())
    {
        filter.nFromSecond = ParseTimeOfDay(strFrom);
    }
    if (!strTo.empty())
    {
        filter.nToSecond = ParseTimeOfDay(strTo);
    }
    const ExportFormat eFormat = strFormat == "ply" ? ExportFormat::Ply : ExportFormat::Csv;
    return RunExport(exportFiles, eFormat, filter, strOut, nThreads);
}
