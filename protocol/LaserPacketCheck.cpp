/*
 * Decides whether a received laser packet can be handled from its parameter block and payload
 * size, and words the log message for one that is dropped. The check returns at the first
 * condition that fails, so a packet with several defects is reported under one reason only. The
 * describing function keeps no state from the check: it works the figures out again from its
 * arguments, so it needs the same parameter block and payload size that produced the result.
 */
#include "protocol/LaserPacketCheck.h"

#include "common/Constants.h"

#include <cinttypes>
#include <cstdio>

LaserPacketCheck CheckLaserPacket(const NRLaserPktParmInfo& parm, uint32_t nPayloadSize)
{
    // Without its 54 bytes the parameter block itself is not there to be judged.
    if (nPayloadSize < NR_LASER_PARM_INFO_SIZE)
    {
        return LaserPacketCheck::PayloadTooShort;
    }
    // Tested before the LOS count is requested, so a packet with 0 points per LOS and 0 scan lines
    // is reported as NoPointsPerLos.
    if (parm.nPtsPerLos == 0)
    {
        return LaserPacketCheck::NoPointsPerLos;
    }
    // The limit itself is allowed: with MAX_POINTS_PER_LOS at 5, 5 points pass and 6 are refused.
    if (parm.nPtsPerLos > MAX_POINTS_PER_LOS)
    {
        return LaserPacketCheck::TooManyPoints;
    }
    const uint32_t nLos = parm.GetLosPerScanLine();
    if (nLos > static_cast<uint32_t>(MAX_LOS_PER_SCAN_LINE))
    {
        return LaserPacketCheck::TooManyLos;
    }
    // Lines without a single LOS, or no lines at all: nothing to show or archive.
    if (nLos == 0)
    {
        return LaserPacketCheck::NoLosPerLine;
    }
    if (parm.nScanLineCount == 0)
    {
        return LaserPacketCheck::NoScanLines;
    }
    // The size is computed only once the counts are known to be non-zero and the per-line ones
    // within their limits. It is a minimum: a payload longer than this is still accepted.
    const uint64_t nNeeded =
        NR_LASER_PARM_INFO_SIZE + parm.nScanLineCount * GetRawScanLineSize(nLos, parm.nPtsPerLos);
    if (nPayloadSize < nNeeded)
    {
        return LaserPacketCheck::PayloadTooShort;
    }
    return LaserPacketCheck::Representable;
}

std::string DescribeLaserPacketCheck(LaserPacketCheck eCheck, const NRLaserPktParmInfo& parm,
                                     uint32_t nPayloadSize)
{
    char pchMessage[256];
    const uint32_t nLos = parm.GetLosPerScanLine();
    switch (eCheck)
    {
    case LaserPacketCheck::Representable:
        // An empty string means there is nothing to report.
        return std::string();
    case LaserPacketCheck::NoPointsPerLos:
        std::snprintf(pchMessage, sizeof(pchMessage),
                      "ERROR - Laser data packet dropped: 0 points per LOS (%u points per scan "
                      "line)",
                      static_cast<unsigned>(parm.nPtsPerScanLine));
        break;
    case LaserPacketCheck::TooManyPoints:
        std::snprintf(pchMessage, sizeof(pchMessage),
                      "ERROR - Laser data packet dropped: %u points per LOS (at most %d)",
                      static_cast<unsigned>(parm.nPtsPerLos), MAX_POINTS_PER_LOS);
        break;
    case LaserPacketCheck::TooManyLos:
        std::snprintf(pchMessage, sizeof(pchMessage),
                      "ERROR - Laser data packet dropped: %u LOS per scan line (at most %d)",
                      static_cast<unsigned>(nLos), MAX_LOS_PER_SCAN_LINE);
        break;
    case LaserPacketCheck::NoLosPerLine:
        std::snprintf(pchMessage, sizeof(pchMessage),
                      "ERROR - Laser data packet dropped: 0 LOS per scan line (%u points per scan "
                      "line, %u points per LOS)",
                      static_cast<unsigned>(parm.nPtsPerScanLine),
                      static_cast<unsigned>(parm.nPtsPerLos));
        break;
    case LaserPacketCheck::NoScanLines:
        std::snprintf(pchMessage, sizeof(pchMessage),
                      "ERROR - Laser data packet dropped: 0 scan lines");
        break;
    case LaserPacketCheck::PayloadTooShort:
    // A value without a case of its own is worded as a payload that is too short.
    default:
    {
        // PayloadTooShort has two causes, told apart by repeating the first size test: a 40-byte
        // payload cannot hold the 54-byte block, so no counts are quoted from it.
        if (nPayloadSize < NR_LASER_PARM_INFO_SIZE)
        {
            std::snprintf(pchMessage, sizeof(pchMessage),
                          "ERROR - Laser data packet dropped: payload of %u bytes is shorter than "
                          "its %u-byte parameter block",
                          static_cast<unsigned>(nPayloadSize),
                          static_cast<unsigned>(NR_LASER_PARM_INFO_SIZE));
            break;
        }
        // Keep this the same expression as in CheckLaserPacket, or the message will quote a size
        // other than the one the packet was measured against.
        const uint64_t nNeeded = NR_LASER_PARM_INFO_SIZE +
                                 parm.nScanLineCount * GetRawScanLineSize(nLos, parm.nPtsPerLos);
        std::snprintf(pchMessage, sizeof(pchMessage),
                      "ERROR - Laser data packet dropped: payload of %u bytes is shorter than the "
                      "%" PRIu64 " bytes of %u scan lines of %u LOS x %u points",
                      static_cast<unsigned>(nPayloadSize), nNeeded,
                      static_cast<unsigned>(parm.nScanLineCount), static_cast<unsigned>(nLos),
                      static_cast<unsigned>(parm.nPtsPerLos));
        break;
    }
    }
    return std::string(pchMessage);
}
