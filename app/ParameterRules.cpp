/*
 * Brings typed entries and loaded configuration records within the limits of the settings. Typed
 * texts are read by ReadDecimalNumber and ReadDecimalInteger, which give a number for whatever
 * text they get, then pass the Limit functions and are stored by the Apply functions. Loaded
 * records pass the shared limits in CorrectRecordValues, which CorrectLoadedRecord runs on the
 * record itself and ConfigFieldRangeError on a copy. ConfigFieldEntryError checks flags, addresses
 * and the data folder, which loading leaves alone. When both entries change, the sensor entry goes
 * before the graph entry, because the points per LOS in the settings cap the profile points.
 */
#include "app/ParameterRules.h"
#include "common/ConsoleTexts.h"

#include "app/Configuration.h"
#include "common/Constants.h"
#include "common/NativePath.h"
#include "common/TextFormat.h"
#include "transport/MessageLog.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

namespace
{

// A closed list, not a range: 150 is refused although it lies between two settings. The elements
// are 64 bits wide so that an entry is compared as typed; 65537 cut to 16 bits would pass as 1.
constexpr std::array<int64_t, 12> LASER_POWER_SETTINGS = {1,   2,   3,    4,    100,  200,
                                                          300, 400, 1000, 2000, 3000, 4000};
// The eye-safe setting a file's invalid laser power is replaced by.
constexpr uint16_t SAFE_LASER_POWER = 1;

// Range limits, metres; intensity ceiling, percent; cross-track limit, metres.
constexpr float MIN_RANGE_LIMIT = 49.0f;
constexpr float MAX_RANGE_LIMIT = 50.0f;
constexpr float MAX_GRAPH_RANGE = 50.0f;
constexpr int64_t MAX_INTENSITY_PERCENT = 100;
constexpr int64_t INTENSITY_PERCENT_STEP = 10;
constexpr float MAX_GRAPH_WIDTH = 50.0f;
constexpr int64_t MAX_INTENSITY_FILTER = 26999; // below full scale (27000 counts)
constexpr int64_t NEGATIVE_LOS_REPLACEMENT = 100;
constexpr int64_t MAX_PROFILE_POINT_SIZE = 10;

// The water index above which the narrower swath applies, compared as its single-precision
// value (1.100000023841858).
constexpr double WATER_INDEX_THRESHOLD = static_cast<double>(1.1f);

// The six white-space characters of the "C" locale. Unlike std::isspace, the test does not depend
// on the current locale and needs no cast for negative chars.
bool IsCSpace(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

bool IsDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}

// Skips leading white space and a sign; returns the position of the first character after them.
std::size_t SkipBlanksAndSign(std::string_view strText, bool& bNegative)
{
    std::size_t i = 0;
    while (i < strText.size() && IsCSpace(strText[i]))
        ++i;
    bNegative = false;
    // Takes one sign at most. In "--5" the second sign stays at the returned position, so the
    // readers find no digit there and give 0.
    if (i < strText.size() && (strText[i] == '+' || strText[i] == '-'))
    {
        bNegative = strText[i] == '-';
        ++i;
    }
    return i;
}

// Converting a double outside float's range is undefined, so it is clamped first: 1e300 becomes
// the largest float, which the range limits then cut down. The value must not be NaN, which the
// clamp would pass on.
float ToFloat(double dValue)
{
    constexpr double dMax = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(dValue, -dMax, dMax));
}

// Whole-percent intensities of a record in the order of the dialog's rule, then back.
void LimitIntensityPercentI32(int32_t& nLower, int32_t& nUpper)
{
    // LimitIntensityPercent works on 64-bit references, hence the copies; the width also keeps its
    // subtraction from overflowing for the smallest int32_t. Narrowing back loses nothing, as both
    // results lie within 0 to 100.
    int64_t nLower64 = nLower;
    int64_t nUpper64 = nUpper;
    LimitIntensityPercent(nLower64, nUpper64);
    nLower = static_cast<int32_t>(nLower64);
    nUpper = static_cast<int32_t>(nUpper64);
}

} // namespace

