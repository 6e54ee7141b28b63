#pragma once
// The name of a connection lamp of the control panel in the tests' traces.

#include "app/StatusText.h"

#include <string>

namespace support
{

inline std::string ToName(Indicator indicator)
{
    switch (indicator)
    {
    case Indicator::Head1Comm:
        return "Head1Comm";
    case Indicator::Head2Comm:
        return "Head2Comm";
    case Indicator::Head1Pps:
        return "Head1Pps";
    case Indicator::Head1Zda:
        return "Head1Zda";
    case Indicator::Head2Pps:
        return "Head2Pps";
    case Indicator::Head2Zda:
        return "Head2Zda";
    case Indicator::SensorOk:
        return "SensorOk";
    case Indicator::Head1Ctd:
        return "Head1Ctd";
    case Indicator::Head2Ctd:
        return "Head2Ctd";
    }
    return "Indicator(" + std::to_string(ToNumber(indicator)) + ")";
}

} // namespace support
