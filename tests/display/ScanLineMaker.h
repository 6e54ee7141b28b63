#pragma once
// Scan-line records for display tests, built the way the replay reader rebuilds them: per LOS an
// in-water angle, P corrected ranges and P intensities; for XY tests the angles are 0 and the
// cross-track exit offset is the X value, so that X is exact and Y equals the range.

#include "processing/BeamGeometry.h"
#include "protocol/NRScanLineData.h"

#include <cstdint>
#include <memory>
#include <vector>

struct LosPoints
{
    float fValue = 0.0f; // the angle in degrees, or X in metres for an XY scan line
    std::vector<float> ranges;
    std::vector<uint16_t> intensities;
    float fElevation = 0.0f; // forward-track angle, degrees: with it Y is shorter than the range
};

inline std::unique_ptr<NRScanLineData>
MakeScanLine(uint8_t nPoints, const std::vector<LosPoints>& los, bool bXY = false)
{
    auto pData = std::make_unique<NRScanLineData>();
    pData->SetScanLineConfig(static_cast<uint16_t>(los.size()), nPoints, 0.0f, 2.0f, 2.0f, 1.0);
    for (size_t l = 0; l < los.size(); ++l)
    {
        float ranges[MAX_POINTS_PER_LOS] = {};
        uint16_t intensities[MAX_POINTS_PER_LOS] = {};
        for (size_t p = 0; p < nPoints && p < los[l].ranges.size(); ++p)
            ranges[p] = los[l].ranges[p];
        for (size_t p = 0; p < nPoints && p < los[l].intensities.size(); ++p)
            intensities[p] = los[l].intensities[p];
        const uint32_t nLos = static_cast<uint32_t>(l);
        if (bXY)
        {
            const float fX = los[l].fValue;
            const float fZero = 0.0f;
            pData->PutLosRecord(nLos, 0.0f, los[l].fElevation, ranges, intensities, 0.0f, &fX,
                                &fZero);
        }
        else
        {
            pData->PutLosRecord(nLos, los[l].fValue, los[l].fElevation, ranges, intensities, 0.0f);
        }
    }
    if (bXY)
        ComputeXYZ(*pData);
    return pData;
}

// One point per LOS.
inline std::unique_ptr<NRScanLineData> MakeSinglePointLine(const std::vector<float>& values,
                                                           const std::vector<float>& ranges,
                                                           const std::vector<uint16_t>& intensities,
                                                           bool bXY = false)
{
    std::vector<LosPoints> los;
    for (size_t l = 0; l < values.size(); ++l)
        los.push_back({values[l], {ranges[l]}, {intensities[l]}});
    return MakeScanLine(1, los, bXY);
}
