#pragma once
// The 10-byte header that opens every packet on every socket of a head.

#include "common/Constants.h"
#include "protocol/WireFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#pragma pack(push, 1)
struct NRPacketHeader
{
    uint16_t nID = 0;                          // packet id (PKT_ID_... of common/Constants.h)
    uint16_t nVer = 1;                         // header version; never checked on receipt
    uint16_t nHdrSize = NR_PACKET_HEADER_SIZE; // header size in bytes; never checked on receipt
    uint32_t nPayloadSize = 0;                 // payload bytes that follow the header

    // The one setter the packet classes use: writes the id and the payload size only.
    void SetHeader(uint16_t nId, uint32_t nPayload)
    {
        nID = nId;
        nPayloadSize = nPayload;
    }

    // The header as it arrived: 10 bytes from pBytes (the caller guarantees them).
    static NRPacketHeader FromBytes(const uint8_t* pBytes)
    {
        NRPacketHeader header;
        std::memcpy(&header, pBytes, sizeof(header));
        return header;
    }
};
#pragma pack(pop)

static_assert(sizeof(NRPacketHeader) == NR_PACKET_HEADER_SIZE);
static_assert(offsetof(NRPacketHeader, nVer) == 2);
static_assert(offsetof(NRPacketHeader, nHdrSize) == 4);
static_assert(offsetof(NRPacketHeader, nPayloadSize) == 6);
