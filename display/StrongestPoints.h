#pragma once
// The strongest point of each line of sight of a scan line, as the waterfalls take it: the
// first of the LOS's points with the highest intensity.

#include <cstdint>

// For each of nLos lines of sight whose nPoints (1 .. MAX_POINTS_PER_LOS) little-endian
// intensities follow each other from pIntensities (LOS after LOS, any alignment): the index of
// its strongest point into pnChosen and that point's intensity into pnIntensity. Five points
// at a time go through byte shuffles where the processor has them; bVectorKernels false keeps
// to the portable steps, which give the same results (for comparisons).
void FindStrongestPoints(const uint8_t* pIntensities, uint32_t nLos, uint32_t nPoints,
                         uint8_t* pnChosen, uint16_t* pnIntensity, bool bVectorKernels = true);
