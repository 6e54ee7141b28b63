#pragma once
// The name of an operation mode in the texts that the tests' stand-ins record
// ("SetOperationMode(Stopped)") and in the tests' traces.

#include "services/OperationMode.h"

#include <string>

namespace support
{

inline std::string ToName(OperationMode mode)
{
    switch (mode)
    {
    case OperationMode::Live:
        return "Live";
    case OperationMode::Stopped:
        return "Stopped";
    case OperationMode::Started:
        return "Started";
    case OperationMode::Resumed:
        return "Resumed";
    case OperationMode::Repositioned:
        return "Repositioned";
    }
    return "OperationMode(" + std::to_string(ToNumber(mode)) + ")";
}

} // namespace support
