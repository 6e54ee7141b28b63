/*
 * Pins the wording of the console's message catalogue in two steps. The first test walks a table
 * that pairs catalogue constants with separately typed literals and compares the two as raw text,
 * with the conversion specifiers still in place. The second passes some of those same formats
 * through FormatText and compares the finished messages, which covers argument order and number
 * formatting that the raw comparison cannot show. The tests share no state and need no set-up, so
 * they can run in either order. A deliberate change of wording needs the catalogue and the
 * literals here to be changed together.
 */
#include "common/ConsoleTexts.h"
#include "common/TextFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace
{

// Operators and their log filters know every text in exactly these bytes, misspellings
// included: an entry of the catalogue that is "corrected" or reworded fails here.
TEST(ConsoleTextsTest, EveryTextKeepsItsBytes)
{
    // One row of the comparison. It is a plain aggregate, so a row is filled by position: name,
    // catalogue text, expected text. The last two have the same type, so swapping them would still
    // compile and pass, but a failure report would then show the actual and the expected text the
    // wrong way round.
    struct Case
    {
        // Label for the failure message only; it takes no part in the comparison. A misspelt or
        // copied name therefore goes unnoticed while the row passes and points to the wrong
        // constant once it fails.
        const char* pchName;
        // Held as a string_view so that == compares length and characters. Two plain char pointers
        // would be compared by address in EXPECT_EQ, which says nothing about the wording. Case,
        // punctuation and leading or trailing spaces all count. The view owns nothing, so the text
        // it refers to has to outlive the loop below.
        std::string_view strText;
        // Typed out in full instead of being derived from the catalogue, since a value taken from
        // there would only be compared with itself. Formats appear unformatted: the percent sign
        // after a humidity value stays doubled as %% here and becomes a single one only when the
        // text is formatted.
        std::string_view strExpected;
    };
    // The array takes its size from its rows, so a new row needs no count to be updated, but a
    // catalogue text without a row is not checked by this test. Odd wording is intended:
    // "Requesing", "invalide", and "Sensor 1" beside "Head 2" in the two lost-communication texts.
    // Long texts are split into adjacent literals that the compiler joins with nothing in between,
    // so "Elec " followed by "PB 3V" needs the space before the split. Each status text exists
    // twice, with commas and with runs of five spaces; both forms list the same conversions in the
    // same order, so an edit to one usually concerns the other.
    const Case cases[] = {
        {"SENSOR_PREFIX", texts::SENSOR_PREFIX, "Sensor: "},
        {"GUI_PREFIX", texts::GUI_PREFIX, "GUI: "},
        {"HEAD_PREFIX_FORMAT", texts::HEAD_PREFIX_FORMAT, "Head %d: "},
        {"VERSION_FORMAT", texts::VERSION_FORMAT, "Ostavik Nerio GUI, version %d.%02d"},
        {"STARTED_AT_FORMAT", texts::STARTED_AT_FORMAT,
         "Nerio GUI started at %d_%02d_%02d_%02d:%02d:%02d"},
        {"LOGGING_STATUS_LEAD", texts::LOGGING_STATUS_LEAD, "Logging status to "},
        {"SOCKETS_STARTED", texts::SOCKETS_STARTED, "Started Windows sockets."},
        {"CREATING_SOCKETS", texts::CREATING_SOCKETS,
         "Creating and initializing data and status sockets."},
        {"SOCKETS_CREATED", texts::SOCKETS_CREATED,
         "Data and status sockets created and initialized."},
        {"EXITING", texts::EXITING, "Exiting the Nerio GUI.."},
        {"CLOSING_ARCHIVE_LEAD", texts::CLOSING_ARCHIVE_LEAD, "Closing data archive file --> "},
        {"ARCHIVE_FOLDERS_NOT_CHOSEN", texts::ARCHIVE_FOLDERS_NOT_CHOSEN,
         "ERROR - Need to select data archive and job folders to enable archiving!"},
        {"CONFIG_OPEN_FOR_READING_FAILED_FORMAT", texts::CONFIG_OPEN_FOR_READING_FAILED_FORMAT,
         "WARNING - Unable to open configuration file %s for reading."},
        {"READING_CONFIG_LEAD", texts::READING_CONFIG_LEAD,
         "Reading configuration data from file --> "},
        {"WRITING_CONFIG_LEAD", texts::WRITING_CONFIG_LEAD,
         "Writing configuration data to file --> "},
        {"CONFIG_OPEN_FOR_WRITING_FAILED_LEAD", texts::CONFIG_OPEN_FOR_WRITING_FAILED_LEAD,
         "WARNING - Unable to open configuration file for writing --> "},
        {"CONFIG_READ_FAILED", texts::CONFIG_READ_FAILED,
         "ERROR - Unable to read data from configuration file!"},
        {"CONFIG_WRITE_FAILED", texts::CONFIG_WRITE_FAILED,
         "ERROR - Unable to write data to configuration file!"},
        {"CONFIG_READ", texts::CONFIG_READ, "Read configuration data."},
        {"CONFIG_WROTE", texts::CONFIG_WROTE, "Wrote configuration data."},
        {"ARCHIVE_FOLDERS_FAILED", texts::ARCHIVE_FOLDERS_FAILED,
         "***** ERROR - CAN'T CREATE/LOCATE ARCHIVE FOLDERS *****"},
        {"ACCESS_DENIED_FOLDER", texts::ACCESS_DENIED_FOLDER,
         "ERROR - Access denied, cannot create directory!"},
        {"INVALID_LASER_POWER", texts::INVALID_LASER_POWER, "ERROR - Invalid laser power setting!"},
        {"COMM_SUBSYSTEM_INITIALIZING", texts::COMM_SUBSYSTEM_INITIALIZING,
         "Initializing the Comm Subsystem."},
        {"SOCKETS_CONNECTED", texts::SOCKETS_CONNECTED,
         "Connected to the data and status sockets."},
        {"INITIALIZING_COMMUNICATION_FORMAT", texts::INITIALIZING_COMMUNICATION_FORMAT,
         "Initializing Communication with Head %d..."},
        {"ATTEMPTING_HEAD_1", texts::ATTEMPTING_HEAD_1, "Attempting Communications with Head 1..."},
        {"ATTEMPTING_HEAD_2", texts::ATTEMPTING_HEAD_2, "Attempting Communications with Head 2..."},
        {"ESTABLISHED_HEAD_1", texts::ESTABLISHED_HEAD_1,
         "Established Communications with Head 1."},
        {"ESTABLISHED_HEAD_2", texts::ESTABLISHED_HEAD_2,
         "Established Communications with Head 2."},
        {"LOST_HEAD_1", texts::LOST_HEAD_1, "Lost Communications with Sensor 1."},
        {"LOST_HEAD_2", texts::LOST_HEAD_2, "Lost Communications with Head 2."},
        {"REQUESTING_OPERATION_FORMAT", texts::REQUESTING_OPERATION_FORMAT,
         "Requesing %s operation, Head %d"},
        {"OPERATION_START", texts::OPERATION_START, "START"},
        {"OPERATION_STOP", texts::OPERATION_STOP, "STOP"},
        {"GUI_CFG_SEND_FAILED", texts::GUI_CFG_SEND_FAILED,
         "Error sending GUI CFG packet from sensor."},
        {"INVALID_CALIBRATION", texts::INVALID_CALIBRATION,
         "Error, received invalide sensor calibration packet."},
        {"TEXT_PACKET_READ_FAILED", texts::TEXT_PACKET_READ_FAILED,
         " error reading text packet data"},
        {"SYSTEM_STATUS_FORMAT", texts::SYSTEM_STATUS_FORMAT,
         "System %s Initialized, Gain %d, Elec PB %1.1fC, Elec PB %1.1f%%, Elec PB 5V %1.1fV, Elec "
         "PB 3V %1.1fV, CTD %1.1fC, CTD %1.1fdbar, CTD %1.1fpsu, index %1.2f, Packet %d"},
        {"HEAD_STATUS_FORMAT", texts::HEAD_STATUS_FORMAT,
         "Head #%d, Init state %s, comm ctrl %d, comm data %d, Scan rate %1.1fHz, OCB Init %d, OCB "
         "%dC, OCB %d%%, Laser %1.1fC, Dig %1.1fC, Scan Az fault %d, gain %d, laser state %d"},
        {"SYSTEM_INITIALIZED", texts::SYSTEM_INITIALIZED, ""},
        {"SYSTEM_NOT_INITIALIZED", texts::SYSTEM_NOT_INITIALIZED, "NOT"},
        {"INIT_STATE_OK", texts::INIT_STATE_OK, "OK"},
        {"INIT_STATE_OFF", texts::INIT_STATE_OFF, "OFF"},
        {"PACKET_HEADER_READ_FAILED_FORMAT", texts::PACKET_HEADER_READ_FAILED_FORMAT,
         "ERROR: Read Packet Hdr Error, socket Error: %d"},
        {"INVALID_PACKET_ID_FORMAT", texts::INVALID_PACKET_ID_FORMAT,
         "ERROR: Received Invalid Packet ID: %d"},
        {"PACKET_DATA_READ_FAILED_FORMAT", texts::PACKET_DATA_READ_FAILED_FORMAT,
         "ERROR: Reading packet data, size %d, socket error: %d"},
        {"ACKNOWLEDGE_SEND_FAILED", texts::ACKNOWLEDGE_SEND_FAILED,
         "ERROR: Sending Packet Acknowledge"},
        {"DATA_CONFIGURATION_FORMAT", texts::DATA_CONFIGURATION_FORMAT,
         "Lidar %d data configuration -->%d points per LOS, %d LOS per scan line, %d scan lines "
         "per packet, %d bytes per packet"},
        {"SOCKETS_NOT_INITIALIZED", texts::SOCKETS_NOT_INITIALIZED,
         "Ethernet ERROR, WinSock not initialized"},
        {"AUTO_CONNECT_ENABLED", texts::AUTO_CONNECT_ENABLED, "Auto-connect enabled"},
        {"AUTO_ARCHIVE_ENABLED", texts::AUTO_ARCHIVE_ENABLED, "Auto-archive enabled"},
        {"DEBUG_MESSAGES_ENABLED", texts::DEBUG_MESSAGES_ENABLED, "Debug messages enabled"},
        {"DEBUG_MESSAGES_DISABLED", texts::DEBUG_MESSAGES_DISABLED, "Debug messages disabled"},
        {"PIXEL_FILL_ENABLED", texts::PIXEL_FILL_ENABLED, "Pixel fill enabled"},
        {"GRAPH_XY_ENABLED", texts::GRAPH_XY_ENABLED, "Graph XY enabled"},
        {"RANGE_GRAPHS_SELECTED", texts::RANGE_GRAPHS_SELECTED, "Range graphs selected."},
        {"INTENSITY_DISPLAYS_SELECTED", texts::INTENSITY_DISPLAYS_SELECTED,
         "Intensity displays selected."},
        {"PROFILE_DISPLAYS_SELECTED", texts::PROFILE_DISPLAYS_SELECTED,
         "Profile displays selected."},
        {"GRAY_SCALE_SELECTED", texts::GRAY_SCALE_SELECTED, "Gray scale for displays selected."},
        {"COLOR_SCALE_SELECTED", texts::COLOR_SCALE_SELECTED, "Color scale for displays selected."},
        {"HORIZONTAL_GRAPHS_SELECTED", texts::HORIZONTAL_GRAPHS_SELECTED,
         "Horizontally oriented graphs selected."},
        {"VERTICAL_GRAPHS_SELECTED", texts::VERTICAL_GRAPHS_SELECTED,
         "Vertically oriented graphs selected."},
        {"RANGE_GRAPH_RANGE_FORMAT", texts::RANGE_GRAPH_RANGE_FORMAT,
         "Range graph range changed --> %1.2fm..%1.2fm"},
        {"PROFILE_GRAPH_RANGE_FORMAT", texts::PROFILE_GRAPH_RANGE_FORMAT,
         "Profile graph range changed --> %1.2fm..%1.2fm"},
        {"INTENSITY_GRAPH_RANGE_FORMAT", texts::INTENSITY_GRAPH_RANGE_FORMAT,
         "Intensity graph range changed --> %d%c..%d%c"},
        {"RANGE_GRAPH_WIDTH_FORMAT", texts::RANGE_GRAPH_WIDTH_FORMAT,
         "Lidar %d Range graph width changed --> %1.2fm..%1.2fm"},
        {"PROFILE_GRAPH_WIDTH_FORMAT", texts::PROFILE_GRAPH_WIDTH_FORMAT,
         "Lidar %d Profile graph width changed --> %1.2fm..%1.2fm"},
        {"PROCESSING_RANGE_FORMAT", texts::PROCESSING_RANGE_FORMAT,
         "Processing range (m):   %1.1f..%1.1f"},
        {"ERROR_TITLE", texts::ERROR_TITLE, "ERROR"},
        {"LIVE_MODE_ON", texts::LIVE_MODE_ON, "Live mode ON."},
        {"REPLAY_MODE_ON", texts::REPLAY_MODE_ON, "Replay mode ON."},
        {"REPLAY_STOPPED", texts::REPLAY_STOPPED, "Replay stopped."},
        {"REPLAY_RESUMED", texts::REPLAY_RESUMED, "Replay resumed."},
        {"SELECT_REPLAY_FILE", texts::SELECT_REPLAY_FILE, "ERROR - Select a file to replay!"},
        {"SYSTEM_STATUS_LINE_FORMAT", texts::SYSTEM_STATUS_LINE_FORMAT,
         "System %s Initialized     Gain %d     Elec PB %1.1fC     Elec PB %1.1f%%     Elec PB 5V "
         "%1.1fV     Elec PB 3V %1.1fV     CTD %1.1fC     CTD %1.1fdbar     CTD %1.1fpsu     index "
         "%1.2f     Packet %d"},
        {"HEAD_STATUS_LINE_FORMAT", texts::HEAD_STATUS_LINE_FORMAT,
         "Head #%d --> Init state %s     comm ctrl %d     comm data %d     Scan rate %1.1fHz     "
         "OCB Init %d     OCB %dC     OCB %d%%     Laser %1.1fC     Dig %1.1fC     Scan Az fault "
         "%d     gain %d     laser state %d"},
        {"FAULT_LIST_FORMAT", texts::FAULT_LIST_FORMAT, "%s %s %s %s %s %s %s"},
        {"FAULT_HEAD_1", texts::FAULT_HEAD_1, "Head 1: "},
        {"FAULT_HEAD_2", texts::FAULT_HEAD_2, "Head 2: "},
        {"FAULT_OCB_TEMP_TEXT", texts::FAULT_OCB_TEMP_TEXT, " OCB TEMP"},
        {"FAULT_OCB_HUMID_TEXT", texts::FAULT_OCB_HUMID_TEXT, " OCB HUMID"},
        {"FAULT_ELEC_PB_TEMP_1_TEXT", texts::FAULT_ELEC_PB_TEMP_1_TEXT, " ELEC PB TEMP 1"},
        {"FAULT_ELEC_PB_TEMP_2_TEXT", texts::FAULT_ELEC_PB_TEMP_2_TEXT, " ELEC PB TEMP 2"},
        {"FAULT_ELEC_PB_HUMID_TEXT", texts::FAULT_ELEC_PB_HUMID_TEXT, " ELEC PB HUMID"},
        {"FAULT_DIG_TEMP_TEXT", texts::FAULT_DIG_TEMP_TEXT, " DIG TEMP"},
        {"RANGE_GRAPH_TITLE_1", texts::RANGE_GRAPH_TITLE_1, "Head #1 - Range Graph"},
        {"RANGE_GRAPH_TITLE_2", texts::RANGE_GRAPH_TITLE_2, "Head #2 - Range Graph"},
        {"INTENSITY_GRAPH_TITLE_1", texts::INTENSITY_GRAPH_TITLE_1, "Head #1 - Intensity Graph"},
        {"INTENSITY_GRAPH_TITLE_2", texts::INTENSITY_GRAPH_TITLE_2, "Head #2 - Intensity Graph"},
        {"PROFILE_GRAPH_TITLE_1", texts::PROFILE_GRAPH_TITLE_1, "Head #1 - Profile Graph"},
        {"PROFILE_GRAPH_TITLE_2", texts::PROFILE_GRAPH_TITLE_2, "Head #2 - Profile Graph"},
        {"REPLAY_MODE_TITLE", texts::REPLAY_MODE_TITLE, "   DATA REPLAY MODE"},
        {"LEAVE_BOTH_HEADS_DISABLED", texts::LEAVE_BOTH_HEADS_DISABLED,
         "Warning, Leave both heads disabled?"},
        {"DATA_FOLDER_BEFORE_JOB_FOLDER", texts::DATA_FOLDER_BEFORE_JOB_FOLDER,
         "ERROR - Need to select data folder before job folder!"},
        {"ARCHIVING_TO_FORMAT", texts::ARCHIVING_TO_FORMAT, "Archiving data to file --> %s"},
        {"COMPLETED_WRITING_FORMAT", texts::COMPLETED_WRITING_FORMAT,
         "Completed writing file --> %s"},
        {"ARCHIVE_PERMISSION_DENIED_FORMAT", texts::ARCHIVE_PERMISSION_DENIED_FORMAT,
         "ERROR - Unable to open archive file, permission denied! --> %s"},
        {"ARCHIVE_INVALID_ARGUMENT_FORMAT", texts::ARCHIVE_INVALID_ARGUMENT_FORMAT,
         "ERROR - Invalid argument opening archive file! --> %s"},
        {"ARCHIVE_OPEN_FAILED_FORMAT", texts::ARCHIVE_OPEN_FAILED_FORMAT,
         "ERROR - Couldn't open archive file! --> %s"},
        {"NOT_ENOUGH_DISK_SPACE", texts::NOT_ENOUGH_DISK_SPACE,
         "ERROR - Not enough disk space to archive data!"},
        {"ARCHIVE_DISABLED", texts::ARCHIVE_DISABLED, "Archive disabled."},
        {"OPENING_REPLAY_FORMAT", texts::OPENING_REPLAY_FORMAT, "Opening replay file --> %s"},
        {"REPLAYING_FORMAT", texts::REPLAYING_FORMAT, "Replaying file --> %s"},
        {"CLOSING_REPLAY_FORMAT", texts::CLOSING_REPLAY_FORMAT, "Closing file --> %s"},
        {"INVALID_REPLAY_FILE_FORMAT", texts::INVALID_REPLAY_FILE_FORMAT,
         "ERROR - Invalid replay file! --> %s"},
        {"REPLAY_OPEN_FAILED_FORMAT", texts::REPLAY_OPEN_FAILED_FORMAT,
         "ERROR - Unable to open replay file! --> %s"},
        {"REPLAY_FINISHED", texts::REPLAY_FINISHED, "Finished replaying file."},
    };
    // EXPECT_EQ records a failure and carries on, so a single run reports every row that differs;
    // ASSERT_EQ would stop at the first. All rows fail on the same source line, which is why the
    // row's name is streamed into the message.
    for (const Case& c : cases)
        EXPECT_EQ(c.strText, c.strExpected) << c.pchName;
}

// The formats that serve both heads give each head's text as the logs know it.
TEST(ConsoleTextsTest, PerHeadFormatsGiveEachHeadsText)
{
    // The head number replaces %d, while the three dots are ordinary text of the format and come
    // through unchanged.
    EXPECT_EQ(FormatText(texts::INITIALIZING_COMMUNICATION_FORMAT, 1),
              "Initializing Communication with Head 1...");
    // Repeats the check with the other head to show that the digit comes from the argument. A
    // format with a fixed 1 in it would pass the check above and fail this one.
    EXPECT_EQ(FormatText(texts::INITIALIZING_COMMUNICATION_FORMAT, 2),
              "Initializing Communication with Head 2...");
    // The head number comes first, then the lower and upper bound. %1.2f always writes two
    // decimals, so 1.0 gives 1.00 and 2.5 gives 2.50; the minimum width of 1 never adds padding,
    // as such a number already takes four characters. The bounds are written as doubles because a
    // printf-style %f expects a floating-point argument, not an int.
    EXPECT_EQ(FormatText(texts::RANGE_GRAPH_WIDTH_FORMAT, 2, 1.0, 2.5),
              "Lidar 2 Range graph width changed --> 1.00m..2.50m");
    // A negative lower bound keeps its sign directly before the digits, so -1.0 becomes -1.00 and
    // the two dots still separate the bounds.
    EXPECT_EQ(FormatText(texts::PROFILE_GRAPH_WIDTH_FORMAT, 1, -1.0, 2.0),
              "Lidar 1 Profile graph width changed --> -1.00m..2.00m");
    // Here the order is reversed compared with the width formats: the operation word fills %s
    // first and the head number fills %d second. The word is itself a catalogue text, so this line
    // depends on two entries, and the format's spelling "Requesing" reaches the finished message
    // as it stands.
    EXPECT_EQ(FormatText(texts::REQUESTING_OPERATION_FORMAT, texts::OPERATION_STOP, 2),
              "Requesing STOP operation, Head 2");
    // The trailing space belongs to the result, so a message can be appended directly after the
    // prefix. For head 1 this gives the same characters the table expects of FAULT_HEAD_1, though
    // that is a separate constant; changing one of them does not change the other.
    EXPECT_EQ(FormatText(texts::HEAD_PREFIX_FORMAT, 1), "Head 1: ");
}

} // namespace