// Reads the longest number at the start and ignores the rest: " 12.5 m" gives 12.5 and "abc" gives
// 0. The scan settles where the number ends before from_chars converts that part, so words such as
// "inf" and "nan", which from_chars accepts, never reach it.
double ReadDecimalNumber(std::string_view strText)
{
    bool bNegative = false;
    std::size_t i = SkipBlanksAndSign(strText, bNegative);
    // The sign stays outside the converted part, because from_chars refuses a leading '+'. A minus
    // is put back on return.
    const std::size_t nStart = i;
    // Counts the digits on both sides of the point together, so "5." and ".5" are numbers while a
    // lone "." is not.
    std::size_t nDigits = 0;
    while (i < strText.size() && IsDigit(strText[i]))
    {
        ++i;
        ++nDigits;
    }
    if (i < strText.size() && strText[i] == '.')
    {
        ++i;
        while (i < strText.size() && IsDigit(strText[i]))
        {
            ++i;
            ++nDigits;
        }
    }
    if (nDigits == 0)
        return 0.0;
    // An exponent counts only when it has digits ("1e" reads as 1).
    bool bNegativeExponent = false;
    if (i < strText.size() && (strText[i] == 'e' || strText[i] == 'E'))
    {
        // j looks ahead, and i follows only once an exponent digit is found. For "2e+" the number
        // therefore ends before the 'e'.
        std::size_t j = i + 1;
        if (j < strText.size() && (strText[j] == '+' || strText[j] == '-'))
        {
            bNegativeExponent = strText[j] == '-';
            ++j;
        }
        if (j < strText.size() && IsDigit(strText[j]))
        {
            while (j < strText.size() && IsDigit(strText[j]))
                ++j;
            i = j;
        }
    }
    const std::string_view strNumber = strText.substr(nStart, i - nStart);
    double dValue = 0.0;
    const auto [pchEnd, ec] = std::from_chars(strNumber.data(), strNumber.data() + strNumber.size(),
                                              dValue, std::chars_format::general);
    (void)pchEnd;
    // from_chars reports too large and too small with the same error and leaves dValue as it was,
    // so the exponent's sign picks the result: "1e-400" gives 0 and "1e400" the largest double.
    // Neither case yields an infinity.
    if (ec == std::errc::result_out_of_range)
        dValue = bNegativeExponent ? 0.0 : std::numeric_limits<double>::max();
    else if (ec != std::errc())
        dValue = 0.0;
    return bNegative ? -dValue : dValue;
}

// Stops at the first character that is no digit: "12.9" gives 12 and an empty text gives 0. A
// number too long for 64 bits stays at the largest value, so it meets the upper limit of its rule
// instead of wrapping to a small number.
int64_t ReadDecimalInteger(std::string_view strText)
{
    bool bNegative = false;
    std::size_t i = SkipBlanksAndSign(strText, bNegative);
    constexpr int64_t nLimit = std::numeric_limits<int64_t>::max();
    int64_t nValue = 0;
    for (; i < strText.size() && IsDigit(strText[i]); ++i)
    {
        const int nDigit = strText[i] - '0';
        // The test comes before the multiplication because signed overflow is undefined. Once the
        // limit is reached, further digits leave it there.
        nValue = nValue > (nLimit - nDigit) / 10 ? nLimit : nValue * 10 + nDigit;
    }
    // The negation cannot overflow: nValue is at most the largest int64_t, and its negative can be
    // represented.
    return bNegative ? -nValue : nValue;
}

bool IsLaserPowerSetting(int64_t nPower)
{
    return std::find(LASER_POWER_SETTINGS.begin(), LASER_POWER_SETTINGS.end(), nPower) !=
           LASER_POWER_SETTINGS.end();
}

// Limits the upper side only; a width of zero or less passes unchanged. The comparison is strict,
// so an index stored as the float 1.1 and widened to double equals the threshold and takes the air
// limit.
float LimitScanWidth(double dScanWidth, double dWaterIndex)
{
    const float fLimit =
        dWaterIndex > WATER_INDEX_THRESHOLD ? MAX_SCAN_WIDTH_WATER : MAX_SCAN_WIDTH_AIR;
    return std::min(ToFloat(dScanWidth), fLimit);
}

