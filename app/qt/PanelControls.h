#pragma once
// The control panel's controls, by name: the strip across the top of the main window, in the
// order the panel makes them (which is also the keyboard's order through them).

#include "app/StatusText.h"
#include "dialogs/ControlTable.h"

#include <span>

// The panel's own id, also its name among the main window's children.
inline constexpr const char* PANEL_WINDOW_ID = "131";

enum class PanelControl
{
    // The frames of the groups, below every control.
    OperationModeGroup,
    ConnectionGroup,
    SensorGroup,
    GraphGroup,
    ArchiveGroup,
    ReplayGroup, // in the archive group's place while a replay mode is on
    OptionsGroup,
    // The left column: scanning, laser state, the heads' clocks, the emergency stop.
    StartScan,
    LaserState,
    Head1ClockCaption,
    Head1Clock,
    Head2ClockCaption,
    Head2Clock,
    EmergencyStop,
    SavePicture,
    // The window-size buttons, top to bottom.
    Shrink,
    Grow,
    Minimise,
    Maximise,
    Restore,
    Close,
    Logo,
    // Operation Mode.
    Live,
    Replay,
    LiveLamp,
    ReplayLamp,
    ArchiveCaption,
    ArchiveLamp,
    Diagnostics,
    // Connection Status.
    Head1Caption,
    Head2Caption,
    CommCaption,
    Head1CommLamp,
    Head2CommLamp,
    PpsCaption,
    Head1PpsLamp,
    Head2PpsLamp,
    ZdaCaption,
    Head1ZdaLamp,
    Head2ZdaLamp,
    CtdCaption,
    Head1CtdLamp,
    Head2CtdLamp,
    SensorOkCaption,
    SensorOkLamp,
    ConnectionCfg,
    // Sensor Parameters.
    ScanWidthCaption,
    ScanWidth,
    ProcessingRange,
    LaserPowerCaption,
    LaserPower,
    LosPerScanLineCaption,
    LosPerScanLine,
    PointsPerLosCaption,
    PointsPerLos,
    SensorCfg,
    // Graph Parameters.
    GraphRangeCaption,
    GraphRange,
    GraphIntensityCaption,
    GraphIntensity,
    Head1WidthCaption,
    Head1Width,
    Head2WidthCaption,
    Head2Width,
    IntensityFilterCaption,
    IntensityFilter,
    ProfilePointsCaption,
    ProfilePoints,
    LegendMin,
    GrayBar,
    ColorBar,
    LegendMax,
    GraphCfg,
    // Data Archive.
    DataFolderCaption,
    JobFolderCaption,
    FileTagCaption,
    FileTimeCaption,
    DataFolder,
    JobFolder,
    FileTag,
    FileTime,
    ArchiveCfg,
    // Data Replay.
    ReplayFileButton,
    ReplayFile,
    ReplayProgress,
    ReplaySlider,
    ReplayStart,
    ReplayStop,
    ReplayResume,
    ReplayStep, // offered only with "RESUME", in the place of "STOP"
    ReplaySpeedCaption,
    ReplaySpeed,
    // The options.
    PixelFill,
    GraphXY,
    AutoConnect,
    AutoArchive,
    DebugMessages
};

const ControlTable<PanelControl>& TableOf(PanelControl);

// The lamp of each indicator the one-second status update sets.
struct IndicatorLamp
{
    Indicator eIndicator;
    PanelControl eLamp;
};
std::span<const IndicatorLamp> IndicatorLamps();
