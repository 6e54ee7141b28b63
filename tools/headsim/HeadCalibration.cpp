/*
 * Builds a block that differs per head by laying a filler over all of it first and then
 * overwriting the front with the readable fields, so the filler loop has to stay ahead of the
 * copies.
 */
#include "tools/headsim/HeadCalibration.h"

#include "tools/headsim/ScanLineGenerator.h"

#include <cstdio>
#include <cstring>

NRSensorCalibration MakeHeadCalibration(int nHead)
{
    NRSensorCalibration calibration;
    // Byte 49, the first left as filler, is (1519 + 97) mod 256 = 80 for head 1.
    for (uint32_t i = 0; i < NR_CALIBRATION_SIZE; ++i)
        calibration.chData[i] =
            static_cast<uint8_t>((i * 31u + static_cast<uint32_t>(nHead) * 97u) & 0xFFu);
    // Zeroed because all 32 bytes are copied, including those after the text.
    char szTitle[32] = {};
    std::snprintf(szTitle, sizeof(szTitle), "HEADSIM CALIBRATION HEAD %d", nHead);
    std::memcpy(calibration.chData, szTitle, sizeof(szTitle));
    calibration.chData[32] = static_cast<uint8_t>(nHead);
    const uint32_t nSerial = 1000u + static_cast<uint32_t>(nHead);
    std::memcpy(calibration.chData + 33, &nSerial, sizeof(nSerial));
    const ScanLineGenerator::ScannerGeometry geometry = ScanLineGenerator::GeometryOfHead(nHead);
    const float fValues[3] = {geometry.fAZ_AI_V_NEG_VOLT_TO_DEG, geometry.fAZ_AI_V_POS_VOLT_TO_DEG,
                              geometry.fEL_DEG};
    std::memcpy(calibration.chData + 37, fValues, sizeof(fValues));
    return calibration;
}
