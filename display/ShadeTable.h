#pragma once
// The pixels of one scale (gray or colour, a minimum and a maximum) as a redraw looks them up:
// exactly the pixel of ColorScale for every value, without evaluating the scale per pixel.
//
// A value below the maximum whose fraction of the scale lies in 0 .. 1 has one of at most 512
// levels (the gray level, or the green or red ramp of the colour scale); the level's pixel is
// in a table built once per scale. Other values (below the minimum, equal limits, NaN) take the
// scale itself. Intensities, being 16-bit counts, have a table of their own with one pixel per
// count, built on first use for each scale. Where the processor has 256-bit integer vectors the
// rows are shaded eight cells at a time: the pixels of the levels from the table's ramps (each
// level's pixel a fixed step from the last, checked when the table is built) and the counts'
// pixels gathered from their table.

#include "display/ColorScale.h"
#include "display/DisplayFrame.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

// The levels of a scale as ramps: the entry of step n (0 .. 255) of ramp r (0: levels 0 .. 255,
// 1: levels 256 .. 511) is nBase[r] + n * nStep[r], as the table has it when bRamps; the red
// level and its pixel, and the black pixel, beside them.
struct ShadeRamps
{
    bool bRamps = false;
    uint32_t nBase[2] = {};
    uint32_t nStep[2] = {};
    int32_t nRedLevel = 0;
    uint32_t nRedPixel = 0;
    uint32_t nBlackPixel = 0;
};

class ShadeTable
{
public:
    // bVectorKernels false: the portable row loops even where the processor has the wider
    // vectors (both give the same pixels; tests compare them).
    explicit ShadeTable(bool bVectorKernels = true);

    // Sets the scale; the level table is rebuilt when the scale differs from the last one.
    void SetScale(float fMin, float fMax, bool bColorScale)
    {
        // Compared bit for bit: -0 and +0 are different limits here.
        if (m_bBuilt && std::bit_cast<uint32_t>(fMin) == std::bit_cast<uint32_t>(m_fMin) &&
            std::bit_cast<uint32_t>(fMax) == std::bit_cast<uint32_t>(m_fMax) &&
            bColorScale == m_bColorScale)
            return;
        m_fMin = fMin;
        m_fMax = fMax;
        m_fSpan = fMax - fMin;
        m_bColorScale = bColorScale;
        m_bBuilt = true;
        m_bCountsBuilt = false;
        for (uint32_t n = 0; n < 256; ++n)
        {
            const uint8_t nLevel = static_cast<uint8_t>(n);
            if (bColorScale)
            {
                // Up to the middle: green n, blue 255 - n; above it: red n, full green.
                m_levels[n] = DisplayFrame::MakePixel(0, nLevel, static_cast<uint8_t>(255u - n));
                m_levels[256 + n] = DisplayFrame::MakePixel(nLevel, 255, 0);
            }
            else
            {
                m_levels[n] = DisplayFrame::MakePixel(nLevel, nLevel, nLevel);
                m_levels[256 + n] = m_levels[n];
            }
        }
        SetEntries();
    }

    // The pixel of fValue: DisplayFrame::MakePixel of the low bytes of ColorScale.
    uint32_t Shade(float fValue) const
    {
        if (fValue >= m_fMax)
            return RED;
        float f = (fValue - m_fMin) / m_fSpan;
        if (!std::isfinite(f))
            f = 0.0f;
        if (!(f >= 0.0f && f <= 1.0f))
            return Evaluate(fValue);
        if (!m_bColorScale)
            return m_levels[static_cast<uint32_t>(f * 255.0f)];
        // The colour scale's own double-precision steps; both ramps are worked out and one is
        // chosen, which costs less than a branch on noisy values.
        const double d = f;
        const auto nRed = static_cast<int32_t>((d - 0.5) * 2.0 * 255.0);
        const auto nGreen = static_cast<int32_t>(255.0 - (0.5 - d) * 2.0 * 255.0);
        return m_levels[d > 0.5 ? 256 + nRed : nGreen];
    }

    // One pixel per count 0 .. 65535, count 0 black (an empty cell of the intensity image);
    // every other count n has the pixel of Shade(n).
    const uint32_t* CountPixels()
    {
        if (!m_pCounts)
            m_pCounts = std::make_unique<uint32_t[]>(COUNTS);
        if (!m_bCountsBuilt)
        {
            m_pCounts[0] = DisplayFrame::BLACK;
            for (uint32_t n = 1; n < COUNTS; ++n)
                m_pCounts[n] = Shade(static_cast<float>(n));
            m_bCountsBuilt = true;
        }
        return m_pCounts.get();
    }

    // The pixels of nCount values of an image: black for fEmpty and for values outside
    // fLow .. fHigh (cells that are not drawn), otherwise the pixel of Shade. Returns the index
    // of the last drawn value, nCount when none is.
    uint32_t ShadeRow(const float* pValues, uint32_t nCount, float fEmpty, float fLow, float fHigh,
                      uint32_t* pPixels);

    // The pixels of nCount counts from CountPixels, where a count whose value (pValues) lies
    // outside fLow .. fHigh reads as count 0. Returns the index of the last cell drawn (a count
    // other than 0 inside the window), nCount when none is.
    uint32_t ShadeCountRow(const uint16_t* pCountValues, const float* pValues, uint32_t nCount,
                           float fLow, float fHigh, uint32_t* pPixels);

private:
    static constexpr uint32_t RED = DisplayFrame::MakePixel(255, 0, 0);
    static constexpr uint32_t COUNTS = 65536;

    // The table entry of a fraction of 0 .. 1, or of one standing for another entry.
    int32_t LevelOf(float fFraction) const;
    // The entries for cells not drawn, values at the maximum and values the table lacks, and
    // the ramps of the levels.
    void SetEntries();

    uint32_t Evaluate(float fValue) const
    {
        const ScaleColor color = ColorScale(fValue, m_fMin, m_fMax, m_bColorScale);
        return DisplayFrame::MakePixel(static_cast<uint8_t>(color.nRed),
                                       static_cast<uint8_t>(color.nGreen),
                                       static_cast<uint8_t>(color.nBlue));
    }

    const bool m_bVectorKernels;
    float m_fMin = 0.0f;
    float m_fMax = 0.0f;
    float m_fSpan = 0.0f;
    bool m_bColorScale = false;
    bool m_bBuilt = false;
    bool m_bCountsBuilt = false;
    // The levels of the scale (512), then room up to the entries of the fractions beyond 1.
    uint32_t m_levels[2048] = {};
    int32_t m_nOtherLevel = 0;
    int32_t m_nBlackLevel = 0;
    ShadeRamps m_ramps; // the levels as the row kernels work them out
    std::unique_ptr<uint32_t[]> m_pCounts;
    std::vector<int32_t> m_rowLevels; // ShadeRow's levels of one row
};