// Clamps each end by itself, then repairs the order by moving the upper one: 40 and 20 become 40
// and 41. As the minimum stops at 49, the repaired maximum cannot pass 50 and needs no second
// clamp. Equal ends are kept. Both values must be finite, since a NaN would pass the clamps.
void LimitProcessingRange(float& fMinRange, float& fMaxRange)
{
    fMinRange = std::clamp(fMinRange, 0.0f, MIN_RANGE_LIMIT);
    fMaxRange = std::clamp(fMaxRange, 1.0f, MAX_RANGE_LIMIT);
    if (fMinRange > fMaxRange)
        fMaxRange = fMinRange + 1.0f;
}

// Zero is kept, but a negative count becomes 100. The upper limit is applied in 64 bits before the
// cast, which would otherwise turn 65537 into 1.
uint16_t LimitLosPerScanLine(int64_t nLos)
{
    if (nLos < 0)
        return NEGATIVE_LOS_REPLACEMENT;
    return static_cast<uint16_t>(std::min<int64_t>(nLos, MAX_LOS_PER_SCAN_LINE));
}

uint8_t LimitPointsPerLos(int64_t nPoints)
{
    return static_cast<uint8_t>(std::clamp<int64_t>(nPoints, 1, MAX_POINTS_PER_LOS));
}

uint8_t LimitProfilePointSize(int64_t nSize)
{
    return static_cast<uint8_t>(std::clamp<int64_t>(nSize, 1, MAX_PROFILE_POINT_SIZE));
}

// In a reversed span the lower end gives way: 30 and 20 become 19 and 20. For finite input the
// result satisfies 0 <= fLower < fUpper <= 50, whatever the caller passed.
void LimitGraphRange(float& fLower, float& fUpper)
{
    if (fLower >= fUpper)
        fLower = fUpper - 1.0f;
    if (fLower < 0.0f)
        fLower = 0.0f;
    if (fUpper > MAX_GRAPH_RANGE)
        fUpper = MAX_GRAPH_RANGE;
    // A span the clamps left empty (55 ... 70 gives 55 ... 50) ends at the upper limit.
    if (fLower >= fUpper)
    {
        fLower = fUpper - 1.0f;
        if (fLower < 0.0f)
        {
            // Reached when the upper end is too low to leave a metre below it: 5 and -10 end as 0
            // and 1.
            fLower = 0.0f;
            fUpper = 1.0f;
        }
    }
}

// Works like LimitGraphRange, in whole percent and with a step of 10: 80 and 80 become 70 and 80,
// 120 and 150 become 90 and 100, 0 and 0 become 0 and 10. The resulting order 0 <= nLower < nUpper
// <= 100 is what lets ApplyGraphEntry convert both to unsigned raw counts.
void LimitIntensityPercent(int64_t& nLower, int64_t& nUpper)
{
    if (nLower >= nUpper)
        nLower = std::max<int64_t>(nUpper - INTENSITY_PERCENT_STEP, 0);
    if (nUpper > MAX_INTENSITY_PERCENT)
        nUpper = MAX_INTENSITY_PERCENT;
    // A negative lower limit would wrap to a huge raw count: the floor is 0 %.
    if (nLower < 0)
        nLower = 0;
    if (nLower >= nUpper)
    {
        nLower = nUpper - INTENSITY_PERCENT_STEP;
        if (nLower < 0)
        {
            nLower = 0;
            nUpper = INTENSITY_PERCENT_STEP;
        }
    }
}

// The same repair as in LimitGraphRange with -50 as the floor: 60 and 70 end as 49 and 50, -70 and
// -60 as -50 and -49. The left edge is moved first, and the right one only when the left already
// stands at the floor.
void LimitGraphWidth(float& fLeft, float& fRight)
{
    if (fLeft >= fRight)
        fLeft = fRight - 1.0f;
    if (fLeft < -MAX_GRAPH_WIDTH)
        fLeft = -MAX_GRAPH_WIDTH;
    if (fRight > MAX_GRAPH_WIDTH)
        fRight = MAX_GRAPH_WIDTH;
    if (fLeft >= fRight)
    {
        fLeft = fRight - 1.0f;
        if (fLeft < -MAX_GRAPH_WIDTH)
        {
            fLeft = -MAX_GRAPH_WIDTH;
            fRight = -MAX_GRAPH_WIDTH + 1.0f;
        }
    }
}

