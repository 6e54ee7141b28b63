/*
 * Copies the parameter block out of received bytes and computes the sizes of the scan lines behind
 * it.
 */
#include "protocol/NRLaserPktParmInfo.h"

#include <cstring>

uint32_t NRLaserPktParmInfo::GetLosPerScanLine() const
{
    return nPtsPerLos == 0 ? 0u : static_cast<uint32_t>(nPtsPerScanLine / nPtsPerLos);
}

bool ReadLaserPktParmInfo(const uint8_t* pPayload, uint32_t nPayloadSize, NRLaserPktParmInfo& parm)
{
    if (pPayload == nullptr || nPayloadSize < NR_LASER_PARM_INFO_SIZE)
    {
        return false;
    }
    std::memcpy(&parm, pPayload, NR_LASER_PARM_INFO_SIZE);
    return true;
}

uint64_t GetRawScanLineSize(uint32_t nLos, uint32_t nPoints)
{
    // Widening L first makes each product 64-bit; L = 2, P = 3 gives 14 + 16 + 36 = 66.
    const uint64_t nL = nLos;
    return 14u + 8u * nL + 6u * nL * nPoints;
}
