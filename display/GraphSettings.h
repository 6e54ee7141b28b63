#pragma once
// The graph settings a display receives from the control panel through the main window, with the
// values a display holds before the first settings arrive.

#include <cfloat>
#include <cstdint>

struct GraphSettings
{
    uint8_t nGraphType = 255;      // 0 range, 1 intensity, 2 profile
    uint8_t nGraphAlignment = 255; // 0 horizontal, 1 vertical; the main window's layout uses it
    uint8_t nGraphColor = 255;     // 0 gray scale, any other value the colour scale
    uint8_t nProfilePointSize = 0; // edge of a profile point's square, cells
    float fMinGraphRange = 0.0f;   // metres
    float fMaxGraphRange = 0.0f;   // metres
    uint16_t nMinIntensity = 0;    // raw counts
    uint16_t nMaxIntensity = 0;    // raw counts
    float fGraphLeft = FLT_MAX;    // cross-track window of this head, metres
    float fGraphRight = -FLT_MAX;  // metres
    uint8_t bEnableIntensityFilter = 0;
    uint16_t nIntensityFilter = 0; // raw counts: points below it are left out when enabled
    uint8_t nProfilePointsPerLos = 0;
};
