// The CSV export's float text: exactly what std::to_chars writes, faster.
#include "tools/raa/ShortestFloat.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace
{

std::string Expected(float fValue)
{
    char pch[64];
    return std::string(pch, std::to_chars(pch, pch + sizeof(pch), fValue).ptr);
}

std::string Written(float fValue)
{
    char pch[SHORTEST_FLOAT_MAX + 1];
    char* pchEnd = WriteShortestFloat(pch, fValue);
    EXPECT_LE(static_cast<size_t>(pchEnd - pch), SHORTEST_FLOAT_MAX) << Expected(fValue);
    return std::string(pch, static_cast<size_t>(pchEnd - pch));
}

TEST(ShortestFloat, EdgeValuesAreWrittenAsToCharsWritesThem)
{
    const float values[] = {0.0f,
                            -0.0f,
                            1.0f,
                            -1.5f,
                            0.1f,
                            -0.0125f,
                            5.25f,
                            12.345678f,
                            1e-4f,
                            1.5e-5f,
                            0.001f,
                            123456.7f,
                            1234567.0f,
                            33565872.0f,
                            1e10f,
                            3e10f,
                            std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::min(),
                            std::numeric_limits<float>::denorm_min(),
                            -std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
    for (float fValue : values)
        EXPECT_EQ(Written(fValue), Expected(fValue));
}

// A spread over every exponent and sign: every 4099th bit pattern.
TEST(ShortestFloat, ASpreadOfBitPatternsMatchesToChars)
{
    size_t nDiffering = 0;
    for (uint64_t n = 0; n < (uint64_t{1} << 32); n += 4099)
    {
        const auto nBits = static_cast<uint32_t>(n);
        float fValue = 0.0f;
        std::memcpy(&fValue, &nBits, sizeof(fValue));
        if (Written(fValue) != Expected(fValue) && ++nDiffering <= 5)
            ADD_FAILURE() << std::hex << nBits << ": " << Written(fValue) << " instead of "
                          << Expected(fValue);
    }
    EXPECT_EQ(nDiffering, 0u);
}

} // namespace
