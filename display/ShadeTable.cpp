#include "display/ShadeTable.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define NERIO_SHADE_KERNELS 1
#include <immintrin.h>
#endif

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

#ifdef NERIO_SHADE_KERNELS

// The row kernels for processors with 256-bit integer vectors and fused multiply-add: one pass
// of eight cells at a time through the same selects as RowFraction, the levels, and the pixels
// gathered from the table. Each returns the index of the last drawn cell of the whole vectors
// it did (-1 when none) and leaves the cells from nDone on to the caller.

#define NERIO_SHADE_TARGET __attribute__((target("avx2,fma")))

NERIO_SHADE_TARGET inline int32_t LastIndex(__m256i vLast)
{
    alignas(32) int32_t nLast[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(nLast), vLast);
    return *std::max_element(nLast, nLast + 8);
}

// The pixels of ShadeRow, eight cells at a time, worked out from the ramps instead of looked up
// (a gather costs more than the arithmetic on some processors), with the same selects as
// RowFraction in the same precision. A gray fraction f has step trunc(255 f); a colour fraction
// up to the middle step trunc(510 f) of the lower ramp, above it step trunc(510 f) - 255 of the
// upper one. 510 f rounded to single precision has the integer part of the exact product
// unless rounding made it a whole number. The cells of such products, and the cells whose
// fraction is not finite or that the table does not hold, are left to cell(i), the portable
// steps.
template <bool COLOR_SCALE, typename Cell>
NERIO_SHADE_TARGET int32_t ShadeRowVectors(const float* pValues, uint32_t nCount, float fEmpty,
                                           float fLow, float fHigh, float fMin, float fMax,
                                           float fSpan, const ShadeRamps& ramps, uint32_t* pPixels,
                                           uint32_t& nDone, const Cell& cell)
{
    const auto broadcast = [](uint32_t n) { return static_cast<int32_t>(n); };
    const __m256 vEmpty = _mm256_set1_ps(fEmpty);
    const __m256 vLow = _mm256_set1_ps(fLow);
    const __m256 vHigh = _mm256_set1_ps(fHigh);
    const __m256 vMin = _mm256_set1_ps(fMin);
    const __m256 vMax = _mm256_set1_ps(fMax);
    const __m256 vSpan = _mm256_set1_ps(fSpan);
    const __m256 vZero = _mm256_setzero_ps();
    const __m256 vOne = _mm256_set1_ps(1.0f);
    const __m256 vHalf = _mm256_set1_ps(0.5f);
    const __m256i vBlackPixel = _mm256_set1_epi32(broadcast(ramps.nBlackPixel));
    const __m256i vRedPixel = _mm256_set1_epi32(broadcast(ramps.nRedPixel));
    const __m256i vBase0 = _mm256_set1_epi32(broadcast(ramps.nBase[0]));
    const __m256i vStep0 = _mm256_set1_epi32(broadcast(ramps.nStep[0]));
    // The upper ramp's base moved 255 steps down, so that step trunc(510 f) - 255 is
    // trunc(510 f) steps from it (wrapping, as the pixels' arithmetic does).
    const __m256i vBase1 = _mm256_set1_epi32(broadcast(ramps.nBase[1] - 255u * ramps.nStep[1]));
    const __m256i vStep1 = _mm256_set1_epi32(broadcast(ramps.nStep[1]));
    __m256i vIndex = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i vLast = _mm256_set1_epi32(-1);
    uint32_t i = 0;
    for (; i + 8 <= nCount; i += 8)
    {
        const __m256 v = _mm256_loadu_ps(pValues + i);
        const __m256 f = _mm256_div_ps(_mm256_sub_ps(v, vMin), vSpan);
        __m256 bFraction =
            _mm256_and_ps(_mm256_cmp_ps(f, vZero, _CMP_GE_OQ), _mm256_cmp_ps(f, vOne, _CMP_LE_OQ));
        __m256i nPixel;
        if constexpr (COLOR_SCALE)
        {
            const __m256i bUpper = _mm256_castps_si256(_mm256_cmp_ps(f, vHalf, _CMP_GT_OQ));
            const __m256 p = _mm256_mul_ps(f, _mm256_set1_ps(510.0f));
            const __m256i nStep = _mm256_cvttps_epi32(p);
            bFraction = _mm256_andnot_ps(_mm256_cmp_ps(_mm256_cvtepi32_ps(nStep), p, _CMP_EQ_OQ),
                                         bFraction);
            nPixel = _mm256_add_epi32(
                _mm256_blendv_epi8(vBase0, vBase1, bUpper),
                _mm256_mullo_epi32(nStep, _mm256_blendv_epi8(vStep0, vStep1, bUpper)));
        }
        else
        {
            const __m256i nStep = _mm256_cvttps_epi32(_mm256_mul_ps(f, _mm256_set1_ps(255.0f)));
            nPixel = _mm256_add_epi32(vBase0, _mm256_mullo_epi32(nStep, vStep0));
        }
        const __m256 bRed = _mm256_cmp_ps(v, vMax, _CMP_GE_OQ);
        const __m256 bNotDrawn = _mm256_or_ps(
            _mm256_or_ps(_mm256_cmp_ps(v, vEmpty, _CMP_EQ_OQ), _mm256_cmp_ps(v, vLow, _CMP_LT_OQ)),
            _mm256_cmp_ps(v, vHigh, _CMP_GT_OQ));
        nPixel = _mm256_blendv_epi8(nPixel, vRedPixel, _mm256_castps_si256(bRed));
        nPixel = _mm256_blendv_epi8(nPixel, vBlackPixel, _mm256_castps_si256(bNotDrawn));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pPixels + i), nPixel);
        int nOthers =
            ~_mm256_movemask_ps(_mm256_or_ps(_mm256_or_ps(bFraction, bRed), bNotDrawn)) & 0xFF;
        while (nOthers != 0)
        {
            const int n = std::countr_zero(static_cast<unsigned>(nOthers));
            pPixels[i + n] = cell(i + n);
            nOthers &= nOthers - 1;
        }
        vLast = _mm256_blendv_epi8(vIndex, vLast, _mm256_castps_si256(bNotDrawn));
        vIndex = _mm256_add_epi32(vIndex, _mm256_set1_epi32(8));
    }
    nDone = i;
    return LastIndex(vLast);
}

