#pragma once
// The configuration file's one record: 1628 bytes, little-endian, byte-packed, no header, no
// version and no checksum. Text fields are zero-terminated within their 256 bytes; padding and
// the bytes behind a text's terminator carry no meaning and are written as zero.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

static_assert(std::endian::native == std::endian::little,
              "the configuration record is copied as a little-endian image");

inline constexpr std::size_t CONFIG_RECORD_SIZE = 1628;
inline constexpr std::size_t CONFIG_TEXT_SIZE = 256;

#pragma pack(push, 1)
struct ConfigRecord
{
    float fScanWidth;     // half-angle of the swath, degrees
    float fMinRange;      // metres
    float fMaxRange;      // metres
    uint16_t nLaserPower; // 1..4 eye safe, or 100..4000
    uint16_t nLosPerScanLine;
    uint8_t nPointsPerLos;
    uint8_t pad17[3];
    int32_t nOperationMode;  // ToNumber(OperationMode): 0 Live, 1 Stopped
    int32_t nGraphType;      // ToNumber(GraphType): 0 range, 1 intensity, 2 profile
    int32_t nGraphAlignment; // ToNumber(GraphAlignment): 0 horizontal, 1 vertical
    int32_t nGraphColor;     // ToNumber(GraphColor): 0 gray scale, 1 colour scale
    uint8_t nProfilePointSize;
    uint8_t pad37[3];
    float fMinGraphRange;         // metres
    float fMaxGraphRange;         // metres
    int32_t nMinIntensityPercent; // whole percent of full scale (27000 counts)
    int32_t nMaxIntensityPercent;
    float fGraphLeft1; // head 1 cross-track window, metres
    float fGraphRight1;
    float fGraphLeft2; // head 2
    float fGraphRight2;
    uint8_t bEnableIntensityFilter;
    uint8_t pad73;
    uint16_t nIntensityFilter;
    uint8_t nProfilePointsPerLos;
    char strEcIpAddress1[CONFIG_TEXT_SIZE];
    char strEcIpAddress2[CONFIG_TEXT_SIZE];
    char strDataFolder[CONFIG_TEXT_SIZE];
    char strJobFolder[CONFIG_TEXT_SIZE];
    char strFileTag[CONFIG_TEXT_SIZE];
    char strReplayFile[CONFIG_TEXT_SIZE];
    uint8_t pad1613;
    uint16_t nFileTime; // archive file length, seconds
    uint8_t bConnectHead1;
    uint8_t bConnectHead2;
    uint8_t bPixelFill; // always written as 0, ignored on reading
    uint8_t bGraphXY;
    uint8_t bAutoConnect;
    uint8_t bAutoArchive;
    uint8_t bDebugMessages;
    uint8_t bInternalFlag1; // written from a flag that loading always sets; ignored on reading
    uint8_t bInternalFlag2;
    uint8_t nReplaySpeed; // replay speed (its factor, 255 unpaced); 0: none stored, 1x applies
    uint8_t pad1626[2];
};
#pragma pack(pop)

static_assert(sizeof(ConfigRecord) == CONFIG_RECORD_SIZE);
static_assert(offsetof(ConfigRecord, nLaserPower) == 12);
static_assert(offsetof(ConfigRecord, nPointsPerLos) == 16);
static_assert(offsetof(ConfigRecord, nOperationMode) == 20);
static_assert(offsetof(ConfigRecord, nProfilePointSize) == 36);
static_assert(offsetof(ConfigRecord, fMinGraphRange) == 40);
static_assert(offsetof(ConfigRecord, nMinIntensityPercent) == 48);
static_assert(offsetof(ConfigRecord, fGraphLeft1) == 56);
static_assert(offsetof(ConfigRecord, fGraphRight2) == 68);
static_assert(offsetof(ConfigRecord, bEnableIntensityFilter) == 72);
static_assert(offsetof(ConfigRecord, nIntensityFilter) == 74);
static_assert(offsetof(ConfigRecord, nProfilePointsPerLos) == 76);
static_assert(offsetof(ConfigRecord, strEcIpAddress1) == 77);
static_assert(offsetof(ConfigRecord, strEcIpAddress2) == 333);
static_assert(offsetof(ConfigRecord, strDataFolder) == 589);
static_assert(offsetof(ConfigRecord, strJobFolder) == 845);
static_assert(offsetof(ConfigRecord, strFileTag) == 1101);
static_assert(offsetof(ConfigRecord, strReplayFile) == 1357);
static_assert(offsetof(ConfigRecord, nFileTime) == 1614);
static_assert(offsetof(ConfigRecord, bConnectHead1) == 1616);
static_assert(offsetof(ConfigRecord, bPixelFill) == 1618);
static_assert(offsetof(ConfigRecord, bDebugMessages) == 1622);
static_assert(offsetof(ConfigRecord, bInternalFlag1) == 1623);
static_assert(offsetof(ConfigRecord, bInternalFlag2) == 1624);
static_assert(offsetof(ConfigRecord, nReplaySpeed) == 1625);

