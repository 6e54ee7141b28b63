#include "protocol/NRGuiConfig.h"
#include "protocol/NRSensorCalibration.h"
#include "protocol/NRSensorStatus.h"
#include "protocol/NRTextPayload.h"

#include "tests/support/HexBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// A status with a distinct value in every named field, reserved ranges filled with markers.
const char* const STATUS_FIXTURE =
    "07 | 02 | AA BB CC DD | F4 01 | 05 00 | 01 | 00 | 01 | 01 | 00 | EE EE EE"
    "| 78 56 34 12"                                           // packet number
    "| 00 00 10 42 | 00 00 48 41 | 00 00 98 40 | 00 00 40 40" // PB temp .. 3 V
    "| 00 00 A0 41 | 00 00 0E 42 | 00 50 7D 44 | 1F 85 AB 3F" // CTD .. index
    "| 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11"       // reserved 54
    "| 00 00 C8 42 | 10 00 00 00 | 20 00 00 00 | 30 00 00 00" // raw buffers
    "| 04 03 02 01 | D0 C0 B0 A0 | 03 | 02 | 01 | 22 22 22 22"
    "| 00 00 20 41 | 33 33 33 33 33 33 33 33"                               // scan rate
    "| 00 00 80 3E | 00 00 00 3F | 00 00 C0 3F | 00 00 10 C0 | 00 00 F0 40" // laser, digitiser
    "| 44 44 44 44 44 44 44 44 44 44 44 44 44 44 44 44"                     // reserved 133
    "| 81 82 83 84 85 86 87 88 89 8A 8B 8C 8D"                              // solenoids .. faults
    "| 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55";              // reserved 162

// Every named field of the status is read at its offset.
TEST(SensorStatusTest, EveryFieldIsReadAtItsOffset)
{
    const std::vector<uint8_t> vecBytes = HexBytes(STATUS_FIXTURE);
    ASSERT_EQ(vecBytes.size(), 180u);
    const NRSensorStatus status = NRSensorStatus::FromBytes(vecBytes.data());
    EXPECT_EQ(Val(status.nSystemGain), 7);
    EXPECT_EQ(Val(status.nSystemInitState), 2);
    EXPECT_EQ(Val(status.nZdaToPpsMsec), 500);
    EXPECT_EQ(Val(status.nFaultBits), FAULT_OCB_TEMP | FAULT_ELEC_PB_TEMP_1);
    EXPECT_EQ(Val(status.nControlConnection), 1);
    EXPECT_EQ(Val(status.nDataConnection), 0);
    EXPECT_EQ(Val(status.nPpsState), 1);
    EXPECT_EQ(Val(status.nZdaState), 1);
    EXPECT_EQ(Val(status.nCtdState), 0);
    EXPECT_EQ(Val(status.nPacketNumber), 0x12345678u);
    EXPECT_FLOAT_EQ(Val(status.fElecPbTemp_C), 36.0f);
    EXPECT_FLOAT_EQ(Val(status.fElecPbHumidity), 12.5f);
    EXPECT_FLOAT_EQ(Val(status.fElecPbVoltage5), 4.75f);
    EXPECT_FLOAT_EQ(Val(status.fElecPbVoltage3), 3.0f);
    EXPECT_FLOAT_EQ(Val(status.fCtdTemp_C), 20.0f);
    EXPECT_FLOAT_EQ(Val(status.fCtdSalinity_psu), 35.5f);
    EXPECT_FLOAT_EQ(Val(status.fCtdPressure_dbar), 1013.25f);
    EXPECT_FLOAT_EQ(Val(status.fRefractiveIndex), 1.34f);
    EXPECT_FLOAT_EQ(Val(status.fRawFreePcnt), 100.0f);
    EXPECT_EQ(Val(status.nRawFreeCount), 0x10u);
    EXPECT_EQ(Val(status.nRawAcqBusyCount), 0x20u);
    EXPECT_EQ(Val(status.nRawProcBusyCount), 0x30u);
    EXPECT_EQ(Val(status.nRawRfpCount), 0x01020304u);
    EXPECT_EQ(Val(status.nRangeRfcCount), 0xA0B0C0D0u);
    EXPECT_EQ(Val(status.nOcbInitState), 3);
    EXPECT_EQ(Val(status.nMicroVersionMajor), 2);
    EXPECT_EQ(Val(status.nMicroVersionMinor), 1);
    EXPECT_FLOAT_EQ(Val(status.fScanRate_Hz), 10.0f);
    EXPECT_FLOAT_EQ(Val(status.fLaserDiodeTemp), 0.25f);
    EXPECT_FLOAT_EQ(Val(status.fLaserCryTemp), 0.5f);
    EXPECT_FLOAT_EQ(Val(status.fLaserHeatSink1Temp), 1.5f);
    EXPECT_FLOAT_EQ(Val(status.fLaserHeatSinkHsTemp), -2.25f);
    EXPECT_FLOAT_EQ(Val(status.fDigitizerTemp), 7.5f);
    EXPECT_EQ(Val(status.nSolenoid1State), 0x81);
    EXPECT_EQ(Val(status.nSolenoid2State), 0x82);
    EXPECT_EQ(Val(status.nSolenoid3State), 0x83);
    EXPECT_EQ(Val(status.nSolenoid1Sensor), 0x84);
    EXPECT_EQ(Val(status.nScannerAzFault), 0x85);
    EXPECT_EQ(Val(status.nScannerElFault), 0x86);
    EXPECT_EQ(Val(status.nOcbGain), 0x87);
    EXPECT_EQ(Val(status.nOcbTemp_C), 0x88);
    EXPECT_EQ(Val(status.nOcbHumidity), 0x89);
    EXPECT_EQ(Val(status.nLaserState), 0x8A);
    EXPECT_EQ(Val(status.nAutoLaserOff), 0x8B);
    EXPECT_EQ(Val(status.nSolenoid1Fault), 0x8C);
    EXPECT_EQ(Val(status.nLaserOffFault), 0x8D);
    // Reserved ranges are carried through unchanged.
    EXPECT_EQ(BytesOf(&status, sizeof(status)), vecBytes);
    EXPECT_FALSE(status.IsEmpty());
}

