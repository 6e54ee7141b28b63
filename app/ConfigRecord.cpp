/*
 * Turns the fixed-size configuration record into bytes and back, judges whether such bytes can be
 * a configuration at all, and reads or writes single fields by name. One constant table gives each
 * listed field a name, an offset and a kind; lookups, checks, formatting and parsing go through
 * it. A caller finds a field's entry by name, then passes it with the record to format or parse,
 * where the kind selects the number type and the offset the bytes. There is no mutable shared
 * state: callers own the records, and the functions keep nothing between calls.
 */
#include "app/ConfigRecord.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

ConfigRecord MakeZeroConfigRecord()
{
    ConfigRecord record;
    // The named padding members are cleared as well, so bytes that no one sets later still reach
    // the file as zero.
    std::memset(&record, 0, sizeof(record));
    return record;
}

ConfigRecordBytes ConfigRecordToBytes(const ConfigRecord& record)
{
    ConfigRecordBytes bytes;
    std::memcpy(bytes.data(), &record, CONFIG_RECORD_SIZE);
    return bytes;
}

ConfigRecord ConfigRecordFromBytes(std::span<const uint8_t, CONFIG_RECORD_SIZE> bytes)
{
    ConfigRecord record;
    std::memcpy(&record, bytes.data(), CONFIG_RECORD_SIZE);
    return record;
}

std::string ReadConfigText(const char (&field)[CONFIG_TEXT_SIZE])
{
    // The search is bounded by the field, since a record read from a file may hold no zero byte
    // and strlen would then run on into the next member.
    const char* pchEnd = std::find(field, field + CONFIG_TEXT_SIZE, '\0');
    return std::string(field, pchEnd);
}

// strText must not point into field itself, because the field is cleared before the text is
// copied. A zero byte inside strText is not refused here, but ReadConfigText would stop at it.
bool WriteConfigText(char (&field)[CONFIG_TEXT_SIZE], std::string_view strText)
{
    // A text of 255 characters fits with its terminator; one of 256 would fill the field and leave
    // no room for it.
    if (strText.size() >= CONFIG_TEXT_SIZE)
        return false;
    // Clearing first supplies the terminator and removes the tail of a longer old text.
    std::memset(field, 0, CONFIG_TEXT_SIZE);
    std::memcpy(field, strText.data(), strText.size());
    return true;
}

