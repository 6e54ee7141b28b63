#include "protocol/NRPacket.h"
#include "common/Constants.h"

#include "tests/support/HexBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{

std::vector<uint8_t> WireBytes(const NRPacket& packet)
{
    return BytesOf(packet.GetPacketData(), packet.GetPacketSize());
}

// A new header is id 0, version 1, header size 10, no payload; the setter touches id and
// payload size only.
TEST(NRPacketHeaderTest, NewHeaderAndSetterWriteTheDocumentedBytes)
{
    NRPacketHeader header;
    EXPECT_EQ(BytesOf(&header, sizeof(header)), HexBytes("00 00 | 01 00 | 0A 00 | 00 00 00 00"));
    header.nVer = 7;
    header.nHdrSize = 12;
    header.SetHeader(0x0B0B, 0x01020304);
    EXPECT_EQ(BytesOf(&header, sizeof(header)), HexBytes("0B 0B | 07 00 | 0C 00 | 04 03 02 01"));
}

// Version and header size are never checked: a received header with other values reads like
// any other.
TEST(NRPacketHeaderTest, ReceivedHeaderWithOtherVersionAndSizeIsReadAsItIs)
{
    const std::vector<uint8_t> vecBytes = HexBytes("03 0B | 02 00 | 0E 00 | 36 00 00 00");
    const NRPacketHeader header = NRPacketHeader::FromBytes(vecBytes.data());
    EXPECT_EQ(Val(header.nID), PKT_ID_LASER_DATA);
    EXPECT_EQ(Val(header.nVer), 2);
    EXPECT_EQ(Val(header.nHdrSize), 14);
    EXPECT_EQ(Val(header.nPayloadSize), 54u);
}

// Each header-only packet goes out as exactly 10 bytes: id, 1, 10, 0, with no payload area.
TEST(NRPacketTest, HeaderOnlyPacketsAreTenBytesWithNullPayload)
{
    struct Case
    {
        std::unique_ptr<NRPacket> pPacket;
        const char* pchWire;
    };
    Case cases[] = {
        {std::make_unique<NRACKPacket>(), "03 0A 01 00 0A 00 00 00 00 00"},
        {std::make_unique<NRSensorStatusREQPacket>(), "0A 0B 01 00 0A 00 00 00 00 00"},
        {std::make_unique<NRSensorCalREQPacket>(), "0C 0B 01 00 0A 00 00 00 00 00"},
        {std::make_unique<NRTextACKPacket>(), "11 0B 01 00 0A 00 00 00 00 00"},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.pchWire);
        EXPECT_EQ(c.pPacket->GetPacketSize(), 10u);
        EXPECT_EQ(WireBytes(*c.pPacket), HexBytes(c.pchWire));
        EXPECT_EQ(c.pPacket->GetPayloadData(), nullptr);
    }
}

// The packets with a payload: size on the wire, header bytes, payload right after the header.
TEST(NRPacketTest, PayloadPacketsAreOneContiguousBlock)
{
    struct Case
    {
        std::unique_ptr<NRPacket> pPacket;
        uint32_t nSize;
        const char* pchHeader;
    };
    Case cases[] = {
        {std::make_unique<NRGuiCFGPacket>(), 46, "06 0B 01 00 0A 00 24 00 00 00"},
        {std::make_unique<NRSensorStatusACKPacket>(), 190, "0B 0B 01 00 0A 00 B4 00 00 00"},
        {std::make_unique<NRSensorCalACKPacket>(), 460, "0D 0B 01 00 0A 00 C2 01 00 00"},
        {std::make_unique<NRTextPacket>(), 267, "10 0B 01 00 0A 00 01 01 00 00"},
        {std::make_unique<NRLaserDataPacket>(), 64, "03 0B 01 00 0A 00 36 00 00 00"},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.pchHeader);
        ASSERT_EQ(c.pPacket->GetPacketSize(), c.nSize);
        const std::vector<uint8_t> vecWire = WireBytes(*c.pPacket);
        EXPECT_EQ(std::vector<uint8_t>(vecWire.begin(), vecWire.begin() + 10),
                  HexBytes(c.pchHeader));
        EXPECT_EQ(c.pPacket->GetPayloadData(), c.pPacket->GetPacketData() + 10);
        // Every constructor leaves the payload defined and zero.
        for (size_t i = 10; i < vecWire.size(); ++i)
        {
            ASSERT_EQ(vecWire[i], 0) << "byte " << i;
        }
    }
}

