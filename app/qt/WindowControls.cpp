/*
 * Holds, as compile-time tables, the id and kind of each control in the main window, the status
 * window and the sensor fault and EC status windows, keyed by enumerators. Callers get them
 * through the functions at the end, which return references, pointers or spans into these
 * constants, so nothing is built or freed at run time. The static asserts stop the build when a
 * table's rows leave the order of their enum, and for the longer tables also when the row count no
 * longer fits.
 */
#include "app/qt/WindowControls.h"

#include "app/qt/PanelControls.h"

namespace
{

using enum ControlKind;

// clang-format off
constexpr ControlRow<MainControl> MAIN_ROWS[] = {
    {MainControl::Panel, PANEL_WINDOW_ID, Window, {}},
    {MainControl::Display1, "130_1", Window, {}},
    {MainControl::Display2, "130_2", Window, {}},
    {MainControl::StatusWindow, STATUS_WINDOW_ID, Window, {}},
    {MainControl::SystemStatusLine, "1116", Label, {}},
    {MainControl::Head1StatusLine, "1117", Label, {}},
    {MainControl::Head2StatusLine, "1118", Label, {}},
    {MainControl::GraphTitle1, "1094", Label, {}},
    {MainControl::GraphTitle2, "1095", Label, {}},
    {MainControl::Head1RangeLower, "1096", Label, {}},
    {MainControl::Head2RangeLower, "1097", Label, {}},
    {MainControl::Head1RangeUpper, "1098", Label, {}},
    {MainControl::Head2RangeUpper, "1099", Label, {}},
    {MainControl::Head1CrossTrackLeft, "1101", Label, {}},
    {MainControl::Head1CrossTrackRight, "1102", Label, {}, "", "", CONTROL_ALIGN_RIGHT},
    {MainControl::Head2CrossTrackLeft, "1103", Label, {}},
    {MainControl::Head2CrossTrackRight, "1104", Label, {}, "", "", CONTROL_ALIGN_RIGHT},
};
// clang-format on
static_assert(IsInNameOrder<MainControl>(MAIN_ROWS));
// The last enumerator's value plus one is the number of names: Head2CrossTrackRight is 16, so 17
// rows are needed. A control added after it must be named here instead, or the check would still
// count up to the old end.
static_assert(std::size(MAIN_ROWS) ==
              static_cast<std::size_t>(MainControl::Head2CrossTrackRight) + 1);
// Every rectangle is the main window's layout's.
constexpr ControlTable<MainControl> MAIN_TABLE{"102", MAIN_ROWS};

// Entry 0 is head 1's and entry 1 head 2's, as AxisLabelsOf indexes them. The initialisers go by
// position in the order left, right, upper, lower, whereas MainControl lists the lower range label
// before the upper. All four have the same type, so the compiler accepts a swapped pair.
constexpr AxisLabelControls AXIS_LABELS[] = {
    {MainControl::Head1CrossTrackLeft, MainControl::Head1CrossTrackRight,
     MainControl::Head1RangeUpper, MainControl::Head1RangeLower},
    {MainControl::Head2CrossTrackLeft, MainControl::Head2CrossTrackRight,
     MainControl::Head2RangeUpper, MainControl::Head2RangeLower}};

// A subset of MainControl, from GraphTitle1 to the end, without the windows and the three status
// lines. No assert ties it to the enum, so a new label that belongs to a picture of the graphs has
// to be entered here by hand.
constexpr MainControl GRAPH_LABELS[] = {
    MainControl::GraphTitle1,         MainControl::GraphTitle2,
    MainControl::Head1RangeLower,     MainControl::Head2RangeLower,
    MainControl::Head1RangeUpper,     MainControl::Head2RangeUpper,
    MainControl::Head1CrossTrackLeft, MainControl::Head1CrossTrackRight,
    MainControl::Head2CrossTrackLeft, MainControl::Head2CrossTrackRight};

// The row carries no rectangle because StatusDlg::SetPosition sizes the list from the window's
// width and height.
constexpr ControlRow<StatusWindowControl> STATUS_ROWS[] = {
    {StatusWindowControl::List, "1005", ListBox, {}},
};
static_assert(IsInNameOrder<StatusWindowControl>(STATUS_ROWS));
// The same id constant names the window in MAIN_ROWS and is the object name StatusDlg gives
// itself, so the three stay equal when it changes.
constexpr ControlTable<StatusWindowControl> STATUS_TABLE{STATUS_WINDOW_ID, STATUS_ROWS};

// Ids are unique only within one window: "1247" and "1248" are labels here and edit fields in
// EC_HEAD1_ROWS. A control has to be looked up by its window's id and its own together.
constexpr ControlRow<SensorFaultControl> FAULT_ROWS[] = {
    {SensorFaultControl::FaultList1, "1247", Label, {}, "Fault List"},
    {SensorFaultControl::FaultList2, "1248", Label, {}, "Fault List"},
    {SensorFaultControl::Ok, "1", PushButton, {}, "OK"},
};
static_assert(IsInNameOrder<SensorFaultControl>(FAULT_ROWS));
static_assert(std::size(FAULT_ROWS) == static_cast<std::size_t>(SensorFaultControl::Ok) + 1);
constexpr ControlTable<SensorFaultControl> FAULT_TABLE{"183", FAULT_ROWS};

// clang-format off
constexpr ControlRow<EcStatusValue> EC_HEAD1_ROWS[] = {
    {EcStatusValue::SystemInitState, "1152", Edit, {}},
    {EcStatusValue::ControlConnection, "1237", Edit, {}},
    {EcStatusValue::DataConnection, "1238", Edit, {}},
    {EcStatusValue::PacketNumber, "1151", Edit, {}},
    {EcStatusValue::Pps, "1239", Edit, {}},
    {EcStatusValue::Zda, "1240", Edit, {}},
    {EcStatusValue::ZdaToPpsMsec, "1257", Edit, {}},
    {EcStatusValue::CtdTemp, "1158", Edit, {}},
    {EcStatusValue::CtdSalinity, "1159", Edit, {}},
    {EcStatusValue::CtdPressure, "1160", Edit, {}},
    {EcStatusValue::RefractiveIndex, "1161", Edit, {}},
    {EcStatusValue::ElecPbTemp, "1154", Edit, {}},
    {EcStatusValue::ElecPbHumidity, "1155", Edit, {}},
    {EcStatusValue::ElecPbVoltage5, "1156", Edit, {}},
    {EcStatusValue::ElecPbVoltage3, "1157", Edit, {}},
    {EcStatusValue::OcbTemp, "1189", Edit, {}},
    {EcStatusValue::OcbHumidity, "1190", Edit, {}},
    {EcStatusValue::LaserDiodeTemp, "1167", Edit, {}},
    {EcStatusValue::LaserCryTemp, "1168", Edit, {}},
    {EcStatusValue::LaserHeatSink1Temp, "1169", Edit, {}},
    {EcStatusValue::LaserHeatSinkHsTemp, "1170", Edit, {}},
    {EcStatusValue::DigitizerTemp, "1171", Edit, {}},
    {EcStatusValue::ScanRate, "1164", Edit, {}},
    {EcStatusValue::RawFreePercent, "1245", Edit, {}},
    {EcStatusValue::RawFreeCount, "1246", Edit, {}},
    {EcStatusValue::RawAcqBusyCount, "1247", Edit, {}},
    {EcStatusValue::RawProcBusyCount, "1248", Edit, {}},
    {EcStatusValue::RawRfpCount, "1249", Edit, {}},
    {EcStatusValue::RangeRfcCount, "1250", Edit, {}},
    {EcStatusValue::OcbInitState, "1162", Edit, {}},
    {EcStatusValue::MicroprocessorVersion, "1163", Edit, {}},
    {EcStatusValue::Solenoid1State, "1182", Edit, {}},
    {EcStatusValue::Solenoid2State, "1183", Edit, {}},
    {EcStatusValue::Solenoid3State, "1184", Edit, {}},
    {EcStatusValue::Solenoid1Sensor, "1185", Edit, {}},
    {EcStatusValue::ScannerAzFault, "1186", Edit, {}},
    {EcStatusValue::OcbGain, "1188", Edit, {}},
    {EcStatusValue::LaserState, "1191", Edit, {}},
    {EcStatusValue::AutoLaserOff, "1192", Edit, {}},
    {EcStatusValue::Solenoid1Fault, "1193", Edit, {}},
    {EcStatusValue::ScannerElFault, "1187", Edit, {}},
    {EcStatusValue::LaserOffFault, "1194", Edit, {}},
    {EcStatusValue::SystemGain, "1153", Edit, {}},
};
// Head 2's fields have no fixed distance from head 1's: SystemInitState goes from "1152" to
// "1227", 75 further, but ControlConnection from "1237" to "1241", only 4 further. That is why
// both columns are written out in full instead of one being computed from the other.
constexpr ControlRow<EcStatusValue> EC_HEAD2_ROWS[] = {
    {EcStatusValue::SystemInitState, "1227", Edit, {}},
    {EcStatusValue::ControlConnection, "1241", Edit, {}},
    {EcStatusValue::DataConnection, "1242", Edit, {}},
    {EcStatusValue::PacketNumber, "1226", Edit, {}},
    {EcStatusValue::Pps, "1243", Edit, {}},
    {EcStatusValue::Zda, "1244", Edit, {}},
    {EcStatusValue::ZdaToPpsMsec, "1258", Edit, {}},
    {EcStatusValue::CtdTemp, "1233", Edit, {}},
    {EcStatusValue::CtdSalinity, "1234", Edit, {}},
    {EcStatusValue::CtdPressure, "1235", Edit, {}},
    {EcStatusValue::RefractiveIndex, "1236", Edit, {}},
    {EcStatusValue::ElecPbTemp, "1229", Edit, {}},
    {EcStatusValue::ElecPbHumidity, "1230", Edit, {}},
    {EcStatusValue::ElecPbVoltage5, "1231", Edit, {}},
    {EcStatusValue::ElecPbVoltage3, "1232", Edit, {}},
    {EcStatusValue::OcbTemp, "1211", Edit, {}},
    {EcStatusValue::OcbHumidity, "1212", Edit, {}},
    {EcStatusValue::LaserDiodeTemp, "1177", Edit, {}},
    {EcStatusValue::LaserCryTemp, "1178", Edit, {}},
    {EcStatusValue::LaserHeatSink1Temp, "1179", Edit, {}},
    {EcStatusValue::LaserHeatSinkHsTemp, "1180", Edit, {}},
    {EcStatusValue::DigitizerTemp, "1181", Edit, {}},
    {EcStatusValue::ScanRate, "1174", Edit, {}},
    {EcStatusValue::RawFreePercent, "1251", Edit, {}},
    {EcStatusValue::RawFreeCount, "1252", Edit, {}},
    {EcStatusValue::RawAcqBusyCount, "1253", Edit, {}},
    {EcStatusValue::RawProcBusyCount, "1254", Edit, {}},
    {EcStatusValue::RawRfpCount, "1255", Edit, {}},
    {EcStatusValue::RangeRfcCount, "1256", Edit, {}},
    {EcStatusValue::OcbInitState, "1172", Edit, {}},
    {EcStatusValue::MicroprocessorVersion, "1173", Edit, {}},
    {EcStatusValue::Solenoid1State, "1204", Edit, {}},
    {EcStatusValue::Solenoid2State, "1205", Edit, {}},
    {EcStatusValue::Solenoid3State, "1206", Edit, {}},
    {EcStatusValue::Solenoid1Sensor, "1207", Edit, {}},
    {EcStatusValue::ScannerAzFault, "1208", Edit, {}},
    {EcStatusValue::OcbGain, "1210", Edit, {}},
    {EcStatusValue::LaserState, "1213", Edit, {}},
    {EcStatusValue::AutoLaserOff, "1214", Edit, {}},
    {EcStatusValue::Solenoid1Fault, "1215", Edit, {}},
    {EcStatusValue::ScannerElFault, "1209", Edit, {}},
    {EcStatusValue::LaserOffFault, "1216", Edit, {}},
    {EcStatusValue::SystemGain, "1228", Edit, {}},
};
// clang-format on
static_assert(IsInNameOrder<EcStatusValue>(EC_HEAD1_ROWS));
static_assert(IsInNameOrder<EcStatusValue>(EC_HEAD2_ROWS));
// SystemGain has to remain the last value of EcStatusValue for this to cover the whole enum. With
// the 43 rows above, its value is 42.
static_assert(std::size(EC_HEAD1_ROWS) == static_cast<std::size_t>(EcStatusValue::SystemGain) + 1);
// Measured against head 1's table, which the assert before has already tied to the enum, so a
// value added to one column alone does not build.
static_assert(std::size(EC_HEAD2_ROWS) == std::size(EC_HEAD1_ROWS));
constexpr const char* EC_STATUS_WINDOW_ID = "177";
// Both columns carry the same window id, so they differ only in the ids of their fields. Index 0
// is head 1's.
constexpr ControlTable<EcStatusValue> EC_COLUMNS[] = {{EC_STATUS_WINDOW_ID, EC_HEAD1_ROWS},
                                                      {EC_STATUS_WINDOW_ID, EC_HEAD2_ROWS}};

} // namespace

// The argument's type alone picks the overload and its value is ignored, so any MainControl gives
// the whole table, not one row.
const ControlTable<MainControl>& TableOf(MainControl)
{
    return MAIN_TABLE;
}

const AxisLabelControls* AxisLabelsOf(int nHead)
{
    // The range is tested before the index is formed: 1 gives entry 0, 2 gives entry 1, while 0 or
    // 3 gives null without touching the array. Callers must check for null.
    return nHead == 1 || nHead == 2 ? &AXIS_LABELS[nHead - 1] : nullptr;
}

// The span views a constant with static storage, so it may be kept for as long as the program
// runs.
std::span<const MainControl> GraphLabels()
{
    return GRAPH_LABELS;
}

const ControlTable<StatusWindowControl>& TableOf(StatusWindowControl)
{
    return STATUS_TABLE;
}

const ControlTable<SensorFaultControl>& TableOf(SensorFaultControl)
{
    return FAULT_TABLE;
}

// Unlike AxisLabelsOf, this has no null result: 2 gives the second table and every other number
// the first, so the index stays within the two entries.
const ControlTable<EcStatusValue>& EcStatusColumn(int nHead)
{
    return EC_COLUMNS[nHead == 2 ? 1 : 0];
}
