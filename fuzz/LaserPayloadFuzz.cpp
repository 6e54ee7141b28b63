// Laser data payload bytes, as the data channel receives them after the packet header, through
// the representability check, the scan-line record (copy and beam geometry, the archive's and
// the displays' reads of every LOS) and the intake of three displays: a range waterfall, an
// intensity waterfall with the intensity filter and pixel fill, and an X/Y profile.
//
// The displays live as long as the process (their images are 24 MB each), so a line leaves its
// trace in the next input's waterfall as it does live; the record is new for every input.

#include "display/DisplayCore.h"
#include "fuzz/FuzzSupport.h"
#include "protocol/NRScanLineData.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace
{

// Window size of every display: small, so that each redraw stays quick.
constexpr int32_t WINDOW_WIDTH = 66;
constexpr int32_t WINDOW_HEIGHT = 50;

struct Displays
{
    Displays()
    {
        range.SetGraphSettings(FuzzRangeSettings());
        intensity.SetGraphSettings({.eGraphType = GraphType::Intensity,
                                    .eGraphAlignment = GraphAlignment::Horizontal,
                                    .eGraphColor = GraphColor::Gray,
                                    .nProfilePointSize = 2,
                                    .fMinGraphRange = 1.0f,
                                    .fMaxGraphRange = 12.0f,
                                    .nMinIntensity = 100,
                                    .nMaxIntensity = 20000,
                                    .fGraphLeft = -8.0f,
                                    .fGraphRight = 8.0f,
                                    .bEnableIntensityFilter = 1,
                                    .nIntensityFilter = 500,
                                    .nProfilePointsPerLos = 5});
        intensity.SetPixelFill(true);
        profile.SetGraphSettings(FuzzProfileSettings());
        profile.SetGraphXY(true);
        for (DisplayCore* pDisplay : all)
            pDisplay->PositionGraph(0, 0, WINDOW_WIDTH, WINDOW_HEIGHT, false);
    }

    DisplayCore range{1};
    DisplayCore intensity{1};
    DisplayCore profile{2};
    std::array<DisplayCore*, 3> all{&range, &intensity, &profile};
};

Displays& GetDisplays()
{
    static Displays displays;
    return displays;
}

// What the archive writer and the strongest-point readers take from every LOS.
void ReadEveryLos(const NRScanLineData& record)
{
    uint32_t nLos = 0;
    uint32_t nPoints = 0;
    record.GetScanLineDims(nLos, nPoints);
    float fRanges[MAX_POINTS_PER_LOS];
    uint16_t nIntensities[MAX_POINTS_PER_LOS];
    TimeStamp time;
    for (uint32_t l = 0; l < nLos; ++l)
    {
        float fAz = 0.0f;
        float fEl = 0.0f;
        float fTimeOffset = 0.0f;
        float fAzOffset = 0.0f;
        float fElOffset = 0.0f;
        record.GetLosRecord(l, fAz, fEl, fRanges, nIntensities, fTimeOffset, &fAzOffset,
                            &fElOffset);
        float fRange = 0.0f;
        uint16_t nIntensity = 0;
        record.GetLosStrongestPoint(l, time, fAz, fRange, nIntensity);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize > LASER_PAYLOAD_MAX_LEN)
        return -1; // beyond the corpus's size: not kept
    Displays& displays = GetDisplays();
    auto pRecord = std::make_unique<NRScanLineData>();
    DecodeLaserPayload(pData, static_cast<uint32_t>(nSize), *pRecord,
                       [&](uint16_t nIndex, const NRScanLineData& record, bool bLast)
                       {
                           ReadEveryLos(record);
                           for (DisplayCore* pDisplay : displays.all)
                           {
                               // The redraw timer, as the window's, before the packet's first
                               // line: that line is drawn.
                               if (nIndex == 0)
                                   pDisplay->OnTimer(DisplayCore::REDRAW_TIMER_ID);
                               pDisplay->DisplayScanLine(nIndex, &record, bLast);
                           }
                       });
    return 0;
}
