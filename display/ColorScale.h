#pragma once
// The shading of one value between a minimum and a maximum: the gray scale or the colour scale
// (blue through green to yellow, red at and above the maximum). Components are signed values of
// which the pixel takes the low byte; below the minimum they leave 0 .. 255.
// Inline: a redraw shades every pixel of the drawing area.

#include <cmath>
#include <cstdint>

struct ScaleColor
{
    int32_t nRed = 0;
    int32_t nGreen = 0;
    int32_t nBlue = 0;
};

namespace color_scale_detail
{

// Truncates toward zero into a signed 32-bit value; NaN gives 0 and magnitudes beyond the range
// saturate, so that no conversion is undefined whatever the value.
inline int32_t TruncToInt32(double dValue)
{
    if (!(dValue == dValue))
        return 0;
    if (dValue >= 2147483647.0)
        return 2147483647;
    if (dValue <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int32_t>(dValue);
}

} // namespace color_scale_detail

// bColorScale false: gray scale. All arithmetic as the scales define it (single precision for the
// fraction and the gray level, double precision for the colour components); a fraction that is not
// finite (equal limits, infinite or NaN values) counts as 0.
inline ScaleColor ColorScale(float fValue, float fMin, float fMax, bool bColorScale)
{
    using color_scale_detail::TruncToInt32;
    if (fValue >= fMax)
        return {255, 0, 0};
    float f = (fValue - fMin) / (fMax - fMin);
    if (!std::isfinite(f))
        f = 0.0f;
    if (!bColorScale)
    {
        const float fLevel = f * 255.0f;
        const int32_t n = TruncToInt32(fLevel);
        return {n, n, n};
    }
    const double d = f;
    ScaleColor color;
    color.nRed = d > 0.5 ? TruncToInt32((d - 0.5) * 2.0 * 255.0) : 0;
    color.nGreen = d > 0.5 ? 255 : TruncToInt32(255.0 - (0.5 - d) * 2.0 * 255.0);
    // 255 - green, wrapping instead of overflowing for saturated greens (only low bytes count).
    color.nBlue = static_cast<int32_t>(255u - static_cast<uint32_t>(color.nGreen));
    return color;
}
