#pragma once
// The controls of the parameter dialogs, the start-up configuration dialog and the small
// dialogs, by name; one table per window, each in the order the dialog makes its controls. The
// parameter dialogs also hold the buttons every one of them shares (ParameterDialogControl).

#include "dialogs/ControlTable.h"

#include <span>

// The buttons of every parameter dialog and of the start-up configuration dialog: the one
// visible "OK" and the standard OK and Cancel, which exist but are never shown.
enum class ParameterDialogControl
{
    Ok,
    StandardOk,
    StandardCancel
};
const ControlTable<ParameterDialogControl>& TableOf(ParameterDialogControl);

// "Startup Configuration".
enum class StartupControl
{
    ConnectHead1,
    ConnectHead2,
    Address1Caption,
    Address2Caption,
    Address1,
    Address2
};
const ControlTable<StartupControl>& TableOf(StartupControl);

// Where "Startup Configuration" places the buttons it shares with the parameter dialogs.
struct SharedButtonPlace
{
    ParameterDialogControl eButton;
    DluRect rect;
};
std::span<const SharedButtonPlace> StartupButtonPlaces();

// "Sensor Parameters".
enum class SensorControl
{
    ScanWidth,
    MinRange,
    MaxRange,
    LaserPower,
    LosPerScanLine,
    PointsPerLos
};
const ControlTable<SensorControl>& TableOf(SensorControl);

// "Graph Parameters".
enum class GraphControl
{
    TypeRange,
    TypeIntensity,
    TypeProfile,
    ColorGray,
    ColorColor,
    AlignHorizontal,
    AlignVertical,
    PointSize,
    MinRange,
    MaxRange,
    MinIntensity,
    MaxIntensity,
    Head1Left,
    Head1Right,
    Head2Left,
    Head2Right,
    IntensityFilter,
    IntensityFilterValue,
    ProfilePoints
};
const ControlTable<GraphControl>& TableOf(GraphControl);

// "Archive Parameters".
enum class ArchiveControl
{
    DataFolderButton,
    JobFolderButton,
    DataFolder,
    JobFolder,
    FileTag,
    FileTime
};
const ControlTable<ArchiveControl>& TableOf(ArchiveControl);

// The close confirmation.
enum class AreYouSureControl
{
    No,
    Yes
};
const ControlTable<AreYouSureControl>& TableOf(AreYouSureControl);

// The "WARNING" that a scan cannot start: the standard buttons exist, never shown.
enum class SystemStartControl
{
    Ok,
    Cancel
};
const ControlTable<SystemStartControl>& TableOf(SystemStartControl);

// The folder picker.
enum class FolderControl
{
    Tree,
    StatusText,
    FolderEdit,
    Ok,
    Cancel,
    NewFolder,
    NewFolderMessage
};
const ControlTable<FolderControl>& TableOf(FolderControl);