uint16_t LimitIntensityFilter(int64_t nFilter)
{
    return static_cast<uint16_t>(std::clamp<int64_t>(nFilter, 0, MAX_INTENSITY_FILTER));
}

// The ceiling is raised to at least 1 because std::clamp is undefined when its upper bound lies
// below its lower one. With 3 points per LOS an entry of 5 gives 3. Pass a count that has already
// been limited.
uint8_t LimitProfilePointsPerLos(int64_t nPoints, uint8_t nPointsPerLos)
{
    return static_cast<uint8_t>(
        std::clamp<int64_t>(nPoints, 1, std::max<int64_t>(nPointsPerLos, 1)));
}

// An empty or unreadable entry arrives here as 0 and so becomes the shortest file time.
uint16_t LimitFileTime(int64_t nSeconds)
{
    return static_cast<uint16_t>(std::clamp<int64_t>(nSeconds, MIN_FILE_TIME, MAX_FILE_TIME));
}

// Accepts a single path component, which keeps the job folder directly below the data folder. Both
// kinds of separator are refused, whatever the platform. An empty name is accepted, since none_of
// is true when there are no characters.
bool IsJobFolderName(std::string_view strName)
{
    if (strName == "." || strName == "..")
        return false;
    return std::none_of(strName.begin(), strName.end(),
                        [](char ch)
                        {
                            // Where char is signed, bytes from 0x80 up are negative and would
                            // count as below 0x20. The cast lets UTF-8 names pass.
                            const auto nByte = static_cast<unsigned char>(ch);
                            return ch == '/' || ch == '\\' || nByte < 0x20 || nByte == 0x7F;
                        });
}

// Reads all entries before it writes the first setting. A refused laser power keeps its earlier
// setting while the other entries still take effect; with a null pLog the refusal goes unreported.
void ApplySensorEntry(const SensorEntry& entry, double dWaterIndex, ConfigurationSettings& settings,
                      MessageLog* pLog)
{
    const float fScanWidth = LimitScanWidth(ReadDecimalNumber(entry.strScanWidth), dWaterIndex);
    float fMinRange = ToFloat(ReadDecimalNumber(entry.strMinRange));
    float fMaxRange = ToFloat(ReadDecimalNumber(entry.strMaxRange));

    // "3 (eye safe)" is read up to its first character that is no digit.
    const std::string_view strPower = entry.strLaserPower;
    // The text has to begin with a digit. A leading blank or sign leaves an empty part, which
    // reads as 0 and is refused as a laser power.
    const std::size_t nDigits =
        std::find_if(strPower.begin(), strPower.end(), [](char ch) { return !IsDigit(ch); }) -
        strPower.begin();
    const int64_t nLaserPower = ReadDecimalInteger(strPower.substr(0, nDigits));

    const int64_t nLos = ReadDecimalInteger(entry.strLosPerScanLine);
    const int64_t nPoints = ReadDecimalInteger(entry.strPointsPerLos);

    LimitProcessingRange(fMinRange, fMaxRange);
    settings.fScanWidth = fScanWidth;
    settings.fMinRange = fMinRange;
    settings.fMaxRange = fMaxRange;
    // Only the listed settings: any other number would send a power code the label does not
    // show ("5" is the code of 100).
    if (IsLaserPowerSetting(nLaserPower))
        settings.nLaserPower = static_cast<uint16_t>(nLaserPower);
    else if (pLog != nullptr)
        pLog->LogMessage(texts::INVALID_LASER_POWER, LogLevel::Error);
    // Derived from the limited maximum range, not the typed one, so it has to follow
    // LimitProcessingRange and be renewed whenever fMaxRange changes.
    settings.nSegmentCount = ComputeSegmentCount(fMaxRange);
    settings.nLosPerScanLine = LimitLosPerScanLine(nLos);
    settings.nPointsPerLos = LimitPointsPerLos(nPoints);
}

