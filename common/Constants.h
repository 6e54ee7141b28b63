#pragma once
// Program-wide constants shared by every subsystem.

#include <cstddef>
#include <cstdint>

// Angle conversions, computed once at start-up (before any scan line can arrive).
extern const double DEG_TO_RAD;
extern const double RAD_TO_DEG;

// Path constants in their composed form; NativePath() turns them into file system paths.
inline constexpr const char* CFG_FILE_PATH = "C:\\OV\\CFG\\Nerio_Gui.cfg";
inline constexpr const char* LOG_FILE_PATH = "C:\\OV\\LOG\\Nerio_LOG";

// Bytes of the header that opens every packet on every socket of a head.
inline constexpr uint32_t NR_PACKET_HEADER_SIZE = 10;

// Packet ids of the sensor protocol.
inline constexpr uint16_t PKT_ID_ACK = 0x0A03;
inline constexpr uint16_t PKT_ID_LASER_DATA = 0x0B03;
inline constexpr uint16_t PKT_ID_LASER_DATA_ALT = 0x0B05;
inline constexpr uint16_t PKT_ID_GUI_CFG = 0x0B06;
inline constexpr uint16_t PKT_ID_GUI_CFG_ACK = 0x0B07;
inline constexpr uint16_t PKT_ID_SENSOR_STATUS_REQ = 0x0B0A;
inline constexpr uint16_t PKT_ID_SENSOR_STATUS_ACK = 0x0B0B;
inline constexpr uint16_t PKT_ID_SENSOR_CAL_REQ = 0x0B0C;
inline constexpr uint16_t PKT_ID_SENSOR_CAL_ACK = 0x0B0D;
inline constexpr uint16_t PKT_ID_TEXT = 0x0B10;
inline constexpr uint16_t PKT_ID_TEXT_ACK = 0x0B11;

// Record capacities.
inline constexpr int MAX_LOS_PER_SCAN_LINE = 2500;
inline constexpr int MAX_POINTS_PER_LOS = 5;
// 14 + 2500 x 8 + 2500 x 10 x 6 bytes: room for ten points per LOS in the raw area.
inline constexpr int MAX_RAW_SCAN_LINE_SIZE = 170014;
inline constexpr int MAX_IMAGE_CELLS = 4096000;
inline constexpr int MAX_IMAGE_WIDTH = 65535;
