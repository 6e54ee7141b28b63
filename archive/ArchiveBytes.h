#pragma once
// Little-endian field access for the ".raa" file records: explicit byte writes and reads at
// named offsets, so the file image does not depend on the host's struct layout.

#include <cstdint>
#include <cstring>

namespace ArchiveBytes
{

inline void PutU8(uint8_t* pBytes, uint8_t nValue)
{
    pBytes[0] = nValue;
}

inline void PutU16(uint8_t* pBytes, uint16_t nValue)
{
    pBytes[0] = static_cast<uint8_t>(nValue & 0xFFu);
    pBytes[1] = static_cast<uint8_t>(nValue >> 8);
}

inline void PutU32(uint8_t* pBytes, uint32_t nValue)
{
    for (int i = 0; i < 4; ++i)
    {
        pBytes[i] = static_cast<uint8_t>((nValue >> (8 * i)) & 0xFFu);
    }
}

inline void PutF32(uint8_t* pBytes, float fValue)
{
    uint32_t nBits = 0;
    std::memcpy(&nBits, &fValue, sizeof(nBits));
    PutU32(pBytes, nBits);
}

inline uint8_t GetU8(const uint8_t* pBytes)
{
    return pBytes[0];
}

inline uint16_t GetU16(const uint8_t* pBytes)
{
    return static_cast<uint16_t>(pBytes[0] | (pBytes[1] << 8));
}

inline uint32_t GetU32(const uint8_t* pBytes)
{
    return static_cast<uint32_t>(pBytes[0]) | (static_cast<uint32_t>(pBytes[1]) << 8) |
           (static_cast<uint32_t>(pBytes[2]) << 16) | (static_cast<uint32_t>(pBytes[3]) << 24);
}

inline float GetF32(const uint8_t* pBytes)
{
    const uint32_t nBits = GetU32(pBytes);
    float fValue = 0.0f;
    std::memcpy(&fValue, &nBits, sizeof(fValue));
    return fValue;
}

} // namespace ArchiveBytes
