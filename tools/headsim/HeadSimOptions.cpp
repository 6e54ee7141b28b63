/*
 * Turns the simulator's command line into a HeadSimOptions and decides whether a filled one can be
 * served. The options are declared in one place and write straight into the caller's
 * HeadSimOptions, so that object must live until parsing is over. The two parsing functions and
 * the usage text each build a new CLI::App from these declarations; one parser reports through a
 * string and a flag, the other through the console streams and an exit status. Checking the
 * settings as a whole is a separate call that the parser for strings does not make, and it also
 * covers settings filled in by code.
 */
#include "tools/headsim/HeadSimOptions.h"

#include "tools/ToolCommandLine.h"

#include "common/Constants.h"
#include "common/Ipv4Address.h"
#include "tools/headsim/ScanLineGenerator.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <limits>
#include <utility>

namespace
{

// Used as the upper end of --lines-per-packet, as the ceiling in LinesPerPacketFor and in
// ValidateHeadSimOptions. The help and error texts spell the limit out as digits, so they have to
// change together with it.
constexpr uint32_t MAX_LINES_PER_PACKET = 1000;
constexpr double MAX_SCAN_RATE_HZ = 10000.0;

// Accepts plain decimal digits only, since std::from_chars skips no blanks and takes no plus sign,
// nor a minus sign for an unsigned type. nValue is written on success only.
bool ParseUnsigned(std::string_view strText, uint64_t nMax, uint64_t& nValue)
{
    if (strText.empty())
        return false;
    uint64_t nParsed = 0;
    const char* pchEnd = strText.data() + strText.size();
    auto [ptr, ec] = std::from_chars(strText.data(), pchEnd, nParsed);
    // Three different refusals: no digits or more than 64 bits (ec), text left over as in "80x"
    // (ptr stops at the x), and a number that was read but is above nMax, such as 65536 for a
    // port.
    if (ec != std::errc() || ptr != pchEnd || nParsed > nMax)
        return false;
    nValue = nParsed;
    return true;
}

// "2001,2003,2005": data, control and text port.
bool ParsePorts(std::string_view strText, HeadSimPorts& ports)
{
    // The numbers are collected here first, so that a bad second or third part leaves ports as it
    // was.
    uint64_t nValues[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        const size_t nComma = strText.find(',');
        // The last part is all the remaining text, not the text up to a comma. With "1,2,3,4" it
        // is "3,4", which ParseUnsigned refuses because of the comma, so a fourth port is an error
        // and not ignored.
        const std::string_view strPart = (i < 2) ? strText.substr(0, nComma) : strText;
        if ((i < 2 && nComma == std::string_view::npos) ||
            !ParseUnsigned(strPart, 65535, nValues[i]))
            return false;
        // nComma is a real position here, because a missing comma has already returned false for
        // the first two parts.
        if (i < 2)
            strText.remove_prefix(nComma + 1);
    }
    // The casts lose nothing, as ParseUnsigned was given 65535 as the limit. Port 0 passes and
    // leaves the choice to the system.
    ports.nDataPort = static_cast<uint16_t>(nValues[0]);
    ports.nControlPort = static_cast<uint16_t>(nValues[1]);
    ports.nTextPort = static_cast<uint16_t>(nValues[2]);
    return true;
}

// A value option; pfnStore checks the text and stores it, false: "bad value" naming the option.
void AddValueOption(CLI::App& app, const std::string& strName, const std::string& strTypeName,
                    const std::string& strHelp, std::function<bool(std::string_view)> pfnStore)
{
    // The lambda copies strName and pfnStore because CLI11 calls it during parsing, long after
    // this function has returned.
    app.add_option_function<std::string>(
           strName,
           [strName, pfnStore](const std::string& strValue)
           {
               if (!pfnStore(strValue))
                   throw CLI::ValidationError(strName, "bad value \"" + strValue + "\"");
           },
           strHelp)
        ->type_name(strTypeName);
}

const char* const PROGRAM = "nerio-headsim";
// Options carrying the same group text are listed under one heading in the help, so the flags and
// the value options for faults both use this constant.
const char* const FAULT_GROUP =
    "Fault injection (after --fault-after N normal exchanges on each connection)";

// The program's whole command line: help, version and every option.
void SetUpHeadSimCommandLine(CLI::App& app, HeadSimOptions& options)
{
    SetUpToolCommandLine(app, PROGRAM);
    AddHeadSimOptions(app, options);
}

// A whole-number option that takes nMin..nMax.
template <typename T>
CLI::Option* AddCountOption(CLI::App& app, const std::string& strName, T& value, T nMin, T nMax,
                            const std::string& strHelp)
{
    // T is deduced from value, nMin and nMax alike, so all three must have exactly the same type.
    // That is why callers write 0u for a uint32_t and uint16_t{0} for the fault bits; a plain 0
    // there would not compile.
    return AddNumberOption(app, strName, value, NumberRange<T>{nMin, nMax}, strHelp);
}

} // namespace