// Received payload bytes written through GetPayloadData are what the accessors read.
TEST(NRPacketTest, PayloadWrittenThroughPayloadAreaIsReadBack)
{
    NRSensorStatusACKPacket status;
    std::vector<uint8_t> vecStatus(180, 0);
    vecStatus[1] = 1;
    vecStatus[8] = 0x05;
    std::memcpy(status.GetPayloadData(), vecStatus.data(), vecStatus.size());
    EXPECT_EQ(Val(status.GetSensorStatus().nSystemInitState), 1);
    EXPECT_EQ(Val(status.GetSensorStatus().nFaultBits), 5);
    EXPECT_EQ(Val(status.GetHeader().nID), PKT_ID_SENSOR_STATUS_ACK);

    NRSensorCalACKPacket calibration;
    for (uint32_t i = 0; i < 450; ++i)
    {
        calibration.GetPayloadData()[i] = static_cast<uint8_t>(i * 7);
    }
    const NRSensorCalibration block = calibration.GetCalibration();
    EXPECT_EQ(Val(block.chData[0]), 0);
    EXPECT_EQ(Val(block.chData[449]), static_cast<uint8_t>(449 * 7));

    NRTextPacket text;
    const std::vector<uint8_t> vecText = HexBytes("34 12 | 48 69 21 00 58");
    std::memcpy(text.GetPayloadData(), vecText.data(), vecText.size());
    EXPECT_EQ(text.GetText(), "Hi!");
    EXPECT_EQ(Val(text.GetTextPayload().nTextInfo), 0x1234);
}

// The configuration packet carries the 36 configuration bytes right behind its header.
TEST(NRPacketTest, GuiConfigPacketCarriesTheConfigurationBytes)
{
    NRGuiConfig config;
    config.nEmergencyStop = 0;
    config.nScanStart = 1;
    config.nLaserPowerCode = 7;
    config.nSegmentCount = 3;
    config.nLosPerScanLine = 2500;
    config.nPointsPerLos = 5;
    config.fScanWidth = 36.0f;
    config.fMinRange = 1.5f;
    config.fMaxRange = 20.0f;
    NRGuiCFGPacket packet;
    packet.SetGuiConfig(config);
    EXPECT_EQ(WireBytes(packet), HexBytes("06 0B 01 00 0A 00 24 00 00 00"
                                          "| 00 | 01 | 07 | 03 00 00 00 | C4 09 00 00 | 05 00 00 00"
                                          "| 00 00 10 42 | 00 00 00 00 | 00 00 C0 3F | 00 00 A0 41"
                                          "| 00 00 00 00 00"));
}

// A laser data packet owns header, parameter block and scan lines as one wire image; the
// header's payload size and the block's data size follow the attached data.
TEST(NRPacketTest, LaserDataPacketWireImageFollowsItsScanLineData)
{
    NRLaserDataPacket packet;
    NRLaserPktParmInfo parm;
    parm.nPtsPerScanLine = 2;
    parm.nScanLineCount = 1;
    parm.nPtsPerLos = 1;
    parm.fEL_DEG = 0.5f;
    parm.fAZ_AI_V_NEG_VOLT_TO_DEG = 2.0f;
    parm.fAZ_AI_V_POS_VOLT_TO_DEG = 3.0f;
    parm.dIndex = 1.34;
    parm.gain = 9;
    parm.digTemp_C = 36.0f;
    parm.CTD_temperature_C = 12.5f;
    parm.CTD_salinity_psu = 35.5f;
    parm.CTD_pressure_dbar = 10.0f;
    parm.startProcessing_m = 1.5f;
    parm.endProcessing_m = 20.0f;
    packet.SetParmInfo(parm);
    const std::vector<uint8_t> vecData = HexBytes("01 02 03 04 05");
    packet.SetScanLineData(vecData.data(), static_cast<uint32_t>(vecData.size()));
    EXPECT_EQ(packet.GetPacketSize(), 69u);
    EXPECT_EQ(packet.GetPacketDataSize(), 5u);
    EXPECT_EQ(WireBytes(packet), HexBytes("03 0B 01 00 0A 00 3B 00 00 00"
                                          "| 02 00 | 01 00 | 01 | 05 00 00 00"
                                          "| 00 00 00 3F | 00 00 00 40 | 00 00 40 40"
                                          "| 71 3D 0A D7 A3 70 F5 3F | 09"
                                          "| 00 00 10 42 | 00 00 48 41 | 00 00 0E 42 | 00 00 20 41"
                                          "| 00 00 C0 3F | 00 00 A0 41"
                                          "| 01 02 03 04 05"));
    packet.AppendScanLineData(vecData.data(), 2);
    EXPECT_EQ(packet.GetPacketSize(), 71u);
    EXPECT_EQ(Val(packet.GetHeader().nPayloadSize), 54u + 7u);
    EXPECT_EQ(Val(packet.GetParmInfo().nPacketDataSize), 7u);
    EXPECT_EQ(packet.GetScanLineData()[6], 0x02);

    // A block that announces a different data size resizes the image instead of pointing
    // past it.
    parm.nPacketDataSize = 3;
    packet.SetParmInfo(parm);
    EXPECT_EQ(packet.GetPacketSize(), 67u);
    EXPECT_EQ(Val(packet.GetHeader().nPayloadSize), 57u);
    EXPECT_EQ(WireBytes(packet).back(), 0x03);
}

} // namespace
