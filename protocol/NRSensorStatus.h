#pragma once
// The sensor status a head returns for every status request: 180 bytes, little-endian,
// byte-packed. A status of all zero bytes stands for "no status available" (the console keeps
// it so for a head whose control connection is down). Reserved ranges are carried unchanged.

#include "protocol/WireFormat.h"

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t NR_SENSOR_STATUS_SIZE = 180;

// Bits of nFaultBits that have a text in the sensor-fault list; bits 6..15 have none but still
// count as a fault.
inline constexpr uint16_t FAULT_OCB_TEMP = 0x0001;
inline constexpr uint16_t FAULT_OCB_HUMID = 0x0002;
inline constexpr uint16_t FAULT_ELEC_PB_TEMP_1 = 0x0004;
inline constexpr uint16_t FAULT_ELEC_PB_TEMP_2 = 0x0008;
inline constexpr uint16_t FAULT_ELEC_PB_HUMID = 0x0010;
inline constexpr uint16_t FAULT_DIG_TEMP = 0x0020;

#pragma pack(push, 1)
struct NRSensorStatus
{
    uint8_t nSystemGain = 0;
    uint8_t nSystemInitState =
        0; // 1 = initialised (log lines test for 1, the OK state for non-zero)
    uint8_t chReserved2[4] = {};
    uint16_t nZdaToPpsMsec = 0; // ms between the time message and the pulse-per-second
    uint16_t nFaultBits = 0;    // FAULT_... bits; 0 = no fault
    uint8_t nControlConnection = 0;
    uint8_t nDataConnection = 0;
    uint8_t nPpsState = 0; // non-zero = pulse-per-second present
    uint8_t nZdaState = 0; // non-zero = time message present
    uint8_t nCtdState = 0; // non-zero = CTD present
    uint8_t chReserved15[3] = {};
    uint32_t nPacketNumber = 0;
    float fElecPbTemp_C = 0.0f;
    float fElecPbHumidity = 0.0f; // percent
    float fElecPbVoltage5 = 0.0f; // volts
    float fElecPbVoltage3 = 0.0f; // volts
    float fCtdTemp_C = 0.0f;
    float fCtdSalinity_psu = 0.0f;
    float fCtdPressure_dbar = 0.0f;
    float fRefractiveIndex = 0.0f; // of the water
    uint8_t chReserved54[16] = {};
    float fRawFreePcnt = 0.0f;
    uint32_t nRawFreeCount = 0;
    uint32_t nRawAcqBusyCount = 0;
    uint32_t nRawProcBusyCount = 0;
    uint32_t nRawRfpCount = 0;
    uint32_t nRangeRfcCount = 0;
    uint8_t nOcbInitState = 0;
    uint8_t nMicroVersionMajor = 0;
    uint8_t nMicroVersionMinor = 0;
    uint8_t chReserved97[4] = {};
    float fScanRate_Hz = 0.0f;
    uint8_t chReserved105[8] = {};
    float fLaserDiodeTemp = 0.0f;
    float fLaserCryTemp = 0.0f;
    float fLaserHeatSink1Temp = 0.0f;
    float fLaserHeatSinkHsTemp = 0.0f;
    float fDigitizerTemp = 0.0f;
    uint8_t chReserved133[16] = {};
    uint8_t nSolenoid1State = 0;
    uint8_t nSolenoid2State = 0;
    uint8_t nSolenoid3State = 0;
    uint8_t nSolenoid1Sensor = 0;
    uint8_t nScannerAzFault = 0;
    uint8_t nScannerElFault = 0;
    uint8_t nOcbGain = 0;
    uint8_t nOcbTemp_C = 0;   // whole degrees
    uint8_t nOcbHumidity = 0; // whole percent
    uint8_t nLaserState = 0;
    uint8_t nAutoLaserOff = 0;
    uint8_t nSolenoid1Fault = 0;
    uint8_t nLaserOffFault = 0;
    uint8_t chReserved162[18] = {};

    // All zero bytes: no status has been received (or the connection is down).
    bool IsEmpty() const;

    // The status read from 180 bytes at pBytes (the caller guarantees them).
    static NRSensorStatus FromBytes(const uint8_t* pBytes);
};
#pragma pack(pop)

static_assert(sizeof(NRSensorStatus) == NR_SENSOR_STATUS_SIZE);
static_assert(offsetof(NRSensorStatus, nSystemInitState) == 1);
static_assert(offsetof(NRSensorStatus, nZdaToPpsMsec) == 6);
static_assert(offsetof(NRSensorStatus, nFaultBits) == 8);
static_assert(offsetof(NRSensorStatus, nControlConnection) == 10);
static_assert(offsetof(NRSensorStatus, nCtdState) == 14);
static_assert(offsetof(NRSensorStatus, nPacketNumber) == 18);
static_assert(offsetof(NRSensorStatus, fElecPbTemp_C) == 22);
static_assert(offsetof(NRSensorStatus, fRefractiveIndex) == 50);
static_assert(offsetof(NRSensorStatus, fRawFreePcnt) == 70);
static_assert(offsetof(NRSensorStatus, nRangeRfcCount) == 90);
static_assert(offsetof(NRSensorStatus, nOcbInitState) == 94);
static_assert(offsetof(NRSensorStatus, nMicroVersionMinor) == 96);
static_assert(offsetof(NRSensorStatus, fScanRate_Hz) == 101);
static_assert(offsetof(NRSensorStatus, fLaserDiodeTemp) == 113);
static_assert(offsetof(NRSensorStatus, fDigitizerTemp) == 129);
static_assert(offsetof(NRSensorStatus, nSolenoid1State) == 149);
static_assert(offsetof(NRSensorStatus, nOcbGain) == 155);
static_assert(offsetof(NRSensorStatus, nLaserOffFault) == 161);
static_assert(offsetof(NRSensorStatus, chReserved162) == 162);
