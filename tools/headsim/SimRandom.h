#pragma once
// Counter-based random numbers for the simulator: a value is a hash of its coordinates (seed,
// head, scan line, line of sight, slot), so a scan line comes out the same whenever and however
// often it is generated.

#include <cmath>
#include <cstdint>

namespace simrandom
{

// The SplitMix64 finaliser: a fast, well-mixed 64-bit hash.
inline uint64_t Mix64(uint64_t nValue)
{
    nValue += 0x9E3779B97F4A7C15ull;
    nValue = (nValue ^ (nValue >> 30)) * 0xBF58476D1CE4E5B9ull;
    nValue = (nValue ^ (nValue >> 27)) * 0x94D049BB133111EBull;
    return nValue ^ (nValue >> 31);
}

inline uint64_t Combine(uint64_t nKey, uint64_t nValue)
{
    return Mix64(nKey ^ Mix64(nValue));
}

// Uniform in [0, 1) from the top 53 bits.
inline double Unit(uint64_t nHash)
{
    return static_cast<double>(nHash >> 11) * (1.0 / 9007199254740992.0);
}

inline double Uniform(uint64_t nHash, double dLow, double dHigh)
{
    return dLow + (dHigh - dLow) * Unit(nHash);
}

// Standard normal from two hashes (Box-Muller).
inline double Gauss(uint64_t nHash)
{
    const double dU1 = 1.0 - Unit(nHash); // (0, 1]
    const double dU2 = Unit(Mix64(nHash + 0x5bd1e995));
    return std::sqrt(-2.0 * std::log(dU1)) * std::cos(6.283185307179586 * dU2);
}

} // namespace simrandom