namespace
{

// Name and offset come from the same token and cannot drift apart. The kind is chosen by hand and
// must match the member's type, because it decides how many bytes are loaded or stored at that
// offset.
#define CONFIG_FIELD(name, kind)                                                                   \
    {                                                                                              \
#name, offsetof(ConfigRecord, name), ConfigFieldKind::kind                                 \
    }

// The order matters: ForeignConfigRecordReason reports the first offending entry. A new record
// member needs a line here to be found, checked, formatted or parsed.
constexpr ConfigFieldInfo kFields[] = {
    CONFIG_FIELD(fScanWidth, F32),
    CONFIG_FIELD(fMinRange, F32),
    CONFIG_FIELD(fMaxRange, F32),
    CONFIG_FIELD(nLaserPower, U16),
    CONFIG_FIELD(nLosPerScanLine, U16),
    CONFIG_FIELD(nPointsPerLos, U8),
    CONFIG_FIELD(nOperationMode, I32),
    CONFIG_FIELD(nGraphType, I32),
    CONFIG_FIELD(nGraphAlignment, I32),
    CONFIG_FIELD(nGraphColor, I32),
    CONFIG_FIELD(nProfilePointSize, U8),
    CONFIG_FIELD(fMinGraphRange, F32),
    CONFIG_FIELD(fMaxGraphRange, F32),
    CONFIG_FIELD(nMinIntensityPercent, I32),
    CONFIG_FIELD(nMaxIntensityPercent, I32),
    CONFIG_FIELD(fGraphLeft1, F32),
    CONFIG_FIELD(fGraphRight1, F32),
    CONFIG_FIELD(fGraphLeft2, F32),
    CONFIG_FIELD(fGraphRight2, F32),
    CONFIG_FIELD(bEnableIntensityFilter, U8),
    CONFIG_FIELD(nIntensityFilter, U16),
    CONFIG_FIELD(nProfilePointsPerLos, U8),
    CONFIG_FIELD(strEcIpAddress1, Text),
    CONFIG_FIELD(strEcIpAddress2, Text),
    CONFIG_FIELD(strDataFolder, Text),
    CONFIG_FIELD(strJobFolder, Text),
    CONFIG_FIELD(strFileTag, Text),
    CONFIG_FIELD(strReplayFile, Text),
    CONFIG_FIELD(nFileTime, U16),
    CONFIG_FIELD(bConnectHead1, U8),
    CONFIG_FIELD(bConnectHead2, U8),
    CONFIG_FIELD(bPixelFill, U8),
    CONFIG_FIELD(bGraphXY, U8),
    CONFIG_FIELD(bAutoConnect, U8),
    CONFIG_FIELD(bAutoArchive, U8),
    CONFIG_FIELD(bDebugMessages, U8),
    CONFIG_FIELD(bInternalFlag1, U8),
    CONFIG_FIELD(bInternalFlag2, U8),
    CONFIG_FIELD(nReplaySpeed, U8),
};

#undef CONFIG_FIELD

// pchName must be spelled exactly as in kFields, or looking up the alias finds nothing.
struct FieldAlias
{
    const char* pchAlias;
    const char* pchName;
};

// Short names used by scripts that point the heads somewhere.
constexpr FieldAlias kAliases[] = {
    {"strIPAddress1", "strEcIpAddress1"},
    {"strIPAddress2", "strEcIpAddress2"},
    {"bConnect1", "bConnectHead1"},
    {"bConnect2", "bConnectHead2"},
};

unsigned char* FieldBytes(ConfigRecord& record, const ConfigFieldInfo& field)
{
    return reinterpret_cast<unsigned char*>(&record) + field.nOffset;
}

const unsigned char* FieldBytes(const ConfigRecord& record, const ConfigFieldInfo& field)
{
    return reinterpret_cast<const unsigned char*>(&record) + field.nOffset;
}

// T must be the type that belongs to field.kind. The copy goes through memcpy because the record
// is byte-packed, so a number in it need not be aligned for its type.
template <typename T> T LoadField(const ConfigRecord& record, const ConfigFieldInfo& field)
{
    T value;
    std::memcpy(&value, FieldBytes(record, field), sizeof(T));
    return value;
}

template <typename T> void StoreField(ConfigRecord& record, const ConfigFieldInfo& field, T value)
{
    std::memcpy(FieldBytes(record, field), &value, sizeof(T));
}

// Parses into 64 bits first and narrows only after the range check, so "70000" for a 16-bit field
// is refused instead of wrapping to 4464, and "-1" is refused for unsigned types.
template <typename T> bool ParseInteger(std::string_view strValue, T& value)
{
    int64_t nValue = 0;
    const char* pchBegin = strValue.data();
    const char* pchEnd = pchBegin + strValue.size();
    // One optional "+"; a sign behind it ("+-5") is not a number.
    if (pchBegin != pchEnd && *pchBegin == '+')
    {
        // from_chars accepts a leading minus but no plus, so the plus is stepped over by hand;
        // without the test that follows, "+-5" would be read as -5.
        ++pchBegin;
        if (pchBegin != pchEnd && *pchBegin == '-')
            return false;
    }
    const auto [pchStop, ec] = std::from_chars(pchBegin, pchEnd, nValue);
    // The whole text must be the number: "12x" stops early and fails, and an empty text or a lone
    // "+" leaves no digits.
    if (ec != std::errc() || pchStop != pchEnd || pchBegin == pchEnd)
        return false;
    if (nValue < std::numeric_limits<T>::min() || nValue > std::numeric_limits<T>::max())
        return false;
    value = static_cast<T>(nValue);
    return true;
}

// fValue may already be overwritten when this returns false, as with "1.5x". ParseAndStore
// therefore passes a local and not the record's field.
bool ParseFloat(std::string_view strValue, float& fValue)
{
    const char* pchBegin = strValue.data();
    const char* pchEnd = pchBegin + strValue.size();
    // One optional "+"; a sign behind it ("+-5") is not a number.
    if (pchBegin != pchEnd && *pchBegin == '+')
    {
        ++pchBegin;
        if (pchBegin != pchEnd && *pchBegin == '-')
            return false;
    }
    const auto [pchStop, ec] = std::from_chars(pchBegin, pchEnd, fValue);
    return ec == std::errc() && pchStop == pchEnd && pchBegin != pchEnd;
}

// The bytes of the record that hold a box or flag.
constexpr std::string_view kFlagFields[] = {
    "bEnableIntensityFilter", "bConnectHead1", "bConnectHead2",  "bPixelFill",     "bGraphXY",
    "bAutoConnect",           "bAutoArchive",  "bDebugMessages", "bInternalFlag1", "bInternalFlag2",
};

// The 32-bit fields that hold a choice or a percentage.
constexpr std::string_view kSmallNumberFields[] = {
    "nOperationMode", "nGraphType",           "nGraphAlignment",
    "nGraphColor",    "nMinIntensityPercent", "nMaxIntensityPercent",
};

bool IsListed(std::span<const std::string_view> names, const ConfigFieldInfo& field)
{
    // The names are string_views, so this compares characters, not pointers.
    return std::find(names.begin(), names.end(), field.pchName) != names.end();
}

// The texts that every entry of them keeps free of control characters: the heads' addresses,
// the job folder's name and the file tag. The data folder and the replay file are paths, which
// may hold any byte but zero.
constexpr std::string_view kPrintableTextFields[] = {
    "strEcIpAddress1",
    "strEcIpAddress2",
    "strJobFolder",
    "strFileTag",
};

// Why a text field cannot be one some console wrote; empty when it can.
std::string TextFieldProblem(const ConfigFieldInfo& field, const unsigned char* pchBytes)
{
    const bool bPrintable = IsListed(kPrintableTextFields, field);
    for (std::size_t i = 0; i < CONFIG_TEXT_SIZE; ++i)
    {
        // The byte has to stay unsigned: as a signed char, values from 0x80 up would be negative
        // and count as control characters.
        const unsigned char ch = pchBytes[i];
        if (ch == 0)
            return std::string();
        if (bPrintable && (ch < 0x20 || ch == 0x7F))
        {
            char pchCode[8];
            std::snprintf(pchCode, sizeof(pchCode), "0x%02X", ch);
            return std::string(field.pchName) + " holds the control byte " + pchCode;
        }
    }
    // Reached only when none of the 256 bytes is zero.
    return std::string(field.pchName) + " is not zero-terminated text";
}

} // namespace

