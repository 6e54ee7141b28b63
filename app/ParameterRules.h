#pragma once
// The limits of the operator settings: what the parameter dialogs do with the operator's entries
// on OK, and what loading the configuration file does with values that no dialog would have
// stored. One set of rules, so that a value the heads or the archive receive is always one the
// dialogs allow, whichever way it came in.

#include "app/ArchiveNaming.h" // SanitizeFileTag, MAX_FILE_TAG_LENGTH
#include "app/ConfigRecord.h"
#include "app/ConfigurationSettings.h"
#include "common/ConsoleTexts.h"
#include "common/Ipv4Address.h" // IsDottedIpv4Address, IsLoopbackHeadAddress

#include <cstdint>
#include <string>
#include <string_view>

class MessageLog;

// Water refractive index the sensor dialog assumes until the heads report one.
inline constexpr double DEFAULT_WATER_INDEX = 1.34;

// Widest half-angle of the swath, degrees: in air, and in water (index above 1.1).
inline constexpr float MAX_SCAN_WIDTH_AIR = 36.0f;
inline constexpr float MAX_SCAN_WIDTH_WATER = 27.0f;

// Archive file length, seconds.
inline constexpr int MIN_FILE_TIME = 10;
inline constexpr int MAX_FILE_TIME = 600;

// Replaces an empty head address.
inline constexpr const char* LOCAL_HEAD_ADDRESS = "127.0.0.1";

inline constexpr const char* JOB_FOLDER_NOT_CHILD_MESSAGE =
    "ERROR - Job folder must be a folder directly inside the data folder!";

// Numbers typed by the operator, read the way the C library's atof and atoi read them: leading
// white space skipped, an optional sign, then as many characters as still form a decimal
// number; text that does not start with one reads as 0. Infinities, NaN and hexadecimal forms
// read as 0 (a non-finite range must never reach a head); a magnitude beyond the type saturates.
// Integers keep their sign and width here, so that the rules see a negative entry as negative
// before the value is narrowed to its setting.
double ReadDecimalNumber(std::string_view strText);
int64_t ReadDecimalInteger(std::string_view strText);

// The laser power settings offered by the sensor dialog: 1 to 4 are eye safe.
bool IsLaserPowerSetting(int64_t nPower);

// The single rules, in the units of the settings.
float LimitScanWidth(double dScanWidth, double dWaterIndex);
// Minimum 0..49, maximum 1..50, then maximum = minimum + 1 when the minimum is greater.
void LimitProcessingRange(float& fMinRange, float& fMaxRange);
uint16_t LimitLosPerScanLine(int64_t nLos);   // above 2500 becomes 2500, negative 100
uint8_t LimitPointsPerLos(int64_t nPoints);   // 1..5
uint8_t LimitProfilePointSize(int64_t nSize); // 1..10
// Graph range, metres: an empty span becomes lower = upper - 1, then 0..50; a span still empty
// becomes upper - 1 .. upper, or 0 .. 1 where that would go below 0.
void LimitGraphRange(float& fLower, float& fUpper);
// Intensity limits, whole percent: the same with a step of 10 and a ceiling of 100.
void LimitIntensityPercent(int64_t& nLower, int64_t& nUpper);
// A head's cross-track window, metres: the same with a step of 1 within -50..50.
void LimitGraphWidth(float& fLeft, float& fRight);
uint16_t LimitIntensityFilter(int64_t nFilter); // 0..26999 raw counts
// 1 .. the heads' points per LOS.
uint8_t LimitProfilePointsPerLos(int64_t nPoints, uint8_t nPointsPerLos);
// The file tag is cleaned with SanitizeFileTag (app/ArchiveNaming.h).
uint16_t LimitFileTime(int64_t nSeconds); // 10..600
// A job folder is the name of a folder directly inside the data folder: no "/" or "\", no
// control character, not "." or "..". Empty means none chosen (archiving then refuses to start).
bool IsJobFolderName(std::string_view strName);

// What the operator typed in the sensor dialog.
struct SensorEntry
{
    std::string strScanWidth;
    std::string strMinRange;
    std::string strMaxRange;
    std::string strLaserPower; // "3 (eye safe)": read up to the first character that is no digit
    std::string strLosPerScanLine;
    std::string strPointsPerLos;
};

// The sensor dialog's OK: every correction in its order, the segment count from the new maximum
// range, and the result stored in settings. A laser power that is not one of the twelve settings
// keeps the previous one and logs the error at level Error. pLog may be null.
void ApplySensorEntry(const SensorEntry& entry, double dWaterIndex, ConfigurationSettings& settings,
                      MessageLog* pLog);

