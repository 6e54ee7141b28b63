/*
 * Holds the constant control tables of the dialogs and hands them out by enum type. A call such as
 * RowOf(StartupControl::Address1) picks the TableOf overload for the enum, then uses the
 * enumerator's value, here 4, as the row index, which leads to id "1090". That works only while
 * the rows follow the enum's order without gaps, so the static_asserts check order and length when
 * the code is built. The tables are never changed and live as long as the program, so references
 * and spans to them stay valid.
 */
#include "dialogs/DialogControls.h"

namespace
{

using enum ControlKind;

// Flags are the seventh value of a row and are matched by position, so a hidden control without a
// tip still spells out "" for the tip.
constexpr unsigned HIDDEN = CONTROL_HIDDEN;

// clang-format off
constexpr ControlRow<ParameterDialogControl> PARAMETER_ROWS[] = {
    {ParameterDialogControl::Ok, "1006", PushButton, {}, "OK"},
    {ParameterDialogControl::StandardOk, "1", PushButton, {}, "OK", "", HIDDEN},
    {ParameterDialogControl::StandardCancel, "2", PushButton, {}, "Cancel", "", HIDDEN},
};
// The buttons lie in the window of each dialog that holds them.
constexpr ControlTable<ParameterDialogControl> PARAMETER_TABLE{"", PARAMETER_ROWS};

// The block of head 2 is that of head 1 moved down 39 units: 10 to 49, 25 to 64, 22 to 61. Each
// caption is centred on its field: 25 + 8/2 and 22 + 14/2 are both 29.
constexpr ControlRow<StartupControl> STARTUP_ROWS[] = {
    {StartupControl::ConnectHead1, "1245", CheckBox, {11, 10, 79, 10}, "Connect to Head 1", "",
     CONTROL_TEXT_LEFT},
    {StartupControl::ConnectHead2, "1246", CheckBox, {11, 49, 79, 10}, "Connect to Head 2", "",
     CONTROL_TEXT_LEFT},
    {StartupControl::Address1Caption, "", Label, {11, 25, 67, 8}, "EC IP Address 1:"},
    {StartupControl::Address2Caption, "", Label, {11, 64, 67, 8}, "EC IP Address 2:"},
    {StartupControl::Address1, "1090", Edit, {80, 22, 72, 14}},
    {StartupControl::Address2, "1091", Edit, {80, 61, 72, 14}},
};
constexpr ControlTable<StartupControl> STARTUP_TABLE{"149", STARTUP_ROWS};

// The rows in PARAMETER_ROWS have empty rectangles, so the places for this window are given here.
// "OK" ends at 102 + 50 = 152, flush with the address fields at 80 + 72.
constexpr SharedButtonPlace STARTUP_BUTTON_PLACES[] = {
    {ParameterDialogControl::Ok, {102, 86, 50, 14}},
    {ParameterDialogControl::StandardOk, {52, 86, 14, 14}},
    {ParameterDialogControl::StandardCancel, {69, 86, 26, 14}},
};

// Rectangles of the parameter dialogs are their layouts'.
constexpr ControlRow<SensorControl> SENSOR_ROWS[] = {
    {SensorControl::ScanWidth, "1109", Edit, {}},
    {SensorControl::MinRange, "1108", Edit, {}},
    {SensorControl::MaxRange, "1110", Edit, {}},
    {SensorControl::LaserPower, "1112", EditableList, {},
     "1 (eye safe)\n2 (eye safe)\n3 (eye safe)\n4 (eye safe)\n100\n200\n300\n400\n1000\n2000\n"
     "3000\n4000"},
    {SensorControl::LosPerScanLine, "1027", Edit, {}},
    {SensorControl::PointsPerLos, "1137", EditableList, {}, "1\n2\n3\n4\n5"},
};
// The two literals of LaserPower join into one text of 12 lines, hence 12 entries; the \n that
// ends the first literal keeps 2000 and 3000 apart.
constexpr ControlTable<SensorControl> SENSOR_TABLE{"161", SENSOR_ROWS};

// Ids need to be unique only within a window: "1027" is PointSize here and LosPerScanLine in the
// sensor table. Qt makes radio buttons with the same parent exclude one another, so type, colour
// and alignment need separate parents or button groups to be chosen independently.
constexpr ControlRow<GraphControl> GRAPH_ROWS[] = {
    {GraphControl::TypeRange, "1007", RadioButton, {}, "Range Display"},
    {GraphControl::TypeIntensity, "1008", RadioButton, {}, "Intensity Display"},
    {GraphControl::TypeProfile, "1009", RadioButton, {}, "Profile Display"},
    {GraphControl::ColorGray, "1081", RadioButton, {}, "Gray"},
    {GraphControl::ColorColor, "1082", RadioButton, {}, "Color"},
    {GraphControl::AlignHorizontal, "1020", RadioButton, {}, "Horizontal"},
    {GraphControl::AlignVertical, "1021", RadioButton, {}, "Vertical"},
    {GraphControl::PointSize, "1027", Edit, {}},
    {GraphControl::MinRange, "1022", Edit, {}},
    {GraphControl::MaxRange, "1025", Edit, {}},
    {GraphControl::MinIntensity, "1024", Edit, {}},
    {GraphControl::MaxIntensity, "1026", Edit, {}},
    {GraphControl::Head1Left, "1131", Edit, {}},
    {GraphControl::Head1Right, "1132", Edit, {}},
    {GraphControl::Head2Left, "1133", Edit, {}},
    {GraphControl::Head2Right, "1134", Edit, {}},
    {GraphControl::IntensityFilter, "1117", CheckBox, {}, "Enable Intensity Filter"},
    {GraphControl::IntensityFilterValue, "1118", Edit, {}},
    {GraphControl::ProfilePoints, "1136", EditableList, {}, "1\n2\n3\n4\n5"},
};
constexpr ControlTable<GraphControl> GRAPH_TABLE{"160", GRAPH_ROWS};

constexpr ControlRow<ArchiveControl> ARCHIVE_ROWS[] = {
    {ArchiveControl::DataFolderButton, "1011", PushButton, {}, "Data Folder..."},
    {ArchiveControl::JobFolderButton, "1070", PushButton, {}, "Job Folder..."},
    {ArchiveControl::DataFolder, "1143", PathLabel, {}},
    {ArchiveControl::JobFolder, "1144", PathLabel, {}},
    {ArchiveControl::FileTag, "1077", Edit, {}},
    {ArchiveControl::FileTime, "1080", Edit, {}},
};
constexpr ControlTable<ArchiveControl> ARCHIVE_TABLE{"172", ARCHIVE_ROWS};

// Enter answers No, which carries the default flag. The ids run against the enum: No is row 0 with
// id "2", Yes is row 1 with id "1"; the row is found by the enum value, not by the id.
constexpr ControlRow<AreYouSureControl> ARE_YOU_SURE_ROWS[] = {
    {AreYouSureControl::No, "2", PushButton, {}, "NO, DO NOT CLOSE THE APPLICATION", "",
     CONTROL_DEFAULT_BUTTON},
    {AreYouSureControl::Yes, "1", PushButton, {}, "YES, CLOSE THE APPLICATION"},
};
constexpr ControlTable<AreYouSureControl> ARE_YOU_SURE_TABLE{"178", ARE_YOU_SURE_ROWS};

constexpr ControlRow<SystemStartControl> SYSTEM_START_ROWS[] = {
    {SystemStartControl::Ok, "1", PushButton, {}, "OK", "", HIDDEN},
    {SystemStartControl::Cancel, "2", PushButton, {}, "Cancel", "", HIDDEN},
};
// The warning has no id of its own.
constexpr ControlTable<SystemStartControl> SYSTEM_START_TABLE{"", SYSTEM_START_ROWS};

// NewFolder and NewFolderMessage start hidden, so the window has to show them when they apply. The
// message's two empty strings are its text and its tip.
constexpr ControlRow<FolderControl> FOLDER_ROWS[] = {
    {FolderControl::Tree, "folderTree", TreeView, {}},
    {FolderControl::StatusText, "statusText", Label, {}},
    {FolderControl::FolderEdit, "folderEdit", Edit, {}},
    {FolderControl::Ok, "1", PushButton, {}, "OK"},
    {FolderControl::Cancel, "2", PushButton, {}, "Cancel"},
    {FolderControl::NewFolder, "newFolder", PushButton, {}, "New Folder...", "", HIDDEN},
    {FolderControl::NewFolderMessage, "newFolderMessage", Label, {}, "", "", HIDDEN},
};
constexpr ControlTable<FolderControl> FOLDER_TABLE{"", FOLDER_ROWS};
// clang-format on

static_assert(IsInNameOrder<ParameterDialogControl>(PARAMETER_ROWS));
// Swapping, repeating or skipping a row before the last stops the build here. The enum is spelled
// out because it cannot be deduced through the conversion from array to span.
static_assert(IsInNameOrder<StartupControl>(STARTUP_ROWS));
static_assert(IsInNameOrder<SensorControl>(SENSOR_ROWS));
static_assert(IsInNameOrder<GraphControl>(GRAPH_ROWS));
static_assert(IsInNameOrder<ArchiveControl>(ARCHIVE_ROWS));
static_assert(IsInNameOrder<AreYouSureControl>(ARE_YOU_SURE_ROWS));
static_assert(IsInNameOrder<SystemStartControl>(SYSTEM_START_ROWS));
static_assert(IsInNameOrder<FolderControl>(FOLDER_ROWS));
// The order check alone accepts a table cut short at its end. Without its Address2 row,
// STARTUP_ROWS would still be in order, but 5 rows are not 5 + 1. An enumerator added after the
// last one must take its place in this check.
static_assert(std::size(PARAMETER_ROWS) ==
              static_cast<std::size_t>(ParameterDialogControl::StandardCancel) + 1);
static_assert(std::size(STARTUP_ROWS) == static_cast<std::size_t>(StartupControl::Address2) + 1);
static_assert(std::size(SENSOR_ROWS) == static_cast<std::size_t>(SensorControl::PointsPerLos) + 1);
static_assert(std::size(GRAPH_ROWS) == static_cast<std::size_t>(GraphControl::ProfilePoints) + 1);
static_assert(std::size(ARCHIVE_ROWS) == static_cast<std::size_t>(ArchiveControl::FileTime) + 1);
static_assert(std::size(ARE_YOU_SURE_ROWS) == static_cast<std::size_t>(AreYouSureControl::Yes) + 1);
static_assert(std::size(SYSTEM_START_ROWS) ==
              static_cast<std::size_t>(SystemStartControl::Cancel) + 1);
static_assert(std::size(FOLDER_ROWS) ==
              static_cast<std::size_t>(FolderControl::NewFolderMessage) + 1);

} // namespace

// The argument is unnamed because only its type matters: it selects the overload, and the value is
// applied later as the index.
const ControlTable<ParameterDialogControl>& TableOf(ParameterDialogControl)
{
    return PARAMETER_TABLE;
}

const ControlTable<StartupControl>& TableOf(StartupControl)
{
    return STARTUP_TABLE;
}

// Callers match an entry by its eButton; its position in the span carries no meaning.
std::span<const SharedButtonPlace> StartupButtonPlaces()
{
    return STARTUP_BUTTON_PLACES;
}

const ControlTable<SensorControl>& TableOf(SensorControl)
{
    return SENSOR_TABLE;
}

const ControlTable<GraphControl>& TableOf(GraphControl)
{
    return GRAPH_TABLE;
}

const ControlTable<ArchiveControl>& TableOf(ArchiveControl)
{
    return ARCHIVE_TABLE;
}

const ControlTable<AreYouSureControl>& TableOf(AreYouSureControl)
{
    return ARE_YOU_SURE_TABLE;
}

const ControlTable<SystemStartControl>& TableOf(SystemStartControl)
{
    return SYSTEM_START_TABLE;
}

const ControlTable<FolderControl>& TableOf(FolderControl)
{
    return FOLDER_TABLE;
}
