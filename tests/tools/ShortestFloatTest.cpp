// The CSV export's float text: exactly what std::to_chars writes, faster.
#include "tools/raa/ShortestFloat.h"

#include "tools/raa/DecimalText.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{

// std::to_chars writes no terminating zero, so the string is built from the start of the buffer up
// to the returned end pointer. Its result is the reference that the writer's text is compared
// with.
std::string Expected(float fValue)
{
    char pch[64];
    return std::string(pch, std::to_chars(pch, pch + sizeof(pch), fValue).ptr);
}

// Two limits apply: the buffer handed to the writer has SHORTEST_FLOAT_ROOM bytes, while the text
// it returns may be at most SHORTEST_FLOAT_MAX long. The length check doesn't stop the test, so
// the text is still returned and compared.
std::string Written(float fValue)
{
    char pch[SHORTEST_FLOAT_ROOM];
    char* pchEnd = WriteShortestFloat(pch, fValue);
    EXPECT_LE(static_cast<size_t>(pchEnd - pch), SHORTEST_FLOAT_MAX) << Expected(fValue);
    return std::string(pch, static_cast<size_t>(pchEnd - pch));
}

TEST(ShortestFloat, EdgeValuesAreWrittenAsToCharsWritesThem)
{
    // Plain to_chars takes the shorter of fixed and scientific notation, and fixed when they tie.
    // So 0.001f stays "0.001" (five characters either way), while 1e-4f becomes "1e-04", one
    // shorter than "0.0001". Negative zero must keep its sign.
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
    // The counter needs 64 bits because a 32-bit one would wrap before reaching 2^32 and the loop
    // would not end. The step gives 1,047,809 patterns, about 2046 for each combination of sign
    // and exponent.
    for (uint64_t n = 0; n < (uint64_t{1} << 32); n += 4099)
    {
        const auto nBits = static_cast<uint32_t>(n);
        float fValue = 0.0f;
        std::memcpy(&fValue, &nBits, sizeof(fValue));
        // Comparing texts rather than floats lets NaN patterns match. The count goes up on every
        // mismatch, but only the first five are printed.
        if (Written(fValue) != Expected(fValue) && ++nDiffering <= 5)
            ADD_FAILURE() << std::hex << nBits << ": " << Written(fValue) << " instead of "
                          << Expected(fValue);
    }
    EXPECT_EQ(nDiffering, 0u);
}

// The export's whole numbers (LOS, point, intensity): exactly what std::to_chars writes, within
// the room the writer claims, at every digit count and on both sides of every power of ten.
TEST(DecimalText, WholeNumbersAreWrittenAsToCharsWritesThem)
{
    std::vector<uint32_t> values = {0,
                                    4,
                                    27000,
                                    65535,
                                    DECIMAL_BLOCK_LIMIT - 1,
                                    DECIMAL_BLOCK_LIMIT,
                                    std::numeric_limits<uint32_t>::max()};
    for (uint32_t nPower : POWERS_OF_TEN)
    {
        // For 1000 this adds 999, 1000, 1001 and 3007. Even for 1,000,000,000 the last one is
        // 3,000,000,007, which still fits 32 bits.
        values.insert(values.end(), {nPower - 1, nPower, nPower + 1, 3 * nPower + 7});
    }
    for (uint32_t nValue : values)
    {
        char pchExpected[16];
        const std::string strExpected(
            pchExpected, std::to_chars(pchExpected, pchExpected + sizeof(pchExpected), nValue).ptr);
        char pch[DECIMAL_BLOCK_ROOM + 1];
        // The extra byte after the room is a sentinel. The writer may leave anything in the room
        // behind its text, since only the returned length is compared, but the sentinel must still
        // be 'x'.
        std::memset(pch, 'x', sizeof(pch));
        char* pchEnd = PutDecimal(pch, nValue);
        EXPECT_EQ(std::string(pch, static_cast<size_t>(pchEnd - pch)), strExpected);
        EXPECT_EQ(DecimalDigits(nValue), static_cast<int>(strExpected.size())) << nValue;
        EXPECT_EQ(pch[DECIMAL_BLOCK_ROOM], 'x') << nValue << " written past the room";
    }
}

} // namespace
