#pragma once
// The fields of the EC status dialog: every interpreted value of a head's status record, by
// group, with the text each shows in the head 1 and head 2 columns.

#include "protocol/NRSensorStatus.h"

#include <span>
#include <string>

// Which value of a head's status record a field shows; shown fields first, in their order on the
// dialog, then the hidden ones.
enum class EcStatusValue
{
    SystemInitState,
    ControlConnection,
    DataConnection,
    PacketNumber,
    Pps,
    Zda,
    ZdaToPpsMsec,
    CtdTemp,
    CtdSalinity,
    CtdPressure,
    RefractiveIndex,
    ElecPbTemp,
    ElecPbHumidity,
    ElecPbVoltage5,
    ElecPbVoltage3,
    OcbTemp,
    OcbHumidity,
    LaserDiodeTemp,
    LaserCryTemp,
    LaserHeatSink1Temp,
    LaserHeatSinkHsTemp,
    DigitizerTemp,
    ScanRate,
    RawFreePercent,
    RawFreeCount,
    RawAcqBusyCount,
    RawProcBusyCount,
    RawRfpCount,
    RangeRfcCount,
    OcbInitState,
    MicroprocessorVersion,
    Solenoid1State,
    Solenoid2State,
    Solenoid3State,
    Solenoid1Sensor,
    ScannerAzFault,
    OcbGain,
    LaserState,
    AutoLaserOff,
    Solenoid1Fault,
    ScannerElFault,
    LaserOffFault,
    SystemGain
};

struct EcStatusField
{
    const char* pchGroup; // "Communications", "Time Sync, CTD", ...
    const char* pchLabel; // "System Init State:", ...
    EcStatusValue eValue;
    bool bHidden; // carried by the dialog but never shown
    // The field's text from one head's record (nHead 1 or 2).
    std::string (*pfnFormat)(const NRSensorStatus& status, int nHead);
};

// The five groups in their order on the dialog.
std::span<const char* const> EcStatusGroups();

// Every field, shown ones first in their order within their groups, then the hidden ones: the
// field of each value at the value's number.
std::span<const EcStatusField> EcStatusFields();
const EcStatusField& EcStatusFieldOf(EcStatusValue eValue);

// The text a field shows for one head's record ("%d", "%1.1f", "%1.3f" or "%d.%d"). nHead is 1
// or 2: some hidden fields are filled for one column only and give an empty text for the other.
std::string FormatEcStatusField(const EcStatusField& field, int nHead,
                                const NRSensorStatus& status);
