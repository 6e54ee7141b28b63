#include "display/ShadeTable.h"

#include <cfloat>
#include <cmath>

namespace
{

// The three passes of ShadeRow, each a straight loop of selects instead of branches that the
// compiler runs on vectors (each pass stays within one precision, which it needs for that).
// Every step is the scale's own (ColorScale); only fractions of the table's range reach the
// conversions. |f| <= FLT_MAX is isfinite(f). The wider vectors are chosen at load time, which
// ThreadSanitizer's runtime is not ready for, and clang does not clone templates: plain vectors
// there.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define NERIO_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define NERIO_VECTOR_CLONES
#endif

// What is not a level travels as a fraction beyond 1, so that one pass in one precision
// yields every entry: a cell that is not drawn, a value at or above the maximum, a value the
// table does not hold. Their entries lie past the levels (see LevelOf).
constexpr float FRACTION_BLACK = 2.0f;
constexpr float FRACTION_RED = 3.0f;
constexpr float FRACTION_OTHER = 4.0f;

// The fraction of the scale in ColorScale's steps, or the fraction standing for an entry.
inline float RowFraction(float fValue, float fEmpty, float fLow, float fHigh, float fMin,
                         float fMax, float fSpan)
{
    float f = (fValue - fMin) / fSpan;
    f = std::fabs(f) <= FLT_MAX ? f : 0.0f;
    f = ((f >= 0.0f) & (f <= 1.0f)) ? f : FRACTION_OTHER;
    f = fValue >= fMax ? FRACTION_RED : f;
    return ((fValue == fEmpty) | (fValue < fLow) | (fValue > fHigh)) ? FRACTION_BLACK : f;
}

// The colour scale's levels: green trunc(255 - (0.5 - d) 2 255) up to the middle, 256 + red
// trunc((d - 0.5) 2 255) above it. For a single-precision fraction d in 0 .. 1 each of those
// double-precision steps is exact wherever the truncation could tell (d - 0.5 above the middle;
// 0.5 - d and its products once d >= 1/510, below which green is 0 either way), so the levels
// are trunc(510 d) and trunc(510 d) + 1, and 510 d is exact in double precision.
inline int32_t ColorLevelOf(float f)
{
    const double d = f;
    return static_cast<int32_t>(510.0 * d) + (d > 0.5 ? 1 : 0);
}

inline int32_t GrayLevelOf(float f)
{
    return static_cast<int32_t>(f * 255.0f);
}

// The levels of a row, a straight loop of selects that the compiler runs on vectors.
template <bool COLOR_SCALE>
NERIO_VECTOR_CLONES void RowLevels(const float* pValues, uint32_t nCount, float fEmpty, float fLow,
                                   float fHigh, float fMin, float fMax, float fSpan,
                                   int32_t* pLevels)
{
    for (uint32_t i = 0; i < nCount; ++i)
    {
        const float f = RowFraction(pValues[i], fEmpty, fLow, fHigh, fMin, fMax, fSpan);
        pLevels[i] = COLOR_SCALE ? ColorLevelOf(f) : GrayLevelOf(f);
    }
}

} // namespace

int32_t ShadeTable::LevelOf(float fFraction) const
{
    return m_bColorScale ? ColorLevelOf(fFraction) : GrayLevelOf(fFraction);
}

void ShadeTable::SetEntries()
{
    m_levels[LevelOf(FRACTION_BLACK)] = DisplayFrame::BLACK;
    m_levels[LevelOf(FRACTION_RED)] = RED;
    m_nOtherLevel = LevelOf(FRACTION_OTHER);
}

void ShadeTable::ShadeRow(const float* pValues, uint32_t nCount, float fEmpty, float fLow,
                          float fHigh, uint32_t* pPixels)
{
    if (m_rowLevels.size() < nCount)
        m_rowLevels.resize(nCount);
    int32_t* pLevels = m_rowLevels.data();
    if (m_bColorScale)
        RowLevels<true>(pValues, nCount, fEmpty, fLow, fHigh, m_fMin, m_fMax, m_fSpan, pLevels);
    else
        RowLevels<false>(pValues, nCount, fEmpty, fLow, fHigh, m_fMin, m_fMax, m_fSpan, pLevels);
    const int32_t nOther = m_nOtherLevel;
    for (uint32_t i = 0; i < nCount; ++i)
    {
        const int32_t nLevel = pLevels[i];
        // The few values the table does not hold (below the minimum, NaN limits) take the scale.
        pPixels[i] = nLevel != nOther ? m_levels[nLevel] : Evaluate(pValues[i]);
    }
}
