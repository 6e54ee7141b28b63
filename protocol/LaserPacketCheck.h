#pragma once
// Whether a received laser data packet can be represented in the scan-line record. The data
// channel asks before it touches the record, so that no copy or computation ever runs outside
// the record's capacity (2500 lines of sight, 5 points each) or outside the received payload.

#include "protocol/NRLaserPktParmInfo.h"

#include <cstdint>
#include <string>

enum class LaserPacketCheck
{
    Representable,   // every scan line can be copied and computed
    NoPointsPerLos,  // nPtsPerLos is 0: L = nPtsPerScanLine / 0 is undefined
    TooManyPoints,   // nPtsPerLos above 5
    TooManyLos,      // L above 2500
    NoLosPerLine,    // fewer points per scan line than per LOS: L = 0
    NoScanLines,     // nScanLineCount is 0
    PayloadTooShort, // payload shorter than 54 + nScanLineCount x S
};

// Checks, in this order: a payload shorter than the 54-byte parameter block (parm is then not
// looked at), points per LOS 0, above 5, L above 2500, L of 0, no scan lines, then the payload
// length against 54 + nScanLineCount x S. Computed in 64 bits: no received value can make it wrap.
LaserPacketCheck CheckLaserPacket(const NRLaserPktParmInfo& parm, uint32_t nPayloadSize);

// The status-log line for a rejected packet, beginning "ERROR - ", with the values that made it
// unrepresentable; an empty string for a representable one.
std::string DescribeLaserPacketCheck(LaserPacketCheck eCheck, const NRLaserPktParmInfo& parm,
                                     uint32_t nPayloadSize);