std::span<const ConfigFieldInfo> ConfigRecordFields()
{
    return kFields;
}

bool IsConfigFlagField(const ConfigFieldInfo& field)
{
    return IsListed(kFlagFields, field);
}

std::string ForeignConfigRecordReason(const ConfigRecord& record)
{
    // Floats, 16-bit numbers and 8-bit counts match no branch below, as no value of theirs marks a
    // record as foreign.
    for (const ConfigFieldInfo& field : kFields)
    {
        if (field.kind == ConfigFieldKind::Text)
        {
            std::string strProblem = TextFieldProblem(field, FieldBytes(record, field));
            if (!strProblem.empty())
                return strProblem;
        }
        else if (IsConfigFlagField(field))
        {
            const uint8_t nFlag = LoadField<uint8_t>(record, field);
            if (nFlag > 1)
                return std::string(field.pchName) + " is " + std::to_string(nFlag) + ", not 0 or 1";
        }
        else if (IsListed(kSmallNumberFields, field))
        {
            const int32_t nValue = LoadField<int32_t>(record, field);
            // Four text bytes "1234" read as the little-endian number 875770417, far beyond 65535,
            // so text in place of a choice is caught here.
            if (nValue < -CONFIG_PLAUSIBLE_MAGNITUDE || nValue > CONFIG_PLAUSIBLE_MAGNITUDE)
                return std::string(field.pchName) + " is " + std::to_string(nValue) +
                       ", beyond any setting";
        }
    }
    // An all-zero record passes every check above (empty texts, flags and choices of 0), so it
    // needs this test of its own.
    const ConfigRecordBytes bytes = ConfigRecordToBytes(record);
    if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t nByte) { return nByte == 0; }))
        return "every byte is zero";
    return std::string();
}