// Each pair of limits is corrected in local variables before it is stored, so the settings never
// hold a reversed span in between. The graph type, colour and alignment are copied as they stand.
void ApplyGraphEntry(const GraphEntry& entry, ConfigurationSettings& settings)
{
    const int64_t nPointSize = ReadDecimalInteger(entry.strProfilePointSize);
    float fMinGraphRange = ToFloat(ReadDecimalNumber(entry.strMinGraphRange));
    float fMaxGraphRange = ToFloat(ReadDecimalNumber(entry.strMaxGraphRange));
    int64_t nMinPercent = ReadDecimalInteger(entry.strMinIntensityPercent);
    int64_t nMaxPercent = ReadDecimalInteger(entry.strMaxIntensityPercent);
    float fLeft1 = ToFloat(ReadDecimalNumber(entry.strGraphLeft1));
    float fRight1 = ToFloat(ReadDecimalNumber(entry.strGraphRight1));
    float fLeft2 = ToFloat(ReadDecimalNumber(entry.strGraphLeft2));
    float fRight2 = ToFloat(ReadDecimalNumber(entry.strGraphRight2));
    const int64_t nFilter = ReadDecimalInteger(entry.strIntensityFilter);
    const int64_t nProfilePoints = ReadDecimalInteger(entry.strProfilePointsPerLos);

    LimitGraphRange(fMinGraphRange, fMaxGraphRange);
    LimitIntensityPercent(nMinPercent, nMaxPercent);
    LimitGraphWidth(fLeft1, fRight1);
    LimitGraphWidth(fLeft2, fRight2);

    settings.nProfilePointSize = LimitProfilePointSize(nPointSize);
    settings.fMinGraphRange = fMinGraphRange;
    settings.fMaxGraphRange = fMaxGraphRange;
    // No rounding term here: the percent the operator typed, in raw counts.
    settings.nMinIntensity =
        static_cast<uint16_t>(static_cast<double>(nMinPercent) / 100.0 * INTENSITY_FULL_SCALE);
    // The fraction is cut off by the cast. With a full scale of 27000 counts, 50 % gives 13500 and
    // 100 % gives 27000, which fits 16 bits.
    settings.nMaxIntensity =
        static_cast<uint16_t>(static_cast<double>(nMaxPercent) / 100.0 * INTENSITY_FULL_SCALE);
    settings.fGraphLeft1 = fLeft1;
    settings.fGraphRight1 = fRight1;
    settings.fGraphLeft2 = fLeft2;
    settings.fGraphRight2 = fRight2;
    settings.bEnableIntensityFilter = entry.bEnableIntensityFilter ? 1 : 0;
    settings.nIntensityFilter = LimitIntensityFilter(nFilter);
    settings.nProfilePointsPerLos =
        LimitProfilePointsPerLos(nProfilePoints, settings.nPointsPerLos);
    settings.eGraphType = entry.eGraphType;
    settings.eGraphColor = entry.eGraphColor;
    settings.eGraphAlignment = entry.eGraphAlignment;
}

// A refused job folder keeps the earlier name, while the data folder, the file tag and the file
// time are stored all the same. The data folder is taken as typed.
void ApplyArchiveEntry(const ArchiveEntry& entry, ConfigurationSettings& settings, MessageLog* pLog)
{
    settings.strDataFolder = entry.strDataFolder;
    if (IsJobFolderName(entry.strJobFolder))
        settings.strJobFolder = entry.strJobFolder;
    else if (pLog != nullptr)
        pLog->LogMessage(JOB_FOLDER_NOT_CHILD_MESSAGE, LogLevel::Error);
    settings.strFileTag = SanitizeFileTag(entry.strFileTag);
    settings.nFileTime = LimitFileTime(ReadDecimalInteger(entry.strFileTime));
}

// Only an empty text is replaced. Any other address is returned as it is, without the test of
// IsValidHeadAddress.
std::string HeadAddressOrLocal(std::string_view strAddress)
{
    return strAddress.empty() ? std::string(LOCAL_HEAD_ADDRESS) : std::string(strAddress);
}