bool IsLoopbackAddress(std::string_view strAddress)
{
    // The console's own reading of a head address, so that the two never disagree.
    return IsLoopbackHeadAddress(strAddress);
}

// Rounds the quotient up, so packets come at the wanted rate or somewhat slower: 20 lines/s at 10
// packets/s gives 2 lines, while 25 lines/s gives 3 and so about 8.3 packets/s.
uint32_t LinesPerPacketFor(double dScanRateHz, double dPacketRateHz)
{
    // Written as negated comparisons so that NaN, for which every comparison is false, also ends
    // here with one line.
    if (!(dScanRateHz > 0.0) || !(dPacketRateHz > 0.0))
        return 1;
    // The small subtraction keeps a quotient that rounding error put just above a whole number,
    // such as 3.0000000000000004, from being raised to 4.
    const double dLines = std::ceil(dScanRateHz / dPacketRateHz - 1e-9);
    if (dLines < 1.0)
        return 1;
    // The ceiling is applied before the cast, because converting a double too large for uint32_t
    // is undefined. At 10000 lines/s and 1 packet/s it cuts 10000 lines to 1000, so packets then
    // come ten times as often as asked.
    if (dLines > MAX_LINES_PER_PACKET)
        return MAX_LINES_PER_PACKET;
    return static_cast<uint32_t>(dLines);
}

// Stops at the first setting that fails, and leaves strError untouched when all pass. The limits
// of autoConfig are enforced where its options are declared, not here.
bool ValidateHeadSimOptions(const HeadSimOptions& options, std::string& strError)
{
    if (!IsLoopbackAddress(options.strAddress))
    {
        strError = "refusing address \"" + options.strAddress +
                   "\": only loopback addresses 127.0.0.0/8 are served";
        return false;
    }
    // Only settings filled in by code can get here with both heads off, since each accepted value
    // of --heads turns on at least one.
    if (!options.bHeadEnabled[0] && !options.bHeadEnabled[1])
    {
        strError = "no head enabled";
        return false;
    }
    // The negated form refuses NaN as well as zero and negative rates.
    if (!(options.dScanRateHz > 0.0) || options.dScanRateHz > MAX_SCAN_RATE_HZ)
    {
        strError = "scan rate must be above 0 and at most 10000 lines/s";
        return false;
    }
    if (!(options.dPacketRateHz > 0.0))
    {
        strError = "packet rate must be above 0";
        return false;
    }
    if (options.nLinesPerPacket > MAX_LINES_PER_PACKET)
    {
        strError = "at most 1000 scan lines per packet";
        return false;
    }
    // No command-line option sets this value, so the check concerns callers that fill the settings
    // in code.
    if (options.nPollSliceMs == 0)
    {
        strError = "poll slice must be at least 1 ms";
        return false;
    }
    if (options.faults.nFaultHead < 0 || options.faults.nFaultHead > 2)
    {
        strError = "fault head must be 0, 1 or 2";
        return false;
    }
    // Zero is valid here and means running until a signal, although --duration itself refuses it.
    if (!(options.dDurationS >= 0.0))
    {
        strError = "duration must not be negative";
        return false;
    }
    return true;
}

