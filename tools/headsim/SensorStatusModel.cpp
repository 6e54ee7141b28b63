/*
 * Produces the health readings of one head by letting each value take small random steps around a
 * fixed mean. NextStatus steps all readings, the laser warm-up and the packet counter, then fills
 * a status from them and the caller's HeadState. GetEnvironment reads the same values without
 * stepping them, so it repeats the figures of the latest status. Drift advances per NextStatus
 * call, not with the clock. The class has no lock, so callers on different threads must share one.
 */
#include "tools/headsim/SensorStatusModel.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double PULL_BACK = 0.02;       // share of the distance to the mean recovered per step
constexpr double LASER_WARM_UP_C = 6.0;  // the laser's heat sinks run this much warmer
constexpr double LASER_WARM_RATE = 0.05; // share of the remaining warm-up per step
constexpr uint32_t RAW_BUFFER_COUNT = 64;
} // namespace

// The unsigned product wraps in a defined way and spreads neighbouring seeds apart; adding the
// head number gives each head its own sequence.
SensorStatusModel::SensorStatusModel(uint32_t nSeed, int nHeadIn)
    : m_generator(nSeed * 2654435761u + static_cast<uint32_t>(nHeadIn)), m_nHead(nHeadIn)
{
    const double dOffset = m_nHead == 2 ? 0.7 : 0.0; // the second canister runs a little warmer
    // The order is mean, step size, limit, value. The value is only a placeholder until the loop
    // below sets it.
    m_elecTemp = {31.0 + dOffset, 0.05, 3.0, 0.0};
    m_elecHumidity = {18.0, 0.05, 4.0, 0.0};
    m_voltage5 = {5.02, 0.002, 0.05, 0.0};
    m_voltage3 = {3.31, 0.001, 0.03, 0.0};
    m_ctdTemp = {8.4, 0.01, 0.8, 0.0};
    m_ctdSalinity = {34.8, 0.005, 0.4, 0.0};
    m_ctdPressure = {52.0, 0.05, 2.0, 0.0};
    m_refractiveIndex = {1.3400, 0.00005, 0.002, 0.0};
    m_laserDiode = {24.5 + dOffset, 0.03, 1.5, 0.0};
    m_laserCrystal = {27.0 + dOffset, 0.03, 1.5, 0.0};
    m_heatSink1 = {29.0 + dOffset, 0.03, 1.5, 0.0};
    m_heatSinkHs = {28.5 + dOffset, 0.03, 1.5, 0.0};
    m_digitizer = {37.5 + dOffset, 0.04, 2.0, 0.0};
    m_ocbTemp = {23.0 + dOffset, 0.05, 2.0, 0.0};
    m_ocbHumidity = {21.0, 0.05, 4.0, 0.0};
    m_zdaToPps = {120.0, 0.5, 8.0, 0.0};
    m_rawFree = {58.0, 0.5, 5.0, 0.0};
    // Starting at the mean makes GetEnvironment plausible even before the first NextStatus. A new
    // reading must be added here and to the list in NextStatus.
    for (Drifting* pValue :
         {&m_elecTemp, &m_elecHumidity, &m_voltage5, &m_voltage3, &m_ctdTemp, &m_ctdSalinity,
          &m_ctdPressure, &m_refractiveIndex, &m_laserDiode, &m_laserCrystal, &m_heatSink1,
          &m_heatSinkHs, &m_digitizer, &m_ocbTemp, &m_ocbHumidity, &m_zdaToPps, &m_rawFree})
        pValue->dValue = pValue->dMean;
}

void SensorStatusModel::Step(Drifting& value)
{
    // With mean 31 and value 33 the pull is 0.02 * -2 = -0.04, giving 32.96 before the random
    // part. The clamp then bounds the rare large step.
    value.dValue += PULL_BACK * (value.dMean - value.dValue) + value.dSigma * m_normal(m_generator);
    value.dValue = std::clamp(value.dValue, value.dMean - value.dLimit, value.dMean + value.dLimit);
}

