// raa: looks at ".raa" archive files away from the console.
//
//   raa info FILE...        header, scan lines per head, times, LOS, and every inconsistency
//   raa validate FILE...    one line per file: "OK" or the first fault
//   raa export FILE... --format csv|ply|las [--head 1|2] [--from HH:MM:SS --to HH:MM:SS]
//              [--min-intensity N] [--speed M_PER_S | --nav LOG [--crs EPSG:N]]
//              [--mount X,Y,Z,ROLL,PITCH,YAW] [--utc-offset HOURS] [-o OUT] [-j THREADS]
//
// An export writes into a temporary file beside OUT and renames it onto OUT only when all went
// well; it never writes onto one of its inputs.
//
// Exit status: 0 no fault, 1 a file has a fault or the output could not be written, 2 a wrong
// command line (an output that is one of the inputs included).

#include "tools/ToolCommandLine.h"
#include "tools/raa/ArchiveInspector.h"
#include "tools/raa/NavPlacement.h"
#include "tools/raa/OutputFile.h"
#include "tools/raa/PointExport.h"
#include "tools/raa/ProgressBar.h"
#include "tools/raa/Units.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

namespace
{

constexpr int EXIT_FAULT = 1;
const char* const PROGRAM = "raa";
// Faster than any survey vessel; a larger value is a typing error.
constexpr double MAX_SPEED_M_PER_S = 100.0;
// The clocks of the world are within 14 hours of UTC.
constexpr double MAX_UTC_OFFSET_HOURS = 14.0;

// Sums the file sizes as the full scale of a progress bar. The error_code overload does not throw,
// and a file whose size cannot be read adds 0, so a failure here affects the bar but does not stop
// the command.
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

// Inspects and prints one file after the other, each with its own bar scaled to that file's size.
// A fault does not end the loop; the remaining files are still reported.
int RunInfo(const std::vector<std::string>& files)
{
    int nStatus = 0;
    bool bFirst = true;
    for (const std::string& strFile : files)
    {
        ProgressBar bar("reading", TotalSize({strFile}));
        const ArchiveSummary summary =
            ArchiveInspector::Inspect(strFile, [&bar](uint64_t nBytes) { bar.Update(nBytes); });
        // The bar is cleared before the report is printed, because stderr and stdout may be the
        // same terminal and the text would otherwise land on the bar's line.
        bar.Done();
        std::printf("%s%s", bFirst ? "" : "\n",
                    ArchiveInspector::Describe(strFile, summary).c_str());
        bFirst = false;
        // Once a file had a fault the status stays EXIT_FAULT, whatever the later files give.
        nStatus = summary.faults.empty() ? nStatus : EXIT_FAULT;
    }
    return nStatus;
}

// Runs the same full inspection as RunInfo but prints a single line per file; the exit status
// likewise remembers a fault in an earlier file.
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

// What the export reads and how it places the points.
struct ExportRequest
{
    std::vector<std::string> files;
    ExportFormat eFormat = ExportFormat::Csv;
    ExportFilter filter;
    std::string strOut;
    unsigned nThreads = 0;
    std::optional<double> dSpeed;
    std::string strNav;
    Mount mount;
    std::string strCrs;
    double dUtcOffsetHours = 0.0;
};

// The files an export reads: the archives and the navigation log.
std::vector<std::string> InputsOf(const ExportRequest& request)
{
    std::vector<std::string> inputs = request.files;
    if (!request.strNav.empty())
    {
        inputs.push_back(request.strNav);
    }
    return inputs;
}

// The export must never write onto what it reads: an output that is one of its inputs (by any
// name, or as the shell's redirection of the standard output) is refused before anything is
// opened for writing.
std::optional<std::string> OutputClash(const ExportRequest& request)
{
    const bool bStandardOutput = request.strOut.empty() || request.strOut == "-";
    for (const std::string& strInput : InputsOf(request))
    {
        if (bStandardOutput ? IsStandardOutputFile(strInput) : IsSameFile(request.strOut, strInput))
        {
            return std::string("the output ") +
                   (bStandardOutput ? "(the standard output)" : request.strOut) + " is the input " +
                   strInput + ": refused, it would be overwritten";
        }
    }
    return std::nullopt;
}

int64_t UtcOffsetNs(double dHours)
{
    return std::llround(dHours * 3600.0 * static_cast<double>(NS_PER_SECOND));
}

// The placement of the request; null for the head frame. On an error, strError says why and
// nExit is the status to end with.
std::unique_ptr<PointPlacement> MakePlacement(const ExportRequest& request, std::string& strError,
                                              int& nExit)
{
    if (request.dSpeed)
    {
        return std::make_unique<TrackPlacement>(*request.dSpeed, request.mount);
    }
    if (request.strNav.empty())
    {
        return nullptr;
    }
    std::ifstream stream(request.strNav);
    if (!stream)
    {
        strError = request.strNav + ": cannot open: " + std::strerror(errno);
        nExit = EXIT_FAULT;
        return nullptr;
    }
    // A log without dates begins on the day of the first scan line (in UTC).
    const int64_t nFirstNs =
        PointExport::FirstStampNs(request.files).value_or(0) - UtcOffsetNs(request.dUtcOffsetHours);
    NmeaLog log = NmeaLog::Parse(stream, DayOfNs(nFirstNs));
    if (const std::string strProblem = log.Problem(); !strProblem.empty())
    {
        strError = request.strNav + ": " + strProblem;
        nExit = EXIT_FAULT;
        return nullptr;
    }
    const NmeaLog::Sample first = log.First();
    std::unique_ptr<MapProjection> pProjection =
        MapProjection::Create(request.strCrs, first.dLatDeg, first.dLonDeg, strError);
    if (!pProjection)
    {
        strError = (request.strCrs.empty() ? std::string() : "--crs: ") + strError;
        nExit = request.strCrs.empty() ? EXIT_FAULT : EXIT_USAGE;
        return nullptr;
    }
    return std::make_unique<NavPlacement>(std::move(log), std::move(pProjection), request.mount,
                                          request.strNav);
}

int RunExport(const ExportRequest& request)
{
    if (const std::optional<std::string> strClash = OutputClash(request))
    {
        std::fprintf(stderr, "%s: %s\n", PROGRAM, strClash->c_str());
        return EXIT_USAGE;
    }
    // Every input is looked at before an output is made: a file that is no archive leaves
    // nothing behind.
    bool bInputsReadable = true;
    for (const std::string& strFile : request.files)
    {
        if (const std::optional<std::string> strFault = PointExport::CheckInput(strFile))
        {
            std::fprintf(stderr, "%s: %s\n", PROGRAM, strFault->c_str());
            bInputsReadable = false;
        }
    }
    if (!bInputsReadable)
    {
        return EXIT_FAULT;
    }
    std::string strError;
    int nExit = EXIT_FAULT;
    const std::unique_ptr<PointPlacement> pPlacement = MakePlacement(request, strError, nExit);
    if (!strError.empty())
    {
        std::fprintf(stderr, "%s: %s\n", PROGRAM, strError.c_str());
        return nExit;
    }

    OutputFile output;
    if (!output.Open(request.strOut))
    {
        std::fprintf(stderr, "%s: %s\n", PROGRAM, output.GetError().c_str());
        return EXIT_FAULT;
    }
    PointExport exporter(request.eFormat, request.filter, request.nThreads);
    exporter.SetPlacement(pPlacement.get());
    exporter.SetUtcOffset(UtcOffsetNs(request.dUtcOffsetHours));
    std::vector<std::string> faults;
    const bool bSeekable = std::fseek(output.Stream(), 0, SEEK_CUR) == 0;
    ProgressBar bar("exporting",
                    TotalSize(request.files) * static_cast<uint64_t>(exporter.Passes(bSeekable)));
    const bool bWritten = exporter.Write(request.files, output.Stream(), faults,
                                         [&bar](uint64_t nBytes) { bar.Update(nBytes); });
    bar.Done();
    for (const std::string& strFault : faults)
    {
        std::fprintf(stderr, "%s: %s\n", PROGRAM, strFault.c_str());
    }
    // What was written to the standard output cannot be taken back: it is only said to be
    // incomplete.
    const char* pchOutcome = output.IsStandardOutput() ? "is incomplete" : "is not written";
    if (!bWritten)
    {
        output.Discard();
        std::fprintf(stderr, "%s: writing %s failed: %s; it %s\n", PROGRAM, output.Name().c_str(),
                     std::strerror(exporter.GetWriteError()), pchOutcome);
        return EXIT_FAULT;
    }
    if (exporter.HasFatalFault())
    {
        output.Discard();
        std::fprintf(stderr, "%s: %s %s\n", PROGRAM, output.Name().c_str(), pchOutcome);
        return EXIT_FAULT;
    }
    if (!output.Commit())
    {
        std::fprintf(stderr, "%s: %s; nothing written\n", PROGRAM, output.GetError().c_str());
        return EXIT_FAULT;
    }
    if (exporter.GetLinesNotPlaced() != 0)
    {
        std::fprintf(stderr,
                     "%s: %llu scan lines outside the time span of %s (or in a gap of more than "
                     "%lld s between its fixes) left out\n",
                     PROGRAM, static_cast<unsigned long long>(exporter.GetLinesNotPlaced()),
                     request.strNav.c_str(),
                     static_cast<long long>(NmeaLog::MAX_GAP_NS / NS_PER_SECOND));
    }
    return faults.empty() ? 0 : EXIT_FAULT;
}

} // namespace

