/*
 * Checks the status packets and the calibration block that the simulated head reports.
 * SensorStatusModel advances by one packet per NextStatus call, mixing seeded drift with the head
 * state passed in, so the order and number of calls determine the readings. The calibration tests
 * look at fixed byte positions in the block and compare one scale with the scan line generator's
 * geometry.
 */
#include "tools/headsim/SensorStatusModel.h"

#include "PackedValue.h"

#include "tools/headsim/HeadCalibration.h"
#include "tools/headsim/ScanLineGenerator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(SensorStatusModel, ReadingsDriftButStayPlausible)
{
    SensorStatusModel model(1, 1);
    SensorStatusModel::HeadState state;
    float fFirstTemp = 0.0f;
    bool bTempMoved = false;
    for (uint32_t i = 1; i <= 5000; ++i)
    {
        // Scanning switches every 500 packets, off for 1 to 499 and on for 500 to 999, so the
        // limits are tested in both states.
        state.bScanning = (i / 500) % 2 == 1;
        const NRSensorStatus status = model.NextStatus(state);
        // Numbering starts at 1 and rises by one per call.
        ASSERT_EQ(ByValue(status.nPacketNumber), i);
        if (i == 1)
            fFirstTemp = status.fElecPbTemp_C;
        else if (status.fElecPbTemp_C != fFirstTemp)
            bTempMoved = true;
        EXPECT_EQ(ByValue(status.nSystemInitState), 1);
        EXPECT_EQ(ByValue(status.nFaultBits), 0);
        EXPECT_EQ(ByValue(status.nPpsState), 1);
        EXPECT_EQ(ByValue(status.nZdaState), 1);
        EXPECT_EQ(ByValue(status.nCtdState), 1);
        EXPECT_EQ(ByValue(status.nControlConnection), 1);
        EXPECT_NEAR(ByValue(status.fRefractiveIndex), 1.34f, 0.0025f);
        // Each band is a centre and a largest deviation: the temperature may run from 27.99 to
        // 34.01 in all 5000 packets.
        EXPECT_NEAR(ByValue(status.fElecPbTemp_C), 31.0f, 3.01f);
        EXPECT_NEAR(ByValue(status.fElecPbHumidity), 18.0f, 4.01f);
        EXPECT_NEAR(ByValue(status.fElecPbVoltage5), 5.0f, 0.08f);
        EXPECT_NEAR(ByValue(status.fElecPbVoltage3), 3.3f, 0.05f);
        EXPECT_NEAR(ByValue(status.fCtdTemp_C), 8.4f, 0.81f);
        EXPECT_NEAR(ByValue(status.fCtdSalinity_psu), 34.8f, 0.41f);
        EXPECT_NEAR(ByValue(status.fCtdPressure_dbar), 52.0f, 2.01f);
        EXPECT_LE(ByValue(status.fRawFreePcnt), 100.0f);
        EXPECT_EQ(ByValue(status.nLaserState), state.bScanning ? 1 : 0);
    }
    EXPECT_TRUE(bTempMoved);
}

TEST(SensorStatusModel, StateFollowsTheHead)
{
    SensorStatusModel model(2, 2);
    SensorStatusModel::HeadState state;
    NRSensorStatus status = model.NextStatus(state);
    EXPECT_EQ(ByValue(status.nLaserState), 0);
    EXPECT_EQ(ByValue(status.fScanRate_Hz), 0.0f);
    EXPECT_EQ(ByValue(status.nDataConnection), 0);
    state.bScanning = true;
    state.bDataConnected = true;
    state.fScanRate_Hz = 20.0f;
    state.nLinesScanned = 77;
    // The laser's heat sink warms up while it fires.
    const float fCold = status.fLaserHeatSink1Temp;
    // Warming is gradual, so many packets are needed before the rise over the idle reading exceeds
    // 3 degrees.
    for (int i = 0; i < 200; ++i)
        status = model.NextStatus(state);
    EXPECT_EQ(ByValue(status.nLaserState), 1);
    EXPECT_FLOAT_EQ(ByValue(status.fScanRate_Hz), 20.0f);
    EXPECT_EQ(ByValue(status.nDataConnection), 1);
    EXPECT_EQ(ByValue(status.nRawRfpCount), 77u);
    EXPECT_GT(ByValue(status.fLaserHeatSink1Temp), fCold + 3.0f);
    EXPECT_FALSE(status.IsEmpty());
}

TEST(SensorStatusModel, EqualSeedsDriftAlike)
{
    SensorStatusModel a(5, 1), b(5, 1), c(6, 1);
    SensorStatusModel::HeadState state;
    NRSensorStatus sa, sb, sc;
    for (int i = 0; i < 50; ++i)
    {
        sa = a.NextStatus(state);
        sb = b.NextStatus(state);
        sc = c.NextStatus(state);
    }
    EXPECT_EQ(std::memcmp(&sa, &sb, sizeof(sa)), 0);
    // All three models have made 50 calls with the same state, so the difference must come from
    // the seed.
    EXPECT_NE(std::memcmp(&sa, &sc, sizeof(sa)), 0);
    // Read after the last NextStatus, the environment must match that packet and not a further
    // step of the drift.
    const SensorStatusModel::Environment environment = a.GetEnvironment();
    EXPECT_FLOAT_EQ(environment.fRefractiveIndex, ByValue(sa.fRefractiveIndex));
    EXPECT_FLOAT_EQ(environment.fCtdTemp_C, ByValue(sa.fCtdTemp_C));
}

TEST(HeadCalibration, EachHeadsBlockIsRecognisable)
{
    const NRSensorCalibration one = MakeHeadCalibration(1);
    const NRSensorCalibration two = MakeHeadCalibration(2);
    // Reading the text as a C string relies on a terminating zero; 26 characters and the zero end
    // well before the head number at 32.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(one.chData)), "HEADSIM CALIBRATION HEAD 1");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(two.chData)), "HEADSIM CALIBRATION HEAD 2");
    EXPECT_EQ(one.chData[32], 1);
    EXPECT_EQ(two.chData[32], 2);
    // Serial 1001 little-endian at 33.
    EXPECT_EQ(one.chData[33], 0xE9);
    EXPECT_EQ(one.chData[34], 0x03);
    float fNegScale = 0.0f;
    // Offset 37 is not aligned for a float, so the bytes are copied out instead of read through a
    // cast pointer.
    std::memcpy(&fNegScale, two.chData + 37, sizeof(fNegScale));
    EXPECT_FLOAT_EQ(fNegScale, ScanLineGenerator::GeometryOfHead(2).fAZ_AI_V_NEG_VOLT_TO_DEG);
    // The last checked byte follows a pattern of its position: 449 * 31 + 97 = 14016, whose low
    // byte is 192.
    EXPECT_EQ(one.chData[449], static_cast<uint8_t>((449 * 31 + 97) & 0xFF));
    EXPECT_NE(std::memcmp(one.chData, two.chData, sizeof(one.chData)), 0);
}
