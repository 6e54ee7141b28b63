// Received laser data decoded the way the data channel does it, with random parameter blocks
// and payload lengths: whatever the head sends, the record is only touched for representable
// packets, and then every copy stays inside the payload and the record (run under
// AddressSanitizer to see a stray byte).

#include "common/Constants.h"
#include "processing/BeamGeometry.h"
#include "protocol/LaserPacketCheck.h"
#include "protocol/NRLaserPktParmInfo.h"
#include "protocol/NRScanLineData.h"

#include "tests/support/HexBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{

// Decodes one payload; returns how many scan lines were copied into the record.
uint32_t DecodePayload(const std::vector<uint8_t>& vecPayload, NRScanLineData& record)
{
    NRLaserPktParmInfo parm;
    const auto nPayloadSize = static_cast<uint32_t>(vecPayload.size());
    if (!ReadLaserPktParmInfo(vecPayload.data(), nPayloadSize, parm) ||
        CheckLaserPacket(parm, nPayloadSize) != LaserPacketCheck::Representable)
    {
        return 0;
    }
    record.SetScanLineConfig(static_cast<uint16_t>(parm.GetLosPerScanLine()), parm.nPtsPerLos,
                             parm.fEL_DEG, parm.fAZ_AI_V_NEG_VOLT_TO_DEG,
                             parm.fAZ_AI_V_POS_VOLT_TO_DEG, parm.dIndex);
    uint32_t nCopied = 0;
    const uint32_t nSize = record.GetScanLineDataSize();
    for (uint32_t i = 0; i < parm.nScanLineCount; ++i)
    {
        nCopied +=
            CopyScanLine(record, vecPayload.data() + NR_LASER_PARM_INFO_SIZE + i * nSize, nSize)
                ? 1
                : 0;
    }
    return nCopied;
}

TEST(ReceivedPacketBoundsTest, RandomPacketsNeverReachOutsideTheBuffers)
{
    std::mt19937 generator(4242);
    auto pRecord = std::make_unique<NRScanLineData>();
    int nRepresentable = 0, nRejected = 0;
    for (int nTrial = 0; nTrial < 400; ++nTrial)
    {
        NRLaserPktParmInfo parm;
        parm.nPtsPerLos = static_cast<uint8_t>(generator() % 8);
        parm.nPtsPerScanLine = static_cast<uint16_t>(generator() % 13000);
        // 1 to 4 lines: a packet without lines is refused (LaserPacketCheckTest).
        parm.nScanLineCount = static_cast<uint16_t>(1 + generator() % 4);
        parm.fEL_DEG = static_cast<float>(static_cast<int>(generator() % 41) - 20);
        parm.fAZ_AI_V_NEG_VOLT_TO_DEG = 2.0f;
        parm.fAZ_AI_V_POS_VOLT_TO_DEG = 2.0f;
        parm.dIndex = 1.34;
        const uint64_t nNeeded =
            NR_LASER_PARM_INFO_SIZE +
            parm.nScanLineCount * GetRawScanLineSize(parm.GetLosPerScanLine(), parm.nPtsPerLos);
        // Around the needed length, or anything shorter.
        int64_t nLength = static_cast<int64_t>(nNeeded) + static_cast<int>(generator() % 7) - 3;
        if (generator() % 4 == 0)
        {
            nLength = generator() % (nNeeded + 1);
        }
        nLength = std::min<int64_t>(std::max<int64_t>(nLength, 0), 400000);
        std::vector<uint8_t> vecPayload(static_cast<size_t>(nLength));
        for (uint8_t& n : vecPayload)
        {
            n = static_cast<uint8_t>(generator());
        }
        if (vecPayload.size() >= NR_LASER_PARM_INFO_SIZE)
        {
            std::memcpy(vecPayload.data(), &parm, NR_LASER_PARM_INFO_SIZE);
        }

        const bool bRepresentable =
            vecPayload.size() >= NR_LASER_PARM_INFO_SIZE &&
            CheckLaserPacket(parm, static_cast<uint32_t>(vecPayload.size())) ==
                LaserPacketCheck::Representable;
        const uint32_t nCopied = DecodePayload(vecPayload, *pRecord);
        if (!bRepresentable)
        {
            ++nRejected;
            EXPECT_EQ(nCopied, 0u);
            continue;
        }
        ++nRepresentable;
        EXPECT_LE(parm.GetLosPerScanLine(), static_cast<uint32_t>(MAX_LOS_PER_SCAN_LINE));
        EXPECT_GE(parm.nPtsPerLos, 1);
        EXPECT_LE(parm.nPtsPerLos, MAX_POINTS_PER_LOS);
        EXPECT_EQ(nCopied, Val(parm.nScanLineCount));
        // Every valid point reads, the first invalid LOS and point do not.
        uint32_t nLos = 0, nPoints = 0;
        pRecord->GetScanLineDims(nLos, nPoints);
        float fAngle, fRange, fX, fY;
        uint16_t nIntensity;
        for (uint32_t l = 0; l < nLos; ++l)
        {
            for (uint32_t p = 0; p < nPoints; ++p)
            {
                ASSERT_TRUE(pRecord->GetLosPoint(l, p, fAngle, fRange, nIntensity, fX, fY));
            }
            ASSERT_FALSE(pRecord->GetLosPoint(l, nPoints, fAngle, fRange, nIntensity, fX, fY));
        }
        EXPECT_FALSE(pRecord->GetLosPoint(nLos, 0, fAngle, fRange, nIntensity, fX, fY));
    }
    // The generator must have produced both kinds for the test to mean anything.
    EXPECT_GT(nRepresentable, 50);
    EXPECT_GT(nRejected, 50);
}

} // namespace
