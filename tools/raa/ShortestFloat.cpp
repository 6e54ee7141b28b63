#include "tools/raa/ShortestFloat.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

char* WriteShortestFloat(char* pch, float fValue)
{
    if (!std::isfinite(fValue) || fValue == 0.0f)
    {
        return std::to_chars(pch, pch + SHORTEST_FLOAT_MAX, fValue).ptr;
    }
    // fValue = nDigits x 10^nExponent with the fewest digits that read back as fValue.
    const auto decimal = fmt::detail::dragonbox::to_decimal(fValue);
    uint32_t nSignificand = decimal.significand;
    int nExponent = decimal.exponent;
    while (nSignificand % 10 == 0)
    {
        nSignificand /= 10;
        ++nExponent;
    }
    if (nExponent > 0)
    {
        // Whole numbers past the digits: to_chars writes their exact value in fixed notation
        // (33565872, not 33565870); rare in metres, left to it.
        return std::to_chars(pch, pch + SHORTEST_FLOAT_MAX, fValue).ptr;
    }
    char pchDigits[10];
    const int nDigits = static_cast<int>(
        std::to_chars(pchDigits, pchDigits + sizeof(pchDigits), nSignificand).ptr - pchDigits);
    if (std::signbit(fValue))
    {
        *pch++ = '-';
    }

    const int nScientificExponent = nExponent + nDigits - 1;
    const int nAbsExponent = nScientificExponent < 0 ? -nScientificExponent : nScientificExponent;
    // d[.ddd]e+XX: at least two exponent digits.
    const int nScientificLength =
        nDigits + (nDigits > 1 ? 1 : 0) + 2 + (nAbsExponent >= 100 ? 3 : 2);
    const int nFixedLength = nExponent >= 0            ? nDigits + nExponent
                             : nDigits + nExponent > 0 ? nDigits + 1
                                                       : 2 - nExponent;
    if (nFixedLength <= nScientificLength)
    {
        if (nExponent == 0)
        {
            std::memcpy(pch, pchDigits, static_cast<size_t>(nDigits));
            return pch + nDigits;
        }
        const int nIntegerDigits = nDigits + nExponent;
        if (nIntegerDigits > 0)
        {
            std::memcpy(pch, pchDigits, static_cast<size_t>(nIntegerDigits));
            pch += nIntegerDigits;
            *pch++ = '.';
            std::memcpy(pch, pchDigits + nIntegerDigits, static_cast<size_t>(-nExponent));
            return pch - nExponent;
        }
        *pch++ = '0';
        *pch++ = '.';
        std::memset(pch, '0', static_cast<size_t>(-nIntegerDigits));
        pch += -nIntegerDigits;
        std::memcpy(pch, pchDigits, static_cast<size_t>(nDigits));
        return pch + nDigits;
    }
    *pch++ = pchDigits[0];
    if (nDigits > 1)
    {
        *pch++ = '.';
        std::memcpy(pch, pchDigits + 1, static_cast<size_t>(nDigits - 1));
        pch += nDigits - 1;
    }
    *pch++ = 'e';
    *pch++ = nScientificExponent < 0 ? '-' : '+';
    if (nAbsExponent >= 100)
    {
        *pch++ = static_cast<char>('0' + nAbsExponent / 100);
    }
    *pch++ = static_cast<char>('0' + nAbsExponent / 10 % 10);
    *pch++ = static_cast<char>('0' + nAbsExponent % 10);
    return pch;
}
