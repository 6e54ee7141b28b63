#pragma once
// ASPRS LAS 1.4 with point data record format 6, the bytes of our own small writer: the
// 375-byte public header, the variable-length records that describe the file (a text area
// description, and the CRS as OGC WKT when the points are georeferenced), then one 30-byte
// record per point. All little-endian, at the offsets the ASPRS LAS 1.4 standard gives.

#include "archive/ArchiveBytes.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace las
{

inline constexpr size_t HEADER_SIZE = 375;
inline constexpr size_t VLR_HEADER_SIZE = 54;
inline constexpr uint8_t POINT_FORMAT = 6;
inline constexpr size_t POINT_SIZE = 30;
inline constexpr size_t RETURN_COUNTS = 15; // points by return 1..15
// Global encoding: bit 0, GPS time is adjusted standard GPS time; bit 4, the CRS is WKT (the
// only kind point formats 6 to 10 may use).
inline constexpr uint16_t GLOBAL_ENCODING_ADJUSTED_GPS_TIME = 1u << 0;
inline constexpr uint16_t GLOBAL_ENCODING_WKT = 1u << 4;
// Scan angle unit of point formats 6 to 10: 0.006 degrees, at most +-180 degrees.
inline constexpr double SCAN_ANGLE_STEP_DEG = 0.006;
inline constexpr int SCAN_ANGLE_LIMIT = 30000;
// The finest coordinate scale a file gets, and how far from the offset a stored coordinate may
// lie (below the 32-bit limit, so that rounding never reaches it).
inline constexpr int FINEST_SCALE_EXPONENT = -9;
inline constexpr double STORED_COORDINATE_LIMIT = 2.0e9;

// What the header says about the points, known before the first is written.
struct Layout
{
    std::array<double, 3> scale{0.001, 0.001, 0.001};
    std::array<double, 3> offset{};
    std::array<double, 3> min{};
    std::array<double, 3> max{};
    uint64_t nPoints = 0;
    std::array<uint64_t, RETURN_COUNTS> byReturn{};
    std::string strWkt;         // empty: no CRS record
    std::string strDescription; // the text area description
    uint16_t nCreationDayOfYear = 0;
    uint16_t nCreationYear = 0;
};

// Scale (a power of ten, as fine as the 32-bit integers allow over the extent, at most
// 10^FINEST_SCALE_EXPONENT) and offset (the middle of the extent, rounded to a whole unit) of
// one axis, for points from dMin to dMax.
void ChooseScale(double dMin, double dMax, double& dScale, double& dOffset);

// The header and the variable-length records: the file's bytes before the first point.
std::vector<uint8_t> HeaderBytes(const Layout& layout);

// A coordinate as stored: (value - offset) / scale, rounded.
inline int32_t StoredCoordinate(double dValue, double dScale, double dOffset)
{
    return static_cast<int32_t>(std::llround((dValue - dOffset) / dScale));
}

struct Point
{
    int32_t nX = 0;
    int32_t nY = 0;
    int32_t nZ = 0;
    uint16_t nIntensity = 0;
    uint8_t nReturn = 1;  // 1..15
    uint8_t nReturns = 1; // 1..15
    uint8_t nChannel = 0; // scanner channel 0..3
    int16_t nScanAngle = 0;
    uint16_t nPointSourceId = 0;
    double dGpsTime = 0.0;
};

// One point record of format 6 at pBytes (POINT_SIZE bytes).
inline void PutPoint(uint8_t* pBytes, const Point& point)
{
    using namespace ArchiveBytes;
    PutU32(pBytes + 0, static_cast<uint32_t>(point.nX));
    PutU32(pBytes + 4, static_cast<uint32_t>(point.nY));
    PutU32(pBytes + 8, static_cast<uint32_t>(point.nZ));
    PutU16(pBytes + 12, point.nIntensity);
    PutU8(pBytes + 14, static_cast<uint8_t>((point.nReturn & 0x0Fu) | (point.nReturns << 4)));
    // Classification flags 0, the channel in bits 4 and 5, scan direction and edge 0.
    PutU8(pBytes + 15, static_cast<uint8_t>((point.nChannel & 0x03u) << 4));
    PutU8(pBytes + 16, 0); // classification: created, never classified
    PutU8(pBytes + 17, 0); // user data
    PutU16(pBytes + 18, static_cast<uint16_t>(point.nScanAngle));
    PutU16(pBytes + 20, point.nPointSourceId);
    uint64_t nTimeBits = 0;
    std::memcpy(&nTimeBits, &point.dGpsTime, sizeof(nTimeBits));
    PutU32(pBytes + 22, static_cast<uint32_t>(nTimeBits));
    PutU32(pBytes + 26, static_cast<uint32_t>(nTimeBits >> 32));
}

} // namespace las
