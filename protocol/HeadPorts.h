#pragma once
// TCP ports of the sensor heads; the console is the client of all six.

#include <cstdint>

inline constexpr uint32_t DATA_PORT_HEAD_1 = 2001;
inline constexpr uint32_t DATA_PORT_HEAD_2 = 2002;
inline constexpr uint32_t CONTROL_PORT_HEAD_1 = 2003;
inline constexpr uint32_t CONTROL_PORT_HEAD_2 = 2004;
inline constexpr uint32_t TEXT_PORT_HEAD_1 = 2005;
inline constexpr uint32_t TEXT_PORT_HEAD_2 = 2006;
