// The strongest point of each LOS: the first of its points with the highest intensity, the
// same with and without the vector kernels.
#include "display/StrongestPoints.h"

#include "common/Constants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace
{

// Intensities of nLos LOS of nPoints each: first the crafted ones (ties, the maximum at every
// place, values across the top bit), then noise from a narrow range so that ties are common.
std::vector<uint16_t> MakeIntensities(uint32_t nLos, uint32_t nPoints, std::mt19937& random)
{
    const std::vector<std::vector<uint16_t>> crafted = {
        {7, 7, 7, 7, 7},
        {0, 0, 0, 0, 0},
        {65535, 65535, 1, 65535, 0},
        {1, 2, 3, 4, 5},
        {5, 4, 3, 2, 1},
        {0x7FFF, 0x8000, 0x7FFF, 0, 1},
        {0x8000, 0x7FFF, 0xFFFF, 0xFFFE, 0xFFFF},
        {3, 9, 2, 9, 9},
        {0, 0, 0, 0, 1},
        {0x8001, 0x8000, 0x8001, 0x7FFF, 0x8001},
    };
    std::uniform_int_distribution<int> narrow(0, 3);
    std::uniform_int_distribution<int> wide(0, 65535);
    std::vector<uint16_t> values;
    for (uint32_t l = 0; l < nLos; ++l)
        for (uint32_t p = 0; p < nPoints; ++p)
        {
            if (l < crafted.size())
                values.push_back(crafted[l][p]);
            else if (l % 2 == 0)
                values.push_back(static_cast<uint16_t>(narrow(random)));
            else
                values.push_back(static_cast<uint16_t>(wide(random)));
        }
    return values;
}

} // namespace

TEST(StrongestPoints, FirstOfTheStrongestWithAndWithoutVectorKernels)
{
    std::mt19937 random(5u);
    for (uint32_t nPoints = 1; nPoints <= MAX_POINTS_PER_LOS; ++nPoints)
    {
        for (const uint32_t nLos : {0u, 7u, 8u, 29u, 2500u})
        {
            SCOPED_TRACE(testing::Message() << nPoints << " points, " << nLos << " LOS");
            const std::vector<uint16_t> values = MakeIntensities(nLos, nPoints, random);
            // The intensities as the record holds them: little-endian bytes at an odd address.
            std::vector<uint8_t> bytes(1 + 2 * values.size());
            if (!values.empty())
                std::memcpy(bytes.data() + 1, values.data(), 2 * values.size());
            for (const bool bVectors : {true, false})
            {
                SCOPED_TRACE(bVectors ? "vector kernels" : "portable steps");
                std::vector<uint8_t> chosen(nLos, 0xEE);
                std::vector<uint16_t> intensity(nLos, 0xEEEE);
                FindStrongestPoints(bytes.data() + 1, nLos, nPoints, chosen.data(),
                                    intensity.data(), bVectors);
                for (uint32_t l = 0; l < nLos; ++l)
                {
                    const auto first = values.begin() + l * nPoints;
                    const auto strongest = std::max_element(first, first + nPoints);
                    ASSERT_EQ(chosen[l], strongest - first) << "LOS " << l;
                    ASSERT_EQ(intensity[l], *strongest) << "LOS " << l;
                }
            }
        }
    }
}
