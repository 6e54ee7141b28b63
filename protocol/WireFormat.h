#pragma once
// Wire records of the sensor protocol are byte-packed little-endian images held in packed
// structs and copied in and out with memcpy. That only works on a little-endian host.
//
// Fields of a packed record may sit at any address. Reading or writing a field by name is
// fine; binding a reference or a pointer to one is undefined behaviour (UndefinedBehaviorSanitizer
// reports "reference binding to misaligned address"). Anything that takes its argument by
// reference does that: gtest's EXPECT_EQ and friends, std::min / std::max, std::swap, a
// `const float&` parameter. Copy the field first: `uint32_t{parm.nPacketDataSize}`, a local, or
// a by-value helper.

#include <bit>

static_assert(std::endian::native == std::endian::little,
              "the packed wire records assume a little-endian host");
