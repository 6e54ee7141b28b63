#pragma once
// The console's own fixed texts: what it writes to the status log and the day's file, and what it
// shows the operator in a message box or a status line.
//
// These texts are kept exactly as the logs' readers and the operators know them, misspellings and
// inconsistencies included: log filters, search habits and operating notes rely on these bytes. Do
// not "correct" them; an entry marked "sic" is wrong on purpose. The table test in
// tests/common/ConsoleTextsTest.cpp holds every entry to its bytes.
//
// The entries ending in _FORMAT are printf formats, constants of the program that take numbers
// and paths as arguments, never a format from outside. An entry ending in _LEAD is the fixed
// start of a text that a value (a path, an address) completes. Texts that go into a format or a
// C-string interface are plain C strings, the others string views.

#include <string_view>

namespace texts
{

// ---- Status log prefixes ------------------------------------------------------------------
// Lines of level Sensor and below, lines above it, and texts a head sent.
inline constexpr const char* SENSOR_PREFIX = "Sensor: ";
inline constexpr const char* GUI_PREFIX = "GUI: ";
inline constexpr const char* HEAD_PREFIX_FORMAT = "Head %d: ";

// ---- Console start and end ----------------------------------------------------------------
inline constexpr const char* VERSION_FORMAT = "Ostavik Nerio GUI, version %d.%02d";
inline constexpr const char* STARTED_AT_FORMAT = "Nerio GUI started at %d_%02d_%02d_%02d:%02d:%02d";
// The day file's name follows.
inline constexpr std::string_view LOGGING_STATUS_LEAD = "Logging status to ";
inline constexpr std::string_view SOCKETS_STARTED = "Started Windows sockets.";
inline constexpr std::string_view CREATING_SOCKETS =
    "Creating and initializing data and status sockets.";
inline constexpr std::string_view SOCKETS_CREATED =
    "Data and status sockets created and initialized.";
// Two dots: sic.
inline constexpr std::string_view EXITING = "Exiting the Nerio GUI..";
// The archive file's path follows.
inline constexpr std::string_view CLOSING_ARCHIVE_LEAD = "Closing data archive file --> ";
inline constexpr std::string_view ARCHIVE_FOLDERS_NOT_CHOSEN =
    "ERROR - Need to select data archive and job folders to enable archiving!";

// ---- Configuration file -------------------------------------------------------------------
inline constexpr const char* CONFIG_OPEN_FOR_READING_FAILED_FORMAT =
    "WARNING - Unable to open configuration file %s for reading.";
// The file's path follows (in both).
inline constexpr std::string_view READING_CONFIG_LEAD = "Reading configuration data from file --> ";
inline constexpr std::string_view WRITING_CONFIG_LEAD = "Writing configuration data to file --> ";
// "for reading" names the file in the middle, "for writing" after an arrow: sic.
inline constexpr std::string_view CONFIG_OPEN_FOR_WRITING_FAILED_LEAD =
    "WARNING - Unable to open configuration file for writing --> ";
inline constexpr std::string_view CONFIG_READ_FAILED =
    "ERROR - Unable to read data from configuration file!";
inline constexpr std::string_view CONFIG_WRITE_FAILED =
    "ERROR - Unable to write data to configuration file!";
inline constexpr std::string_view CONFIG_READ = "Read configuration data.";
inline constexpr std::string_view CONFIG_WROTE = "Wrote configuration data.";
inline constexpr std::string_view ARCHIVE_FOLDERS_FAILED =
    "***** ERROR - CAN'T CREATE/LOCATE ARCHIVE FOLDERS *****";
// Message box.
inline constexpr std::string_view ACCESS_DENIED_FOLDER =
    "ERROR - Access denied, cannot create directory!";
inline constexpr const char* INVALID_LASER_POWER = "ERROR - Invalid laser power setting!";

// ---- Connection manager -------------------------------------------------------------------
inline constexpr std::string_view COMM_SUBSYSTEM_INITIALIZING = "Initializing the Comm Subsystem.";
inline constexpr std::string_view SOCKETS_CONNECTED = "Connected to the data and status sockets.";
// "Communication" here, "Communications" in the lines below: sic.
inline constexpr const char* INITIALIZING_COMMUNICATION_FORMAT =
    "Initializing Communication with Head %d...";
inline constexpr std::string_view ATTEMPTING_HEAD_1 = "Attempting Communications with Head 1...";
inline constexpr std::string_view ATTEMPTING_HEAD_2 = "Attempting Communications with Head 2...";
inline constexpr std::string_view ESTABLISHED_HEAD_1 = "Established Communications with Head 1.";
inline constexpr std::string_view ESTABLISHED_HEAD_2 = "Established Communications with Head 2.";
// Head 1's loss says "Sensor 1", head 2's "Head 2": sic.
inline constexpr std::string_view LOST_HEAD_1 = "Lost Communications with Sensor 1.";
inline constexpr std::string_view LOST_HEAD_2 = "Lost Communications with Head 2.";

// ---- Control channel ----------------------------------------------------------------------
// "Requesing": sic. The operation is OPERATION_START or OPERATION_STOP.
inline constexpr const char* REQUESTING_OPERATION_FORMAT = "Requesing %s operation, Head %d";
inline constexpr const char* OPERATION_START = "START";
inline constexpr const char* OPERATION_STOP = "STOP";
// "from sensor" of a packet sent to it: sic.
inline constexpr std::string_view GUI_CFG_SEND_FAILED = "Error sending GUI CFG packet from sensor.";
// "invalide": sic.
inline constexpr std::string_view INVALID_CALIBRATION =
    "Error, received invalide sensor calibration packet.";
// Leading blank, lower case: sic.
inline constexpr const char* TEXT_PACKET_READ_FAILED = " error reading text packet data";
// The day file's status lines of a head. SYSTEM_STATUS_FORMAT takes SYSTEM_INITIALIZED or
// SYSTEM_NOT_INITIALIZED, HEAD_STATUS_FORMAT takes INIT_STATE_OK or INIT_STATE_OFF.
inline constexpr const char* SYSTEM_STATUS_FORMAT =
    "System %s Initialized, Gain %d, Elec PB %1.1fC, Elec PB %1.1f%%, Elec PB "
    "5V %1.1fV, Elec PB 3V %1.1fV, CTD %1.1fC, CTD %1.1fdbar, CTD %1.1fpsu, "
    "index %1.2f, Packet %d";
inline constexpr const char* HEAD_STATUS_FORMAT =
    "Head #%d, Init state %s, comm ctrl %d, comm data %d, Scan rate %1.1fHz, OCB "
    "Init %d, OCB %dC, OCB %d%%, Laser %1.1fC, Dig %1.1fC, Scan Az fault %d, gain "
    "%d, laser state %d";
// "System  Initialized" (two blanks) when initialised: sic.
inline constexpr const char* SYSTEM_INITIALIZED = "";
inline constexpr const char* SYSTEM_NOT_INITIALIZED = "NOT";
inline constexpr const char* INIT_STATE_OK = "OK";
inline constexpr const char* INIT_STATE_OFF = "OFF";

// ---- Data channel -------------------------------------------------------------------------
// "socket Error" here, "socket error" below: sic.
inline constexpr const char* PACKET_HEADER_READ_FAILED_FORMAT =
    "ERROR: Read Packet Hdr Error, socket Error: %d";
inline constexpr const char* INVALID_PACKET_ID_FORMAT = "ERROR: Received Invalid Packet ID: %d";
inline constexpr const char* PACKET_DATA_READ_FAILED_FORMAT =
    "ERROR: Reading packet data, size %d, socket error: %d";
inline constexpr const char* ACKNOWLEDGE_SEND_FAILED = "ERROR: Sending Packet Acknowledge";
// No blank after "-->": sic.
inline constexpr const char* DATA_CONFIGURATION_FORMAT =
    "Lidar %d data configuration -->%d points per LOS, %d LOS per scan "
    "line, %d scan lines per packet, %d bytes per packet";

// ---- TCP client ---------------------------------------------------------------------------
inline constexpr std::string_view SOCKETS_NOT_INITIALIZED =
    "Ethernet ERROR, WinSock not initialized";

// ---- Control panel ------------------------------------------------------------------------
inline constexpr std::string_view AUTO_CONNECT_ENABLED = "Auto-connect enabled";
inline constexpr std::string_view AUTO_ARCHIVE_ENABLED = "Auto-archive enabled";
inline constexpr std::string_view DEBUG_MESSAGES_ENABLED = "Debug messages enabled";
inline constexpr std::string_view DEBUG_MESSAGES_DISABLED = "Debug messages disabled";
inline constexpr std::string_view PIXEL_FILL_ENABLED = "Pixel fill enabled";
inline constexpr std::string_view GRAPH_XY_ENABLED = "Graph XY enabled";
// "graphs" for range, "displays" for intensity and profile: sic.
inline constexpr std::string_view RANGE_GRAPHS_SELECTED = "Range graphs selected.";
inline constexpr std::string_view INTENSITY_DISPLAYS_SELECTED = "Intensity displays selected.";
inline constexpr std::string_view PROFILE_DISPLAYS_SELECTED = "Profile displays selected.";
inline constexpr std::string_view GRAY_SCALE_SELECTED = "Gray scale for displays selected.";
inline constexpr std::string_view COLOR_SCALE_SELECTED = "Color scale for displays selected.";
inline constexpr std::string_view HORIZONTAL_GRAPHS_SELECTED =
    "Horizontally oriented graphs selected.";
inline constexpr std::string_view VERTICAL_GRAPHS_SELECTED = "Vertically oriented graphs selected.";
inline constexpr const char* RANGE_GRAPH_RANGE_FORMAT =
    "Range graph range changed --> %1.2fm..%1.2fm";
inline constexpr const char* PROFILE_GRAPH_RANGE_FORMAT =
    "Profile graph range changed --> %1.2fm..%1.2fm";
// Takes the two percentages each with its '%' character.
inline constexpr const char* INTENSITY_GRAPH_RANGE_FORMAT =
    "Intensity graph range changed --> %d%c..%d%c";
// "Lidar" and the head's number.
inline constexpr const char* RANGE_GRAPH_WIDTH_FORMAT =
    "Lidar %d Range graph width changed --> %1.2fm..%1.2fm";
inline constexpr const char* PROFILE_GRAPH_WIDTH_FORMAT =
    "Lidar %d Profile graph width changed --> %1.2fm..%1.2fm";
// The panel's status line of the sensor's ranges.
inline constexpr const char* PROCESSING_RANGE_FORMAT = "Processing range (m):   %1.1f..%1.1f";
// Message box title of the panel's errors.
inline constexpr std::string_view ERROR_TITLE = "ERROR";

// ---- Replay session -----------------------------------------------------------------------
inline constexpr std::string_view LIVE_MODE_ON = "Live mode ON.";
inline constexpr std::string_view REPLAY_MODE_ON = "Replay mode ON.";
inline constexpr std::string_view REPLAY_STOPPED = "Replay stopped.";
inline constexpr std::string_view REPLAY_RESUMED = "Replay resumed.";
inline constexpr std::string_view SELECT_REPLAY_FILE = "ERROR - Select a file to replay!";

// ---- Status window lines, fault lines and graph titles ------------------------------------
// Takes SYSTEM_INITIALIZED or SYSTEM_NOT_INITIALIZED.
inline constexpr const char* SYSTEM_STATUS_LINE_FORMAT =
    "System %s Initialized     Gain %d     Elec PB %1.1fC     Elec PB %1.1f%%     "
    "Elec PB 5V %1.1fV     Elec PB 3V %1.1fV     CTD %1.1fC     CTD %1.1fdbar     "
    "CTD %1.1fpsu     index %1.2f     Packet %d";
// Takes INIT_STATE_OK or INIT_STATE_OFF.
inline constexpr const char* HEAD_STATUS_LINE_FORMAT =
    "Head #%d --> Init state %s     comm ctrl %d     comm data %d     Scan rate "
    "%1.1fHz     OCB Init %d     OCB %dC     OCB %d%%     Laser %1.1fC     Dig %1.1fC     "
    "Scan Az fault %d     gain %d     laser state %d";
// A fault line: the head, then one text per fault bit or an empty one; the blanks stay.
inline constexpr const char* FAULT_LIST_FORMAT = "%s %s %s %s %s %s %s";
inline constexpr const char* FAULT_HEAD_1 = "Head 1: ";
inline constexpr const char* FAULT_HEAD_2 = "Head 2: ";
inline constexpr const char* FAULT_OCB_TEMP_TEXT = " OCB TEMP";
inline constexpr const char* FAULT_OCB_HUMID_TEXT = " OCB HUMID";
inline constexpr const char* FAULT_ELEC_PB_TEMP_1_TEXT = " ELEC PB TEMP 1";
inline constexpr const char* FAULT_ELEC_PB_TEMP_2_TEXT = " ELEC PB TEMP 2";
inline constexpr const char* FAULT_ELEC_PB_HUMID_TEXT = " ELEC PB HUMID";
inline constexpr const char* FAULT_DIG_TEMP_TEXT = " DIG TEMP";
inline constexpr const char* RANGE_GRAPH_TITLE_1 = "Head #1 - Range Graph";
inline constexpr const char* RANGE_GRAPH_TITLE_2 = "Head #2 - Range Graph";
inline constexpr const char* INTENSITY_GRAPH_TITLE_1 = "Head #1 - Intensity Graph";
inline constexpr const char* INTENSITY_GRAPH_TITLE_2 = "Head #2 - Intensity Graph";
inline constexpr const char* PROFILE_GRAPH_TITLE_1 = "Head #1 - Profile Graph";
inline constexpr const char* PROFILE_GRAPH_TITLE_2 = "Head #2 - Profile Graph";
// Appended to both graph titles in a replay mode.
inline constexpr const char* REPLAY_MODE_TITLE = "   DATA REPLAY MODE";

// ---- Start-up dialog ----------------------------------------------------------------------
// Message box question.
inline constexpr std::string_view LEAVE_BOTH_HEADS_DISABLED = "Warning, Leave both heads disabled?";
// Log line and message box.
inline constexpr const char* DATA_FOLDER_BEFORE_JOB_FOLDER =
    "ERROR - Need to select data folder before job folder!";

// ---- Archive writer -----------------------------------------------------------------------
inline constexpr const char* ARCHIVING_TO_FORMAT = "Archiving data to file --> %s";
inline constexpr const char* COMPLETED_WRITING_FORMAT = "Completed writing file --> %s";
inline constexpr const char* ARCHIVE_PERMISSION_DENIED_FORMAT =
    "ERROR - Unable to open archive file, permission denied! --> %s";
inline constexpr const char* ARCHIVE_INVALID_ARGUMENT_FORMAT =
    "ERROR - Invalid argument opening archive file! --> %s";
// Takes what could not be opened: a path and the reason, or that no folder is chosen.
inline constexpr const char* ARCHIVE_OPEN_FAILED_FORMAT =
    "ERROR - Couldn't open archive file! --> %s";
inline constexpr const char* NOT_ENOUGH_DISK_SPACE =
    "ERROR - Not enough disk space to archive data!";
inline constexpr std::string_view ARCHIVE_DISABLED = "Archive disabled.";

// ---- Replay reader ------------------------------------------------------------------------
inline constexpr const char* OPENING_REPLAY_FORMAT = "Opening replay file --> %s";
inline constexpr const char* REPLAYING_FORMAT = "Replaying file --> %s";
inline constexpr const char* CLOSING_REPLAY_FORMAT = "Closing file --> %s";
inline constexpr const char* INVALID_REPLAY_FILE_FORMAT = "ERROR - Invalid replay file! --> %s";
inline constexpr const char* REPLAY_OPEN_FAILED_FORMAT =
    "ERROR - Unable to open replay file! --> %s";
inline constexpr std::string_view REPLAY_FINISHED = "Finished replaying file.";

} // namespace texts
