#pragma once
// The scan-line record: one raw scan line exactly as received, its configuration, and what the
// beam geometry derives from it (refraction-corrected ranges, in-water angles, beam exit
// offsets, coordinates). A data channel fills it from every received scan line, the display and
// the archive writer read it, the replay reader rebuilds it LOS by LOS. Each record is owned by
// one object for that object's whole life and reused for every scan line (about 410 kB: own it
// as a member or on the heap, never on a worker thread's 256 kB stack).
//
// The record is byte-packed in the field order below. Members are public as in any plain data
// record, but read them by value: never take the address of or a reference to a member (the
// fields are unaligned; gtest's EXPECT_EQ(record.fX[0][0], ...) binds a reference, so copy the
// value first, see WireFormat.h). Use the operations to read points, they check every index.
//
// Invariants kept by SetScanLineConfig: nScanLineDataSize = 14 + 8 L + 6 L P,
// nRawRangeIndex = 14 + 4 L, nIntensityIndex = nRawRangeIndex + 4 L P,
// nTimeOffsetIndex = nIntensityIndex + 2 L P. Points are stored or derived only while
// L <= 2500 and P <= 5; a record configured beyond that (which the data channel never does,
// see LaserPacketCheck.h) copies nothing, computes nothing and reports every LOS as invalid.
// Slots beyond L and P keep whatever they held.

#include "common/Constants.h"
#include "protocol/TimeStamp.h"
#include "protocol/WireFormat.h"

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
class NRScanLineData
{
public:
    // Zero-filled, then InitScanLineData. L, P and S start at 0.
    NRScanLineData();

    // fEL_DEG 0.0, both azimuth scales 2.0, dIndex 1.0, array positions for the full capacity
    // (14, 50014, 100014, 125014); L, P and S are left as they are.
    void InitScanLineData();

    // Stores L and P, S and the array positions. When fElDeg, fNegScale and fPosScale are all
    // -999.0f and dIdx is -999.0 the stored geometry parameters are kept (a replay set-up uses
    // that to change only the dimensions); otherwise all four are stored, even if only some of
    // them are -999.
    void SetScanLineConfig(uint16_t nLos, uint8_t nPoints, float fElDeg, float fNegScale,
                           float fPosScale, double dIdx);

    // The ancillary values of the parameter block, in its order.
    void SetAncillaryData(uint8_t nGain, float fDigTemp_C, float fCtdTemperature_C,
                          float fCtdSalinity_psu, float fCtdPressure_dbar, float fStartProcessing_m,
                          float fEndProcessing_m);
    void GetAncillaryData(uint8_t& nGain, float& fDigTemp_C, float& fCtdTemperature_C,
                          float& fCtdSalinity_psu, float& fCtdPressure_dbar,
                          float& fStartProcessing_m, float& fEndProcessing_m) const;

    // Copies nLength bytes from pSource into rawLineData when nLength equals S (and the record
    // is within its capacity); returns whether the copy happened. The derived arrays are left
    // as they are: a received scan line goes through CopyScanLine (processing/BeamGeometry.h),
    // which copies with this and then computes the geometry.
    bool CopyRawScanLine(const uint8_t* pSource, uint32_t nLength);

    // False when fEL_DEG, either azimuth scale or dIndex is -999 (a NaN counts as valid).
    bool IsGeometryValid() const;

    // S, the size a raw scan line must have; also the stride between scan lines in a packet.
    uint32_t GetScanLineDataSize() const { return nScanLineDataSize; }

    // The raw scan line area (MAX_RAW_SCAN_LINE_SIZE bytes).
    uint8_t* GetRawLineData() { return rawLineData; }
    const uint8_t* GetRawLineData() const { return rawLineData; }

    // The first 14 bytes of rawLineData.
    void GetScanLineTimeStamp(TimeStamp& timeStamp) const;
    // Writes the first 14 bytes of rawLineData (the replay reader's rebuilt scan line).
    void SetScanLineTimeStamp(const TimeStamp& timeStamp);

    // L, P and, when pnPointsPerScanLine is given, L x P.
    void GetScanLineDims(uint32_t& nLos, uint32_t& nPoints,
                         uint32_t* pnPointsPerScanLine = nullptr) const;

    // A LOS index is valid below nLosPerScanLine, a point index below nPointsPerLos.
    // Point nPoint of LOS nLos: in-water angle (fCrossTrackAz), corrected range, raw intensity,
    // X and Y. Invalid indices: all outputs 0, false.
    bool GetLosPoint(uint32_t nLos, uint32_t nPoint, float& fAngle, float& fRange,
                     uint16_t& nIntensity, float& fX, float& fY) const;

    // As GetLosPoint with fZ as well (not written for a live scan line: it holds what the last
    // ComputeXYZ left).
    bool GetLosPointXYZ(uint32_t nLos, uint32_t nPoint, float& fX, float& fY, float& fZ) const;

    // The strongest point of LOS nLos: the scan line's time stamp, the LOS's angle, and range
    // and intensity of the point with the highest intensity (the lowest point index among
    // equals; point 0 when all are 0; range and intensity 0 when P is 0). Invalid LOS: angle,
    // range, intensity 0, the time stamp untouched, false.
    bool GetLosStrongestPoint(uint32_t nLos, TimeStamp& timeStamp, float& fAngle, float& fRange,
                              uint16_t& nIntensity) const;