NERIO_SHADE_TARGET int32_t ShadeCountRowVectors(const uint16_t* pCountValues, const float* pValues,
                                                uint32_t nCount, float fLow, float fHigh,
                                                const uint32_t* pCounts, uint32_t* pPixels,
                                                uint32_t& nDone)
{
    const __m256 vLow = _mm256_set1_ps(fLow);
    const __m256 vHigh = _mm256_set1_ps(fHigh);
    const int* pTable = reinterpret_cast<const int*>(pCounts);
    __m256i vIndex = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i vLast = _mm256_set1_epi32(-1);
    uint32_t i = 0;
    for (; i + 8 <= nCount; i += 8)
    {
        const __m256 v = _mm256_loadu_ps(pValues + i);
        const __m256i nValue = _mm256_cvtepu16_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(pCountValues + i)));
        const __m256 bOutside =
            _mm256_or_ps(_mm256_cmp_ps(v, vLow, _CMP_LT_OQ), _mm256_cmp_ps(v, vHigh, _CMP_GT_OQ));
        const __m256i nCell = _mm256_andnot_si256(_mm256_castps_si256(bOutside), nValue);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pPixels + i),
                            _mm256_i32gather_epi32(pTable, nCell, 4));
        vLast =
            _mm256_blendv_epi8(vIndex, vLast, _mm256_cmpeq_epi32(nCell, _mm256_setzero_si256()));
        vIndex = _mm256_add_epi32(vIndex, _mm256_set1_epi32(8));
    }
    nDone = i;
    return LastIndex(vLast);
}

bool HasShadeKernels()
{
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

#else

bool HasShadeKernels()
{
    return false;
}

#endif

} // namespace

ShadeTable::ShadeTable(bool bVectorKernels) : m_bVectorKernels(bVectorKernels && HasShadeKernels())
{
}

int32_t ShadeTable::LevelOf(float fFraction) const
{
    return m_bColorScale ? ColorLevelOf(fFraction) : GrayLevelOf(fFraction);
}

