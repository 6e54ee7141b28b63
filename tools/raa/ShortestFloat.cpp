#include "tools/raa/ShortestFloat.h"

#include "tools/raa/DecimalText.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{

// Sixteen characters in a register, the first in the lowest byte.
using CharBlock = unsigned __int128;

constexpr CharBlock CharBlockOf(const char (&pchText)[17])
{
    CharBlock block = 0;
    for (int i = 15; i >= 0; --i)
    {
        block = (block << 8) | static_cast<unsigned char>(pchText[i]);
    }
    return block;
}

// "0." and the zeros before the digits of a value below 1 in fixed notation (fixed is at most as
// long as scientific only up to three zeros); the digits are laid over the zeros after them.
constexpr CharBlock ZERO_POINT_ZEROS = CharBlockOf("0.00000000000000");

} // namespace

char* WriteShortestFloat(char* pch, float fValue)
{
    if (!std::isfinite(fValue) || fValue == 0.0f)
    {
        return std::to_chars(pch, pch + SHORTEST_FLOAT_MAX, fValue).ptr;
    }
    // fValue = nSignificand x 10^nExponent with the fewest digits that read back as fValue.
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
    const int nDigits = DecimalDigits(nSignificand);
    // The nDigits significant digits (at most nine) in the lowest bytes, the first lowest.
    const CharBlock digits =
        ((static_cast<CharBlock>(EightDigitChars(nSignificand % 100000000)) << 8) |
         static_cast<unsigned char>('0' + nSignificand / 100000000)) >>
        (8 * (9 - nDigits));
    *pch = '-';
    pch += std::signbit(fValue) ? 1 : 0;

    const int nScientificExponent = nExponent + nDigits - 1;
    const int nAbsExponent = nScientificExponent < 0 ? -nScientificExponent : nScientificExponent;
    // d[.ddd]e+XX: at least two exponent digits.
    const int nScientificLength =
        nDigits + (nDigits > 1 ? 1 : 0) + 2 + (nAbsExponent >= 100 ? 3 : 2);
    const int nIntegerDigits = nDigits + nExponent;
    const int nFixedLength = nIntegerDigits > 0 ? nDigits + (nExponent < 0 ? 1 : 0) : 2 - nExponent;
    if (nFixedLength <= nScientificLength)
    {
        CharBlock text = 0;
        if (nIntegerDigits > 0)
        {
            // ddd.ddd, or ddd for a whole number (the point is cut off with what follows).
            const CharBlock integerMask = (CharBlock{1} << (8 * nIntegerDigits)) - 1;
            text = (digits & integerMask) | (CharBlock{'.'} << (8 * nIntegerDigits)) |
                   ((digits & ~integerMask) << 8);
        }
        else
        {
            // 0.000ddd
            text = ZERO_POINT_ZEROS | (digits << (8 * (2 - nIntegerDigits)));
        }
        std::memcpy(pch, &text, sizeof(text));
        return pch + nFixedLength;
    }
    char pchDigits[sizeof(CharBlock)];
    std::memcpy(pchDigits, &digits, sizeof(digits));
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