// The repeat policy has to be set before the first option is added, because CLI11 copies the
// defaults into an option at the moment it is created. The defaults quoted in the help texts are
// written by hand and must follow the initialisers in HeadSimOptions.
void AddHeadSimOptions(CLI::App& app, HeadSimOptions& options)
{
    app.description("Serves one or two simulated sensor heads on a loopback address.");
    // As before: an option given twice counts with its last value.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

    AddValueOption(app, "--address", "A",
                   "loopback address to serve on (127.0.0.0/8; default 127.0.0.1)",
                   [&options](std::string_view strValue)
                   {
                       // Any text is stored; whether it is a loopback address is decided later by
                       // ValidateHeadSimOptions.
                       options.strAddress = std::string(strValue);
                       return true;
                   });
    AddValueOption(app, "--heads", "1|2|both", "heads to serve (default both)",
                   [&options](std::string_view strValue)
                   {
                       // "1,2" is accepted as a second spelling of "both". Returning false makes
                       // AddValueOption report a bad value.
                       if (strValue == "1")
                           options.bHeadEnabled = {true, false};
                       else if (strValue == "2")
                           options.bHeadEnabled = {false, true};
                       else if (strValue == "both" || strValue == "1,2")
                           options.bHeadEnabled = {true, true};
                       else
                           return false;
                       return true;
                   });
    AddValueOption(
        app, "--ports1", "D,C,T", "head 1 data, control, text ports (default 2001,2003,2005)",
        [&options](std::string_view strValue) { return ParsePorts(strValue, options.ports[0]); });
    AddValueOption(app, "--ports2", "D,C,T", "head 2 ports (default 2002,2004,2006)",
                   [&options](std::string_view strValue)
                   { return ParsePorts(strValue, options.ports[1]); });
    // The true in the range leaves out its lower end: a rate of 0 is refused while 10000 is
    // accepted.
    AddNumberOption(app, "--rate", options.dScanRateHz,
                    NumberRange<double>{0.0, MAX_SCAN_RATE_HZ, true},
                    "scan lines per second per head, above 0, at most 10000 (default 20)")
        ->type_name("HZ");
    AddNumberOption(app, "--packet-rate", options.dPacketRateHz,
                    NumberRange<double>{0.0, std::numeric_limits<double>::max(), true},
                    "laser packets per second to aim for, above 0 (default 10)")
        ->type_name("HZ");
    AddCountOption(app, "--lines-per-packet", options.nLinesPerPacket, 0u, MAX_LINES_PER_PACKET,
                   "scan lines per packet, 0..1000, 0 = from the rates (default 0)");
    AddCountOption(app, "--seed", options.nSeed, 0u, std::numeric_limits<uint32_t>::max(),
                   "scene and drift seed (default 1)");
    app.add_flag("--autostart", options.bAutostart, "scan at once, without waiting for a START");
    // A reference into options, not a copy. The final callback captures it and stays valid after
    // this function returns, for as long as options exists.
    HeadSimScanConfig& scan = options.autoConfig;
    AddCountOption(app, "--los", scan.nLosPerScanLine, 1u,
                   static_cast<uint32_t>(MAX_LOS_PER_SCAN_LINE),
                   "autostart lines of sight per scan line, 1..2500 (default 500)");
    AddCountOption(app, "--points", scan.nPointsPerLos, 1u,
                   static_cast<uint32_t>(MAX_POINTS_PER_LOS),
                   "autostart points per LOS, 1..5 (default 3)");
    AddNumberOption(app, "--swath", scan.fScanWidth,
                    NumberRange<float>{ScanLineGenerator::MIN_SCAN_WIDTH_DEG,
                                       ScanLineGenerator::MAX_SCAN_WIDTH_DEG},
                    "autostart swath half-angle in the water, 0.5..45 (default 39)")
        ->type_name("DEG");
    AddNumberOption(app, "--min-range", scan.fMinRange,
                    NumberRange<float>{0.0f, ScanLineGenerator::MAX_MIN_RANGE_M},
                    "autostart range window start, 0..199 (default 1.5)")
        ->type_name("M");
    AddNumberOption(app, "--max-range", scan.fMaxRange,
                    NumberRange<float>{0.0f, ScanLineGenerator::MAX_RANGE_M, true},
                    "autostart range window end, above --min-range, at most 200 (default 10)")
        ->type_name("M");
    AddCountOption(app, "--heartbeat-ms", options.nHeartbeatMs, 0u,
                   std::numeric_limits<uint32_t>::max(),
                   "text heartbeat interval, 0 = none (default 10000)")
        ->type_name("MS");
    AddCountOption(app, "--ack-timeout-ms", options.nAckTimeoutMs, 0u,
                   std::numeric_limits<uint32_t>::max(),
                   "wait for an acknowledgement (default 10000)")
        ->type_name("MS");
    // Running until a signal is the absence of --duration, so that a computed duration of 0
    // is a mistake shown, not a simulator that never ends.
    AddNumberOption(app, "--duration", options.dDurationS,
                    NumberRange<double>{0.0, std::numeric_limits<double>::max(), true},
                    "end after S seconds, above 0 (without it: run until SIGINT/SIGTERM)")
        ->type_name("S");
    // The window's end follows its start, whichever option came first.
    app.final_callback(
        [&scan]()
        {
            // Defaults take part in the comparison: --min-range 12 alone fails against the default
            // end of 10, but passes together with --max-range 20 in either order. Equal values
            // fail too, as the window would be empty.
            if (!(scan.fMaxRange > scan.fMinRange))
                throw OutOfRangeError("--max-range", NumberText(scan.fMaxRange),
                                      "above --min-range " + NumberText(scan.fMinRange) +
                                          ", at most " +
                                          NumberText(ScanLineGenerator::MAX_RANGE_M));
        });

    HeadSimFaults& faults = options.faults;
    // The table is local, but its pointers lead into options.faults, so the flags bound through
    // them outlast it.
    const std::pair<const char*, bool*> faultFlags[] = {
        {"--fault-close-mid-payload", &faults.bCloseMidPayload},
        {"--fault-unknown-id", &faults.bUnknownPacketId},
        {"--fault-zero-payload", &faults.bZeroLengthPayload},
        {"--fault-stall-payload", &faults.bStallPayload},
        {"--fault-oversize-payload", &faults.bOversizePayload},
        {"--fault-drop-data", &faults.bDropDataPort},
        {"--fault-refuse-data", &faults.bRefuseDataPort},
        {"--fault-no-status-reply", &faults.bNoStatusReply},
        {"--fault-wrong-status-id", &faults.bWrongStatusId},
        {"--fault-not-initialised", &faults.bClearInitialised},
        {"--fault-once", &faults.bFaultOnce},
    };
    const char* const faultHelp[] = {
        "close the data socket half-way through a payload",
        "send a data packet with an unknown id",
        "send a laser data header with payload size 0",
        "stall half-way through a payload for --stall-ms MS",
        "announce a payload far larger than what follows",
        "close data connections at a packet boundary",
        "do not listen on the data port",
        "stop answering status requests",
        "answer status requests with another packet id",
        "clear the initialised byte of the status",
        "one-shot faults only on the first connection",
    };
    // Flags and help texts are matched by position. This catches a missing entry at compile time,
    // but not two texts in the wrong order, so insert in both tables at the same place.
    static_assert(std::size(faultFlags) == std::size(faultHelp));
    for (std::size_t i = 0; i < std::size(faultFlags); ++i)
        app.add_flag(faultFlags[i].first, *faultFlags[i].second, faultHelp[i])->group(FAULT_GROUP);
    AddCountOption(app, "--stall-ms", faults.nStallMs, 0u, std::numeric_limits<uint32_t>::max(),
                   "pause of a stalled payload (default 15000)")
        ->type_name("MS");
    // These sizes need an option of their own because --los and --points refuse them: 2501 is one
    // above the limit for lines of sight, and 0 and 6 lie just outside 1..5 points.
    AddValueOption(app, "--fault-bad-dims", "p0|l2501|p6",
                   "send scan lines a console record cannot hold",
                   [&faults](std::string_view strValue)
                   {
                       if (strValue == "p0")
                           faults.eBadDims = HeadSimBadDims::ZeroPointsPerLos;
                       else if (strValue == "l2501")
                           faults.eBadDims = HeadSimBadDims::TooManyLos;
                       else if (strValue == "p6")
                           faults.eBadDims = HeadSimBadDims::TooManyPoints;
                       else
                           return false;
                       return true;
                   });
    AddCountOption(app, "--fault-bits", faults.nFaultBits, uint16_t{0},
                   std::numeric_limits<uint16_t>::max(), "raise these fault bits in the status");
    AddCountOption(app, "--fault-after", faults.nFaultAfter, 0u,
                   std::numeric_limits<uint32_t>::max(),
                   "normal exchanges before a fault (default 0)");
    AddCountOption(app, "--fault-head", faults.nFaultHead, 0, 2,
                   "head that injects faults, 0 = both (default 0)");
    app.get_option("--fault-head")->type_name("0|1|2");
    // get_option throws for a name that has not been declared, so this loop must come after the
    // declarations, and a renamed option must be renamed here too.
    for (const char* pchName :
         {"--stall-ms", "--fault-bad-dims", "--fault-bits", "--fault-after", "--fault-head"})
        app.get_option(pchName)->group(FAULT_GROUP);
}

