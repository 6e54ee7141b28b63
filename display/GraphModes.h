#pragma once
// What the graphs show, how they are coloured and how the two of them are laid out. The
// configuration file stores each as a number: ToNumber and the To... functions below convert
// at that boundary, and nowhere else.

#include <cstdint>
#include <optional>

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

// The value a stored number names; none for a number that names none.
inline constexpr std::optional<GraphType> ToGraphType(int32_t nType)
{
    if (nType < ToNumber(GraphType::Range) || nType > ToNumber(GraphType::Profile))
        return std::nullopt;
    return static_cast<GraphType>(nType);
}
inline constexpr std::optional<GraphColor> ToGraphColor(int32_t nColor)
{
    if (nColor < ToNumber(GraphColor::Gray) || nColor > ToNumber(GraphColor::Color))
        return std::nullopt;
    return static_cast<GraphColor>(nColor);
}
inline constexpr std::optional<GraphAlignment> ToGraphAlignment(int32_t nAlignment)
{
    if (nAlignment < ToNumber(GraphAlignment::Horizontal) ||
        nAlignment > ToNumber(GraphAlignment::Vertical))
        return std::nullopt;
    return static_cast<GraphAlignment>(nAlignment);
}

// Intensity and profile graphs both show intensities (legend in percent).
inline constexpr bool ShowsIntensity(GraphType type)
{
    return type == GraphType::Intensity || type == GraphType::Profile;
}
