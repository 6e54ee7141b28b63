#pragma once
// The names of the graph choices in the texts that the tests' stand-ins record
// ("LegendBar(Gray)") and in the tests' traces.

#include "display/GraphModes.h"

#include <string>

namespace support
{

inline std::string ToName(GraphType type)
{
    switch (type)
    {
    case GraphType::Range:
        return "Range";
    case GraphType::Intensity:
        return "Intensity";
    case GraphType::Profile:
        return "Profile";
    }
    return "GraphType(" + std::to_string(ToNumber(type)) + ")";
}

inline std::string ToName(GraphColor color)
{
    switch (color)
    {
    case GraphColor::Gray:
        return "Gray";
    case GraphColor::Color:
        return "Color";
    }
    return "GraphColor(" + std::to_string(ToNumber(color)) + ")";
}

inline std::string ToName(GraphAlignment alignment)
{
    switch (alignment)
    {
    case GraphAlignment::Horizontal:
        return "Horizontal";
    case GraphAlignment::Vertical:
        return "Vertical";
    }
    return "GraphAlignment(" + std::to_string(ToNumber(alignment)) + ")";
}

} // namespace support
