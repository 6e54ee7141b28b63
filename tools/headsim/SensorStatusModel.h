#pragma once
// The health readings of one simulated head: temperatures, humidity, supply voltages, CTD and
// refractive index that drift slowly and stay plausible, a status packet counter that counts up,
// and the scanner and laser state that follow the head's scan. Deterministic for a seed.

#include "protocol/NRSensorStatus.h"

#include <cstdint>
#include <random>

class SensorStatusModel
{
public:
    // What the head's state contributes to a status.
    struct HeadState
    {
        bool bScanning = false;
        bool bDataConnected = false;
        float fScanRate_Hz = 0.0f;
        uint64_t nLinesScanned = 0;
    };

    // The water and electronics readings that also travel in every laser data packet.
    struct Environment
    {
        float fCtdTemp_C = 0.0f;
        float fCtdSalinity_psu = 0.0f;
        float fCtdPressure_dbar = 0.0f;
        float fRefractiveIndex = 0.0f;
        float fDigitizerTemp_C = 0.0f;
        uint8_t nGain = 0;
    };

    SensorStatusModel(uint32_t nSeed, int nHead);

    // Advances every reading by one step of drift and returns the status a reply carries now;
    // the packet counter goes up by one per call.
    NRSensorStatus NextStatus(const HeadState& state);

    Environment GetEnvironment() const;
    uint32_t GetPacketNumber() const { return m_nPacketNumber; }

private:
    // A reading that wanders around its mean and is pulled back towards it.
    struct Drifting
    {
        double dMean;
        double dSigma; // step size
        double dLimit; // never further than this from the mean
        double dValue;
    };
    void Step(Drifting& value);

    std::mt19937 m_generator;
    std::normal_distribution<double> m_normal{0.0, 1.0};
    uint32_t m_nPacketNumber = 0;
    int m_nHead = 1;
    Drifting m_elecTemp{}, m_elecHumidity{}, m_voltage5{}, m_voltage3{}, m_ctdTemp{},
        m_ctdSalinity{}, m_ctdPressure{}, m_refractiveIndex{}, m_laserDiode{}, m_laserCrystal{},
        m_heatSink1{}, m_heatSinkHs{}, m_digitizer{}, m_ocbTemp{}, m_ocbHumidity{}, m_zdaToPps{},
        m_rawFree{};
    double m_dLaserWarmth_C = 0.0; // rises while the laser fires, falls when it is off
};
