/*
 * Tests how the 54-byte parameter block at the head of a laser payload is read, how large a raw
 * scan line is, and which packets are accepted. One hex fixture feeds the reading tests, while the
 * packet tests build their blocks in memory with MakeParm and pass the payload size as a plain
 * number, so no scan-line bytes are needed. CheckLaserPacket turns a block and that size into a
 * verdict, and DescribeLaserPacketCheck turns the verdict, with the same two inputs, into text.
 */
#include "protocol/LaserPacketCheck.h"
#include "protocol/NRLaserPktParmInfo.h"

#include "tests/support/HexBytes.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// The bars separate fields, and numbers are little-endian: C4 09 is 0x09C4 = 2500 points per scan
// line. The fields add up to 2 + 2 + 1 + 4 + 3 x 4 + 8 + 1 + 6 x 4 = 54 bytes, without padding.
const char* const PARM_FIXTURE = "C4 09 | 03 00 | 05 | 00 00 00 00"
                                 "| 00 00 00 3F | 00 00 00 40 | 00 00 40 40"
                                 "| 71 3D 0A D7 A3 70 F5 3F | 09"
                                 "| 00 00 10 42 | 00 00 48 41 | 00 00 0E 42 | 00 00 20 41"
                                 "| 00 00 C0 3F | 00 00 A0 41";

// The parameter block's fields at their offsets; L is points per scan line over points per LOS.
TEST(LaserPktParmInfoTest, BlockIsReadFromTheFirst54PayloadBytes)
{
    std::vector<uint8_t> vecPayload = HexBytes(PARM_FIXTURE);
    ASSERT_EQ(vecPayload.size(), 54u);
    vecPayload.push_back(0xAB); // scan-line data follows
    NRLaserPktParmInfo parm;
    ASSERT_TRUE(
        ReadLaserPktParmInfo(vecPayload.data(), static_cast<uint32_t>(vecPayload.size()), parm));
    EXPECT_EQ(Val(parm.nPtsPerScanLine), 2500);
    EXPECT_EQ(Val(parm.nScanLineCount), 3);
    EXPECT_EQ(Val(parm.nPtsPerLos), 5);
    // Derived, not stored: 2500 points per scan line / 5 per LOS = 500.
    EXPECT_EQ(parm.GetLosPerScanLine(), 500u);
    EXPECT_EQ(Val(parm.nPacketDataSize), 0u);
    EXPECT_FLOAT_EQ(Val(parm.fEL_DEG), 0.5f);
    EXPECT_FLOAT_EQ(Val(parm.fAZ_AI_V_NEG_VOLT_TO_DEG), 2.0f);
    EXPECT_FLOAT_EQ(Val(parm.fAZ_AI_V_POS_VOLT_TO_DEG), 3.0f);
    EXPECT_DOUBLE_EQ(Val(parm.dIndex), 1.34);
    EXPECT_EQ(Val(parm.gain), 9);
    EXPECT_FLOAT_EQ(Val(parm.digTemp_C), 36.0f);
    EXPECT_FLOAT_EQ(Val(parm.CTD_temperature_C), 12.5f);
    EXPECT_FLOAT_EQ(Val(parm.CTD_salinity_psu), 35.5f);
    EXPECT_FLOAT_EQ(Val(parm.CTD_pressure_dbar), 10.0f);
    EXPECT_FLOAT_EQ(Val(parm.startProcessing_m), 1.5f);
    EXPECT_FLOAT_EQ(Val(parm.endProcessing_m), 20.0f);
}

// A payload shorter than the block is not read at all.
TEST(LaserPktParmInfoTest, ShortPayloadIsNotRead)
{
    const std::vector<uint8_t> vecPayload = HexBytes(PARM_FIXTURE);
    NRLaserPktParmInfo parm;
    // A marker value: finding 77 afterwards shows that a failed read leaves the caller's block
    // untouched.
    parm.nScanLineCount = 77;
    // The buffer does hold 54 bytes; the size passed in decides, and 53 is one too few.
    EXPECT_FALSE(ReadLaserPktParmInfo(vecPayload.data(), 53, parm));
    // A null pointer is refused even when the size given with it would be enough.
    EXPECT_FALSE(ReadLaserPktParmInfo(nullptr, 54, parm));
    EXPECT_EQ(Val(parm.nScanLineCount), 77);
    // L is undefined for 0 points per LOS; it reads as 0 instead of dividing by zero.
    parm.nPtsPerLos = 0;
    parm.nPtsPerScanLine = 100;
    EXPECT_EQ(parm.GetLosPerScanLine(), 0u);
}

// S = 14 + 8 L + 6 L P.
TEST(LaserPktParmInfoTest, RawScanLineSize)
{
    // 14 + 8 x 2500 + 6 x 2500 x 5 = 14 + 20000 + 75000 = 95014, the line size the packet cases
    // below build on.
    EXPECT_EQ(GetRawScanLineSize(2500, 5), 95014u);
    EXPECT_EQ(GetRawScanLineSize(1, 1), 28u);
    EXPECT_EQ(GetRawScanLineSize(0, 5), 14u);
    // The largest arguments give 100792844, which still fits 32 bits; a 16-bit intermediate result
    // would not survive this case.
    EXPECT_EQ(GetRawScanLineSize(65535, 255), 14u + 8u * 65535u + 6ull * 65535u * 255u);
}

