#include "tools/headsim/HeadSimOptions.h"

#include <arpa/inet.h>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <netinet/in.h>

namespace
{

constexpr uint32_t MAX_LINES_PER_PACKET = 1000;
constexpr double MAX_SCAN_RATE_HZ = 10000.0;

bool ParseUnsigned(std::string_view strText, uint64_t nMax, uint64_t& nValue)
{
    if (strText.empty())
        return false;
    uint64_t nParsed = 0;
    const char* pchEnd = strText.data() + strText.size();
    auto [ptr, ec] = std::from_chars(strText.data(), pchEnd, nParsed);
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
        const std::string_view strPart = (i < 2) ? strText.substr(0, nComma) : strText;
        if ((i < 2 && nComma == std::string_view::npos) ||
            !ParseUnsigned(strPart, 65535, nValues[i]))
            return false;
        if (i < 2)
            strText.remove_prefix(nComma + 1);
    }
    ports.nDataPort = static_cast<uint16_t>(nValues[0]);
    ports.nControlPort = static_cast<uint16_t>(nValues[1]);
    ports.nTextPort = static_cast<uint16_t>(nValues[2]);
    return true;
}

} // namespace

bool IsLoopbackAddress(std::string_view strAddress)
{
    // inet_pton accepts only the four-part dotted-decimal form, which is what is wanted here.
    if (strAddress.empty() || strAddress.size() > 15)
        return false;
    char szAddress[16] = {};
    strAddress.copy(szAddress, strAddress.size());
    in_addr address{};
    if (inet_pton(AF_INET, szAddress, &address) != 1)
        return false;
    return (ntohl(address.s_addr) >> 24) == 127;
}

uint32_t LinesPerPacketFor(double dScanRateHz, double dPacketRateHz)
{
    if (!(dScanRateHz > 0.0) || !(dPacketRateHz > 0.0))
        return 1;
    const double dLines = std::ceil(dScanRateHz / dPacketRateHz - 1e-9);
    if (dLines < 1.0)
        return 1;
    if (dLines > MAX_LINES_PER_PACKET)
        return MAX_LINES_PER_PACKET;
    return static_cast<uint32_t>(dLines);
}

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

bool ParseHeadSimArguments(const std::vector<std::string>& arguments, HeadSimOptions& options,
                           bool& bHelp, std::string& strError)
{
    bHelp = false;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& strArg = arguments[i];
        std::string_view strValue;
        auto needValue = [&]() -> bool
        {
            if (i + 1 >= arguments.size())
            {
                strError = "missing value after " + strArg;
                return false;
            }
            strValue = arguments[++i];
            return true;
        };
        auto bad = [&]() -> bool
        {
            strError = "bad value \"" + std::string(strValue) + "\" for " + strArg;
            return false;
        };
        uint64_t nValue = 0;
        double dValue = 0.0;

        if (strArg == "-h" || strArg == "--help")
        {
            bHelp = true;
        }
        else if (strArg == "--address")
        {
            if (!needValue())
                return false;
            options.strAddress = std::string(strValue);
        }
        else if (strArg == "--heads")
        {
            if (!needValue())
                return false;
            if (strValue == "1")
                options.bHeadEnabled = {true, false};
            else if (strValue == "2")
                options.bHeadEnabled = {false, true};
            else if (strValue == "both" || strValue == "1,2")
                options.bHeadEnabled = {true, true};
            else
                return bad();
        }
        else if (strArg == "--ports1" || strArg == "--ports2")
        {
            if (!needValue())
                return false;
            if (!ParsePorts(strValue, options.ports[strArg == "--ports1" ? 0 : 1]))
                return bad();
        }
        else if (strArg == "--rate")
        {
            if (!needValue())
                return false;
            if (!ParseDouble(strValue, dValue) || !(dValue > 0.0))
                return bad();
            options.dScanRateHz = dValue;
        }
        else if (strArg == "--packet-rate")
        {
            if (!needValue())
                return false;
            if (!ParseDouble(strValue, dValue) || !(dValue > 0.0))
                return bad();
            options.dPacketRateHz = dValue;
        }
        else if (strArg == "--lines-per-packet")
        {
            if (!needValue())
                return false;
            if (!ParseUnsigned(strValue, MAX_LINES_PER_PACKET, nValue))
                return bad();
            options.nLinesPerPacket = static_cast<uint32_t>(nValue);
        }
        else if (strArg == "--seed")
        {
            if (!needValue())
                return false;
            if (!ParseUnsigned(strValue, 0xFFFFFFFFu, nValue))
                return bad();
            options.nSeed = static_cast<uint32_t>(nValue);
        }
        else if (strArg == "--autostart")
        {
            options.bAutostart = true;
        }
        else if (strArg == "--los")
        {
            if (!needValue())
                return false;
            if (!ParseUnsigned(strValue, 65535, nValue))
                return bad();
            options.autoConfig.nLosPerScanLine = static_cast<uint32_t>(nValue);
        }
        else if (strArg == "--points")
        {
            if (!needValue())
                return false;
            if (!ParseUnsigned(strValue, 255, nValue))
                return bad();
            options.autoConfig.nPointsPerLos = static_cast<uint32_t>(nValue);
        }
        else if (strArg == "--swath")
        {
            if (!needValue())
                return false;
            if (!ParseDouble(strValue, dValue))
                return bad();
            options.autoConfig.fScanWidth = static_cast<float>(dValue);
        }
        else if (strArg == "--min-range" || strArg == "--max-range")
        {
            if (!needValue())
                return false;
            if (!ParseDouble(strValue, dValue))
                return bad();
            (strArg == "--min-range" ? options.autoConfig.fMinRange
                                     : options.autoConfig.fMaxRange) = static_cast<float>(dValue);
        }
        else if (strArg == "--heartbeat-ms" || strArg == "--ack-timeout-ms" ||
                 strArg == "--stall-ms" || strArg == "--fault-after")
        {
            if (!needValue())
                return false;
            if (!ParseUnsigned(strValue, 0xFFFFFFFFu, nValue))
                return bad();
            const auto nMs = static_cast<uint32_t>(nValue);
            if (strArg == "--heartbeat-ms")
                options.nHeartbeatMs = nMs;
            else if (strArg == "--ack-timeout-ms")
                options.nAckTimeoutMs = nMs;
            else if (strArg == "--stall-ms")
                options.faults.nStallMs = nMs;
            else
                options.faults.nFaultAfter = nMs;
        }
        else if (strArg == "--duration")
        {
            if (!needValue())
                return false;
            if (!ParseDouble(strValue, dValue) || dValue < 0.0)
                return bad();
            options.dDurationS = dValue;
        }
        else if (strArg == "--fault-head")
        {
            if (!needValue())
                return false;
            if (!ParseUnsigned(strValue, 2, nValue))
                return bad();
            options.faults.nFaultHead = static_cast<int>(nValue);
        }
        else if (strArg == "--fault-once")
            options.faults.bFaultOnce = true;
        else if (strArg == "--fault-close-mid-payload")
            options.faults.bCloseMidPayload = true;
        else if (strArg == "--fault-unknown-id")
            options.faults.bUnknownPacketId = true;
        else if (strArg == "--fault-zero-payload")
            options.faults.bZeroLengthPayload = true;
        else if (strArg == "--fault-stall-payload")
            options.faults.bStallPayload = true;
        else if (strArg == "--fault-oversize-payload")
            options.faults.bOversizePayload = true;
        else if (strArg == "--fault-drop-data")
            options.faults.bDropDataPort = true;
        else if (strArg == "--fault-refuse-data")
            options.faults.bRefuseDataPort = true;
        else if (strArg == "--fault-no-status-reply")
            options.faults.bNoStatusReply = true;
        else if (strArg == "--fault-wrong-status-id")
            options.faults.bWrongStatusId = true;
        else if (strArg == "--fault-not-initialised")
            options.faults.bClearInitialised = true;
        else if (strArg == "--fault-bits")
        {
            if (!needValue())
                return false;
            if (!ParseUnsigned(strValue, 65535, nValue))
                return bad();
            options.faults.nFaultBits = static_cast<uint16_t>(nValue);
        }
        else if (strArg == "--fault-bad-dims")
        {
            if (!needValue())
                return false;
            if (strValue == "p0")
                options.faults.eBadDims = HeadSimBadDims::ZeroPointsPerLos;
            else if (strValue == "l2501")
                options.faults.eBadDims = HeadSimBadDims::TooManyLos;
            else if (strValue == "p6")
                options.faults.eBadDims = HeadSimBadDims::TooManyPoints;
            else
                return bad();
        }
        else
        {
            strError = "unknown argument \"" + strArg + "\" (see --help)";
            return false;
        }
    }
    return true;
}