int main(int argc, char** argv)
{
    // A file size limit (ulimit -f) makes a write fail with its reason, as a full disk does,
    // instead of killing the program before it can remove what it wrote.
    std::signal(SIGXFSZ, SIG_IGN);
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

    ExportRequest request;
    std::string strFrom;
    std::string strTo;
    CLI::App* pExport = app.add_subcommand(
        "export", "Every point with a return: X, Y, Z, intensity, head, time, LOS, point, range");
    pExport->add_option("FILE", request.files, "archive files")
        ->required()
        ->check(NotAnOption())
        ->check(CLI::ExistingFile);
    std::string strFormat;
    pExport
        ->add_option("--format", strFormat,
                     "csv (text with a header row), ply (binary) or las (ASPRS LAS 1.4)")
        ->required()
        ->check(CLI::IsMember({"csv", "ply", "las"}));
    pExport->add_option("--head", request.filter.nHead, "only this head's points")
        ->check(CLI::IsMember({1, 2}));
    const auto timeOfDay =
        CLI::Validator([](const std::string& strText)
                       { return ParseTimeOfDay(strText) ? std::string() : "expected HH:MM:SS"; },
                       "HH:MM:SS");
    pExport->add_option("--from", strFrom, "only scan lines stamped from this time of day on")
        ->check(timeOfDay);
    pExport->add_option("--to", strTo, "only scan lines stamped up to this time of day (included)")
        ->check(timeOfDay);
    pExport->add_option("--min-intensity", request.filter.nMinIntensity,
                        "only points of at least this intensity");
    pExport->add_option("-o,--output", request.strOut, "output file (default: standard output)")
        ->check(NotAnOption());
    request.nThreads = PointExport::DefaultThreads();
    pExport
        ->add_option("-j,--threads", request.nThreads,
                     "threads that rebuild and format the points (default: the cores it may run "
                     "on, at most " +
                         std::to_string(PointExport::MAX_DEFAULT_THREADS) + ")")
        ->check(CLI::Range(1u, 256u));
    double dSpeed = 0.0;
    CLI::Option* pSpeed = AddNumberOption(*pExport, "--speed", dSpeed,
                                          NumberRange<double>{0.0, MAX_SPEED_M_PER_S, true},
                                          "place the lines along a straight track at this speed, "
                                          "m/s (x starboard, y along the track, z up)");
    CLI::Option* pNav =
        pExport
            ->add_option("--nav", request.strNav,
                         "place the lines in the world from this NMEA 0183 log (GGA or RMC, and "
                         "HDT or the course of RMC or VTG); x easting, y northing, z up")
            ->check(NotAnOption())
            ->check(CLI::ExistingFile)
            ->excludes(pSpeed);
    std::string strMount;
    CLI::Option* pMount =
        pExport
            ->add_option("--mount", strMount,
                         "the head's lever arm from the vessel's reference point and its angles "
                         "in the vessel frame (X forward, Y starboard, Z down; metres, degrees; "
                         "roll starboard down, pitch bow up, yaw to starboard)")
            ->type_name("X,Y,Z,ROLL,PITCH,YAW")
            ->check(CLI::Validator(
                [](const std::string& strText)
                { return ParseMount(strText) ? std::string() : "expected six numbers"; },
                "X,Y,Z,ROLL,PITCH,YAW"));
    pExport
        ->add_option("--crs", request.strCrs,
                     "the coordinate reference system of --nav's output, EPSG:N (default: the "
                     "UTM zone of the first fix)")
        ->needs(pNav);
    AddNumberOption(*pExport, "--utc-offset", request.dUtcOffsetHours,
                    NumberRange<double>{-MAX_UTC_OFFSET_HOURS, MAX_UTC_OFFSET_HOURS},
                    "hours the head clock is ahead of UTC (default 0: its stamps are UTC)");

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
        request.filter.nFromSecond = ParseTimeOfDay(strFrom);
    }
    if (!strTo.empty())
    {
        request.filter.nToSecond = ParseTimeOfDay(strTo);
    }
    if (pMount->count() != 0 && pSpeed->count() == 0 && pNav->count() == 0)
    {
        std::fprintf(stderr, "%s: --mount needs --speed or --nav\n", PROGRAM);
        return EXIT_USAGE;
    }
    if (pMount->count() != 0)
    {
        request.mount = *ParseMount(strMount);
    }
    if (pSpeed->count() != 0)
    {
        request.dSpeed = dSpeed;
    }
    request.eFormat = strFormat == "ply"   ? ExportFormat::Ply
                      : strFormat == "las" ? ExportFormat::Las
                                           : ExportFormat::Csv;
    return RunExport(request);
}