// All zero bytes stand for "no status"; a single set byte anywhere, even reserved, is a status.
TEST(SensorStatusTest, AllZeroIsTheAbsenceOfAStatus)
{
    NRSensorStatus status;
    EXPECT_TRUE(status.IsEmpty());
    EXPECT_EQ(BytesOf(&status, sizeof(status)), std::vector<uint8_t>(180, 0));
    status.chReserved162[17] = 1;
    EXPECT_FALSE(status.IsEmpty());
}

// The calibration block is opaque: 450 bytes, zero until a reply arrives.
TEST(SensorCalibrationTest, BlockIsFourHundredFiftyZeroBytesUntilFilled)
{
    NRSensorCalibration calibration;
    EXPECT_EQ(BytesOf(&calibration, sizeof(calibration)), std::vector<uint8_t>(450, 0));
}

// The laser power settings offered by the sensor dialog and their codes; 0 has no logarithm
// and gives 0; other values follow the same rule.
TEST(LaserPowerCodeTest, SettingsGiveTheirCodes)
{
    struct Case
    {
        uint16_t nSetting;
        uint8_t nCode;
    };
    const Case cases[] = {
        {1, 1},   {2, 2},    {3, 3},     {4, 4},     {100, 5},   {200, 6},    {300, 7},
        {400, 8}, {1000, 9}, {2000, 10}, {3000, 11}, {4000, 12}, {0, 0},      {5, 5},
        {9, 9},   {10, 1},   {99, 9},    {250, 6},   {999, 13},  {65535, 18},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetLaserPowerCode(c.nSetting), c.nCode) << "setting " << c.nSetting;
    }
}

// A configuration for STOP differs from the START one only in byte 1; reserved bytes stay 0.
TEST(GuiConfigTest, StopDiffersFromStartOnlyInByteOne)
{
    NRGuiConfig start;
    start.nScanStart = 1;
    start.nLaserPowerCode = GetLaserPowerCode(300);
    start.nSegmentCount = 0x01020304;
    start.nLosPerScanLine = 1000;
    start.nPointsPerLos = 3;
    start.fScanWidth = 36.0f;
    start.fMinRange = 1.0f;
    start.fMaxRange = 20.0f;
    NRGuiConfig stop = start;
    stop.nScanStart = 0;
    const std::vector<uint8_t> vecStart = BytesOf(&start, sizeof(start));
    const std::vector<uint8_t> vecStop = BytesOf(&stop, sizeof(stop));
    EXPECT_EQ(vecStart, HexBytes("00 01 07 | 04 03 02 01 | E8 03 00 00 | 03 00 00 00"
                                 "| 00 00 10 42 | 00 00 00 00 | 00 00 80 3F | 00 00 A0 41"
                                 "| 00 00 00 00 00"));
    for (size_t i = 0; i < vecStart.size(); ++i)
    {
        EXPECT_EQ(vecStart[i] != vecStop[i], i == 1) << "byte " << i;
    }
}

// The text ends at its NUL; without a NUL in its 255 bytes it is 255 characters long.
TEST(TextPayloadTest, TextEndsAtNulOrAfter255Characters)
{
    std::vector<uint8_t> vecPayload = HexBytes("01 00 | 4C 61 73 65 72 20 6F 6E 00 41 42");
    vecPayload.resize(257, 0x43);
    NRTextPayload text;
    std::memcpy(&text, vecPayload.data(), sizeof(text));
    EXPECT_EQ(text.GetText(), "Laser on");

    std::vector<uint8_t> vecFull(257, 'x');
    std::memcpy(&text, vecFull.data(), sizeof(text));
    EXPECT_EQ(text.GetText(), std::string(255, 'x'));

    // An empty text is empty, not garbage.
    NRTextPayload empty;
    EXPECT_EQ(empty.GetText(), "");
}

// Setting a text keeps it NUL-terminated inside the 255 bytes and leaves nTextInfo alone.
TEST(TextPayloadTest, SetTextIsCutAndTerminated)
{
    NRTextPayload text;
    text.nTextInfo = 0xBEEF;
    text.SetText(std::string(300, 'y'));
    EXPECT_EQ(text.GetText(), std::string(254, 'y'));
    EXPECT_EQ(Val(text.szText[254]), '\0');
    EXPECT_EQ(Val(text.nTextInfo), 0xBEEF);
    text.SetText("OK");
    EXPECT_EQ(BytesOf(&text, 6), HexBytes("EF BE 4F 4B 00 00"));
}

} // namespace
