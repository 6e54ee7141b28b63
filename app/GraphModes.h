#pragma once
// What the graphs show, how they are coloured and how the two of them are laid out, as the
// settings and the configuration file hold them (plain numbers there).

#include <cstdint>

enum class GraphType : int32_t
{
    Range = 0,
    Intensity = 1,
    Profile = 2
};

enum class GraphColor : int32_t
{
    Gray = 0,
    Color = 1
};

enum class GraphAlignment : int32_t
{
    Horizontal = 0, // graphs stacked
    Vertical = 1    // graphs side by side
};

inline constexpr int32_t ToNumber(GraphType type)
{
    return static_cast<int32_t>(type);
}
inline constexpr int32_t ToNumber(GraphColor color)
{
    return static_cast<int32_t>(color);
}
inline constexpr int32_t ToNumber(GraphAlignment alignment)
{
    return static_cast<int32_t>(alignment);
}

// Intensity and profile graphs both show intensities (legend in percent).
inline constexpr bool ShowsIntensity(int32_t nGraphType)
{
    return nGraphType == ToNumber(GraphType::Intensity) ||
           nGraphType == ToNumber(GraphType::Profile);
}