bool ParseHeadSimArguments(const std::vector<std::string>& arguments, HeadSimOptions& options,
                           bool& bHelp, std::string& strError)
{
    bHelp = false;
    CLI::App app{"", PROGRAM};
    SetUpHeadSimCommandLine(app, options);
    // The CLI11 overload that takes a vector expects the arguments last to first and consumes them
    // from the back, hence a reversed copy that may be modified.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try
    {
        app.parse(reversed);
    }
    catch (const CLI::Success&)
    {
        // CLI11 reports a request for help or the version by throwing a Success, which is itself a
        // CLI::Error, so this handler must stand before the general one. The function still
        // returns true, so callers have to look at bHelp before they use the options.
        bHelp = true;
    }
    catch (const CLI::Error& error)
    {
        // Values stored before the error was found stay in options, so after a failure the object
        // may be partly filled.
        strError = CommandLineErrorText(error);
        return false;
    }
    return true;
}

std::optional<int> ParseHeadSimCommandLine(const std::vector<std::string>& arguments,
                                           HeadSimOptions& options)
{
    CLI::App app{"", PROGRAM};
    SetUpHeadSimCommandLine(app, options);
    return ParseToolCommandLine(app, arguments, PROGRAM, std::cout, std::cerr);
}

std::string HeadSimUsage()
{
    // Needed only as a target for the declarations to refer to; nothing is parsed into it. It is
    // declared before app so that it outlives the references app holds.
    HeadSimOptions options;
    CLI::App app{"", PROGRAM};
    SetUpHeadSimCommandLine(app, options);
    return app.help();
}
