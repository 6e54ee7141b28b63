/*
 * Stores and reads copy whole blocks under one lock, so a reader never gets a block half replaced
 * by a newer one.
 */
#include "comm/CalibrationStore.h"

#include <cstring>

CalibrationStore::CalibrationStore()
{
    // Until a head's first block is stored, GetCalibrations returns zeros for it, not
    // indeterminate bytes.
    structNRCalibration1.fill(0);
    structNRCalibration2.fill(0);
}

void CalibrationStore::SetCalibration(const uint8_t* pCalibration, int nHead)
{
    SemaphoreLock lock(semCalibration);
    Block& target = (nHead == 1) ? structNRCalibration1 : structNRCalibration2;
    std::memcpy(target.data(), pCalibration, CALIBRATION_SIZE);
}

void CalibrationStore::GetCalibrations(uint8_t* pCalibration1, uint8_t* pCalibration2)
{
    SemaphoreLock lock(semCalibration);
    std::memcpy(pCalibration1, structNRCalibration1.data(), CALIBRATION_SIZE);
    std::memcpy(pCalibration2, structNRCalibration2.data(), CALIBRATION_SIZE);
}