// What the operator chose and typed in the graph dialog.
struct GraphEntry
{
    GraphType eGraphType = GraphType::Range;
    GraphColor eGraphColor = GraphColor::Gray;
    GraphAlignment eGraphAlignment = GraphAlignment::Horizontal;
    std::string strProfilePointSize;
    std::string strMinGraphRange;
    std::string strMaxGraphRange;
    std::string strMinIntensityPercent;
    std::string strMaxIntensityPercent;
    std::string strGraphLeft1;
    std::string strGraphRight1;
    std::string strGraphLeft2;
    std::string strGraphRight2;
    bool bEnableIntensityFilter = false;
    std::string strIntensityFilter;
    std::string strProfilePointsPerLos;
};

// The graph dialog's OK: every correction in its order, intensities stored in raw counts, the
// profile points capped by the settings' points per LOS.
void ApplyGraphEntry(const GraphEntry& entry, ConfigurationSettings& settings);

// What the archive dialog shows and the operator typed.
struct ArchiveEntry
{
    std::string strDataFolder;
    std::string strJobFolder; // the name shown, not a path
    std::string strFileTag;
    std::string strFileTime;
};

// The archive dialog's OK: the tag cleaned, the file time kept in 10..600 s, a job folder that
// is not a plain name keeps the previous one (logged at level Error).
void ApplyArchiveEntry(const ArchiveEntry& entry, ConfigurationSettings& settings,
                       MessageLog* pLog);

// What the start-up configuration dialog stores: an empty address becomes the local machine.
std::string HeadAddressOrLocal(std::string_view strAddress);

// Loading: every value of a record read from the file that no dialog would have stored is
// corrected as the dialog's OK would correct it, each with one Warning line naming the field;
// a laser power outside the twelve settings becomes 1 (eye safe) with the Error line. Values
// the dialogs cannot choose (graph type, colour and alignment, the mode) outside their choices
// take their defaults or, for the mode, the nearest one. Non-finite numbers take the field's
// default first. The swath width has no limit here: it depends on the water index, which only
// the heads report. Returns the number of corrections.
int CorrectLoadedRecord(ConfigRecord& record, MessageLog* pLog);

// The allowed values of a field as text ("1 to 50"), when the record's value of the field is
// one that loading would correct; empty when the value is allowed.
std::string ConfigFieldRangeError(const ConfigRecord& record, const ConfigFieldInfo& field);

// Where a head's address is entered (the start-up configuration dialog, the configuration tool):
// a dotted IPv4 address as the TCP client reads it (exactly four decimal numbers 0 to 255 without
// leading zeros, nothing before, between or after them), or a host name: labels of letters,
// digits and hyphens (1 to 63 characters, no hyphen first or last) joined by dots, at least two
// labels, at most 253 characters, the last label starting with a letter (as every top-level
// domain does). A single word ("hello") is refused: it reaches a head only through the
// machine's search domains, and it is what a slip of the keyboard looks like; the local machine
// is "127.0.0.1". The letter that starts the last label keeps a mistyped number ("999.1.1.1",
// "1.2.3", "127.0.0.1x") from being taken for a name. The empty text is refused too: the
// start-up dialog replaces it by the local machine first (HeadAddressOrLocal). The TCP client
// connects to dotted IPv4 addresses only: a host name is kept as typed but reaches no head, so
// whoever accepts one also says so (IsDottedIpv4Address tells which kind an address is).
bool IsValidHeadAddress(std::string_view strAddress);
inline constexpr const char* HEAD_ADDRESS_FORM =
    "a dotted IPv4 address (four numbers 0 to 255, e.g. 127.0.0.1) or a host name of letters, "
    "digits, hyphens and dots with at least one dot (e.g. head-1.local)";

// The data folder is an absolute folder once the home folder stands for "C:" ("C:\Data",
// "/srv/survey"); a relative one ("Survey/A") would depend on where the console was started.
bool IsAbsoluteDataFolder(std::string_view strFolder);

// The form a field's value must have to be entered at all (a head address, a flag of 0 or 1,
// an absolute data folder), when the record's value of the field does not have it; empty when
// it does, and for fields without such a rule. Loading does not correct these values: they are
// refused where they are typed.
std::string ConfigFieldEntryError(const ConfigRecord& record, const ConfigFieldInfo& field);
