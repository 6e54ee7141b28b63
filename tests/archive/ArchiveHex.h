#pragma once
// Byte fixtures written out in hex: "53 3D | DD 07" -> {0x53, 0x3D, 0xDD, 0x07}. Blanks, line
// breaks and '|' (field boundaries) are ignored.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

inline std::vector<uint8_t> Hex(const std::string& strHex)
{
    std::vector<uint8_t> bytes;
    int nHigh = -1;
    for (char ch : strHex)
    {
        int nDigit = -1;
        if (ch >= '0' && ch <= '9')
            nDigit = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            nDigit = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            nDigit = ch - 'A' + 10;
        else if (ch == ' ' || ch == '\n' || ch == '|')
            continue;
        else
            throw std::invalid_argument("not a hex digit in a fixture");
        if (nHigh < 0)
        {
            nHigh = nDigit;
        }
        else
        {
            bytes.push_back(static_cast<uint8_t>(nHigh * 16 + nDigit));
            nHigh = -1;
        }
    }
    if (nHigh >= 0)
        throw std::invalid_argument("odd number of hex digits in a fixture");
    return bytes;
}
