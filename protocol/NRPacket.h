#pragma once
// The packet classes of the sensor protocol. Each holds its 10-byte header immediately followed
// by its payload, byte-packed, so that GetPacketData and GetPacketSize describe one contiguous
// block that is sent as it is: the in-memory packet is the wire form. Packets are members of
// the channels that use them and are reused for every message.
//
// Receiving: the channel reads the 10-byte header into its own NRPacketHeader, decides from the
// id, and reads the class's fixed payload size straight into GetPayloadData().

#include "common/Constants.h"
#include "protocol/NRGuiConfig.h"
#include "protocol/NRLaserPktParmInfo.h"
#include "protocol/NRPacketHeader.h"
#include "protocol/NRSensorCalibration.h"
#include "protocol/NRSensorStatus.h"
#include "protocol/NRTextPayload.h"

#include <cstdint>
#include <string>
#include <vector>

class NRPacket
{
public:
    virtual ~NRPacket() = default;

    // Bytes of the whole packet on the wire, header plus payload.
    virtual uint32_t GetPacketSize() const = 0;

    // The first byte of the packet (the first byte of its header); GetPacketSize bytes follow.
    virtual const uint8_t* GetPacketData() const = 0;

    // The first payload byte (right after the header); null for header-only packets.
    virtual uint8_t* GetPayloadData() { return nullptr; }

protected:
    NRPacket() = default;
    NRPacket(const NRPacket&) = default;
    NRPacket& operator=(const NRPacket&) = default;
};

// Header-only packets: 10 bytes on the wire (id, 1, 10, 0), no payload.

// Console -> head, data socket: acknowledges one whole laser data packet.
class NRACKPacket : public NRPacket
{
public:
    NRACKPacket() { m_header.SetHeader(PKT_ID_ACK, 0); }
    uint32_t GetPacketSize() const override { return NR_PACKET_HEADER_SIZE; }
    const uint8_t* GetPacketData() const override;
    NRPacketHeader GetHeader() const { return m_header; }

private:
    NRPacketHeader m_header;
};

// Console -> head, control socket: asks for the 180-byte sensor status.
class NRSensorStatusREQPacket : public NRPacket
{
public:
    NRSensorStatusREQPacket() { m_header.SetHeader(PKT_ID_SENSOR_STATUS_REQ, 0); }
    uint32_t GetPacketSize() const override { return NR_PACKET_HEADER_SIZE; }
    const uint8_t* GetPacketData() const override;
    NRPacketHeader GetHeader() const { return m_header; }

private:
    NRPacketHeader m_header;
};

// Console -> head, control socket: asks for the 450-byte calibration block.
class NRSensorCalREQPacket : public NRPacket
{
public:
    NRSensorCalREQPacket() { m_header.SetHeader(PKT_ID_SENSOR_CAL_REQ, 0); }
    uint32_t GetPacketSize() const override { return NR_PACKET_HEADER_SIZE; }
    const uint8_t* GetPacketData() const override;
    NRPacketHeader GetHeader() const { return m_header; }

private:
    NRPacketHeader m_header;
};

// Console -> head, text socket: acknowledges one text message.
class NRTextACKPacket : public NRPacket
{
public:
    NRTextACKPacket() { m_header.SetHeader(PKT_ID_TEXT_ACK, 0); }
    uint32_t GetPacketSize() const override { return NR_PACKET_HEADER_SIZE; }
    const uint8_t* GetPacketData() const override;
    NRPacketHeader GetHeader() const { return m_header; }

private:
    NRPacketHeader m_header;
};

// Console -> head, control socket: the 36-byte scan configuration (46 bytes on the wire). The
// sender copies the whole configuration in before each send.
class NRGuiCFGPacket : public NRPacket
{
public:
    NRGuiCFGPacket();
    uint32_t GetPacketSize() const override { return sizeof(Block); }
    const uint8_t* GetPacketData() const override;
    uint8_t* GetPayloadData() override;

    NRPacketHeader GetHeader() const { return m_block.header; }
    NRGuiConfig GetGuiConfig() const { return m_block.config; }
    void SetGuiConfig(const NRGuiConfig& config) { m_block.config = config; }

private:
#pragma pack(push, 1)
    struct Block
    {
        NRPacketHeader header;
        NRGuiConfig config;
    };
#pragma pack(pop)
    static_assert(sizeof(Block) == 46);
    Block m_block;
};

// Head -> console, control socket: the 180-byte sensor status (190 bytes on the wire).
class NRSensorStatusACKPacket : public NRPacket
{
public:
    NRSensorStatusACKPacket(); // payload all zero
    uint32_t GetPacketSize() const override { return sizeof(Block); }
    const uint8_t* GetPacketData() const override;
    uint8_t* GetPayloadData() override;

