/*
 * Gives the packet classes their wire images. The fixed-size ones fill in their header at
 * construction and return pointers into their packed member, so payload bytes written there sit
 * directly behind the header. The laser data packet varies in length and keeps its image in a byte
 * vector: its fixed part is copied out, changed and copied back, and each change of length goes
 * through ResizeScanLineData, which updates both size fields. A resize can move the buffer, so
 * pointers taken earlier must be fetched again.
 */
#include "protocol/NRPacket.h"

#include <algorithm>
#include <cstring>

const uint8_t* NRACKPacket::GetPacketData() const
{
    return reinterpret_cast<const uint8_t*>(&m_header);
}

const uint8_t* NRSensorStatusREQPacket::GetPacketData() const
{
    return reinterpret_cast<const uint8_t*>(&m_header);
}

const uint8_t* NRSensorCalREQPacket::GetPacketData() const
{
    return reinterpret_cast<const uint8_t*>(&m_header);
}

const uint8_t* NRTextACKPacket::GetPacketData() const
{
    return reinterpret_cast<const uint8_t*>(&m_header);
}

// The configuration is not zeroed here: the sender copies a whole one in before each send.
// Its members' own initialisers leave it all zero, which keeps the bytes defined.
NRGuiCFGPacket::NRGuiCFGPacket()
{
    m_block.header.SetHeader(PKT_ID_GUI_CFG, NR_GUI_CONFIG_SIZE);
}

const uint8_t* NRGuiCFGPacket::GetPacketData() const
{
    return reinterpret_cast<const uint8_t*>(&m_block);
}

uint8_t* NRGuiCFGPacket::GetPayloadData()
{
    return reinterpret_cast<uint8_t*>(&m_block) + NR_PACKET_HEADER_SIZE;
}

NRSensorStatusACKPacket::NRSensorStatusACKPacket()
{
    m_block.header.SetHeader(PKT_ID_SENSOR_STATUS_ACK, NR_SENSOR_STATUS_SIZE);
    std::memset(GetPayloadData(), 0, NR_SENSOR_STATUS_SIZE);
}

const uint8_t* NRSensorStatusACKPacket::GetPacketData() const
{
    return reinterpret_cast<const uint8_t*>(&m_block);
}

uint8_t* NRSensorStatusACKPacket::GetPayloadData()
{
    return reinterpret_cast<uint8_t*>(&m_block) + NR_PACKET_HEADER_SIZE;
}

NRSensorCalACKPacket::NRSensorCalACKPacket()
{
    m_block.header.SetHeader(PKT_ID_SENSOR_CAL_ACK, NR_CALIBRATION_SIZE);
    std::memset(GetPayloadData(), 0, NR_CALIBRATION_SIZE);
}

const uint8_t* NRSensorCalACKPacket::GetPacketData() const
{
    return reinterpret_cast<const uint8_t*>(&m_block);
}

uint8_t* NRSensorCalACKPacket::GetPayloadData()
{
    return reinterpret_cast<uint8_t*>(&m_block) + NR_PACKET_HEADER_SIZE;
}

NRTextPacket::NRTextPacket()
{
    m_block.header.SetHeader(PKT_ID_TEXT, NR_TEXT_PAYLOAD_SIZE);
    std::memset(GetPayloadData(), 0, NR_TEXT_PAYLOAD_SIZE);
}

const uint8_t* NRTextPacket::GetPacketData() const
{
    return reinterpret_cast<const uint8_t*>(&m_block);
}

uint8_t* NRTextPacket::GetPayloadData()
{
    return reinterpret_cast<uint8_t*>(&m_block) + NR_PACKET_HEADER_SIZE;
}

// Zero bytes alone would leave the header's version and size fields 0, so a default-initialised
// fixed part is copied over them.
NRLaserDataPacket::NRLaserDataPacket() : m_vecPacket(FIXED_PART_SIZE, 0)
{
    FixedPart fixed;
    fixed.header.SetHeader(PKT_ID_LASER_DATA, NR_LASER_PARM_INFO_SIZE);
    WriteFixedPart(fixed);
}

uint32_t NRLaserDataPacket::GetPacketSize() const
{
    // Uses the stored field, not the buffer length, so nPacketDataSize must be changed through the
    // setters, which resize the buffer with it.
    return FIXED_PART_SIZE + ReadFixedPart().parm.nPacketDataSize;
}

const uint8_t* NRLaserDataPacket::GetPacketData() const
{
    return m_vecPacket.data();
}

uint8_t* NRLaserDataPacket::GetPayloadData()
{
    return m_vecPacket.data() + NR_PACKET_HEADER_SIZE;
}

NRPacketHeader NRLaserDataPacket::GetHeader() const
{
    return ReadFixedPart().header;
}

NRLaserPktParmInfo NRLaserDataPacket::GetParmInfo() const
{
    return ReadFixedPart().parm;
}

void NRLaserDataPacket::SetParmInfo(const NRLaserPktParmInfo& parm)
{
    FixedPart fixed = ReadFixedPart();
    fixed.parm = parm;
    WriteFixedPart(fixed);
    // Comes after the write because the resize reads the fixed part back and must find the new
    // parm there. Scan-line bytes within the new size are kept.
    ResizeScanLineData(parm.nPacketDataSize);
}

void NRLaserDataPacket::SetScanLineData(const uint8_t* pData, uint32_t nSize)
{
    ResizeScanLineData(nSize);
    // memcpy must not be given a null pointer even for 0 bytes, and pData may be null then.
    if (nSize > 0)
    {
        std::memcpy(m_vecPacket.data() + FIXED_PART_SIZE, pData, nSize);
    }
}

void NRLaserDataPacket::AppendScanLineData(const uint8_t* pData, uint32_t nSize)
{
    // Taken before the resize, since it marks where the new bytes go: with 66 bytes present,
    // another 66 are copied to offset 64 + 66 = 130, and nPayloadSize becomes 54 + 132 = 186.
    const uint32_t nOld = GetPacketDataSize();
    ResizeScanLineData(nOld + nSize);
    if (nSize > 0)
    {
        std::memcpy(m_vecPacket.data() + FIXED_PART_SIZE + nOld, pData, nSize);
    }
}

// Keeps the invariants: buffer = 64 + nPacketDataSize bytes, nPayloadSize = 54 + nPacketDataSize.
void NRLaserDataPacket::ResizeScanLineData(uint32_t nSize)
{
    m_vecPacket.resize(static_cast<size_t>(FIXED_PART_SIZE) + nSize, 0);
    FixedPart fixed = ReadFixedPart();
    fixed.parm.nPacketDataSize = nSize;
    fixed.header.SetHeader(fixed.header.nID, NR_LASER_PARM_INFO_SIZE + nSize);
    WriteFixedPart(fixed);
}

NRLaserDataPacket::FixedPart NRLaserDataPacket::ReadFixedPart() const
{
    FixedPart fixed;
    // A copy instead of a cast, as the vector holds plain bytes and no FixedPart object.
    std::memcpy(&fixed, m_vecPacket.data(), sizeof(fixed));
    return fixed;
}

void NRLaserDataPacket::WriteFixedPart(const FixedPart& fixed)
{
    std::memcpy(m_vecPacket.data(), &fixed, sizeof(fixed));
}
