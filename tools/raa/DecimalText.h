#pragma once
// Decimal digits for the export's text, made in registers and stored in blocks of fixed width
// that are then cut to length: no branch on the number of digits, no table, no byte-wise
// stores read back as a block. The bytes after the text up to the block's width are
// overwritten with scratch, so that callers leave that much room after what they write.

#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "the digit blocks are laid out for little-endian stores");

inline constexpr uint32_t POWERS_OF_TEN[10] = {1,      10,      100,      1000,      10000,
                                               100000, 1000000, 10000000, 100000000, 1000000000};

// Below this, PutDecimal writes a number as one block.
inline constexpr uint32_t DECIMAL_BLOCK_LIMIT = 100000000;
// Bytes PutDecimal may write at its pointer.
inline constexpr size_t DECIMAL_BLOCK_ROOM = 10;

// Digits of nValue (1 for 0).
inline int DecimalDigits(uint32_t nValue)
{
    // log10 from log2 (1233 / 4096 is just above log10(2)), corrected by one comparison; 0
    // taken as 1 (the powers of ten are even).
    const uint32_t nOdd = nValue | 1;
    const int nGuess = ((32 - std::countl_zero(nOdd)) * 1233) >> 12;
    return nGuess + 1 - (nOdd < POWERS_OF_TEN[nGuess] ? 1 : 0);
}

// The eight digits of nValue below 10^8, leading zeros included, as characters in a word whose
// lowest byte holds the first digit: the halves divided by 100 and the quarters by 10 side by
// side, with multiplications by reciprocals that are exact in these ranges.
inline uint64_t EightDigitChars(uint32_t nValue)
{
    uint64_t nLanes = (nValue / 10000) | (static_cast<uint64_t>(nValue % 10000) << 32);
    uint64_t nHundreds = ((nLanes * 10486) >> 20) & 0x0000007F0000007Full;
    nLanes = nHundreds | ((nLanes - nHundreds * 100) << 16);
    const uint64_t nTens = ((nLanes * 103) >> 10) & 0x000F000F000F000Full;
    nLanes = nTens | ((nLanes - nTens * 10) << 8);
    return nLanes | 0x3030303030303030ull;
}

// nValue in decimal at pch, as std::to_chars writes it; the end. Writes DECIMAL_BLOCK_ROOM
// bytes at pch.
inline char* PutDecimal(char* pch, uint32_t nValue)
{
    const int nDigits = DecimalDigits(nValue);
    if (nValue >= DECIMAL_BLOCK_LIMIT)
    {
        // Nine or ten digits, one by one from the end.
        for (char* pchAt = pch + nDigits; pchAt != pch; nValue /= 10)
        {
            *--pchAt = static_cast<char>('0' + nValue % 10);
        }
        return pch + nDigits;
    }
    const uint64_t nChars = EightDigitChars(nValue) >> (8 * (8 - nDigits));
    std::memcpy(pch, &nChars, sizeof(nChars));
    return pch + nDigits;
}