    NRPacketHeader GetHeader() const { return m_block.header; }
    NRSensorStatus GetSensorStatus() const { return m_block.status; }
    void SetSensorStatus(const NRSensorStatus& status) { m_block.status = status; }

private:
#pragma pack(push, 1)
    struct Block
    {
        NRPacketHeader header;
        NRSensorStatus status;
    };
#pragma pack(pop)
    static_assert(sizeof(Block) == 190);
    Block m_block;
};

// Head -> console, control socket: the 450-byte calibration block (460 bytes on the wire).
class NRSensorCalACKPacket : public NRPacket
{
public:
    NRSensorCalACKPacket(); // payload all zero
    uint32_t GetPacketSize() const override { return sizeof(Block); }
    const uint8_t* GetPacketData() const override;
    uint8_t* GetPayloadData() override;

    NRPacketHeader GetHeader() const { return m_block.header; }
    NRSensorCalibration GetCalibration() const { return m_block.calibration; }
    void SetCalibration(const NRSensorCalibration& calibration)
    {
        m_block.calibration = calibration;
    }

private:
#pragma pack(push, 1)
    struct Block
    {
        NRPacketHeader header;
        NRSensorCalibration calibration;
    };
#pragma pack(pop)
    static_assert(sizeof(Block) == 460);
    Block m_block;
};

// Head -> console, text socket: one text message (257-byte payload, 267 bytes on the wire).
class NRTextPacket : public NRPacket
{
public:
    NRTextPacket(); // both payload fields zero
    uint32_t GetPacketSize() const override { return sizeof(Block); }
    const uint8_t* GetPacketData() const override;
    uint8_t* GetPayloadData() override;

    NRPacketHeader GetHeader() const { return m_block.header; }
    NRTextPayload GetTextPayload() const { return m_block.text; }
    void SetTextPayload(const NRTextPayload& text) { m_block.text = text; }

    // The message text; a text area without a NUL gives 255 characters.
    std::string GetText() const { return m_block.text.GetText(); }
    void SetText(const std::string& strText) { m_block.text.SetText(strText); }

private:
#pragma pack(push, 1)
    struct Block
    {
        NRPacketHeader header;
        NRTextPayload text;
    };
#pragma pack(pop)
    static_assert(sizeof(Block) == 267);
    Block m_block;
};

// Head -> console, data socket: the parameter block followed by nPacketDataSize bytes of scan
// lines. The console never sends it and parses received laser data straight from the received
// bytes (NRLaserPktParmInfo.h, LaserPacketCheck.h); head stand-ins build it here.
//
// The packet owns its whole wire image (header, parameter block, scan-line data) in one buffer,
// so that GetPacketSize bytes from GetPacketData are always inside the object and it can be
// sent like every other packet. Invariants: the buffer holds 64 + nPacketDataSize bytes and the
// header's nPayloadSize is 54 + nPacketDataSize (54 for a new packet).
class NRLaserDataPacket : public NRPacket
{
public:
    static constexpr uint32_t FIXED_PART_SIZE = NR_PACKET_HEADER_SIZE + NR_LASER_PARM_INFO_SIZE;

    NRLaserDataPacket();                     // parameter block zero, no scan-line data
    uint32_t GetPacketSize() const override; // 64 + nPacketDataSize
    const uint8_t* GetPacketData() const override;
    uint8_t* GetPayloadData() override; // the parameter block

    NRPacketHeader GetHeader() const;
    NRLaserPktParmInfo GetParmInfo() const;

    // Stores the parameter block. A changed nPacketDataSize resizes the scan-line data
    // (new bytes zero) and the header's nPayloadSize follows it.
    void SetParmInfo(const NRLaserPktParmInfo& parm);

    // Replaces the scan-line data with nSize bytes from pData (nullptr allowed for 0);
    // nPacketDataSize and nPayloadSize follow.
    void SetScanLineData(const uint8_t* pData, uint32_t nSize);

    // Appends nSize bytes of scan-line data (one raw scan line, typically).
    void AppendScanLineData(const uint8_t* pData, uint32_t nSize);

    const uint8_t* GetScanLineData() const { return m_vecPacket.data() + FIXED_PART_SIZE; }
    uint32_t GetPacketDataSize() const
    {
        return static_cast<uint32_t>(m_vecPacket.size() - FIXED_PART_SIZE);
    }

private:
#pragma pack(push, 1)
    struct FixedPart
    {
        NRPacketHeader header;
        NRLaserPktParmInfo parm;
    };
#pragma pack(pop)
    static_assert(sizeof(FixedPart) == FIXED_PART_SIZE);
    static_assert(FIXED_PART_SIZE == 64);

    void ResizeScanLineData(uint32_t nSize);
    FixedPart ReadFixedPart() const;
    void WriteFixedPart(const FixedPart& fixed);

    std::vector<uint8_t> m_vecPacket;
};
