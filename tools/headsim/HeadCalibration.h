#pragma once
// The calibration block a simulated head returns (450 bytes). The console treats it as opaque
// and stores it in every archive header; the simulator makes it recognisable per head so that a
// test can tell which head's block ended up where:
//   0   32 bytes  "HEADSIM CALIBRATION HEAD <n>", NUL-padded
//   32  u8        head number
//   33  u32       unit serial number, 1000 + head
//   37  f32 x 3   negative and positive azimuth scale (deg/V), elevation angle (deg)
//   49  ...       filler: byte i = (i * 31 + head * 97) mod 256

#include "protocol/NRSensorCalibration.h"

NRSensorCalibration MakeHeadCalibration(int nHead);
