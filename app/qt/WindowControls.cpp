#include "app/qt/WindowControls.h"

#include "app/qt/PanelControls.h"

namespace
{

using enum ControlKind;

// clang-format off
constexpr ControlSpec<MainControl> MAIN_ROWS[] = {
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
static_assert(std::size(MAIN_ROWS) ==
              static_cast<std::size_t>(MainControl::Head2CrossTrackRight) + 1);
// Every rectangle is the main window's layout's.
constexpr ControlTable<MainControl> MAIN_TABLE{"102", MAIN_ROWS};

constexpr AxisLabelControls AXIS_LABELS[] = {
    {MainControl::Head1CrossTrackLeft, MainControl::Head1CrossTrackRight,
     MainControl::Head1RangeUpper, MainControl::Head1RangeLower},
    {MainControl::Head2CrossTrackLeft, MainControl::Head2CrossTrackRight,
     MainControl::Head2RangeUpper, MainControl::Head2RangeLower}};

constexpr MainControl GRAPH_LABELS[] = {
    MainControl::GraphTitle1,         MainControl::GraphTitle2,
    MainControl::Head1RangeLower,     MainControl::Head2RangeLower,
    MainControl::Head1RangeUpper,     MainControl::Head2RangeUpper,
    MainControl::Head1CrossTrackLeft, MainControl::Head1CrossTrackRight,
    MainControl::Head2CrossTrackLeft, MainControl::Head2CrossTrackRight};

constexpr ControlSpec<StatusWindowControl> STATUS_ROWS[] = {
    {StatusWindowControl::List, "1005", ListBox, {}},
};
static_assert(IsInNameOrder<StatusWindowControl>(STATUS_ROWS));
constexpr ControlTable<StatusWindowControl> STATUS_TABLE{STATUS_WINDOW_ID, STATUS_ROWS};

constexpr ControlSpec<SensorFaultControl> FAULT_ROWS[] = {
    {SensorFaultControl::FaultList1, "1247", Label, {}, "Fault List"},
    {SensorFaultControl::FaultList2, "1248", Label, {}, "Fault List"},
    {SensorFaultControl::Ok, "1", PushButton, {}, "OK"},
};
static_assert(IsInNameOrder<SensorFaultControl>(FAULT_ROWS));
static_assert(std::size(FAULT_ROWS) == static_cast<std::size_t>(SensorFaultControl::Ok) + 1);
constexpr ControlTable<SensorFaultControl> FAULT_TABLE{"183", FAULT_ROWS};

} // namespace

const ControlTable<MainControl>& TableOf(MainControl)
{
    return MAIN_TABLE;
}

const AxisLabelControls* AxisLabelsOf(int nHead)
{
    return nHead == 1 || nHead == 2 ? &AXIS_LABELS[nHead - 1] : nullptr;
}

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
