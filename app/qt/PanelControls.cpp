/*
 * Describes the control panel as constant data: one row for each PanelControl name, with its id,
 * kind, rectangle, texts and flags, and a second list that ties status indicators to their lamps.
 * Other code reaches the rows through TableOf() and the lamp list through IndicatorLamps();
 * nothing here creates a widget or changes at run time. Rows stand in the order of the enum, which
 * the compiler checks, so a new control needs its name and its row at the same position. Some rows
 * share a place on purpose, such as the archive and replay groups at {682, 2, 198, 110}, so the
 * code that shows them has to choose between them.
 */
#include "app/qt/PanelControls.h"

#include "app/StatusText.h"

namespace
{

using enum PanelControl;
using enum ControlKind;

// The flags are bits that a row joins with | in its last field, and a row without that field has
// none. This one is set on the scan, laser, emergency stop and picture buttons and on the Live and
// Replay radio buttons.
constexpr unsigned KEYLESS = CONTROL_KEYLESS;
// Set on the whole left column, StartScan to SavePicture. These rows end at x = 120, just before
// the Operation Mode group begins at 124.
constexpr unsigned PINNED = CONTROL_PINNED;
// Set on the six window-size buttons, Shrink to Close. Their rectangles are empty, so the table
// gives them no position and the code that lays out the panel must supply it.
constexpr unsigned EDGE = CONTROL_EDGE_COLUMN;
// Set on the ten replay controls but not on ReplayGroup. Their rectangles lie over the archive
// controls: ReplayFileButton at {688, 16, 56, 16} covers part of DataFolderCaption at {688, 18,
// 62, 10}, so the two sets cannot be shown together. Within the set, ReplayStop and ReplayStep
// share {740, 74, 48, 16} in the same way.
constexpr unsigned LOWER = CONTROL_LOWER_IN_TEMPLATE;
// Set on EmergencyStop alone, together with PINNED and KEYLESS.
constexpr unsigned FLAT = CONTROL_FLAT;

// Rows fit the 160 pixels the main window gives the panel; the replay controls lie below them in
// the template.
// clang-format off
constexpr ControlRow<PanelControl> ROWS[] = {
    {OperationModeGroup, "", GroupBox, {124, 2, 86, 110}, "Operation Mode"},
    {ConnectionGroup, "", GroupBox, {214, 2, 110, 110}, "Connection Status"},
    {SensorGroup, "", GroupBox, {328, 2, 160, 110}, "Sensor Parameters"},
    {GraphGroup, "1089", GroupBox, {492, 2, 186, 110}, "Graph Parameters"},
    {ArchiveGroup, "1054", GroupBox, {682, 2, 198, 110}, "Data Archive"},
    {ReplayGroup, "1055", GroupBox, {682, 2, 198, 110}, "Data Replay"},
    {OptionsGroup, "1056", GroupBox, {884, 2, 98, 110}},

    {StartScan, "1080", PushButton, {4, 4, 62, 40}, "", "Start Scan", PINNED | KEYLESS},
    {LaserState, "1085", PushButton, {4, 48, 62, 40}, "", "Laser State", PINNED | KEYLESS},
    {Head1ClockCaption, "", Label, {72, 6, 12, 10}, "H1", "", PINNED},
    {Head1Clock, "1040", Label, {84, 6, 36, 10}, "", "", PINNED},
    {Head2ClockCaption, "", Label, {72, 17, 12, 10}, "H2", "", PINNED},
    {Head2Clock, "1041", Label, {84, 17, 36, 10}, "", "", PINNED},
    {EmergencyStop, "1083", PushButton, {74, 32, 46, 50}, "", "ESTOP", PINNED | KEYLESS | FLAT},
    {SavePicture, "SavePicture", PushButton, {4, 92, 62, 16}, "Save Picture",
     "Save both graphs as a picture (Ctrl+S)", PINNED | KEYLESS},

    {Shrink, "1132", PushButton, {}, "", "Shrink", EDGE},
    {Grow, "1126", PushButton, {}, "", "Grow", EDGE},
    {Minimise, "1123", PushButton, {}, "", "Minimise", EDGE},
    {Maximise, "1122", PushButton, {}, "", "Maximise", EDGE},
    {Restore, "1124", PushButton, {}, "", "Restore", EDGE},
    {Close, "1125", PushButton, {}, "", "Close the console", EDGE},
    // Kept to the right edge of the other controls by the panel.
    {Logo, "1047", Label, {986, 20, 100, 50}},

    {Live, "1030", RadioButton, {130, 18, 40, 12}, "Live", "", KEYLESS},
    {Replay, "1031", RadioButton, {130, 38, 40, 12}, "Replay", "", KEYLESS},
    {LiveLamp, "1051", Lamp, {176, 17, 13, 14}},
    {ReplayLamp, "1052", Lamp, {176, 37, 13, 14}},
    {ArchiveCaption, "1072", Label, {132, 59, 40, 10}, "Archive"},
    {ArchiveLamp, "1023", Lamp, {176, 57, 13, 14}},
    {Diagnostics, "1241", PushButton, {130, 86, 74, 16}, "Diagnostics"},

    {Head1Caption, "", Label, {251, 13, 14, 10}, "H1"},
    {Head2Caption, "", Label, {269, 13, 14, 10}, "H2"},
    {CommCaption, "", Label, {220, 26, 26, 10}, "Comm"},
    {Head1CommLamp, "1019", Lamp, {248, 24, 13, 14}},
    {Head2CommLamp, "1013", Lamp, {266, 24, 13, 14}},
    {PpsCaption, "", Label, {220, 42, 26, 10}, "PPS"},
    {Head1PpsLamp, "1024", Lamp, {248, 40, 13, 14}},
    {Head2PpsLamp, "1026", Lamp, {266, 40, 13, 14}},
    {ZdaCaption, "", Label, {220, 58, 26, 10}, "ZDA"},
    {Head1ZdaLamp, "1025", Lamp, {248, 56, 13, 14}},
    {Head2ZdaLamp, "1027", Lamp, {266, 56, 13, 14}},
    {CtdCaption, "", Label, {220, 74, 26, 10}, "CTD"},
    {Head1CtdLamp, "1028", Lamp, {248, 72, 13, 14}},
    {Head2CtdLamp, "1029", Lamp, {266, 72, 13, 14}},
    {SensorOkCaption, "", Label, {286, 20, 36, 10}, "Sensor OK"},
    {SensorOkLamp, "1020", Lamp, {296, 32, 13, 14}},
    {ConnectionCfg, "1077", PushButton, {290, 88, 28, 16}, "CFG"},

    {ScanWidthCaption, "", Label, {334, 18, 88, 10}, "Scan Width (deg):"},
    {ScanWidth, "1106", Label, {424, 18, 60, 10}},
    {ProcessingRange, "1139", Label, {334, 32, 150, 10}},
    {LaserPowerCaption, "", Label, {334, 46, 88, 10}, "Laser Power:"},
    {LaserPower, "1107", Label, {424, 46, 60, 10}},
    {LosPerScanLineCaption, "", Label, {334, 60, 88, 10}, "Points Per Scan Line:"},
    {LosPerScanLine, "1109", Label, {424, 60, 60, 10}},
    {PointsPerLosCaption, "", Label, {334, 74, 88, 10}, "Point Count:"},
    {PointsPerLos, "1105", Label, {424, 74, 60, 10}},
    {SensorCfg, "1103", PushButton, {454, 92, 28, 16}, "CFG"},

    {GraphRangeCaption, "", Label, {498, 15, 100, 10}, "MinMaxRange"},
    {GraphRange, "1127", Label, {600, 15, 74, 10}},
    {GraphIntensityCaption, "", Label, {498, 27, 100, 10}, "MinMaxIntensity"},
    {GraphIntensity, "1128", Label, {600, 27, 74, 10}},
    {Head1WidthCaption, "", Label, {498, 39, 100, 10}, "Lidar1ScanWidth"},
    {Head1Width, "1130", Label, {600, 39, 74, 10}},
    {Head2WidthCaption, "", Label, {498, 51, 100, 10}, "Lidar2ScanWidth"},
    {Head2Width, "1131", Label, {600, 51, 74, 10}},
    {IntensityFilterCaption, "", Label, {498, 63, 100, 10}, "ProfileMinIntensityFilter"},
    {IntensityFilter, "1129", Label, {600, 63, 74, 10}},
    {ProfilePointsCaption, "", Label, {498, 75, 100, 10}, "ProfilePointsPerLos"},
    {ProfilePoints, "1138", Label, {600, 75, 74, 10}},
    {LegendMin, "1087", Label, {498, 94, 34, 10}, "min", "", CONTROL_ALIGN_RIGHT},
    {GrayBar, "148", Label, {534, 94, 76, 10}},
    {ColorBar, "173", Label, {534, 94, 76, 10}},
    {LegendMax, "1088", Label, {612, 94, 34, 10}, "max"},
    {GraphCfg, "1006", PushButton, {648, 92, 26, 16}, "CFG"},

    {DataFolderCaption, "1146", Label, {688, 18, 62, 10}, "Data Folder:"},
    {JobFolderCaption, "1147", Label, {688, 34, 62, 10}, "Job Folder:"},
    {FileTagCaption, "1148", Label, {688, 50, 62, 10}, "File Tag:"},
    {FileTimeCaption, "1149", Label, {688, 66, 62, 10}, "File Length (s):"},
    {DataFolder, "1049", PathLabel, {752, 18, 122, 10}},
    {JobFolder, "1071", PathLabel, {752, 34, 122, 10}},
    {FileTag, "1076", PathLabel, {752, 50, 122, 10}},
    {FileTime, "1079", Label, {752, 66, 122, 10}},
    {ArchiveCfg, "1145", PushButton, {846, 92, 28, 16}, "CFG"},

    {ReplayFileButton, "1032", PushButton, {688, 16, 56, 16}, "Replay File...", "", LOWER},
    {ReplayFile, "1050", PathLabel, {748, 19, 126, 10}, "", "", LOWER},
    {ReplayProgress, "1067", ProgressBar, {688, 38, 186, 10}, "", "", LOWER},
    {ReplaySlider, "1084", Slider, {688, 52, 186, 18}, "", "", LOWER},
    {ReplayStart, "1064", PushButton, {688, 74, 48, 16}, "START", "", LOWER},
    {ReplayStop, "1065", PushButton, {740, 74, 48, 16}, "STOP", "", LOWER},
    {ReplayResume, "1066", PushButton, {792, 74, 48, 16}, "RESUME", "", LOWER},
    {ReplayStep, "1068", PushButton, {740, 74, 48, 16}, "STEP", "", LOWER},
    {ReplaySpeedCaption, "1073", Label, {688, 95, 26, 10}, "Speed:", "", LOWER},
    {ReplaySpeed, "1069", DropDownList, {716, 92, 48, 16}, "", "", LOWER},

    {PixelFill, "1034", CheckBox, {890, 14, 88, 12}, "Enable Pixel Fill"},
    {GraphXY, "1035", CheckBox, {890, 32, 88, 12}, "Enable XY Graph"},
    {AutoConnect, "1036", CheckBox, {890, 50, 88, 12}, "Auto Connect"},
    {AutoArchive, "1037", CheckBox, {890, 68, 88, 12}, "Auto Archive"},
    {DebugMessages, "1057", CheckBox, {890, 86, 88, 12}, "Enable Debug Msg"},
};
// clang-format on
static_assert(IsInNameOrder<PanelControl>(ROWS));
// Catches rows missing from the end of the table. DebugMessages is the last name and has the value
// 96, so 97 rows are required. A name added after it must take its place in this line, otherwise
// the check still passes without the new row.
static_assert(std::size(ROWS) == static_cast<std::size_t>(DebugMessages) + 1);

// Joins the rows to the panel's window id. Being constexpr, the table is ready before any code
// runs, whatever the order in which other globals are set up.
constexpr ControlTable<PanelControl> PANEL_TABLE{PANEL_WINDOW_ID, ROWS};

// Each entry carries both names, so the order here need not follow the lamps' order in the enum:
// Head1Zda comes before Head2Pps here but after it there. LiveLamp, ReplayLamp and ArchiveLamp
// have no entry, so code that walks this list does not touch them.
constexpr IndicatorLamp INDICATOR_LAMPS[] = {
    {Indicator::Head1Comm, Head1CommLamp}, {Indicator::Head2Comm, Head2CommLamp},
    {Indicator::Head1Pps, Head1PpsLamp},   {Indicator::Head1Zda, Head1ZdaLamp},
    {Indicator::Head2Pps, Head2PpsLamp},   {Indicator::Head2Zda, Head2ZdaLamp},
    {Indicator::SensorOk, SensorOkLamp},   {Indicator::Head1Ctd, Head1CtdLamp},
    {Indicator::Head2Ctd, Head2CtdLamp}};

} // namespace

// The argument's type selects this overload and its value is ignored, so any PanelControl gives
// the same table. The reference stays valid for the whole run.
const ControlTable<PanelControl>& TableOf(PanelControl)
{
    return PANEL_TABLE;
}

// The span is a view of the constant array above: nothing is copied, and the caller may keep it. A
// lamp added to the array reaches callers without a change here.
std::span<const IndicatorLamp> IndicatorLamps()
{
    return INDICATOR_LAMPS;
}
