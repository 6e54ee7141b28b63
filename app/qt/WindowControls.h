#pragma once
// The controls of the main window and of the windows it shows beside the panel, by name.

#include "app/EcStatusFields.h"
#include "dialogs/ControlTable.h"

#include <span>

// The status window's own id, also its name among the main window's children.
inline constexpr const char* STATUS_WINDOW_ID = "132";

// The main window: the windows laid into it and the texts around the graphs, in the order the
// main window makes them.
enum class MainControl
{
    Panel,
    Display1,
    Display2,
    StatusWindow,
    SystemStatusLine,
    Head1StatusLine,
    Head2StatusLine,
    GraphTitle1,
    GraphTitle2,
    Head1RangeLower, // the lower end of head 1's range axis
    Head2RangeLower,
    Head1RangeUpper,
    Head2RangeUpper,
    Head1CrossTrackLeft, // the left end of head 1's cross-track axis
    Head1CrossTrackRight,
    Head2CrossTrackLeft,
    Head2CrossTrackRight
};
const ControlTable<MainControl>& TableOf(MainControl);

// The labels of one head's axes.
struct AxisLabelControls
{
    MainControl eLeft;
    MainControl eRight;
    MainControl eUpper;
    MainControl eLower;
};
// Those of head 1 or 2; null for any other head.
const AxisLabelControls* AxisLabelsOf(int nHead);

// The graphs' titles and axis labels, which belong to a picture of the graphs.
std::span<const MainControl> GraphLabels();

// The status window: the list of messages.
enum class StatusWindowControl
{
    List
};
const ControlTable<StatusWindowControl>& TableOf(StatusWindowControl);

// "Sensor Fault".
enum class SensorFaultControl
{
    FaultList1, // head 1's faults
    FaultList2,
    Ok
};
const ControlTable<SensorFaultControl>& TableOf(SensorFaultControl);

// "EC Status Parameters": the field of each value of the status record in head 1's column or in
// head 2's (nHead 1 or 2); both tables are of the one window.
const ControlTable<EcStatusValue>& EcStatusColumn(int nHead);