using ConfigRecordBytes = std::array<uint8_t, CONFIG_RECORD_SIZE>;

// An all-zero record.
ConfigRecord MakeZeroConfigRecord();

// The record's byte image and back (memcpy, never a cast into the buffer).
ConfigRecordBytes ConfigRecordToBytes(const ConfigRecord& record);
ConfigRecord ConfigRecordFromBytes(std::span<const uint8_t, CONFIG_RECORD_SIZE> bytes);

// A text field up to its first zero byte (all 256 bytes when it has none).
std::string ReadConfigText(const char (&field)[CONFIG_TEXT_SIZE]);

// Stores a text with its terminating zero and zeroes the rest of the field. A text of more than
// 255 characters does not fit: it is refused (false, field unchanged).
bool WriteConfigText(char (&field)[CONFIG_TEXT_SIZE], std::string_view strText);

// Why these bytes are not a configuration record, as one short phrase naming the first field
// that shows it ("strDataFolder is not zero-terminated text"); empty when they may be one. Every
// writer of the file, this console's saving, its configuration tool and the consoles whose
// files it reads, stores each text with its terminating zero, each box and flag as 0 or 1, and
// choices and percentages as small numbers. A file of this size that breaks any of these rules
// is something else that took the file's name (another program's data, a text, a file that
// lost its data in a crash), and loading it field by field would only spread its bytes through
// the settings. The rules, in file order:
// - a text field holds its terminating zero within its 256 bytes; the heads' addresses, the job
//   folder and the file tag hold no control character before it (below 0x20, or 0x7F), as
//   every entry of them refuses one, while the data folder and the replay file are paths, which
//   the file system lets hold any byte but zero; bytes from 0x80 up are allowed everywhere (a
//   name in UTF-8 or in a single-byte code page);
// - a box or flag (IsConfigFlagField) is 0 or 1;
// - a 32-bit choice or intensity percentage (nOperationMode, nGraphType, nGraphAlignment,
//   nGraphColor, nMinIntensityPercent, nMaxIntensityPercent) lies within
//   -CONFIG_PLAUSIBLE_MAGNITUDE .. CONFIG_PLAUSIBLE_MAGNITUDE: no dialog, loading or saving
//   ever puts a number beyond 16 bits there, while four bytes of text or noise almost always
//   are one;
// - not every byte is zero (what a file system may leave of a file whose data never reached
//   the disk).
// Values within these rules but outside the dialogs' limits are no sign of a foreign file: loading
// corrects them one by one (CorrectLoadedRecord in app/ParameterRules.h).
std::string ForeignConfigRecordReason(const ConfigRecord& record);

// Largest magnitude of a 32-bit choice or percentage in a record some console wrote.
inline constexpr int32_t CONFIG_PLAUSIBLE_MAGNITUDE = 65535;

// The record's fields by name, for the configuration tool and for tests.
enum class ConfigFieldKind
{
    F32,
    I32,
    U16,
    U8,
    Text
};

struct ConfigFieldInfo
{
    const char* pchName;
    std::size_t nOffset;
    ConfigFieldKind kind;
};

// Every named field of the record in file order (padding left out).
std::span<const ConfigFieldInfo> ConfigRecordFields();

// The option boxes and flags of the record (every byte that holds 0 or 1): bEnableIntensityFilter,
// bConnectHead1, bConnectHead2, bPixelFill, bGraphXY, bAutoConnect, bAutoArchive, bDebugMessages,
// bInternalFlag1 and bInternalFlag2.
bool IsConfigFlagField(const ConfigFieldInfo& field);

// The field with this name (exact spelling, or one of the short aliases strIPAddress1,
// strIPAddress2, bConnect1, bConnect2); nullptr when there is none.
const ConfigFieldInfo* FindConfigField(std::string_view strName);

// A field's value as text: floats in their shortest round-trip form, integers in decimal, texts
// as they are.
std::string FormatConfigField(const ConfigRecord& record, const ConfigFieldInfo& field);

// Parses a value for the field and stores it. False (record unchanged) when the text is not a
// number of the field's type, is out of the field's range, or is a text too long for the field.
bool ParseConfigField(ConfigRecord& record, const ConfigFieldInfo& field,
                      std::string_view strValue);
