#pragma once
// The graph settings a display receives from the control panel through the main window, with the
// values a display holds before the first settings arrive.

#include "display/GraphModes.h"

#include <cfloat>
#include <cstdint>
#include <optional>

struct GraphSettings
{
    // None of the three before the first settings: no graph is drawn, and the colour scale.
    std::optional<GraphType> eGraphType;
    std::optional<GraphAlignment> eGraphAlignment; // the main window's layout uses it
    std::optional<GraphColor> eGraphColor;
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
