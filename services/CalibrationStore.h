#pragma once
// Both heads' latest calibration blocks, kept by the main window for the archive file header.
// The control channels store a block when a head answers a calibration request; the archive
// writer reads both while it writes a header (inside the archive lock, never the reverse).

#include "protocol/NRSensorCalibration.h"
#include "transport/Semaphore.h"

#include <array>
#include <cstdint>

class CalibrationStore
{
public:
    static constexpr int CALIBRATION_SIZE = static_cast<int>(NR_CALIBRATION_SIZE);
    using Block = std::array<uint8_t, CALIBRATION_SIZE>;

    CalibrationStore();
    CalibrationStore(const CalibrationStore&) = delete;
    CalibrationStore& operator=(const CalibrationStore&) = delete;

    // Copies 450 bytes into head 1's block when nHead is 1, otherwise into head 2's.
    void SetCalibration(const uint8_t* pCalibration, int nHead);

    // Copies both blocks out (each 450 bytes).
    void GetCalibrations(uint8_t* pCalibration1, uint8_t* pCalibration2);

private:
    Semaphore m_semCalibration;
    Block m_structNRCalibration1;
    Block m_structNRCalibration2;
};
