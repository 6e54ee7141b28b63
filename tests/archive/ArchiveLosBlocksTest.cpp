// The whole-scan-line LOS block codec against the block-by-block one, byte for byte and field by
// field, on seeded random scan lines of every point count.
#include "archive/ArchiveScanLineRecord.h"
#include "common/Constants.h"
#include "protocol/NRScanLineData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{

// A record of nLos LOS and nPoints points with random values everywhere the blocks touch.
std::unique_ptr<NRScanLineData> RandomRecord(std::mt19937& random, uint16_t nLos, uint8_t nPoints)
{
    auto pRecord = std::make_unique<NRScanLineData>();
    pRecord->SetScanLineConfig(nLos, nPoints, 1.0f, 2.0f, 2.0f, 1.34);
    std::uniform_real_distribution<float> value(-50.0f, 50.0f);
    for (uint32_t l = 0; l < nLos; ++l)
    {
        float ranges[MAX_POINTS_PER_LOS];
        uint16_t intensities[MAX_POINTS_PER_LOS];
        for (uint32_t p = 0; p < MAX_POINTS_PER_LOS; ++p)
        {
            ranges[p] = value(random);
            intensities[p] = static_cast<uint16_t>(random());
        }
        const float fAzOffset = value(random);
        pRecord->PutLosRecord(l, value(random), value(random), ranges, intensities, value(random),
                              &fAzOffset);
        pRecord->fForwardTrackElOffset[l] = value(random);
    }
    return pRecord;
}

std::vector<uint8_t> EncodeBlockByBlock(const NRScanLineData& record)
{
    uint32_t nLos = 0;
    uint32_t nPoints = 0;
    record.GetScanLineDims(nLos, nPoints);
    const size_t nBlockSize = ArchiveScanLineRecord::LosBlockSize(nPoints);
    std::vector<uint8_t> bytes(nLos * nBlockSize, 0xEE);
    for (uint32_t l = 0; l < nLos; ++l)
    {
        ArchiveLosBlock block;
        record.GetLosRecord(l, block.fCrossTrackAz, block.fForwardTrackEl, block.fRange,
                            block.nIntensity, block.fTimeOffset, &block.fCrossTrackAzOffset,
                            &block.fForwardTrackElOffset);
        block.Encode(bytes.data() + l * nBlockSize, nPoints);
    }
    return bytes;
}

// What the replay reader did per LOS before: PutLosRecord with the cross-track offset, the
// forward-track offset beside it.
bool DecodeBlockByBlock(const uint8_t* pBytes, uint32_t nFirst, uint32_t nCount, uint32_t nPoints,
                        NRScanLineData& record)
{
    bool bStored = false;
    for (uint32_t i = 0; i < nCount; ++i)
    {
        const ArchiveLosBlock los = ArchiveLosBlock::Decode(
            pBytes + i * ArchiveScanLineRecord::LosBlockSize(nPoints), nPoints);
        if (record.PutLosRecord(nFirst + i, los.fCrossTrackAz, los.fForwardTrackEl, los.fRange,
                                los.nIntensity, los.fTimeOffset, &los.fCrossTrackAzOffset))
        {
            record.fForwardTrackElOffset[nFirst + i] = los.fForwardTrackElOffset;
            bStored = true;
        }
    }
    return bStored;
}

bool SameRecord(const NRScanLineData& a, const NRScanLineData& b)
{
    return std::memcmp(static_cast<const void*>(&a), static_cast<const void*>(&b),
                       sizeof(NRScanLineData)) == 0;
}

TEST(ArchiveLosBlocksTest, EncodeWritesTheBytesOfEveryBlock)
{
    std::mt19937 random(8080);
    for (uint8_t nPoints = 0; nPoints <= MAX_POINTS_PER_LOS; ++nPoints)
    {
        for (uint16_t nLos :
             {uint16_t{1}, uint16_t{4}, uint16_t{7}, uint16_t{37}, uint16_t{MAX_LOS_PER_SCAN_LINE}})
        {
            auto pRecord = RandomRecord(random, nLos, nPoints);
            const std::vector<uint8_t> expected = EncodeBlockByBlock(*pRecord);
            std::vector<uint8_t> bytes(expected.size(), 0xEE);
            ArchiveLosBlocks::Encode(*pRecord, bytes.data());
            EXPECT_EQ(bytes, expected) << int{nPoints} << " points, " << nLos << " LOS";
            // A record whose time offsets sit at the end of the raw area: values beyond it
            // read as 0, as the record's own query gives them.
            pRecord->nTimeOffsetIndex = MAX_RAW_SCAN_LINE_SIZE - 8;
            const std::vector<uint8_t> edge = EncodeBlockByBlock(*pRecord);
            ArchiveLosBlocks::Encode(*pRecord, bytes.data());
            EXPECT_EQ(bytes, edge) << int{nPoints} << " points, " << nLos << " LOS, edge";
        }
    }
}

TEST(ArchiveLosBlocksTest, DecodeStoresWhatPutLosRecordStores)
{
    std::mt19937 random(9090);
    for (uint8_t nPoints = 0; nPoints <= MAX_POINTS_PER_LOS; ++nPoints)
    {
        auto pSource = RandomRecord(random, 300, nPoints);
        const std::vector<uint8_t> bytes = EncodeBlockByBlock(*pSource);
        // Runs at the start, in the middle and across the end of a shorter record; a record
        // with another P; a record placed at the end of the raw area.
        struct Case
        {
            uint16_t nLos;
            uint8_t nRecordPoints;
            uint32_t nFirst, nCount;
            bool bEdge;
        };
        const uint8_t nOther = static_cast<uint8_t>(nPoints == 0 ? 1 : nPoints - 1);
        for (const Case& c :
             {Case{300, nPoints, 0, 300, false}, Case{300, nPoints, 120, 77, false},
              Case{200, nPoints, 150, 100, false}, Case{200, nPoints, 250, 10, false},
              Case{300, nOther, 0, 300, false}, Case{300, nPoints, 0, 300, true}})
        {
            auto pExpected = RandomRecord(random, c.nLos, c.nRecordPoints);
            if (c.bEdge)
                pExpected->nTimeOffsetIndex = MAX_RAW_SCAN_LINE_SIZE - 8;
            auto pActual = std::make_unique<NRScanLineData>(*pExpected);
            const uint8_t* pRun =
                bytes.data() + c.nFirst * ArchiveScanLineRecord::LosBlockSize(nPoints);
            const bool bExpected =
                DecodeBlockByBlock(pRun, c.nFirst, c.nCount, nPoints, *pExpected);
            const bool bActual =
                ArchiveLosBlocks::Decode(pRun, c.nFirst, c.nCount, nPoints, *pActual);
            EXPECT_EQ(bActual, bExpected);
            EXPECT_TRUE(SameRecord(*pActual, *pExpected))
                << int{nPoints} << " points, LOS " << c.nFirst << " + " << c.nCount;
        }
    }
}

} // namespace
