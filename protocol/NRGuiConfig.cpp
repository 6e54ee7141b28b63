#include "protocol/NRGuiConfig.h"

#include <cmath>

uint8_t GetLaserPowerCode(uint16_t nLaserPower)
{
    // log10(0) is -infinity, whose integer part does not exist: a setting of 0 sends code 0.
    if (nLaserPower == 0)
    {
        return 0;
    }
    const int nExponent = static_cast<int>(std::log10(static_cast<float>(nLaserPower)));
    if (nExponent > 0)
    {
        int nPowerOfTen = 1;
        for (int i = 0; i < nExponent; ++i)
        {
            nPowerOfTen *= 10;
        }
        // The integer part of (4e - 4) + p / 10^e; p / 10^e >= 1 so integer division is exact.
        return static_cast<uint8_t>((4 * nExponent - 4) + nLaserPower / nPowerOfTen);
    }
    return static_cast<uint8_t>(nLaserPower & 0xFF);
}
