#pragma once
// Test fixtures written out in hex: "0A 03 01 00" -> {0x0A, 0x03, 0x01, 0x00}. Spaces, line
// breaks and '|' (used to mark field boundaries) are ignored.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

inline std::vector<uint8_t> HexBytes(std::string_view strHex)
{
    std::vector<uint8_t> vecBytes;
    int nHigh = -1;
    for (char ch : strHex)
    {
        int nDigit = -1;
        if (ch >= '0' && ch <= '9')
        {
            nDigit = ch - '0';
        }
        else if (ch >= 'a' && ch <= 'f')
        {
            nDigit = ch - 'a' + 10;
        }
        else if (ch >= 'A' && ch <= 'F')
        {
            nDigit = ch - 'A' + 10;
        }
        else if (ch == ' ' || ch == '\n' || ch == '\t' || ch == '|')
        {
            continue;
        }
        else
        {
            throw std::invalid_argument("not a hex digit in fixture");
        }
        if (nHigh < 0)
        {
            nHigh = nDigit;
        }
        else
        {
            vecBytes.push_back(static_cast<uint8_t>(nHigh * 16 + nDigit));
            nHigh = -1;
        }
    }
    if (nHigh >= 0)
    {
        throw std::invalid_argument("odd number of hex digits in fixture");
    }
    return vecBytes;
}

inline std::vector<uint8_t> BytesOf(const void* pData, size_t nSize)
{
    const auto* p = static_cast<const uint8_t*>(pData);
    return std::vector<uint8_t>(p, p + nSize);
}

// The value of a field of a packed record. gtest's checks take their arguments by reference,
// and a reference to a packed (unaligned) field is undefined behaviour: pass Val(field).
template <typename T> T Val(T value)
{
    return value;
}
