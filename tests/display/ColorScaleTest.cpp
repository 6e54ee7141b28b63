// The gray and colour scales.
#include "display/ColorScale.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

struct ScaleCase
{
    float fValue, fMin, fMax;
    int32_t nGray;               // gray level
    int32_t nRed, nGreen, nBlue; // colour scale
};

void ExpectColor(const ScaleColor& color, int32_t nRed, int32_t nGreen, int32_t nBlue)
{
    EXPECT_EQ(color.nRed, nRed);
    EXPECT_EQ(color.nGreen, nGreen);
    EXPECT_EQ(color.nBlue, nBlue);
}

// The scales at the fractions 0, 0.25, 0.5 and 0.75, and at or above the maximum.
TEST(ColorScaleTest, GrayAndColorTables)
{
    const ScaleCase cases[] = {
        {0.0f, 0.0f, 1.0f, 0, 0, 0, 255},     {0.25f, 0.0f, 1.0f, 63, 0, 127, 128},
        {0.5f, 0.0f, 1.0f, 127, 0, 255, 0},   {0.75f, 0.0f, 1.0f, 191, 127, 255, 0},
        {2.5f, 0.0f, 10.0f, 63, 0, 127, 128}, {7.5f, 0.0f, 10.0f, 191, 127, 255, 0},
        {0.0f, 0.0f, 10.0f, 0, 0, 0, 255},    {500.0f, 0.0f, 1000.0f, 127, 0, 255, 0},
    };
    for (const ScaleCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.fValue << " in " << c.fMin << " .. " << c.fMax);
        ExpectColor(ColorScale(c.fValue, c.fMin, c.fMax, false), c.nGray, c.nGray, c.nGray);
        ExpectColor(ColorScale(c.fValue, c.fMin, c.fMax, true), c.nRed, c.nGreen, c.nBlue);
    }
}

TEST(ColorScaleTest, AtOrAboveTheMaximumIsRedInBothScales)
{
    for (bool bColor : {false, true})
    {
        ExpectColor(ColorScale(1.0f, 0.0f, 1.0f, bColor), 255, 0, 0);
        ExpectColor(ColorScale(10.0f, 0.0f, 10.0f, bColor), 255, 0, 0);
        ExpectColor(ColorScale(1200.0f, 0.0f, 1000.0f, bColor), 255, 0, 0);
        ExpectColor(ColorScale(std::numeric_limits<float>::infinity(), 0.0f, 1.0f, bColor), 255, 0,
                    0);
    }
}

// Equal limits: at the limit red; below it the fraction has no finite value and counts as 0.
TEST(ColorScaleTest, EqualLimitsGiveRedAtTheLimitAndTheZeroColourBelow)
{
    ExpectColor(ColorScale(5.0f, 5.0f, 5.0f, false), 255, 0, 0);
    ExpectColor(ColorScale(4.0f, 5.0f, 5.0f, false), 0, 0, 0);
    ExpectColor(ColorScale(4.0f, 5.0f, 5.0f, true), 0, 0, 255);
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    ExpectColor(ColorScale(fNaN, 0.0f, 10.0f, false), 0, 0, 0);
    ExpectColor(ColorScale(fNaN, 0.0f, 10.0f, true), 0, 0, 255);
}

// Below the minimum the formulas leave 0 .. 255 (the pixel takes the low bytes); values far
// outside still give defined results.
TEST(ColorScaleTest, BelowTheMinimumGivesSignedComponents)
{
    ExpectColor(ColorScale(500.0f, 1000.0f, 2000.0f, false), -127, -127, -127);
    ExpectColor(ColorScale(500.0f, 1000.0f, 2000.0f, true), 0, -255, 510);
    const ScaleColor far = ColorScale(-1.0e30f, 0.0f, 1.0f, false);
    EXPECT_EQ(far.nRed, std::numeric_limits<int32_t>::min());
    const ScaleColor farColor = ColorScale(-1.0e30f, 0.0f, 1.0f, true);
    EXPECT_EQ(farColor.nRed, 0);
    EXPECT_EQ(farColor.nGreen, std::numeric_limits<int32_t>::min());
}

} // namespace
