#pragma once
// The payload of a head's text message (257 bytes): a 2-byte field the console does not
// interpret and a NUL-terminated text in 255 bytes.

#include "protocol/WireFormat.h"

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr uint32_t NR_TEXT_PAYLOAD_SIZE = 257;
inline constexpr uint32_t NR_TEXT_SIZE = 255;

#pragma pack(push, 1)
struct NRTextPayload
{
    uint16_t nTextInfo = 0;
    char szText[NR_TEXT_SIZE] = {};

    // The text up to its NUL; a text area without a NUL is taken as 255 characters long.
    std::string GetText() const;

    // Stores strText, cut to 254 characters, NUL-terminated, the rest of the area zero.
    void SetText(const std::string& strText);
};
#pragma pack(pop)

static_assert(sizeof(NRTextPayload) == NR_TEXT_PAYLOAD_SIZE);
static_assert(offsetof(NRTextPayload, szText) == 2);