// The first argument is points per scan line, not LOS: 12500 with 5 points per LOS means 2500 LOS.
// Fields other than these three counts keep what a new block holds.
NRLaserPktParmInfo MakeParm(uint16_t nPtsPerScanLine, uint8_t nPtsPerLos, uint16_t nCount)
{
    NRLaserPktParmInfo parm;
    parm.nPtsPerScanLine = nPtsPerScanLine;
    parm.nPtsPerLos = nPtsPerLos;
    parm.nScanLineCount = nCount;
    return parm;
}

// Which packets the record can hold, and why the others cannot.
TEST(LaserPacketCheckTest, UnrepresentablePacketsAreRecognised)
{
    struct Case
    {
        const char* pchWhat;
        NRLaserPktParmInfo parm;
        // Counts the whole payload, so the 54 bytes of the block are included.
        uint32_t nPayloadSize;
        LaserPacketCheck eExpected;
    };
    // Cases aimed at a count limit get a payload long enough for their lines, so length cannot be
    // the reason for rejection: 2501 LOS of 5 points need 54 + 95038 bytes and get 1000000. With
    // 53 bytes the size verdict comes first, although all three counts are 0 as well. In the last
    // case the product 6226742490 would wrap to 1931775194, which is below the payload size given.
    const Case cases[] = {
        {"full capacity, exact payload", MakeParm(12500, 5, 2), 54 + 2 * 95014,
         LaserPacketCheck::Representable},
        {"longer payload than needed", MakeParm(12500, 5, 2), 54 + 2 * 95014 + 9,
         LaserPacketCheck::Representable},
        {"one byte short", MakeParm(12500, 5, 2), 54 + 2 * 95014 - 1,
         LaserPacketCheck::PayloadTooShort},
        {"one LOS of one point", MakeParm(1, 1, 1), 54 + 28, LaserPacketCheck::Representable},
        // Nothing to show or archive: 65535 empty lines must not reach the display.
        {"no scan lines", MakeParm(100, 2, 0), 54, LaserPacketCheck::NoScanLines},
        {"fewer points than P: no LOS", MakeParm(3, 5, 2), 54 + 2 * 14,
         LaserPacketCheck::NoLosPerLine},
        {"no LOS, 65535 lines", MakeParm(0, 1, 65535), 54 + 65535u * 14,
         LaserPacketCheck::NoLosPerLine},
        {"one point short of one LOS", MakeParm(4, 5, 1), 1000, LaserPacketCheck::NoLosPerLine},
        {"0 points per LOS", MakeParm(100, 0, 1), 100000, LaserPacketCheck::NoPointsPerLos},
        {"6 points per LOS", MakeParm(600, 6, 1), 1000000, LaserPacketCheck::TooManyPoints},
        {"255 points per LOS", MakeParm(255, 255, 1), 1000000, LaserPacketCheck::TooManyPoints},
        {"2501 LOS of 5 points", MakeParm(12505, 5, 1), 1000000, LaserPacketCheck::TooManyLos},
        {"2501 LOS of 1 point", MakeParm(2501, 1, 1), 1000000, LaserPacketCheck::TooManyLos},
        {"payload without parameter block", MakeParm(0, 0, 0), 53,
         LaserPacketCheck::PayloadTooShort},
        {"empty payload", MakeParm(12500, 5, 1), 0, LaserPacketCheck::PayloadTooShort},
        // 65535 x 95014 bytes do not fit 32 bits; a wrapped product must not pass.
        {"count x S beyond 32 bits", MakeParm(12500, 5, 65535), 0xFFFFFFFFu,
         LaserPacketCheck::PayloadTooShort},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(CheckLaserPacket(c.parm, c.nPayloadSize), c.eExpected) << c.pchWhat;
    }
}

// A rejected packet has an "ERROR" line that names what is wrong; an accepted one none.
TEST(LaserPacketCheckTest, DescriptionsAreErrorLinesWithTheValues)
{
    struct Case
    {
        NRLaserPktParmInfo parm;
        uint32_t nPayloadSize;
        const char* pchContains;
    };
    // The two 190081 cases are the same packet, one byte short of 54 + 2 x 95014 = 190082;
    // together they require the text to give both the actual and the needed size.
    const Case cases[] = {
        {MakeParm(100, 0, 1), 1000, "0 points per LOS"},
        {MakeParm(600, 6, 1), 10000, "6 points per LOS"},
        {MakeParm(12505, 5, 1), 1000000, "2501 LOS"},
        {MakeParm(12500, 5, 2), 190081, "190081"},
        {MakeParm(12500, 5, 2), 190081, "190082"},
        {MakeParm(1, 1, 1), 20, "20 bytes"},
        {MakeParm(3, 5, 2), 82, "0 LOS per scan line"},
        {MakeParm(100, 2, 0), 54, "0 scan lines"},
    };
    for (const Case& c : cases)
    {
        const LaserPacketCheck eCheck = CheckLaserPacket(c.parm, c.nPayloadSize);
        // Stops the test if a case is accepted, because the description would then be empty and
        // the text checks would say nothing about the cause.
        ASSERT_NE(eCheck, LaserPacketCheck::Representable);
        const std::string strText = DescribeLaserPacketCheck(eCheck, c.parm, c.nPayloadSize);
        // Searching backwards from position 0 can match only at the start, so this requires the
        // text to begin with ERROR.
        EXPECT_EQ(strText.rfind("ERROR", 0), 0u) << strText;
        EXPECT_NE(strText.find(c.pchContains), std::string::npos) << strText;
    }
    // One LOS of one point takes 28 bytes, so the payload size of 82 below is the exact fit, 54 +
    // 28.
    const NRLaserPktParmInfo parm = MakeParm(1, 1, 1);
    EXPECT_EQ(DescribeLaserPacketCheck(LaserPacketCheck::Representable, parm, 82), "");
}

} // namespace
