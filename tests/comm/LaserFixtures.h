#pragma once
// Hand-written laser data packets for the data channel tests.
//
// The main fixture: L = 2 lines of sight, P = 1 point each, so a raw scan line is
// S = 14 + 8 x 2 + 6 x 2 x 1 = 42 bytes; four lines make 168 bytes of scan-line data and a
// payload of 54 + 168 = 222 bytes.

#include "CommTestSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace commtest
{

// Geometry and ancillary part of the parameter block (offsets 9..53): fEL_DEG 0.0, both azimuth
// scales 2.0 deg/V, dIndex 1.34, gain 3, digitizer 25.0 C, CTD 10.0 C, 35.0 psu, 100.0 dbar,
// processing window 1.5 .. 10.0 m.
inline const char* const PARM_GEOMETRY_HEX = "00 00 00 00  00 00 00 40  00 00 00 40"
                                             "71 3D 0A D7 A3 70 F5 3F  03"
                                             "00 00 C8 41  00 00 20 41  00 00 0C 42"
                                             "00 00 C8 42  00 00 C0 3F  00 00 20 41";

// The whole 54-byte block for L = 2, P = 1, four scan lines (168 data bytes).
inline std::vector<uint8_t> ParmL2P1x4()
{
    return Concat({HexBytes("02 00  04 00  01  A8 00 00 00"), HexBytes(PARM_GEOMETRY_HEX)});
}

// A parameter block with the given dimensions (offsets 0..8), the geometry part as above.
inline std::vector<uint8_t> Parm(uint16_t nPtsPerScanLine, uint16_t nScanLineCount,
                                 uint8_t nPtsPerLos, uint32_t nPacketDataSize)
{
    return Concat({U16(nPtsPerScanLine),
                   U16(nScanLineCount),
                   {nPtsPerLos},
                   U32(nPacketDataSize),
                   HexBytes(PARM_GEOMETRY_HEX)});
}

// The 14-byte time stamp 2026-12-18 (year 126, month 11, day 18, day of year 352) 12:30:ss.
inline std::vector<uint8_t> Stamp(uint8_t nSecond)
{
    return Concat({HexBytes("7E 00 0B 12 60 01 0C 00 1E"), {nSecond}, HexBytes("00 00 00 00")});
}

// One raw scan line of L = 2, P = 1 (42 bytes): azimuth 0.5 V and -0.5 V, ranges 5.0 and 6.0 m,
// intensities nIntensity and 2000, time offsets 0.
inline std::vector<uint8_t> LineL2P1(uint8_t nSecond, uint16_t nIntensity = 1000)
{
    return Concat({Stamp(nSecond), HexBytes("00 00 00 3F  00 00 00 BF"),
                   HexBytes("00 00 A0 40  00 00 C0 40"), U16(nIntensity), HexBytes("D0 07"),
                   HexBytes("00 00 00 00  00 00 00 00")});
}

// One raw scan line of L = 1, P = 2 (34 bytes): azimuth 0.5 V, ranges 5.0 and 6.0 m,
// intensities 1000 and 2000, time offset 0.
inline std::vector<uint8_t> LineL1P2(uint8_t nSecond)
{
    return Concat({Stamp(nSecond), HexBytes("00 00 00 3F"), HexBytes("00 00 A0 40  00 00 C0 40"),
                   HexBytes("E8 03 D0 07"), HexBytes("00 00 00 00")});
}

// A whole laser data packet: header (id, 1, 10, payload size) and payload.
inline std::vector<uint8_t> LaserPacket(uint16_t nId, const std::vector<uint8_t>& payload)
{
    return Concat({Header(nId, static_cast<uint32_t>(payload.size())), payload});
}

// A packet of nLines scan lines of L = 2, P = 1, seconds nFirstSecond, nFirstSecond + 1 ...
// and intensities 1000, 1001 ... of LOS 0.
inline std::vector<uint8_t> PacketL2P1(uint16_t nLines, uint8_t nFirstSecond, uint16_t nId = 0x0B03)
{
    std::vector<uint8_t> payload = Parm(2, nLines, 1, 42u * nLines);
    for (uint16_t i = 0; i < nLines; ++i)
    {
        const auto line =
            LineL2P1(static_cast<uint8_t>(nFirstSecond + i), static_cast<uint16_t>(1000 + i));
        payload.insert(payload.end(), line.begin(), line.end());
    }
    return LaserPacket(nId, payload);
}

// The acknowledgement the console sends after every whole packet.
inline const char* const ACK_HEX = "03 0A 01 00 0A 00 00 00 00 00";

} // namespace commtest
