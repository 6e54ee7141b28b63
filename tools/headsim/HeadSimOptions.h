#pragma once
// Settings of the head simulator: which heads it serves on which loopback ports, how fast they
// scan, what the scene looks like and which faults it injects. The executable fills them from its
// command line; tests fill them in code and pass short time-outs and high rates.

#include "protocol/HeadPorts.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A scan configuration as a head applies it: lines of sight per scan line (L), points per line of
// sight (P), the swath half-angle and the processing range window.
struct HeadSimScanConfig
{
    uint32_t nLosPerScanLine = 500;
    uint32_t nPointsPerLos = 3;
    float fScanWidth = 39.0f; // half-angle of the swath in the water, degrees (+/- this value)
    float fMinRange = 1.5f;   // metres
    float fMaxRange = 10.0f;  // metres
};

// Scan lines a console's record cannot hold, sent on purpose.
enum class HeadSimBadDims
{
    None,
    ZeroPointsPerLos, // nPtsPerLos 0 (the LOS count cannot be derived)
    TooManyLos,       // 2501 lines of sight, one point each
    TooManyPoints     // 6 points per line of sight
};

// Faults the simulator injects so that the console's failure handling can be provoked. Channel
// faults fire after nFaultAfter normal exchanges on a connection (laser packets on the data
// socket, status replies on the control socket) and then on every new connection, or only on
// the first connection that gets that far when bFaultOnce is set.
struct HeadSimFaults
{
    bool bCloseMidPayload = false;   // close the data socket half-way through a payload
    bool bUnknownPacketId = false;   // send a well-formed packet with an id no console knows
    bool bZeroLengthPayload = false; // send a laser data header with nPayloadSize 0
    bool bStallPayload = false;      // send half a payload, pause nStallMs, send the rest
    bool bOversizePayload = false;   // nPayloadSize far beyond the bytes that follow
    bool bDropDataPort = false;      // close an accepted data connection at a packet boundary
    bool bRefuseDataPort = false;    // no listener on the data port at all
    bool bNoStatusReply = false;     // read status requests but never answer them
    bool bWrongStatusId = false;     // answer a status request with the calibration reply
    HeadSimBadDims eBadDims = HeadSimBadDims::None; // every laser packet after nFaultAfter
    uint16_t nFaultBits = 0;        // raised in every status reply after nFaultAfter
    bool bClearInitialised = false; // nSystemInitState 0 in every status reply after nFaultAfter

    uint32_t nFaultAfter = 0;  // normal exchanges on a connection before the fault
    bool bFaultOnce = false;   // one-shot faults only on the first connection that reaches them
    int nFaultHead = 0;        // 0: both heads, 1 or 2: only that head
    uint32_t nStallMs = 15000; // pause of a stalled payload, milliseconds

    bool AppliesTo(int nHead) const { return nFaultHead == 0 || nFaultHead == nHead; }
};

// Port triple of one head.
struct HeadSimPorts
{
    uint16_t nDataPort = 0;
    uint16_t nControlPort = 0;
    uint16_t nTextPort = 0;
};

struct HeadSimOptions
{
    // Dotted-decimal IPv4 address of 127.0.0.0/8; anything else is refused.
    std::string strAddress = "127.0.0.1";
    std::array<bool, 2> bHeadEnabled = {true, true};
    // Port 0 lets the system choose (HeadSimulator::GetPorts tells which).
    std::array<HeadSimPorts, 2> ports = {HeadSimPorts{static_cast<uint16_t>(DATA_PORT_HEAD_1),
                                                      static_cast<uint16_t>(CONTROL_PORT_HEAD_1),
                                                      static_cast<uint16_t>(TEXT_PORT_HEAD_1)},
                                         HeadSimPorts{static_cast<uint16_t>(DATA_PORT_HEAD_2),
                                                      static_cast<uint16_t>(CONTROL_PORT_HEAD_2),
                                                      static_cast<uint16_t>(TEXT_PORT_HEAD_2)}};

    double dScanRateHz = 20.0;    // scan lines per second per head
    double dPacketRateHz = 10.0;  // the console reads about this many packets per second
    uint32_t nLinesPerPacket = 0; // 0: enough lines per packet for dPacketRateHz
    uint32_t nSeed = 1;           // scene and status drift; equal seeds give equal scenes

    bool bAutostart = false;      // scan from the start, without waiting for a START
    HeadSimScanConfig autoConfig; // the configuration of an automatic start

    uint32_t nHeartbeatMs = 10000;  // interval of the text heartbeat, 0: none
    uint32_t nAckTimeoutMs = 10000; // wait for an acknowledgement before sending on anyway
    uint32_t nPollSliceMs = 20;     // longest wait between two looks at the stop request
    // The executable ends after this many seconds; 0: at a signal only (no --duration: the
    // command line refuses 0 itself, so that a computed duration of 0 does not run for ever).
    double dDurationS = 0.0;

    HeadSimFaults faults;

    // Receives every event line (connection, configuration, summary); may be empty.
    std::function<void(std::string_view)> pfnOutput;
};

// True when strAddress is a dotted-decimal IPv4 address inside 127.0.0.0/8 (the console's own
// reading of a head address).
bool IsLoopbackAddress(std::string_view strAddress);

// Scan lines per laser packet for a scan rate, so that packets come at about dPacketRateHz.
uint32_t LinesPerPacketFor(double dScanRateHz, double dPacketRateHz);

// Checks the settings; false with a one-line reason when they cannot be served.
bool ValidateHeadSimOptions(const HeadSimOptions& options, std::string& strError);

namespace CLI
{
class App;
}

// Declares every option of the executable on app; parsing stores each into options.
void AddHeadSimOptions(CLI::App& app, HeadSimOptions& options);

// Fills options from command-line arguments (without the program name). False with a one-line
// reason naming the option in strError on an unknown or malformed argument or a value outside
// what a head scans ("--los 2501 is out of range (1..2500)": refused, never corrected); bHelp
// is set when help or the version was asked for (nothing is printed).
bool ParseHeadSimArguments(const std::vector<std::string>& arguments, HeadSimOptions& options,
                           bool& bHelp, std::string& strError);

// The executable's parsing: nullopt to go on, otherwise the exit status after help or the
// version went to stdout or the error line to stderr.
std::optional<int> ParseHeadSimCommandLine(const std::vector<std::string>& arguments,
                                           HeadSimOptions& options);

// The usage text of the executable (what --help prints).
std::string HeadSimUsage();