namespace
{

// Every correction of a loaded record, in the dialogs' order; nothing is logged here.
void CorrectRecordValues(ConfigRecord& record)
{
    // Non-finite numbers first take their defaults, so that the limits see numbers.
    const ConfigRecord defaults = MakeConfigRecord(MakeDefaultSettings());
    // This list and the one below run in parallel: a new float field has to be added to both at
    // the same position, or it would take another field's default. NaN has to go first because its
    // comparisons are all false and the limits would let it through.
    float* const floats[] = {&record.fScanWidth,     &record.fMinRange,      &record.fMaxRange,
                             &record.fMinGraphRange, &record.fMaxGraphRange, &record.fGraphLeft1,
                             &record.fGraphRight1,   &record.fGraphLeft2,    &record.fGraphRight2};
    const float defaultFloats[] = {
        defaults.fScanWidth,     defaults.fMinRange,      defaults.fMaxRange,
        defaults.fMinGraphRange, defaults.fMaxGraphRange, defaults.fGraphLeft1,
        defaults.fGraphRight1,   defaults.fGraphLeft2,    defaults.fGraphRight2};
    for (std::size_t i = 0; i < std::size(floats); ++i)
    {
        if (!std::isfinite(*floats[i]))
            *floats[i] = defaultFloats[i];
    }

    // Sensor settings.
    LimitProcessingRange(record.fMinRange, record.fMaxRange);
    // ApplySensorEntry keeps the earlier setting in this case; a loaded record has none to keep,
    // so a fixed one takes its place.
    if (!IsLaserPowerSetting(record.nLaserPower))
        record.nLaserPower = SAFE_LASER_POWER;
    record.nLosPerScanLine = LimitLosPerScanLine(record.nLosPerScanLine);
    // Has to come before the profile points further down, which are capped by this corrected
    // count.
    record.nPointsPerLos = LimitPointsPerLos(record.nPointsPerLos);

    // The choices of the dialogs' radio groups and the panel's mode.
    record.nOperationMode = std::clamp(record.nOperationMode, ToNumber(OperationMode::Live),
                                       ToNumber(OperationMode::Stopped));
    // An operation mode out of range moves to the nearer end, but an unknown graph choice takes
    // its default: these numbers are names, and the nearest one would mean nothing.
    if (!ToGraphType(record.nGraphType))
        record.nGraphType = defaults.nGraphType;
    if (!ToGraphAlignment(record.nGraphAlignment))
        record.nGraphAlignment = defaults.nGraphAlignment;
    if (!ToGraphColor(record.nGraphColor))
        record.nGraphColor = defaults.nGraphColor;

    // Graph settings.
    record.nProfilePointSize = LimitProfilePointSize(record.nProfilePointSize);
    LimitGraphRange(record.fMinGraphRange, record.fMaxGraphRange);
    LimitIntensityPercentI32(record.nMinIntensityPercent, record.nMaxIntensityPercent);
    LimitGraphWidth(record.fGraphLeft1, record.fGraphRight1);
    LimitGraphWidth(record.fGraphLeft2, record.fGraphRight2);
    record.nIntensityFilter = LimitIntensityFilter(record.nIntensityFilter);
    record.nProfilePointsPerLos =
        LimitProfilePointsPerLos(record.nProfilePointsPerLos, record.nPointsPerLos);

    // Archive settings.
    if (!IsJobFolderName(ReadConfigText(record.strJobFolder)))
        WriteConfigText(record.strJobFolder, ReadConfigText(defaults.strJobFolder));
    WriteConfigText(record.strFileTag, SanitizeFileTag(ReadConfigText(record.strFileTag)));
    record.nFileTime = LimitFileTime(record.nFileTime);

    // Replay speed: zero is a record written before the speed was kept (the default applies).
    if (record.nReplaySpeed != 0 && !IsReplaySpeed(record.nReplaySpeed))
        record.nReplaySpeed = static_cast<uint8_t>(DEFAULT_REPLAY_SPEED);
}

// Ties the name of a record field to a description of the values that CorrectRecordValues leaves
// unchanged.
struct AllowedRange
{
    const char* pchName;
    const char* pchAllowed;
};

// These are texts for the operator, not the rules themselves. A limit changed in a Limit function
// or a constant has to be changed here too, or the message would contradict the correction.
constexpr AllowedRange ALLOWED_RANGES[] = {
    {"fScanWidth", "a finite number"},
    {"fMinRange", "0 to 49"},
    {"fMaxRange", "1 to 50, and not below fMinRange"},
    {"nLaserPower", "1, 2, 3, 4 (eye safe), 100, 200, 300, 400, 1000, 2000, 3000 or 4000"},
    {"nLosPerScanLine", "0 to 2500"},
    {"nPointsPerLos", "1 to 5"},
    {"nOperationMode", "0 or 1"},
    {"nGraphType", "0, 1 or 2"},
    {"nGraphAlignment", "0 or 1"},
    {"nGraphColor", "0 or 1"},
    {"nProfilePointSize", "1 to 10"},
    {"fMinGraphRange", "0 to 49, and below fMaxGraphRange"},
    {"fMaxGraphRange", "at most 50, and above fMinGraphRange"},
    {"nMinIntensityPercent", "0 to 90, and below nMaxIntensityPercent"},
    {"nMaxIntensityPercent", "at most 100, and above nMinIntensityPercent"},
    {"fGraphLeft1", "-50 to 49, and below fGraphRight1"},
    {"fGraphRight1", "at most 50, and above fGraphLeft1"},
    {"fGraphLeft2", "-50 to 49, and below fGraphRight2"},
    {"fGraphRight2", "at most 50, and above fGraphLeft2"},
    {"nIntensityFilter", "0 to 26999"},
    {"nProfilePointsPerLos", "1 to nPointsPerLos"},
    {"strJobFolder",
     "a folder name without \"/\", \"\\\" or control characters, not \".\" or \"..\""},
    {"strFileTag", "at most 79 characters without \"/\", \"\\\" or control characters"},
    {"nFileTime", "10 to 600"},
    {"nReplaySpeed", "1, 2, 5, 10 or 255 (unpaced), or 0 for the default"},
};

// A stored text for one log line: control characters shown as "?".
std::string VisibleText(std::string strText)
{
    for (char& ch : strText)
    {
        // The cast keeps UTF-8 bytes, negative where char is signed, from being replaced. Line
        // breaks are, so a stored text cannot split the log line.
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
            ch = '?';
    }
    return strText;
}

} // namespace