const ConfigFieldInfo* FindConfigField(std::string_view strName)
{
    // An alias is replaced by the real name once, and the search below then treats both spellings
    // alike.
    for (const FieldAlias& alias : kAliases)
    {
        if (strName == alias.pchAlias)
        {
            strName = alias.pchName;
            break;
        }
    }
    for (const ConfigFieldInfo& field : kFields)
    {
        // The pointer returned refers to the constant table, so it stays valid for the whole run
        // and must not be freed.
        if (strName == field.pchName)
            return &field;
    }
    return nullptr;
}

std::string FormatConfigField(const ConfigRecord& record, const ConfigFieldInfo& field)
{
    switch (field.kind)
    {
    case ConfigFieldKind::F32:
    {
        char pchBuffer[48];
        const auto result = std::to_chars(pchBuffer, pchBuffer + sizeof(pchBuffer),
                                          LoadField<float>(record, field));
        // to_chars writes no terminating zero, so the end of the text comes from result.ptr.
        return std::string(pchBuffer, result.ptr);
    }
    case ConfigFieldKind::I32:
        return std::to_string(LoadField<int32_t>(record, field));
    case ConfigFieldKind::U16:
        return std::to_string(LoadField<uint16_t>(record, field));
    case ConfigFieldKind::U8:
        // to_string promotes the byte to int, so 5 gives "5" and not the character with code 5.
        return std::to_string(LoadField<uint8_t>(record, field));
    case ConfigFieldKind::Text:
    {
        // ReadConfigText takes an array of exactly this size, while the field is known here only
        // by its offset, hence the local copy.
        char pchText[CONFIG_TEXT_SIZE];
        std::memcpy(pchText, FieldBytes(record, field), CONFIG_TEXT_SIZE);
        return ReadConfigText(pchText);
    }
    }
    return {};
}

namespace
{

// Parses the text as the field's number type and stores it; false, record unchanged, when the
// text is not such a number.
template <typename T>
bool ParseAndStore(ConfigRecord& record, const ConfigFieldInfo& field, std::string_view strValue)
{
    // Parsing into a local keeps the record untouched until the text has proved to be a complete
    // number within range.
    T value{};
    bool bParsed = false;
    if constexpr (std::is_floating_point_v<T>)
        bParsed = ParseFloat(strValue, value);
    else
        bParsed = ParseInteger(strValue, value);
    if (bParsed)
        StoreField(record, field, value);
    return bParsed;
}

} // namespace

bool ParseConfigField(ConfigRecord& record, const ConfigFieldInfo& field, std::string_view strValue)
{
    switch (field.kind)
    {
    case ConfigFieldKind::F32:
        return ParseAndStore<float>(record, field, strValue);
    case ConfigFieldKind::I32:
        return ParseAndStore<int32_t>(record, field, strValue);
    case ConfigFieldKind::U16:
        return ParseAndStore<uint16_t>(record, field, strValue);
    case ConfigFieldKind::U8:
        return ParseAndStore<uint8_t>(record, field, strValue);
    case ConfigFieldKind::Text:
    {
        // A zero byte inside the text is refused because reading would stop there and silently
        // lose the rest.
        if (strValue.size() >= CONFIG_TEXT_SIZE || strValue.find('\0') != std::string_view::npos)
            return false;
        char pchText[CONFIG_TEXT_SIZE];
        // The result needs no check, since the length was tested just above.
        WriteConfigText(pchText, strValue);
        // All 256 bytes are copied, so the zeroed tail replaces whatever the field held behind the
        // new text.
        std::memcpy(FieldBytes(record, field), pchText, CONFIG_TEXT_SIZE);
        return true;
    }
    }
    return false;
}