std::string HeadSimUsage()
{
    return "Usage: nerio-headsim [options]\n"
           "Serves one or two simulated sensor heads on a loopback address.\n"
           "\n"
           "  --address A             loopback address to serve on (127.0.0.0/8; default "
           "127.0.0.1)\n"
           "  --heads 1|2|both        heads to serve (default both)\n"
           "  --ports1 D,C,T          head 1 data, control, text ports (default 2001,2003,2005)\n"
           "  --ports2 D,C,T          head 2 ports (default 2002,2004,2006)\n"
           "  --rate HZ               scan lines per second per head (default 20)\n"
           "  --packet-rate HZ        laser packets per second to aim for (default 10)\n"
           "  --lines-per-packet N    scan lines per packet, 0 = from the rates (default 0)\n"
           "  --seed N                scene and drift seed (default 1)\n"
           "  --autostart             scan at once, without waiting for a START\n"
           "  --los N --points N      autostart lines of sight per scan line and points per LOS\n"
           "                          (default 500 and 3)\n"
           "  --swath DEG             autostart swath half-angle in the water (default 39)\n"
           "  --min-range M --max-range M   autostart range window (default 1.5 and 10)\n"
           "  --heartbeat-ms MS       text heartbeat interval, 0 = none (default 10000)\n"
           "  --ack-timeout-ms MS     wait for an acknowledgement (default 10000)\n"
           "  --duration S            end after S seconds (default: run until SIGINT/SIGTERM)\n"
           "\n"
           "Fault injection (after --fault-after N normal exchanges on each connection):\n"
           "  --fault-close-mid-payload  close the data socket half-way through a payload\n"
           "  --fault-unknown-id         send a data packet with an unknown id\n"
           "  --fault-zero-payload       send a laser data header with payload size 0\n"
           "  --fault-stall-payload      stall half-way through a payload for --stall-ms MS\n"
           "                             (default 15000)\n"
           "  --fault-oversize-payload   announce a payload far larger than what follows\n"
           "  --fault-drop-data          close data connections at a packet boundary\n"
           "  --fault-refuse-data        do not listen on the data port\n"
           "  --fault-no-status-reply    stop answering status requests\n"
           "  --fault-wrong-status-id    answer status requests with another packet id\n"
           "  --fault-bad-dims p0|l2501|p6  send scan lines a console record cannot hold\n"
           "  --fault-bits N             raise these fault bits in the status\n"
           "  --fault-not-initialised    clear the initialised byte of the status\n"
           "  --fault-after N            normal exchanges before a fault (default 0)\n"
           "  --fault-once               one-shot faults only on the first connection\n"
           "  --fault-head 0|1|2         head that injects faults, 0 = both (default 0)\n";
}
