// The shade table against the scale itself, value by value: around every level boundary of
// both scales, over random values in and around the limits, and for special values.
#include "display/ShadeTable.h"
#include "display/ColorScale.h"
#include "display/DisplayFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{

uint32_t ScalePixel(float fValue, float fMin, float fMax, bool bColor)
{
    const ScaleColor color = ColorScale(fValue, fMin, fMax, bColor);
    return DisplayFrame::MakePixel(static_cast<uint8_t>(color.nRed),
                                   static_cast<uint8_t>(color.nGreen),
                                   static_cast<uint8_t>(color.nBlue));
}

// Values whose fractions lie a few representable steps around each level boundary k / 255 and
// k / 510, then random values from below the minimum to above the maximum, then specials.
std::vector<float> TestValues(float fMin, float fMax)
{
    std::vector<float> values;
    const float fSpan = fMax - fMin;
    for (int k = 0; k <= 510; ++k)
    {
        for (double dDenominator : {255.0, 510.0})
        {
            float fValue = fMin + static_cast<float>(k / dDenominator) * fSpan;
            for (int n = 0; n < 4; ++n)
                fValue = std::nextafter(fValue, -std::numeric_limits<float>::infinity());
            for (int n = 0; n < 9; ++n)
            {
                values.push_back(fValue);
                fValue = std::nextafter(fValue, std::numeric_limits<float>::infinity());
            }
        }
    }
    std::mt19937 random(31337);
    std::uniform_real_distribution<float> around(fMin - fSpan, fMax + fSpan);
    for (int n = 0; n < 20000; ++n)
        values.push_back(around(random));
    const float fInf = std::numeric_limits<float>::infinity();
    for (float f : {fMin, fMax, std::nextafter(fMin, -fInf), std::nextafter(fMax, -fInf), 0.0f,
                    -0.0f, fInf, -fInf, std::numeric_limits<float>::quiet_NaN(),
                    std::numeric_limits<float>::denorm_min(), 1e-30f, -1e-30f})
        values.push_back(f);
    return values;
}

TEST(ShadeTableTest, EveryValueHasThePixelOfTheScale)
{
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    const std::pair<float, float> scales[] = {{0.0f, 1.0f},   {0.0f, 10.0f},   {3.0f, 17.5f},
                                              {-2.0f, 1e-3f}, {0.0f, 27000.f}, {5.0f, 5.0f},
                                              {9.0f, 1.0f},   {fNaN, 1.0f},    {0.0f, 3e38f}};
    for (bool bVectorKernels : {true, false})
    {
        ShadeTable table(bVectorKernels);
        for (bool bColor : {false, true})
            for (const auto& [fMin, fMax] : scales)
            {
                table.SetScale(fMin, fMax, bColor);
                const std::vector<float> values = TestValues(fMin, fMax);
                // The whole row is drawn: no value is the empty one and the window is everything.
                std::vector<uint32_t> row(values.size());
                const float fInf = std::numeric_limits<float>::infinity();
                table.ShadeRow(values.data(), static_cast<uint32_t>(values.size()), -12345.0f,
                               -fInf, fInf, row.data());
                for (size_t i = 0; i < values.size(); ++i)
                {
                    const uint32_t nExpected = ScalePixel(values[i], fMin, fMax, bColor);
                    ASSERT_EQ(table.Shade(values[i]), nExpected)
                        << values[i] << " on " << fMin << " .. " << fMax << ", colour " << bColor;
                    ASSERT_EQ(row[i], nExpected)
                        << values[i] << " on " << fMin << " .. " << fMax << ", colour " << bColor
                        << ", vectors " << bVectorKernels;
                }
            }
    }
}

