/*
 * Parses dotted IPv4 text strictly, one character at a time; both public tests go through the same
 * parser, so text that is refused by one is refused by the other.
 */
#include "common/Ipv4Address.h"

#include <array>
#include <cstddef>

namespace
{

constexpr unsigned MAX_ADDRESS_OCTET = 255;
constexpr std::size_t MAX_OCTET_DIGITS = 3;
constexpr unsigned LOOPBACK_FIRST_OCTET = 127;

// Splits a dotted IPv4 address into its four numbers; false when the text is not one.
bool ReadIpv4Octets(std::string_view strAddress, std::array<unsigned, 4>& octets)
{
    std::size_t nOctet = 0;
    std::size_t nDigits = 0;
    unsigned nValue = 0;
    // Runs one index past the end, so that the end of the text closes the last number as a dot
    // closes the others.
    for (std::size_t i = 0; i <= strAddress.size(); ++i)
    {
        if (i == strAddress.size() || strAddress[i] == '.')
        {
            // Refuses an empty number ("1..2") or a fifth one before octets is written, which
            // keeps the index inside the array.
            if (nDigits == 0 || nOctet == octets.size())
                return false;
            octets[nOctet++] = nValue;
            nDigits = 0;
            nValue = 0;
            continue;
        }
        const char ch = strAddress[i];
        const bool bDigit = ch >= '0' && ch <= '9';
        // A digit after a lone zero is refused: "0" passes, "01" fails at the "1".
        if (!bDigit || nDigits == MAX_OCTET_DIGITS || (nDigits == 1 && nValue == 0))
            return false;
        nValue = nValue * 10 + static_cast<unsigned>(ch - '0');
        ++nDigits;
        if (nValue > MAX_ADDRESS_OCTET)
            return false;
    }
    return nOctet == octets.size();
}

} // namespace

bool IsDottedIpv4Address(std::string_view strAddress)
{
    std::array<unsigned, 4> octets{};
    return ReadIpv4Octets(strAddress, octets);
}

bool IsLoopbackHeadAddress(std::string_view strAddress)
{
    std::array<unsigned, 4> octets{};
    return ReadIpv4Octets(strAddress, octets) && octets[0] == LOOPBACK_FIRST_OCTET;
}
