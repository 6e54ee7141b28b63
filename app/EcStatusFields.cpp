#include "app/EcStatusFields.h"

#include <cstdio>

namespace
{

std::string Int(long long nValue)
{
    return std::to_string(static_cast<int>(nValue));
}

std::string OneDecimal(float fValue)
{
    char pchBuffer[64];
    std::snprintf(pchBuffer, sizeof(pchBuffer), "%1.1f", static_cast<double>(fValue));
    return pchBuffer;
}

std::string ThreeDecimals(float fValue)
{
    char pchBuffer[64];
    std::snprintf(pchBuffer, sizeof(pchBuffer), "%1.3f", static_cast<double>(fValue));
    return pchBuffer;
}

constexpr const char* kGroups[] = {"Communications", "Time Sync, CTD",
                                   "Temperatures, Humidity, Env", "Performance", "OCB State"};

constexpr const char* COMM = kGroups[0];
constexpr const char* SYNC = kGroups[1];
constexpr const char* ENV = kGroups[2];
constexpr const char* PERF = kGroups[3];
constexpr const char* OCB = kGroups[4];

constexpr EcStatusField kFields[] = {
    {COMM, "System Init State:", 1152, 1227, false,
     [](const NRSensorStatus& s, int) { return Int(s.nSystemInitState); }},
    {COMM, "Control Connection:", 1237, 1241, false,
     [](const NRSensorStatus& s, int) { return Int(s.nControlConnection); }},
    {COMM, "Data Connection:", 1238, 1242, false,
     [](const NRSensorStatus& s, int) { return Int(s.nDataConnection); }},
    {COMM, "Packet #:", 1151, 1226, false,
     [](const NRSensorStatus& s, int) { return Int(s.nPacketNumber); }},
    {SYNC, "PPS:", 1239, 1243, false,
     [](const NRSensorStatus& s, int) { return Int(s.nPpsState); }},
    {SYNC, "ZDA:", 1240, 1244, false,
     [](const NRSensorStatus& s, int) { return Int(s.nZdaState); }},
    {SYNC, "ZDA to PPS msec", 1257, 1258, false,
     [](const NRSensorStatus& s, int) { return Int(s.nZdaToPpsMsec); }},
    {SYNC, "CTD Temp (C):", 1158, 1233, false,
     [](const NRSensorStatus& s, int) { return OneDecimal(s.fCtdTemp_C); }},
    {SYNC, "CTD Salinity PSU:", 1159, 1234, false,
     [](const NRSensorStatus& s, int) { return OneDecimal(s.fCtdSalinity_psu); }},
    {SYNC, "CTD Pressure (dbar):", 1160, 1235, false,
     [](const NRSensorStatus& s, int) { return OneDecimal(s.fCtdPressure_dbar); }},
    {SYNC, "Index:", 1161, 1236, false,
     [](const NRSensorStatus& s, int) { return ThreeDecimals(s.fRefractiveIndex); }},
    {ENV, "Elect PB Temp (C):", 1154, 1229, false,
     [](const NRSensorStatus& s, int) { return OneDecimal(s.fElecPbTemp_C); }},
    {ENV, "Elect PB Humidity (%):", 1155, 1230, false,
     [](const NRSensorStatus& s, int) { return OneDecimal(s.fElecPbHumidity); }},
    {ENV, "Elect PB Voltage 5:", 1156, 1231, false,
     [](const NRSensorStatus& s, int) { return OneDecimal(s.fElecPbVoltage5); }},
    {ENV, "Elect PB Voltage 3:", 1157, 1232, false,
     [](const NRSensorStatus& s, int) { return OneDecimal(s.fElecPbVoltage3); }},
    {ENV, "OCB Temperature:", 1189, 1211, false,
     [](const NRSensorStatus& s, int) { return Int(s.nOcbTemp_C); }},
    {ENV, "OCB Humidity:", 1190, 1212, false,
     [](const NRSensorStatus& s, int) { return Int(s.nOcbHumidity); }},
    {ENV, "Laser Diode Temp:", 1167, 1177, false,
     [](const NRSensorStatus& s, int) { return OneDecimal(s.fLaserDiodeTemp); }},
    {ENV, "Laser Cry Temp:", 1168, 1178, false,
     [](const NRSensorStatus& s, int) { return OneDecimal(s.fLaserCryTemp); }},
    {ENV, "Laser Heat Sink 1 Temp:", 1169, 1179, false,
     [](const NRSensorStatus& s, int) { return OneDecimal(s.fLaserHeatSink1Temp); }},
    {ENV, "Laser Heat Sink HS Temp:", 1170, 1180, false,
     [](const NRSensorStatus& s, int) { return OneDecimal(s.fLaserHeatSinkHsTemp); }},
    {ENV, "Digitizer Temp:", 1171, 1181, false,
     [](const NRSensorStatus& s, int) { return OneDecimal(s.fDigitizerTemp); }},
    {PERF, "Scan Rate:", 1164, 1174, false,
     [](const NRSensorStatus& s, int) { return OneDecimal(s.fScanRate_Hz); }},
    {PERF, "Raw Free Pcnt", 1245, 1251, false,
     [](const NRSensorStatus& s, int) { return OneDecimal(s.fRawFreePcnt); }},
    {PERF, "Raw Free Count", 1246, 1252, false,
     [](const NRSensorStatus& s, int) { return Int(s.nRawFreeCount); }},
    {PERF, "Raw Acq Busy Count", 1247, 1253, false,
     [](const NRSensorStatus& s, int) { return Int(s.nRawAcqBusyCount); }},
    {PERF, "Raw Proc Busy Count", 1248, 1254, false,
     [](const NRSensorStatus& s, int) { return Int(s.nRawProcBusyCount); }},
    {PERF, "Raw RFP Count", 1249, 1255, false,
     [](const NRSensorStatus& s, int) { return Int(s.nRawRfpCount); }},
    {PERF, "Range RFC Count", 1250, 1256, false,
     [](const NRSensorStatus& s, int) { return Int(s.nRangeRfcCount); }},
    {OCB, "OCB Init State:", 1162, 1172, false,
     [](const NRSensorStatus& s, int) { return Int(s.nOcbInitState); }},
    {OCB, "MicroProcessor Version:", 1163, 1173, false,
     [](const NRSensorStatus& s, int)
     { return Int(s.nMicroVersionMajor) + "." + Int(s.nMicroVersionMinor); }},
    {OCB, "Solenoid 1 State:", 1182, 1204, false,
     [](const NRSensorStatus& s, int) { return Int(s.nSolenoid1State); }},
    {OCB, "Solenoid 2 State:", 1183, 1205, false,
     [](const NRSensorStatus& s, int) { return Int(s.nSolenoid2State); }},
    {OCB, "Solenoid 3 State:", 1184, 1206, false,
     [](const NRSensorStatus& s, int) { return Int(s.nSolenoid3State); }},
    {OCB, "Solenoid 1 Sensor:", 1185, 1207, false,
     [](const NRSensorStatus& s, int) { return Int(s.nSolenoid1Sensor); }},
    {OCB, "Scanner Az Fault:", 1186, 1208, false,
     [](const NRSensorStatus& s, int) { return Int(s.nScannerAzFault); }},
    {OCB, "Gain:", 1188, 1210, false, [](const NRSensorStatus& s, int) { return Int(s.nOcbGain); }},
    {OCB, "Laser State:", 1191, 1213, false,
     [](const NRSensorStatus& s, int) { return Int(s.nLaserState); }},
    {OCB, "Auto Laser Off:", 1192, 1214, false,
     [](const NRSensorStatus& s, int) { return Int(s.nAutoLaserOff); }},
    {OCB, "Solenoid 1 Fault:", 1193, 1215, false,
     [](const NRSensorStatus& s, int) { return Int(s.nSolenoid1Fault); }},
    // Carried but not shown.
    {OCB, "Scanner El Fault:", 1187, 1209, true,
     [](const NRSensorStatus& s, int) { return Int(s.nScannerElFault); }},
    {OCB, "Laser Off Fault:", 1194, 1216, true,
     [](const NRSensorStatus& s, int) { return Int(s.nLaserOffFault); }},
    {COMM, "Gain:", 1153, 1228, true,
     [](const NRSensorStatus& s, int nHead)
     { return nHead == 2 ? Int(s.nSystemGain) : std::string(); }},
};

} // namespace

std::span<const char* const> EcStatusGroups()
{
    return kGroups;
}

std::span<const EcStatusField> EcStatusFields()
{
    return kFields;
}

std::string FormatEcStatusField(const EcStatusField& field, int nHead, const NRSensorStatus& s)
{
    return field.pfnFormat != nullptr ? field.pfnFormat(s, nHead) : std::string();
}