// Corrects the record in place, then finds the changes by comparing every listed field with a copy
// taken beforehand. A new rule in CorrectRecordValues is thus counted without extra code here.
// Returns the number of changed fields, also when pLog is null. One fault in a pair need not count
// twice: fMinRange 40 with fMaxRange 20 changes the maximum alone.
int CorrectLoadedRecord(ConfigRecord& record, MessageLog* pLog)
{
    const ConfigRecord before = record;
    CorrectRecordValues(record);

    int nCorrections = 0;
    for (const ConfigFieldInfo& field : ConfigRecordFields())
    {
        const std::string strBefore = FormatConfigField(before, field);
        const std::string strAfter = FormatConfigField(record, field);
        // The comparison is made on the formatted texts, so a change too small to show in them is
        // neither counted nor logged.
        if (strBefore == strAfter)
            continue;
        ++nCorrections;
        if (pLog == nullptr)
            continue;
        // The laser power gets the same error as a refused entry in the sensor dialog; the other
        // fields get a warning with the old and the new value.
        if (std::strcmp(field.pchName, "nLaserPower") == 0)
            pLog->LogMessage(texts::INVALID_LASER_POWER, LogLevel::Error);
        else
            pLog->LogMessage(FormatText("WARNING - Configuration value %s=%s is out of range; "
                                        "using %s.",
                                        field.pchName, VisibleText(strBefore).c_str(),
                                        VisibleText(strAfter).c_str()),
                             LogLevel::Warning);
    }
    return nCorrections;
}

// Runs the real correction on a copy, so the answer agrees with what loading would do. An empty
// text means the value would be kept. The rest of the record matters: fMaxRange 20 is accepted
// with fMinRange 10 but refused with fMinRange 40.
std::string ConfigFieldRangeError(const ConfigRecord& record, const ConfigFieldInfo& field)
{
    ConfigRecord corrected = record;
    CorrectRecordValues(corrected);
    if (FormatConfigField(record, field) == FormatConfigField(corrected, field))
        return std::string();
    for (const AllowedRange& range : ALLOWED_RANGES)
    {
        if (std::strcmp(range.pchName, field.pchName) == 0)
            return range.pchAllowed;
    }
    // Reached when a field is corrected but has no row in ALLOWED_RANGES.
    return "a value loading keeps";
}