NRSensorStatus SensorStatusModel::NextStatus(const HeadState& state)
{
    // The order decides which random draw each reading gets, so reordering the list changes the
    // run of a given seed.
    for (Drifting* pValue :
         {&m_elecTemp, &m_elecHumidity, &m_voltage5, &m_voltage3, &m_ctdTemp, &m_ctdSalinity,
          &m_ctdPressure, &m_refractiveIndex, &m_laserDiode, &m_laserCrystal, &m_heatSink1,
          &m_heatSinkHs, &m_digitizer, &m_ocbTemp, &m_ocbHumidity, &m_zdaToPps, &m_rawFree})
        Step(*pValue);
    const double dTarget = state.bScanning ? LASER_WARM_UP_C : 0.0;
    // Each call closes 5 % of the gap: from cold the warmth is 0.3 C after one scanning call and
    // 0.585 C after two. Cooling follows the same curve towards 0.
    m_dLaserWarmth_C += LASER_WARM_RATE * (dTarget - m_dLaserWarmth_C);
    ++m_nPacketNumber;

    NRSensorStatus status;
    status.nSystemGain = 3;
    status.nSystemInitState = 1;
    // The limit of 8 around 120 keeps this within 112 to 128, so the unsigned cast loses nothing.
    status.nZdaToPpsMsec = static_cast<uint16_t>(std::lround(m_zdaToPps.dValue));
    status.nFaultBits = 0;
    status.nControlConnection = 1;
    status.nDataConnection = state.bDataConnected ? 1 : 0;
    status.nPpsState = 1;
    status.nZdaState = 1;
    status.nCtdState = 1;
    status.nPacketNumber = m_nPacketNumber;
    status.fElecPbTemp_C = static_cast<float>(m_elecTemp.dValue);
    status.fElecPbHumidity = static_cast<float>(m_elecHumidity.dValue);
    status.fElecPbVoltage5 = static_cast<float>(m_voltage5.dValue);
    status.fElecPbVoltage3 = static_cast<float>(m_voltage3.dValue);
    status.fCtdTemp_C = static_cast<float>(m_ctdTemp.dValue);
    status.fCtdSalinity_psu = static_cast<float>(m_ctdSalinity.dValue);
    status.fCtdPressure_dbar = static_cast<float>(m_ctdPressure.dValue);
    status.fRefractiveIndex = static_cast<float>(m_refractiveIndex.dValue);

    // The bounds are long because lround returns long and std::clamp needs a single type.
    const auto nFree = static_cast<uint32_t>(
        std::clamp(std::lround(m_rawFree.dValue), 0L, static_cast<long>(RAW_BUFFER_COUNT)));
    const uint32_t nBusy = RAW_BUFFER_COUNT - nFree;
    status.nRawFreeCount = nFree;
    status.fRawFreePcnt = 100.0f * static_cast<float>(nFree) / RAW_BUFFER_COUNT;
    // An odd busy count gives the extra buffer to processing: 7 splits into 3 and 4, so that free
    // and busy buffers add up to 64 during a scan.
    status.nRawAcqBusyCount = state.bScanning ? nBusy / 2 : 0;
    status.nRawProcBusyCount = state.bScanning ? nBusy - nBusy / 2 : 0;
    // The casts keep the low 32 bits, so these counts wrap on a very long run.
    status.nRawRfpCount = static_cast<uint32_t>(state.nLinesScanned);
    status.nRangeRfcCount = static_cast<uint32_t>(state.nLinesScanned);
    status.nOcbInitState = 1;
    status.nMicroVersionMajor = 2;
    status.nMicroVersionMinor = 1;
    status.fScanRate_Hz = state.bScanning ? state.fScanRate_Hz : 0.0f;
    // Each part takes its own share of the warm-up: at the full 6 C the diode gains 3 C, the
    // crystal 4.2 C and the first heat sink all 6 C.
    status.fLaserDiodeTemp = static_cast<float>(m_laserDiode.dValue + 0.5 * m_dLaserWarmth_C);
    status.fLaserCryTemp = static_cast<float>(m_laserCrystal.dValue + 0.7 * m_dLaserWarmth_C);
    status.fLaserHeatSink1Temp = static_cast<float>(m_heatSink1.dValue + m_dLaserWarmth_C);
    status.fLaserHeatSinkHsTemp = static_cast<float>(m_heatSinkHs.dValue + 0.8 * m_dLaserWarmth_C);
    status.fDigitizerTemp = static_cast<float>(m_digitizer.dValue);
    status.nSolenoid1State = 1;
    status.nSolenoid2State = 0;
    status.nSolenoid3State = 0;
    status.nSolenoid1Sensor = 1;
    status.nScannerAzFault = 0;
    status.nScannerElFault = 0;
    status.nOcbGain = 3;
    status.nOcbTemp_C = static_cast<uint8_t>(std::lround(m_ocbTemp.dValue));
    status.nOcbHumidity = static_cast<uint8_t>(std::lround(m_ocbHumidity.dValue));
    status.nLaserState = state.bScanning ? 1 : 0;
    status.nAutoLaserOff = 0;
    status.nSolenoid1Fault = 0;
    status.nLaserOffFault = 0;
    return status;
}

SensorStatusModel::Environment SensorStatusModel::GetEnvironment() const
{
    Environment environment;
    environment.fCtdTemp_C = static_cast<float>(m_ctdTemp.dValue);
    environment.fCtdSalinity_psu = static_cast<float>(m_ctdSalinity.dValue);
    environment.fCtdPressure_dbar = static_cast<float>(m_ctdPressure.dValue);
    environment.fRefractiveIndex = static_cast<float>(m_refractiveIndex.dValue);
    environment.fDigitizerTemp_C = static_cast<float>(m_digitizer.dValue);
    environment.nGain = 3;
    return environment;
}
