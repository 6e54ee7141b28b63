#include "tools/raa/ShortestFloat.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{

int DecimalDigits(uint32_t nValue)
{
    int nDigits = 1;
    for (uint32_t nLimit = 10; nDigits < 10 && nValue >= nLimit; nLimit *= 10)
    {
        ++nDigits;
    }
    return nDigits;
}

// Writes the nDigits digits of nValue at pch with a '.' after the first nBeforePoint of them
// (none when nBeforePoint is 0 or not below nDigits); the end.
char* PutDigits(char* pch, uint32_t nValue, int nDigits, int nBeforePoint)
{
    const bool bPoint = nBeforePoint > 0 && nBeforePoint < nDigits;
    char* const pchEnd = pch + nDigits + (bPoint ? 1 : 0);
    char* pchAt = pchEnd;
    for (int i = nDigits - 1; i >= 0; --i)
    {
        *--pchAt = static_cast<char>('0' + nValue % 10);
        nValue /= 10;
        if (bPoint && i == nBeforePoint)
        {
            *--pchAt = '.';
        }
    }
    return pchEnd;
}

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
    if (std::signbit(fValue))
    {
        *pch++ = '-';
    }

    const int nScientificExponent = nExponent + nDigits - 1;
    const int nAbsExponent = nScientificExponent < 0 ? -nScientificExponent : nScientificExponent;
    // d[.ddd]e+XX: at least two exponent digits.
    const int nScientificLength =
        nDigits + (nDigits > 1 ? 1 : 0) + 2 + (nAbsExponent >= 100 ? 3 : 2);
    const int nIntegerDigits = nDigits + nExponent;
    const int nFixedLength = nIntegerDigits > 0 ? nDigits + (nExponent < 0 ? 1 : 0) : 2 - nExponent;
    if (nFixedLength <= nScientificLength)
    {
        if (nIntegerDigits > 0)
        {
            return PutDigits(pch, nSignificand, nDigits, nIntegerDigits);
        }
        *pch++ = '0';
        *pch++ = '.';
        std::memset(pch, '0', static_cast<size_t>(-nIntegerDigits));
        return PutDigits(pch - nIntegerDigits, nSignificand, nDigits, 0);
    }
    pch = PutDigits(pch, nSignificand, nDigits, 1);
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
