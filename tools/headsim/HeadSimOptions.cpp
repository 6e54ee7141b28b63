/*
 * Turns command-line text into HeadSimOptions and checks settings in a separate step. Each option
 * is bound to a field through a small store function that refuses malformed text, and both parsing
 * entry points and the usage text build their command line through the same setup. Parsing alone
 * does not make settings fit to serve: the loopback rule and the upper scan rate limit are applied
 * only by ValidateHeadSimOptions, which also covers settings filled in by code.
 */
#include "tools/headsim/HeadSimOptions.h"

#include "tools/ToolCommandLine.h"

#include <arpa/inet.h>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <netinet/in.h>
#include <utility>

namespace
{

// Shared by the option's parser, the validation and the cap in LinesPerPacketFor. The validation's
// error text spells out this number and the scan rate limit, so change them together.
constexpr uint32_t MAX_LINES_PER_PACKET = 1000;
constexpr double MAX_SCAN_RATE_HZ = 10000.0;

// Accepts decimal digits only: from_chars skips no blanks and takes no plus sign, and no minus for
// an unsigned type. nValue is left untouched on failure.
bool ParseUnsigned(std::string_view strText, uint64_t nMax, uint64_t& nValue)
{
    if (strText.empty())
        return false;
    uint64_t nParsed = 0;
    const char* pchEnd = strText.data() + strText.size();
    auto [ptr, ec] = std::from_chars(strText.data(), pchEnd, nParsed);
    // Stopping before the end refuses trailing text such as "12x"; a number too big for 64 bits
    // comes back as an error in ec.
    if (ec != std::errc() || ptr != pchEnd || nParsed > nMax)
        return false;
    nValue = nParsed;
    return true;
}

bool ParseDouble(std::string_view strText, double& dValue)
{
    if (strText.empty())
        return false;
    double dParsed = 0.0;
    const char* pchEnd = strText.data() + strText.size();
    auto [ptr, ec] = std::from_chars(strText.data(), pchEnd, dParsed);
    // from_chars also reads "inf" and "nan", so these have to be refused separately.
    if (ec != std::errc() || ptr != pchEnd || !std::isfinite(dParsed))
        return false;
    dValue = dParsed;
    return true;
}

// "2001,2003,2005": data, control and text port.
bool ParsePorts(std::string_view strText, HeadSimPorts& ports)
{
    uint64_t nValues[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        const size_t nComma = strText.find(',');
        // The last part is all the remaining text, so a fourth number fails: "1,2,3,4" leaves
        // "3,4", which ParseUnsigned rejects at the comma.
        const std::string_view strPart = (i < 2) ? strText.substr(0, nComma) : strText;
        if ((i < 2 && nComma == std::string_view::npos) ||
            !ParseUnsigned(strPart, 65535, nValues[i]))
            return false;
        if (i < 2)
            strText.remove_prefix(nComma + 1);
    }
    // Stored only after all three parts have parsed, so a bad list leaves the previous ports
    // whole. The limit of 65535 makes the casts lossless.
    ports.nDataPort = static_cast<uint16_t>(nValues[0]);
    ports.nControlPort = static_cast<uint16_t>(nValues[1]);
    ports.nTextPort = static_cast<uint16_t>(nValues[2]);
    return true;
}

// A value option; pfnStore checks the text and stores it, false: "bad value" naming the option.
void AddValueOption(CLI::App& app, const std::string& strName, const std::string& strTypeName,
                    const std::string& strHelp, std::function<bool(std::string_view)> pfnStore)
{
    // The callback runs during parsing, after this function has returned, so it holds its own
    // copies of the name and the store function. The exception it throws reaches the caller as a
    // CLI::Error.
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

// Keeps a reference to value, which must therefore outlive the parsing. nMax has to fit into T, or
// the cast would change an accepted number.
template <typename T> std::function<bool(std::string_view)> StoreUnsigned(T& value, uint64_t nMax)
{
    return [&value, nMax](std::string_view strText)
    {
        uint64_t nValue = 0;
        if (!ParseUnsigned(strText, nMax, nValue))
            return false;
        value = static_cast<T>(nValue);
        return true;
    };
}

// A finite number; bPositive: above 0, bNotNegative: 0 or above.
template <typename T>
std::function<bool(std::string_view)> StoreNumber(T& value, bool bPositive = false,
                                                  bool bNotNegative = false)
{
    // Holds value by reference, as StoreUnsigned does. With both switches off a negative number is
    // accepted too.
    return [&value, bPositive, bNotNegative](std::string_view strText)
    {
        double dValue = 0.0;
        if (!ParseDouble(strText, dValue) || (bPositive && !(dValue > 0.0)) ||
            (bNotNegative && dValue < 0.0))
            return false;
        value = static_cast<T>(dValue);
        return true;
    };
}

const char* const PROGRAM = "nerio-headsim";
const char* const FAULT_GROUP =
    "Fault injection (after --fault-after N normal exchanges on each connection)";

// The program's whole command line: help, version and every option.
void SetUpHeadSimCommandLine(CLI::App& app, HeadSimOptions& options)
{
    SetUpToolCommandLine(app, PROGRAM);
    AddHeadSimOptions(app, options);
}

} // namespace

bool IsLoopbackAddress(std::string_view strAddress)
{
    // inet_pton accepts only the four-part dotted-decimal form, which is what is wanted here.
    if (strAddress.empty() || strAddress.size() > 15)
        return false;
    // inet_pton needs a terminated string, which a string_view does not promise. The longest
    // dotted form has 15 characters, so the zeroed array keeps at least one NUL at its end.
    char szAddress[16] = {};
    strAddress.copy(szAddress, strAddress.size());
    in_addr address{};
    if (inet_pton(AF_INET, szAddress, &address) != 1)
        return false;
    return (ntohl(address.s_addr) >> 24) == 127;
}

// Rounds up, so packets come no faster than asked unless the cap applies: 20 lines/s at 10
// packets/s gives 2 lines, 25 lines/s gives 3.
uint32_t LinesPerPacketFor(double dScanRateHz, double dPacketRateHz)
{
    // Written as negated comparisons so that NaN also ends here, as does a zero packet rate before
    // the division.
    if (!(dScanRateHz > 0.0) || !(dPacketRateHz > 0.0))
        return 1;
    // The small deduction keeps rounding noise from adding a line: a quotient of
    // 3.0000000000000004 yields 3, not 4.
    const double dLines = std::ceil(dScanRateHz / dPacketRateHz - 1e-9);
    // A ratio below the deduction, such as 1e-10, rounds up to zero, and a packet needs at least
    // one line.
    if (dLines < 1.0)
        return 1;
    // Capped before the cast, since converting a double beyond the range of uint32_t is undefined.
    if (dLines > MAX_LINES_PER_PACKET)
        return MAX_LINES_PER_PACKET;
    return static_cast<uint32_t>(dLines);
}

// Stops at the first failing check, so strError names one problem even if there are several, and
// it is not written on success.
bool ValidateHeadSimOptions(const HeadSimOptions& options, std::string& strError)
{
    if (!IsLoopbackAddress(options.strAddress))
    {
        strError = "refusing address \"" + options.strAddress +
                   "\": only loopback addresses 127.0.0.0/8 are served";
        return false;
    }
    if (!options.bHeadEnabled[0] && !options.bHeadEnabled[1])
    {
        strError = "no head enabled";
        return false;
    }
    // The negated comparison refuses NaN as well, which a plain "<= 0" would let through. The
    // packet rate and duration checks use the same form.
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
    // Zero passes, as it asks for the number to be derived from the rates.
    if (options.nLinesPerPacket > MAX_LINES_PER_PACKET)
    {
        strError = "at most 1000 scan lines per packet";
        return false;
    }
    // No command-line option sets the poll slice, so this guards settings made in code.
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
    if (!(options.dDurationS >= 0.0))
    {
        strError = "duration must not be negative";
        return false;
    }
    return true;
}

// The callbacks refer to options, which must stay alive until parsing is over. The policy for
// repeated options is set before the first option is added because CLI11 copies the defaults into
// each option as it is created.
void AddHeadSimOptions(CLI::App& app, HeadSimOptions& options)
{
    app.description("Serves one or two simulated sensor heads on a loopback address.");
    // As before: an option given twice counts with its last value.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

    // Any text is stored here; whether it is a loopback address is decided later by
    // ValidateHeadSimOptions.
    AddValueOption(app, "--address", "A",
                   "loopback address to serve on (127.0.0.0/8; default 127.0.0.1)",
                   [&options](std::string_view strValue)
                   {
                       options.strAddress = std::string(strValue);
                       return true;
                   });
    AddValueOption(app, "--heads", "1|2|both", "heads to serve (default both)",
                   [&options](std::string_view strValue)
                   {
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
    // All three ports must be given together. Zero is accepted, as ParsePorts sets no lower bound.
    AddValueOption(
        app, "--ports1", "D,C,T", "head 1 data, control, text ports (default 2001,2003,2005)",
        [&options](std::string_view strValue) { return ParsePorts(strValue, options.ports[0]); });
    AddValueOption(app, "--ports2", "D,C,T", "head 2 ports (default 2002,2004,2006)",
                   [&options](std::string_view strValue)
                   { return ParsePorts(strValue, options.ports[1]); });
    // Only the lower bound is checked at this point, so 20000 parses and is refused by
    // ValidateHeadSimOptions.
    AddValueOption(app, "--rate", "HZ", "scan lines per second per head (default 20)",
                   StoreNumber(options.dScanRateHz, true));
    AddValueOption(app, "--packet-rate", "HZ", "laser packets per second to aim for (default 10)",
                   StoreNumber(options.dPacketRateHz, true));
    AddValueOption(app, "--lines-per-packet", "N",
                   "scan lines per packet, 0 = from the rates (default 0)",
                   StoreUnsigned(options.nLinesPerPacket, MAX_LINES_PER_PACKET));
    AddValueOption(app, "--seed", "N", "scene and drift seed (default 1)",
                   StoreUnsigned(options.nSeed, 0xFFFFFFFFu));
    app.add_flag("--autostart", options.bAutostart, "scan at once, without waiting for a START");
    AddValueOption(app, "--los", "N", "autostart lines of sight per scan line (default 500)",
                   StoreUnsigned(options.autoConfig.nLosPerScanLine, 65535));
    AddValueOption(app, "--points", "N", "autostart points per LOS (default 3)",
                   StoreUnsigned(options.autoConfig.nPointsPerLos, 255));
    AddValueOption(app, "--swath", "DEG", "autostart swath half-angle in the water (default 39)",
                   StoreNumber(options.autoConfig.fScanWidth));
    AddValueOption(app, "--min-range", "M", "autostart range window start (default 1.5)",
                   StoreNumber(options.autoConfig.fMinRange));
    AddValueOption(app, "--max-range", "M", "autostart range window end (default 10)",
                   StoreNumber(options.autoConfig.fMaxRange));
    AddValueOption(app, "--heartbeat-ms", "MS", "text heartbeat interval, 0 = none (default 10000)",
                   StoreUnsigned(options.nHeartbeatMs, 0xFFFFFFFFu));
    AddValueOption(app, "--ack-timeout-ms", "MS", "wait for an acknowledgement (default 10000)",
                   StoreUnsigned(options.nAckTimeoutMs, 0xFFFFFFFFu));
    // Zero must be allowed here, unlike for the rates, because it stands for running without a
    // time limit.
    AddValueOption(app, "--duration", "S",
                   "end after S seconds (default: run until SIGINT/SIGTERM)",
                   StoreNumber(options.dDurationS, false, true));

    HeadSimFaults& faults = options.faults;
    // Paired by index with faultHelp below. The static_assert catches a missing entry but not a
    // different order, so add or move entries in both tables at the same place.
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
    static_assert(std::size(faultFlags) == std::size(faultHelp));
    for (std::size_t i = 0; i < std::size(faultFlags); ++i)
        app.add_flag(faultFlags[i].first, *faultFlags[i].second, faultHelp[i])->group(FAULT_GROUP);
    AddValueOption(app, "--stall-ms", "MS", "pause of a stalled payload (default 15000)",
                   StoreUnsigned(faults.nStallMs, 0xFFFFFFFFu));
    // An unknown word is refused and eBadDims keeps its value; there is no word for None, which is
    // simply the default.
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
    // Given as a decimal number, not as bit positions or hex: 5 raises bits 0 and 2, while "0x5"
    // is refused.
    AddValueOption(app, "--fault-bits", "N", "raise these fault bits in the status",
                   StoreUnsigned(faults.nFaultBits, 65535));
    AddValueOption(app, "--fault-after", "N", "normal exchanges before a fault (default 0)",
                   StoreUnsigned(faults.nFaultAfter, 0xFFFFFFFFu));
    AddValueOption(app, "--fault-head", "0|1|2", "head that injects faults, 0 = both (default 0)",
                   StoreUnsigned(faults.nFaultHead, 2));
    // AddValueOption returns no option to chain on, so these are looked up again by name to join
    // the flags' help group. get_option throws on a name that was not added, so renaming an option
    // means changing it here too.
    for (const char* pchName :
         {"--stall-ms", "--fault-bad-dims", "--fault-bits", "--fault-after", "--fault-head"})
        app.get_option(pchName)->group(FAULT_GROUP);
}

// Values are stored one by one as their callbacks run, so options may be partly changed when this
// returns false.
bool ParseHeadSimArguments(const std::vector<std::string>& arguments, HeadSimOptions& options,
                           bool& bHelp, std::string& strError)
{
    bHelp = false;
    CLI::App app{"", PROGRAM};
    SetUpHeadSimCommandLine(app, options);
    // CLI11's parse overload for a vector takes the arguments from the back, so they are handed
    // over in reverse order.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try
    {
        app.parse(reversed);
    }
    catch (const CLI::Success&)
    {
        // Help and version requests arrive as CLI::Success, which derives from CLI::Error, so this
        // handler has to stand before the one for errors.
        bHelp = true;
    }
    catch (const CLI::Error& error)
    {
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
    // The options need fields to bind to even though nothing is parsed, so a throwaway object
    // serves.
    HeadSimOptions options;
    CLI::App app{"", PROGRAM};
    SetUpHeadSimCommandLine(app, options);
    return app.help();
}
