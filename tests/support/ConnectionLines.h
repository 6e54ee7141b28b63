#pragma once
// The lines the connection manager logs about a head's link, as the log receives them: the
// system's own text, then " --> " and the address of the link.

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
    return WithAddress("Attempting Communications with Head " + std::to_string(nHead) + "...",
                       strAddress);
}

inline std::string EstablishedLine(int nHead, std::string_view strAddress)
{
    return WithAddress("Established Communications with Head " + std::to_string(nHead) + ".",
                       strAddress);
}

// Head 1's loss says "Sensor 1", head 2's "Head 2".
inline std::string LostLine(int nHead, std::string_view strAddress)
{
    return WithAddress(nHead == 1 ? "Lost Communications with Sensor 1."
                                  : "Lost Communications with Head 2.",
                       strAddress);
}

inline std::string DeselectedLine(int nHead, std::string_view strAddress)
{
    return WithAddress("Disconnected Head " + std::to_string(nHead) + ": not selected.",
                       strAddress);
}

} // namespace support