    // LOS nLos as the archive writes it: angles, P corrected ranges and P raw intensities (the
    // arrays need room for P values; MAX_POINTS_PER_LOS is always enough), the raw time
    // offset, and optionally both exit offsets. Invalid LOS: every output 0 (up to P values,
    // at most MAX_POINTS_PER_LOS, zero-filled), false.
    bool GetLosRecord(uint32_t nLos, float& fAz, float& fEl, float* pfRanges,
                      uint16_t* pnIntensities, float& fTimeOffset, float* pfAzOffset = nullptr,
                      float* pfElOffset = nullptr) const;

    // Stores LOS nLos as the replay reader rebuilds it: angles, P ranges into fComputedRange,
    // P intensities and the time offset into the raw arrays, and the exit offsets when given.
    // The raw azimuth and raw range arrays are not written, nor are the coordinates: ComputeXYZ
    // (processing/BeamGeometry.h) rebuilds them once the lines of sight are in. Invalid LOS:
    // nothing stored, false.
    bool PutLosRecord(uint32_t nLos, float fAz, float fEl, const float* pfRanges,
                      const uint16_t* pnIntensities, float fTimeOffset,
                      const float* pfAzOffset = nullptr, const float* pfElOffset = nullptr);

    double GetRefractiveIndex() const { return dIndex; }

    // True while L <= 2500 and P <= 5, the capacity of the derived arrays.
    bool IsWithinCapacity() const;

    uint16_t nLosPerScanLine;   // L
    uint8_t nPointsPerLos;      // P
    uint32_t nScanLineDataSize; // S
    uint32_t nRawAzIndex;       // byte position of the raw azimuth array in rawLineData (14)
    uint32_t nRawRangeIndex;    // byte position of the raw range array
    uint32_t nIntensityIndex;   // byte position of the intensity array
    uint32_t nTimeOffsetIndex;  // byte position of the time-offset array
    uint8_t rawLineData[MAX_RAW_SCAN_LINE_SIZE];
    float fComputedRange[MAX_LOS_PER_SCAN_LINE][MAX_POINTS_PER_LOS]; // metres
    float fCrossTrackAz[MAX_LOS_PER_SCAN_LINE];          // in-water cross-track angle, degrees
    float fForwardTrackEl[MAX_LOS_PER_SCAN_LINE];        // in-water forward-track angle, degrees
    float fCrossTrackAzOffset[MAX_LOS_PER_SCAN_LINE];    // window exit point, cross-track, metres
    float fForwardTrackElOffset[MAX_LOS_PER_SCAN_LINE];  // window exit point, forward, metres
    float fX[MAX_LOS_PER_SCAN_LINE][MAX_POINTS_PER_LOS]; // cross-track, metres
    float fY[MAX_LOS_PER_SCAN_LINE][MAX_POINTS_PER_LOS]; // along the window normal, metres
    float fZ[MAX_LOS_PER_SCAN_LINE][MAX_POINTS_PER_LOS]; // forward-track, metres
    float fEL_DEG;
    float fAZ_AI_V_NEG_VOLT_TO_DEG;
    float fAZ_AI_V_POS_VOLT_TO_DEG;
    double dIndex;
    uint8_t gain;
    float digTemp_C;
    float CTD_temperature_C;
    float CTD_salinity_psu;
    float CTD_pressure_dbar;
    float startProcessing_m;
    float endProcessing_m;

private:
    // Bounds-checked reads and writes of the raw area; out-of-range reads give 0.
    float ReadRawFloat(uint64_t nOffset) const;
    uint16_t ReadRawU16(uint64_t nOffset) const;
    void WriteRawFloat(uint64_t nOffset, float fValue);
    void WriteRawU16(uint64_t nOffset, uint16_t nValue);
    bool IsLosValid(uint32_t nLos) const;
};
#pragma pack(pop)

static_assert(offsetof(NRScanLineData, nPointsPerLos) == 2);
static_assert(offsetof(NRScanLineData, nScanLineDataSize) == 3);
static_assert(offsetof(NRScanLineData, nRawAzIndex) == 7);
static_assert(offsetof(NRScanLineData, nTimeOffsetIndex) == 19);
static_assert(offsetof(NRScanLineData, rawLineData) == 23);
static_assert(offsetof(NRScanLineData, fComputedRange) == 23 + 170014);
static_assert(offsetof(NRScanLineData, fCrossTrackAz) == 220037);
static_assert(offsetof(NRScanLineData, fForwardTrackElOffset) == 250037);
static_assert(offsetof(NRScanLineData, fX) == 260037);
static_assert(offsetof(NRScanLineData, fZ) == 360037);
static_assert(offsetof(NRScanLineData, fEL_DEG) == 410037);
static_assert(offsetof(NRScanLineData, dIndex) == 410049);
static_assert(offsetof(NRScanLineData, gain) == 410057);
static_assert(offsetof(NRScanLineData, endProcessing_m) == 410078);
static_assert(sizeof(NRScanLineData) == 410082);