// Cells that are not drawn are black in a row; every count has the pixel of the scale, 0 black.
TEST(ShadeTableTest, RowBlacksAndCountTable)
{
    ShadeTable table;
    table.SetScale(100.0f, 1000.0f, true);
    const float values[] = {-999.0f, 50.0f, 150.0f, 999.0f, 1000.0f, 2000.0f};
    uint32_t row[6] = {};
    EXPECT_EQ(table.ShadeRow(values, 6, -999.0f, 60.0f, 1500.0f, row), 4u); // last drawn
    EXPECT_EQ(row[0], DisplayFrame::BLACK);                                 // empty
    EXPECT_EQ(row[1], DisplayFrame::BLACK);                                 // below the window
    EXPECT_EQ(row[2], ScalePixel(150.0f, 100.0f, 1000.0f, true));
    EXPECT_EQ(row[3], ScalePixel(999.0f, 100.0f, 1000.0f, true));
    EXPECT_EQ(row[4], DisplayFrame::MakePixel(255, 0, 0));
    EXPECT_EQ(row[5], DisplayFrame::BLACK); // above the window
    const uint32_t* pCounts = table.CountPixels();
    EXPECT_EQ(pCounts[0], DisplayFrame::BLACK);
    for (uint32_t n = 1; n < 65536; ++n)
        ASSERT_EQ(pCounts[n], ScalePixel(static_cast<float>(n), 100.0f, 1000.0f, true)) << n;
}

// Rows of every length up to a few vectors, with the last drawn cell anywhere (or none), give
// the same pixels and the same last cell through the vectors and the portable loops, and those
// are the pixels of the scale cell by cell.
TEST(ShadeTableTest, RowsAndLastDrawnCellAlikeInBothKernels)
{
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    const float fEmpty = -999.0f;
    std::mt19937 random(4242);
    std::uniform_int_distribution<int> pick(0, 5);
    std::uniform_int_distribution<int> count(0, 65535);
    std::uniform_real_distribution<float> around(-5.0f, 15.0f);
    for (bool bColor : {false, true})
        for (uint32_t nCount = 0; nCount <= 40; ++nCount)
            for (int nTrial = 0; nTrial < 20; ++nTrial)
            {
                std::vector<float> values(nCount);
                std::vector<uint16_t> counts(nCount);
                for (uint32_t i = 0; i < nCount; ++i)
                {
                    const int nKind = pick(random);
                    // Mostly empty or outside, as the rows of a profile are.
                    values[i] = nKind <= 1 ? fEmpty : nKind == 2 ? fNaN : around(random);
                    counts[i] = static_cast<uint16_t>(pick(random) == 0 ? 0 : count(random));
                }
                uint32_t nExpectedLast = nCount;
                uint32_t nExpectedCountLast = nCount;
                for (uint32_t i = 0; i < nCount; ++i)
                {
                    if (!(values[i] == fEmpty || values[i] < 0.0f || values[i] > 10.0f))
                        nExpectedLast = i;
                    if (counts[i] != 0 && !(values[i] < 0.0f || values[i] > 10.0f))
                        nExpectedCountLast = i;
                }
                std::vector<uint32_t> rows[2];
                std::vector<uint32_t> countRows[2];
                for (int k = 0; k < 2; ++k)
                {
                    ShadeTable table(k == 0);
                    table.SetScale(0.0f, 10.0f, bColor);
                    rows[k].assign(nCount, 1);
                    countRows[k].assign(nCount, 1);
                    EXPECT_EQ(
                        table.ShadeRow(values.data(), nCount, fEmpty, 0.0f, 10.0f, rows[k].data()),
                        nExpectedLast);
                    EXPECT_EQ(table.ShadeCountRow(counts.data(), values.data(), nCount, 0.0f, 10.0f,
                                                  countRows[k].data()),
                              nExpectedCountLast);
                    const uint32_t* pCounts = table.CountPixels();
                    for (uint32_t i = 0; i < nCount; ++i)
                    {
                        const bool bDrawn =
                            !(values[i] == fEmpty || values[i] < 0.0f || values[i] > 10.0f);
                        ASSERT_EQ(rows[k][i], bDrawn ? ScalePixel(values[i], 0.0f, 10.0f, bColor)
                                                     : DisplayFrame::BLACK)
                            << i << " of " << nCount;
                        const bool bInside = !(values[i] < 0.0f || values[i] > 10.0f);
                        ASSERT_EQ(countRows[k][i], pCounts[bInside ? counts[i] : 0])
                            << i << " of " << nCount;
                    }
                }
                EXPECT_EQ(rows[0], rows[1]);
                EXPECT_EQ(countRows[0], countRows[1]);
            }
}

} // namespace
