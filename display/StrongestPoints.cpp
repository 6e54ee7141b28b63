#include "display/StrongestPoints.h"

#include "common/Constants.h"
#include "common/PointCount.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define NERIO_SHUFFLE_KERNELS 1
#include <immintrin.h>
#endif

namespace
{

// LOS by LOS, without branches (the intensities are noise to a branch predictor). POINTS: the
// count when fixed at compile time, 0 for nPoints.
template <uint32_t POINTS>
void StrongestPointsOf(const uint8_t* pIntensities, uint32_t nFirst, uint32_t nLos,
                       uint32_t nPoints, uint8_t* pnChosen, uint16_t* pnIntensity)
{
    const uint32_t nCount = POINTS != 0 ? POINTS : nPoints;
    for (uint32_t l = nFirst; l < nLos; ++l)
    {
        const uint8_t* pLos = pIntensities + 2 * size_t{l} * nCount;
        uint16_t nBest;
        std::memcpy(&nBest, pLos, 2);
        uint32_t nChosen = 0;
        for (uint32_t p = 1; p < nCount; ++p)
        {
            uint16_t nValue;
            std::memcpy(&nValue, pLos + 2 * p, 2);
            const bool bStronger = nValue > nBest;
            nChosen = bStronger ? p : nChosen;
            nBest = bStronger ? nValue : nBest;
        }
        pnChosen[l] = static_cast<uint8_t>(nChosen);
        pnIntensity[l] = nBest;
    }
}

#ifdef NERIO_SHUFFLE_KERNELS

// Eight LOS of five points are 40 intensities in five 16-byte vectors. SHUFFLES[p][j] moves
// the intensities of point p that vector j holds into the lanes of their LOS (lane k: LOS k,
// intensity 5k + p); the bytes of the other lanes it leaves zero.
constexpr uint32_t KERNEL_POINTS = 5;
constexpr uint32_t KERNEL_LOS = 8;
static_assert(KERNEL_POINTS == MAX_POINTS_PER_LOS);

using ShuffleTable = std::array<std::array<std::array<uint8_t, 16>, KERNEL_POINTS>, KERNEL_POINTS>;

constexpr ShuffleTable MakeShuffles()
{
    ShuffleTable table{};
    for (uint32_t p = 0; p < KERNEL_POINTS; ++p)
        for (uint32_t j = 0; j < KERNEL_POINTS; ++j)
            for (uint32_t k = 0; k < KERNEL_LOS; ++k)
            {
                const uint32_t nWord = KERNEL_POINTS * k + p;
                const bool bHere = nWord / 8 == j;
                table[p][j][2 * k] = bHere ? static_cast<uint8_t>(2 * (nWord % 8)) : 0x80;
                table[p][j][2 * k + 1] = bHere ? static_cast<uint8_t>(2 * (nWord % 8) + 1) : 0x80;
            }
    return table;
}

constexpr ShuffleTable SHUFFLES = MakeShuffles();

// The LOS [0, n) with n the whole groups of eight in nLos; returns n. Point by point the
// same selects as the portable steps: a later point is chosen only when it is stronger. The
// intensities are compared as signed numbers after flipping their top bit, which orders them as
// unsigned ones.
__attribute__((target("ssse3"))) uint32_t StrongestOfFivePoints(const uint8_t* pIntensities,
                                                                uint32_t nLos, uint8_t* pnChosen,
                                                                uint16_t* pnIntensity)
{
    __m128i shuffles[KERNEL_POINTS][KERNEL_POINTS];
    for (uint32_t p = 0; p < KERNEL_POINTS; ++p)
        for (uint32_t j = 0; j < KERNEL_POINTS; ++j)
            shuffles[p][j] =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(SHUFFLES[p][j].data()));
    const __m128i sign = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    uint32_t l = 0;
    for (; l + KERNEL_LOS <= nLos; l += KERNEL_LOS)
    {
        const uint8_t* pGroup = pIntensities + 2 * size_t{KERNEL_POINTS} * l;
        __m128i in[KERNEL_POINTS];
        for (uint32_t j = 0; j < KERNEL_POINTS; ++j)
            in[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pGroup + 16 * j));
        __m128i value[KERNEL_POINTS];
        for (uint32_t p = 0; p < KERNEL_POINTS; ++p)
        {
            __m128i lanes = _mm_shuffle_epi8(in[0], shuffles[p][0]);
            for (uint32_t j = 1; j < KERNEL_POINTS; ++j)
                lanes = _mm_or_si128(lanes, _mm_shuffle_epi8(in[j], shuffles[p][j]));
            value[p] = _mm_xor_si128(lanes, sign);
        }
        __m128i best = value[0];
        __m128i chosen = _mm_setzero_si128();
        for (uint32_t p = 1; p < KERNEL_POINTS; ++p)
        {
            const __m128i stronger = _mm_cmpgt_epi16(value[p], best);
            chosen = _mm_or_si128(_mm_and_si128(stronger, _mm_set1_epi16(static_cast<int16_t>(p))),
                                  _mm_andnot_si128(stronger, chosen));
            best = _mm_max_epi16(best, value[p]);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pnIntensity + l), _mm_xor_si128(best, sign));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(pnChosen + l),
                         _mm_packus_epi16(chosen, chosen));
    }
    return l;
}

#endif

} // namespace

void FindStrongestPoints(const uint8_t* pIntensities, uint32_t nLos, uint32_t nPoints,
                         uint8_t* pnChosen, uint16_t* pnIntensity, bool bVectorKernels)
{
    uint32_t nDone = 0;
#ifdef NERIO_SHUFFLE_KERNELS
    if (bVectorKernels && nPoints == KERNEL_POINTS && __builtin_cpu_supports("ssse3"))
        nDone = StrongestOfFivePoints(pIntensities, nLos, pnChosen, pnIntensity);
#else
    (void)bVectorKernels;
#endif
    if (!WithPointCount(nPoints,
                        [&]<uint32_t POINTS>() {
                            StrongestPointsOf<POINTS>(pIntensities, nDone, nLos, nPoints, pnChosen,
                                                      pnIntensity);
                        }))
        StrongestPointsOf<0>(pIntensities, nDone, nLos, nPoints, pnChosen, pnIntensity);
}
