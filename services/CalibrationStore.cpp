/*
 * Keeps one calibration block per head and copies it in and out whole under one semaphore, so a
 * reader gets both blocks as they stood at one moment.
 */
#include "services/CalibrationStore.h"

#include <cstring>

CalibrationStore::CalibrationStore()
{
    // Until a head's first block is stored, GetCalibrations hands out zeros for it.
    m_structNRCalibration1.fill(0);
    m_structNRCalibration2.fill(0);
}

void CalibrationStore::SetCalibration(const uint8_t* pCalibration, int nHead)
{
    SemaphoreLock lock(m_semCalibration);
    Block& target = (nHead == 1) ? m_structNRCalibration1 : m_structNRCalibration2;
    std::memcpy(target.data(), pCalibration, CALIBRATION_SIZE);
}

void CalibrationStore::GetCalibrations(uint8_t* pCalibration1, uint8_t* pCalibration2)
{
    SemaphoreLock lock(m_semCalibration);
    std::memcpy(pCalibration1, m_structNRCalibration1.data(), CALIBRATION_SIZE);
    std::memcpy(pCalibration2, m_structNRCalibration2.data(), CALIBRATION_SIZE);
}