namespace
{

// Longest host name (RFC 1035: 253 characters in text form) and label.
constexpr std::size_t MAX_HOST_NAME_LENGTH = 253;
constexpr std::size_t MAX_HOST_LABEL_LENGTH = 63;

bool IsLetter(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

// One part of a name between dots, with no hyphen at either end. The empty test has to come first,
// since front() and back() are undefined on an empty view.
bool IsHostLabel(std::string_view strLabel)
{
    if (strLabel.empty() || strLabel.size() > MAX_HOST_LABEL_LENGTH || strLabel.front() == '-' ||
        strLabel.back() == '-')
        return false;
    return std::all_of(strLabel.begin(), strLabel.end(),
                       [](char ch) { return IsLetter(ch) || IsDigit(ch) || ch == '-'; });
}

// Asks for at least one dot, so a bare "localhost" is refused, and for a letter at the start of
// the last label, so that plain numbers such as "1.2.3" do not count as a host name.
bool IsHostName(std::string_view strName)
{
    if (strName.size() > MAX_HOST_NAME_LENGTH || strName.find('.') == std::string_view::npos)
        return false;
    std::string_view strLast;
    for (std::size_t nFrom = 0;;)
    {
        const std::size_t nDot = strName.find('.', nFrom);
        // For the last label npos is passed as the length, which substr takes as "to the end".
        // After a trailing dot nFrom equals the size; substr still allows that and gives an empty
        // label, which is refused.
        strLast = strName.substr(nFrom, nDot == std::string_view::npos ? nDot : nDot - nFrom);
        if (!IsHostLabel(strLast))
            return false;
        if (nDot == std::string_view::npos)
            break;
        nFrom = nDot + 1;
    }
    return IsLetter(strLast.front());
}

// The record's flags: 0 or 1 wherever they are entered.
constexpr const char* FLAG_FIELDS[] = {
    "bEnableIntensityFilter", "bConnectHead1", "bConnectHead2",  "bPixelFill",     "bGraphXY",
    "bAutoConnect",           "bAutoArchive",  "bDebugMessages", "bInternalFlag1", "bInternalFlag2",
};
constexpr const char* ADDRESS_FIELDS[] = {"strEcIpAddress1", "strEcIpAddress2"};
constexpr const char* DATA_FOLDER_FIELD = "strDataFolder";

// Compares the characters, not the pointers, because equal names may be stored at different
// addresses.
bool IsOneOf(const char* pchName, std::span<const char* const> names)
{
    return std::any_of(names.begin(), names.end(),
                       [pchName](const char* pchListed)
                       { return std::strcmp(pchName, pchListed) == 0; });
}

} // namespace

bool IsValidHeadAddress(std::string_view strAddress)
{
    return IsDottedIpv4Address(strAddress) || IsHostName(strAddress);
}

// Judges the folder after NativePath has translated it, so a text in another notation passes if
// its native form starts at "/".
bool IsAbsoluteDataFolder(std::string_view strFolder)
{
    // NativePath turns an empty text into "/": an empty folder is no folder at all.
    return !strFolder.empty() && NativePath(std::string(strFolder)).front() == '/';
}

// Covers fields that CorrectRecordValues does not touch, so loading would keep a wrong value in
// them. An empty text means the value is valid or that the field has no rule here; ranges are the
// matter of ConfigFieldRangeError, and a full check needs both.
std::string ConfigFieldEntryError(const ConfigRecord& record, const ConfigFieldInfo& field)
{
    const std::string strValue = FormatConfigField(record, field);
    if (IsOneOf(field.pchName, FLAG_FIELDS))
        return strValue == "0" || strValue == "1" ? std::string() : "0 or 1";
    if (IsOneOf(field.pchName, ADDRESS_FIELDS))
        return IsValidHeadAddress(strValue) ? std::string() : HEAD_ADDRESS_FORM;
    if (std::strcmp(field.pchName, DATA_FOLDER_FIELD) == 0)
        return IsAbsoluteDataFolder(strValue)
                   ? std::string()
                   : "an absolute folder (\"C:\\Data\" is ~/Data, or a path from \"/\")";
    return std::string();
}
