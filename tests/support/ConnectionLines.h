#pragma once
// The lines the connection manager logs about a head's link, as the log receives them: the
// system's own text, then " --> " and the address of the link.

#include "common/ConsoleTexts.h"

#include <string>
#include <string_view>

namespace support
{

inline std::string WithAddress(std::string strText, std::string_view strAddress)
{
    return strText.append(" --> ").append(strAddress);
}

inline std::string AttemptingLine(int nHead, std::string_view strAddress)
{
    return WithAddress(
        std::string(nHead == 1 ? texts::ATTEMPTING_HEAD_1 : texts::ATTEMPTING_HEAD_2), strAddress);
}

inline std::string EstablishedLine(int nHead, std::string_view strAddress)
{
    return WithAddress(
        std::string(nHead == 1 ? texts::ESTABLISHED_HEAD_1 : texts::ESTABLISHED_HEAD_2),
        strAddress);
}

// Head 1's loss says "Sensor 1", head 2's "Head 2".
inline std::string LostLine(int nHead, std::string_view strAddress)
{
    return WithAddress(std::string(nHead == 1 ? texts::LOST_HEAD_1 : texts::LOST_HEAD_2),
                       strAddress);
}

inline std::string DeselectedLine(int nHead, std::string_view strAddress)
{
    return WithAddress("Disconnected Head " + std::to_string(nHead) + ": not selected.",
                       strAddress);
}

} // namespace support
