/*
 * Turns a head's status record into the labelled texts of the EC status dialog by way of one
 * constant table. Each row joins a group, a label and a value number with a small function that
 * picks the record's member and formats it. Rows stand in the order of EcStatusValue, which is
 * checked while compiling, so finding a field is a plain array index. The public functions return
 * views of or references to constant storage, so callers own nothing and no call has to come
 * first.
 */
#include "app/EcStatusFields.h"

#include <cstdio>

namespace
{

// Takes long long so that one helper serves record members of different integer widths. The cast
// then narrows to int, the way "%d" shows a number: an unsigned 4294967295 would read "-1".
std::string Int(long long nValue)
{
    return std::to_string(static_cast<int>(nValue));
}

// Rounds to one decimal: 12.34 gives "12.3" and 12.36 gives "12.4". The 1 before the point in the
// format is a minimum width and never cuts digits off.
std::string OneDecimal(float fValue)
{
    // Room for the longest float: a sign, 39 digits, the point and the decimals. snprintf would
    // cut a longer text rather than write past the end.
    char pchBuffer[64];
    std::snprintf(pchBuffer, sizeof(pchBuffer), "%1.1f", static_cast<double>(fValue));
    return pchBuffer;
}

// Three decimals keep apart values that one decimal would merge: 1.333 and 1.341 would both show
// as "1.3".
std::string ThreeDecimals(float fValue)
{
    char pchBuffer[64];
    std::snprintf(pchBuffer, sizeof(pchBuffer), "%1.3f", static_cast<double>(fValue));
    return pchBuffer;
}

// The one place that holds the group texts and their order. The rows below use these same
// pointers, so a row can be matched to its group by pointer as well as by text.
constexpr const char* kGroups[] = {"Communications", "Time Sync, CTD",
                                   "Temperatures, Humidity, Env", "Performance", "OCB State"};

// These names are tied to positions: reordering kGroups without adjusting the indices would move
// whole sets of rows to another group.
constexpr const char* COMM = kGroups[0];
constexpr const char* SYNC = kGroups[1];
constexpr const char* ENV = kGroups[2];
constexpr const char* PERF = kGroups[3];
constexpr const char* OCB = kGroups[4];

// Row i must hold the value numbered i, so a new value needs its enumerator and its row at the
// same place. The lambdas capture nothing; only so do they convert to the plain function pointer
// in EcStatusField and let the table be constexpr.
constexpr EcStatusField kFields[] = {
    {COMM, "System Init State:", EcStatusValue::SystemInitState, false,
     [](const NRSensorStatus& s, int) { return Int(s.nSystemInitState); }},
    {COMM, "Control Connection:", EcStatusValue::ControlConnection, false,
     [](const NRSensorStatus& s, int) { return Int(s.nControlConnection); }},
    {COMM, "Data Connection:", EcStatusValue::DataConnection, false,
     [](const NRSensorStatus& s, int) { return Int(s.nDataConnection); }},
    {COMM, "Packet #:", EcStatusValue::PacketNumber, false,
     [](const NRSensorStatus& s, int) { return Int(s.nPacketNumber); }},
    {SYNC, "PPS:", EcStatusValue::Pps, false,
     [](const NRSensorStatus& s, int) { return Int(s.nPpsState); }},
    {SYNC, "ZDA:", EcStatusValue::Zda, false,
     [](const NRSensorStatus& s, int) { return Int(s.nZdaState); }},
    {SYNC, "ZDA to PPS msec", EcStatusValue::ZdaToPpsMsec, false,
     [](const NRSensorStatus& s, int) { return Int(s.nZdaToPpsMsec); }},
    {SYNC, "CTD Temp (C):", EcStatusValue::CtdTemp, false,
     [](const NRSensorStatus& s, int) { return OneDecimal(s.fCtdTemp_C); }},
    {SYNC, "CTD Salinity PSU:", EcStatusValue::CtdSalinity, false,
     [](const NRSensorStatus& s, int) { return OneDecimal(s.fCtdSalinity_psu); }},
    {SYNC, "CTD Pressure (dbar):", EcStatusValue::CtdPressure, false,
     [](const NRSensorStatus& s, int) { return OneDecimal(s.fCtdPressure_dbar); }},
    {SYNC, "Index:", EcStatusValue::RefractiveIndex, false,
     [](const NRSensorStatus& s, int) { return ThreeDecimals(s.fRefractiveIndex); }},
    {ENV, "Elect PB Temp (C):", EcStatusValue::ElecPbTemp, false,
     [](const NRSensorStatus& s, int) { return OneDecimal(s.fElecPbTemp_C); }},
    {ENV, "Elect PB Humidity (%):", EcStatusValue::ElecPbHumidity, false,
     [](const NRSensorStatus& s, int) { return OneDecimal(s.fElecPbHumidity); }},
    {ENV, "Elect PB Voltage 5:", EcStatusValue::ElecPbVoltage5, false,
     [](const NRSensorStatus& s, int) { return OneDecimal(s.fElecPbVoltage5); }},
    {ENV, "Elect PB Voltage 3:", EcStatusValue::ElecPbVoltage3, false,
     [](const NRSensorStatus& s, int) { return OneDecimal(s.fElecPbVoltage3); }},
    {ENV, "OCB Temperature:", EcStatusValue::OcbTemp, false,
     [](const NRSensorStatus& s, int) { return Int(s.nOcbTemp_C); }},
    {ENV, "OCB Humidity:", EcStatusValue::OcbHumidity, false,
     [](const NRSensorStatus& s, int) { return Int(s.nOcbHumidity); }},
    {ENV, "Laser Diode Temp:", EcStatusValue::LaserDiodeTemp, false,
     [](const NRSensorStatus& s, int) { return OneDecimal(s.fLaserDiodeTemp); }},
    {ENV, "Laser Cry Temp:", EcStatusValue::LaserCryTemp, false,
     [](const NRSensorStatus& s, int) { return OneDecimal(s.fLaserCryTemp); }},
    {ENV, "Laser Heat Sink 1 Temp:", EcStatusValue::LaserHeatSink1Temp, false,
     [](const NRSensorStatus& s, int) { return OneDecimal(s.fLaserHeatSink1Temp); }},
    {ENV, "Laser Heat Sink HS Temp:", EcStatusValue::LaserHeatSinkHsTemp, false,
     [](const NRSensorStatus& s, int) { return OneDecimal(s.fLaserHeatSinkHsTemp); }},
    {ENV, "Digitizer Temp:", EcStatusValue::DigitizerTemp, false,
     [](const NRSensorStatus& s, int) { return OneDecimal(s.fDigitizerTemp); }},
    {PERF, "Scan Rate:", EcStatusValue::ScanRate, false,
     [](const NRSensorStatus& s, int) { return OneDecimal(s.fScanRate_Hz); }},
    {PERF, "Raw Free Pcnt", EcStatusValue::RawFreePercent, false,
     [](const NRSensorStatus& s, int) { return OneDecimal(s.fRawFreePcnt); }},
    {PERF, "Raw Free Count", EcStatusValue::RawFreeCount, false,
     [](const NRSensorStatus& s, int) { return Int(s.nRawFreeCount); }},
    {PERF, "Raw Acq Busy Count", EcStatusValue::RawAcqBusyCount, false,
     [](const NRSensorStatus& s, int) { return Int(s.nRawAcqBusyCount); }},
    {PERF, "Raw Proc Busy Count", EcStatusValue::RawProcBusyCount, false,
     [](const NRSensorStatus& s, int) { return Int(s.nRawProcBusyCount); }},
    {PERF, "Raw RFP Count", EcStatusValue::RawRfpCount, false,
     [](const NRSensorStatus& s, int) { return Int(s.nRawRfpCount); }},
    {PERF, "Range RFC Count", EcStatusValue::RangeRfcCount, false,
     [](const NRSensorStatus& s, int) { return Int(s.nRangeRfcCount); }},
    {OCB, "OCB Init State:", EcStatusValue::OcbInitState, false,
     [](const NRSensorStatus& s, int) { return Int(s.nOcbInitState); }},
    {OCB, "MicroProcessor Version:", EcStatusValue::MicroprocessorVersion, false,
     [](const NRSensorStatus& s, int)
     { return Int(s.nMicroVersionMajor) + "." + Int(s.nMicroVersionMinor); }},
    {OCB, "Solenoid 1 State:", EcStatusValue::Solenoid1State, false,
     [](const NRSensorStatus& s, int) { return Int(s.nSolenoid1State); }},
    {OCB, "Solenoid 2 State:", EcStatusValue::Solenoid2State, false,
     [](const NRSensorStatus& s, int) { return Int(s.nSolenoid2State); }},
    {OCB, "Solenoid 3 State:", EcStatusValue::Solenoid3State, false,
     [](const NRSensorStatus& s, int) { return Int(s.nSolenoid3State); }},
    {OCB, "Solenoid 1 Sensor:", EcStatusValue::Solenoid1Sensor, false,
     [](const NRSensorStatus& s, int) { return Int(s.nSolenoid1Sensor); }},
    {OCB, "Scanner Az Fault:", EcStatusValue::ScannerAzFault, false,
     [](const NRSensorStatus& s, int) { return Int(s.nScannerAzFault); }},
    {OCB, "Gain:", EcStatusValue::OcbGain, false,
     [](const NRSensorStatus& s, int) { return Int(s.nOcbGain); }},
    {OCB, "Laser State:", EcStatusValue::LaserState, false,
     [](const NRSensorStatus& s, int) { return Int(s.nLaserState); }},
    {OCB, "Auto Laser Off:", EcStatusValue::AutoLaserOff, false,
     [](const NRSensorStatus& s, int) { return Int(s.nAutoLaserOff); }},
    {OCB, "Solenoid 1 Fault:", EcStatusValue::Solenoid1Fault, false,
     [](const NRSensorStatus& s, int) { return Int(s.nSolenoid1Fault); }},
    // Carried but not shown.
    {OCB, "Scanner El Fault:", EcStatusValue::ScannerElFault, true,
     [](const NRSensorStatus& s, int) { return Int(s.nScannerElFault); }},
    {OCB, "Laser Off Fault:", EcStatusValue::LaserOffFault, true,
     [](const NRSensorStatus& s, int) { return Int(s.nLaserOffFault); }},
    {COMM, "Gain:", EcStatusValue::SystemGain, true,
     [](const NRSensorStatus& s, int nHead)
     { return nHead == 2 ? Int(s.nSystemGain) : std::string(); }},
};

// Compares each row's value number with its index. If rows 3 and 4 were swapped, the loop would
// stop at i = 3, where it finds value 4.
constexpr bool IsInValueOrder()
{
    for (std::size_t i = 0; i < std::size(kFields); ++i)
    {
        if (static_cast<std::size_t>(kFields[i].eValue) != i)
            return false;
    }
    return true;
}
// Breaks the build on a misplaced, doubled or skipped row. Rows absent from the end go unnoticed
// here, since only the rows present are visited.
static_assert(IsInValueOrder());
// Covers the end of the table: SystemGain is the last enumerator, number 42, so 43 rows are
// required. An enumerator added behind it has to take its place in this line.
static_assert(std::size(kFields) == static_cast<std::size_t>(EcStatusValue::SystemGain) + 1);

} // namespace

std::span<const char* const> EcStatusGroups()
{
    return kGroups;
}

// Hidden rows are part of the view, so a caller that displays the fields has to test bHidden
// itself.
std::span<const EcStatusField> EcStatusFields()
{
    return kFields;
}

// The index rests on the two compile-time checks above and is not tested at run time: eValue must
// be one of the named enumerators.
const EcStatusField& EcStatusFieldOf(EcStatusValue eValue)
{
    return kFields[static_cast<std::size_t>(eValue)];
}

// The row's formatter takes the record first and the head second, the reverse of the order here. A
// row without a formatter gives an empty text. The head number matters to the system gain row
// alone, which gives a text for head 2 and an empty one for head 1.
std::string FormatEcStatusField(const EcStatusField& field, int nHead, const NRSensorStatus& s)
{
    return field.pfnFormat != nullptr ? field.pfnFormat(s, nHead) : std::string();
}