void ShadeTable::SetEntries()
{
    m_nBlackLevel = LevelOf(FRACTION_BLACK);
    m_levels[m_nBlackLevel] = DisplayFrame::BLACK;
    m_levels[LevelOf(FRACTION_RED)] = RED;
    m_nOtherLevel = LevelOf(FRACTION_OTHER);
    // The ramps as the table holds them, checked entry by entry over the levels a fraction of
    // 0 .. 1 reaches (the gray scale's are 0 .. 255 only).
    const uint32_t nRamps = m_bColorScale ? 2 : 1;
    m_ramps.bRamps = true;
    for (uint32_t r = 0; r < 2; ++r)
    {
        const uint32_t* pRamp = m_levels + 256 * (r < nRamps ? r : 0);
        m_ramps.nBase[r] = pRamp[0];
        m_ramps.nStep[r] = pRamp[1] - pRamp[0];
        for (uint32_t n = 0; n < 256; ++n)
            m_ramps.bRamps = m_ramps.bRamps && pRamp[n] == m_ramps.nBase[r] + n * m_ramps.nStep[r];
    }
    m_ramps.nRedLevel = LevelOf(FRACTION_RED);
    m_ramps.nRedPixel = m_levels[m_ramps.nRedLevel];
    m_ramps.nBlackPixel = m_levels[m_nBlackLevel];
}

uint32_t ShadeTable::ShadeRow(const float* pValues, uint32_t nCount, float fEmpty, float fLow,
                              float fHigh, uint32_t* pPixels)
{
    // The few values the table does not hold (below the minimum, NaN limits) take the scale.
    const int32_t nOther = m_nOtherLevel;
    const int32_t nBlack = m_nBlackLevel;
    int32_t nLast = -1;
    uint32_t nDone = 0;
#ifdef NERIO_SHADE_KERNELS
    if (m_bVectorKernels && m_ramps.bRamps)
    {
        const auto cell = [&](uint32_t n)
        {
            const int32_t nLevel =
                LevelOf(RowFraction(pValues[n], fEmpty, fLow, fHigh, m_fMin, m_fMax, m_fSpan));
            return nLevel != nOther ? m_levels[nLevel] : Evaluate(pValues[n]);
        };
        nLast = m_bColorScale
                    ? ShadeRowVectors<true>(pValues, nCount, fEmpty, fLow, fHigh, m_fMin, m_fMax,
                                            m_fSpan, m_ramps, pPixels, nDone, cell)
                    : ShadeRowVectors<false>(pValues, nCount, fEmpty, fLow, fHigh, m_fMin, m_fMax,
                                             m_fSpan, m_ramps, pPixels, nDone, cell);
    }
#endif
    const uint32_t nRest = nCount - nDone;
    if (m_rowLevels.size() < nRest)
        m_rowLevels.resize(nRest);
    int32_t* pLevels = m_rowLevels.data();
    if (m_bColorScale)
        RowLevels<true>(pValues + nDone, nRest, fEmpty, fLow, fHigh, m_fMin, m_fMax, m_fSpan,
                        pLevels);
    else
        RowLevels<false>(pValues + nDone, nRest, fEmpty, fLow, fHigh, m_fMin, m_fMax, m_fSpan,
                         pLevels);
    for (uint32_t i = 0; i < nRest; ++i)
    {
        const int32_t nLevel = pLevels[i];
        pPixels[nDone + i] = nLevel != nOther ? m_levels[nLevel] : Evaluate(pValues[nDone + i]);
        nLast = nLevel != nBlack ? static_cast<int32_t>(nDone + i) : nLast;
    }
    return nLast >= 0 ? static_cast<uint32_t>(nLast) : nCount;
}

uint32_t ShadeTable::ShadeCountRow(const uint16_t* pCountValues, const float* pValues,
                                   uint32_t nCount, float fLow, float fHigh, uint32_t* pPixels)
{
    const uint32_t* pCounts = CountPixels();
    int32_t nLast = -1;
    uint32_t nDone = 0;
#ifdef NERIO_SHADE_KERNELS
    if (m_bVectorKernels)
        nLast = ShadeCountRowVectors(pCountValues, pValues, nCount, fLow, fHigh, pCounts, pPixels,
                                     nDone);
#endif
    for (uint32_t i = nDone; i < nCount; ++i)
    {
        const bool bInside = !(pValues[i] < fLow || pValues[i] > fHigh);
        const uint16_t nCell = bInside ? pCountValues[i] : uint16_t{0};
        pPixels[i] = pCounts[nCell];
        nLast = nCell != 0 ? static_cast<int32_t>(i) : nLast;
    }
    return nLast >= 0 ? static_cast<uint32_t>(nLast) : nCount;
}
