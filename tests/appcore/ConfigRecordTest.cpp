/*
 * Pins down the byte layout and the text handling of the stored configuration record. Most cases
 * start from the hand-written fixture bytes or from the default settings, change a field or a
 * byte, and compare the result by value or as a byte image. The fixture's offsets are written out
 * independently of the record functions, so a shifted field shows up as a difference at a numbered
 * byte. The field cases look up a table entry by name, then parse or format text through it. Each
 * test builds its own records, so the order of the tests does not matter.
 */
#include "app/ConfigRecord.h"
#include "app/Configuration.h"

#include "ConfigRecordFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using configtest::DefaultRecordBytes;

TEST(ConfigRecord, DefaultSettingsBuildTheHandWrittenDefaultRecord)
{
    ConfigRecord record = MakeConfigRecord(MakeDefaultSettings());
    // The next test compares records that skip this correction with the same fixture, so the two
    // together require that correcting the defaults changes nothing outside the speed byte.
    CorrectConfigRecord(record);
    const ConfigRecordBytes bytes = ConfigRecordToBytes(record);
    const ConfigRecordBytes expected = DefaultRecordBytes();
    // ASSERT stops at the first differing byte; one shifted field would otherwise report a failure
    // for nearly everything behind it.
    for (std::size_t i = 0; i < CONFIG_RECORD_SIZE; ++i)
        ASSERT_EQ(bytes[i], expected[i]) << "byte " << i;
}

// The replay speed lives in the byte that was padding behind the reserved flags; every other
// byte of the record stays as it was.
TEST(ConfigRecord, ReplaySpeedTakesOnlyTheFormerPaddingByte)
{
    const ConfigRecordBytes expected = DefaultRecordBytes();
    // X1 is left out because the fixture already holds 1 at byte 1625, so it would show no change.
    for (ReplaySpeed eSpeed :
         {ReplaySpeed::X2, ReplaySpeed::X5, ReplaySpeed::X10, ReplaySpeed::Max})
    {
        ConfigurationSettings settings = MakeDefaultSettings();
        settings.eReplaySpeed = eSpeed;
        const ConfigRecordBytes bytes = ConfigRecordToBytes(MakeConfigRecord(settings));
        for (std::size_t i = 0; i < CONFIG_RECORD_SIZE; ++i)
        {
            if (i == 1625)
                EXPECT_EQ(bytes[i], static_cast<uint8_t>(eSpeed));
            else
                ASSERT_EQ(bytes[i], expected[i]) << "byte " << i;
        }
        // The way back: the speed must also survive loading from the bytes, not just be written to
        // the right place.
        ConfigurationSettings loaded;
        ApplyConfigRecord(ConfigRecordFromBytes(bytes), loaded);
        EXPECT_EQ(loaded.eReplaySpeed, eSpeed);
    }
}

// A record written before the speed was kept has zero there and loads as 1x; a byte that is no
// speed loads as 1x too.
TEST(ConfigRecord, RecordWithoutSpeedLoadsAsOneTimes)
{
    for (uint8_t nByte : {0, 3, 7, 254})
    {
        ConfigRecordBytes bytes = DefaultRecordBytes();
        bytes[1625] = nByte;
        ConfigurationSettings loaded;
        // Starts from a speed other than the expected one, so that X1 can only come from
        // ApplyConfigRecord and not from a value it left alone.
        loaded.eReplaySpeed = ReplaySpeed::Max;
        ApplyConfigRecord(ConfigRecordFromBytes(bytes), loaded);
        // A uint8_t would be streamed as a character; the cast prints its number.
        EXPECT_EQ(loaded.eReplaySpeed, ReplaySpeed::X1) << int(nByte);
    }
}

TEST(ConfigRecord, BytesRoundTripThroughTheRecord)
{
    ConfigRecordBytes bytes = DefaultRecordBytes();
    bytes[1616] = 0; // head 1 off
    // Lowest byte of the little-endian 32-bit mode at 20..23; the other three are zero in the
    // fixture, so the field reads 1.
    bytes[20] = 1;   // Replay
    const ConfigRecord record = ConfigRecordFromBytes(bytes);
    EXPECT_EQ(record.bConnectHead1, 0);
    EXPECT_EQ(record.nOperationMode, 1);
    EXPECT_FLOAT_EQ(record.fScanWidth, 39.0f);
    EXPECT_EQ(ReadConfigText(record.strDataFolder), "C:/Data");
    // Compares the full image, so the padding bytes have to come back as well as the fields.
    EXPECT_EQ(ConfigRecordToBytes(record), bytes);
}

TEST(ConfigRecord, TextWithoutTerminatorIsTakenWhole)
{
    ConfigRecord record = MakeZeroConfigRecord();
    // Fills all 256 bytes and leaves no terminator; reading has to stop at the end of the field
    // instead of running into the next one.
    std::memset(record.strFileTag, 'x', CONFIG_TEXT_SIZE);
    EXPECT_EQ(ReadConfigText(record.strFileTag), std::string(256, 'x'));
}

// What any console may write is never taken for a foreign file: the defaults, every flag at 0
// and 1, the edges of the small numbers, paths with any byte but zero (a file system allows them)
// and names in UTF-8 or a single-byte code page; bytes behind a text's terminator carry nothing.
TEST(ConfigRecord, RecordsAConsoleWritesAreNeverForeign)
{
    const ConfigRecord defaults = MakeConfigRecord(MakeDefaultSettings());
    EXPECT_EQ(ForeignConfigRecordReason(defaults), "");
    std::vector<ConfigRecord> records;
    for (const ConfigFieldInfo& field : ConfigRecordFields())
    {
        if (!IsConfigFlagField(field))
            continue;
        // Sets one flag at a time on a copy of the defaults, so a failure comes from that flag
        // alone.
        for (const char* pchValue : {"0", "1"})
        {
            ConfigRecord record = defaults;
            ASSERT_TRUE(ParseConfigField(record, field, pchValue));
            records.push_back(record);
        }
    }
    // Both ends of the plausible range are still accepted, which makes the limit inclusive. The
    // values are far from a real percentage or mode, yet must not mark the record as foreign.
    for (const int32_t nValue : {CONFIG_PLAUSIBLE_MAGNITUDE, -CONFIG_PLAUSIBLE_MAGNITUDE})
    {
        ConfigRecord record = defaults;
        record.nMaxIntensityPercent = nValue;
        record.nOperationMode = nValue;
        records.push_back(record);
    }
    {
        ConfigRecord record = defaults;
        ASSERT_TRUE(WriteConfigText(record.strDataFolder, "/srv/line\t1\x7F\x01"));
        // 255 characters are the longest text that leaves room for the terminator in the 256-byte
        // field.
        ASSERT_TRUE(WriteConfigText(record.strReplayFile, std::string(255, '\n')));
        // The literal is split because a hex escape takes every hex digit that follows: unsplit,
        // the c of "cke" would join \xBC. The f of "fung" below has the same effect on \xFC.
        ASSERT_TRUE(WriteConfigText(record.strJobFolder, "Br\xC3\xBC"
                                                         "cke"));
        ASSERT_TRUE(WriteConfigText(record.strFileTag, "Pr\xFC"
                                                       "fung"));
        // The default address has 15 characters, so its terminator is at index 15 and the filler
        // starts right behind it.
        std::memset(record.strEcIpAddress2 + 16, 0x07, CONFIG_TEXT_SIZE - 16); // behind "...131"
        records.push_back(record);
    }
    for (const ConfigRecord& record : records)
        EXPECT_EQ(ForeignConfigRecordReason(record), "");
}

TEST(ConfigRecord, WriteTextZeroesTheRestAndRefusesTooLongTexts)
{
    ConfigRecord record = MakeZeroConfigRecord();
    // Old content in every byte makes anything the shorter text fails to clear visible.
    std::memset(record.strFileTag, 'x', CONFIG_TEXT_SIZE);
    ASSERT_TRUE(WriteConfigText(record.strFileTag, "tag"));
    EXPECT_EQ(ReadConfigText(record.strFileTag), "tag");
    // Index 3 is the terminator of "tag"; from there to the end of the field everything must be
    // zero.
    for (std::size_t i = 3; i < CONFIG_TEXT_SIZE; ++i)
        ASSERT_EQ(record.strFileTag[i], '\0') << i;

    EXPECT_TRUE(WriteConfigText(record.strFileTag, std::string(255, 'a')));
    EXPECT_EQ(ReadConfigText(record.strFileTag), std::string(255, 'a'));
    // 256 characters would leave no room for the terminator. The refusal must also keep the
    // previous text, which the next line checks.
    EXPECT_FALSE(WriteConfigText(record.strFileTag, std::string(256, 'b')));
    EXPECT_EQ(ReadConfigText(record.strFileTag), std::string(255, 'a'));
}

TEST(ConfigRecord, FieldTableCoversEveryNamedByteOnce)
{
    // Every byte of the record belongs to at most one field; the ones of no field are padding.
    int nOwner[CONFIG_RECORD_SIZE] = {};
    // Bytes a field of each kind occupies. A kind without a case here yields 0, so its bytes stay
    // unowned and fail the final check.
    auto SizeOf = [](ConfigFieldKind kind) -> std::size_t
    {
        switch (kind)
        {
        case ConfigFieldKind::F32:
        case ConfigFieldKind::I32:
            return 4;
        case ConfigFieldKind::U16:
            return 2;
        case ConfigFieldKind::U8:
            return 1;
        case ConfigFieldKind::Text:
            return CONFIG_TEXT_SIZE;
        }
        return 0;
    };
    for (const ConfigFieldInfo& field : ConfigRecordFields())
    {
        for (std::size_t i = 0; i < SizeOf(field.kind); ++i)
        {
            // Has to abort rather than just report, because the next line writes to nOwner at this
            // index.
            ASSERT_LT(field.nOffset + i, CONFIG_RECORD_SIZE) << field.pchName;
            ++nOwner[field.nOffset + i];
        }
    }
    // Gaps the alignment leaves: 17..19 and 37..39 follow one-byte fields ahead of four-byte ones,
    // 73 comes before the two-byte field at 74, and 1613 is where the last text ends (1357 + 256),
    // one short of nFileTime at 1614. The last two follow the replay speed.
    const std::size_t padding[] = {17, 18, 19, 37, 38, 39, 73, 1613, 1626, 1627};
    for (std::size_t i = 0; i < CONFIG_RECORD_SIZE; ++i)
    {
        const bool bPadding =
            std::find(std::begin(padding), std::end(padding), i) != std::end(padding);
        // A count of 2 means overlapping fields, and 0 outside the padding means a byte that no
        // table entry reaches.
        EXPECT_EQ(nOwner[i], bPadding ? 0 : 1) << "byte " << i;
    }
}

TEST(ConfigRecord, FieldsAreFoundByNameAndAlias)
{
    struct Case
    {
        const char* pchName;
        std::size_t nOffset;
    };
    // Aliases must lead to the same offset as the current name: strIPAddress1 and strEcIpAddress1
    // both give 77, bConnect1 and bConnectHead1 both give 1616.
    const Case cases[] = {
        {"fScanWidth", 0},       {"nOperationMode", 20},   {"nMinIntensityPercent", 48},
        {"strEcIpAddress1", 77}, {"strEcIpAddress2", 333}, {"strIPAddress1", 77},
        {"strIPAddress2", 333},  {"bConnectHead1", 1616},  {"bConnect1", 1616},
        {"bConnect2", 1617},     {"nFileTime", 1614},      {"bInternalFlag2", 1624},
        {"nReplaySpeed", 1625},
    };
    for (const Case& c : cases)
    {
        const ConfigFieldInfo* pField = FindConfigField(c.pchName);
        ASSERT_NE(pField, nullptr) << c.pchName;
        EXPECT_EQ(pField->nOffset, c.nOffset) << c.pchName;
    }
    EXPECT_EQ(FindConfigField("nSuchField"), nullptr);
    // The lookup is case-sensitive.
    EXPECT_EQ(FindConfigField("fscanwidth"), nullptr);
}

TEST(ConfigRecord, ParseAndFormatEachKind)
{
    struct Case
    {
        const char* pchName;
        const char* pchValue;
        bool bAccepted;
        const char* pchFormatted; // when accepted
    };
    // Numbers are tried on both sides of their type's limit: 65535 fits nFileTime and 65536 is
    // refused, not wrapped to 0. One leading plus is allowed and is gone after formatting ("+600"
    // gives "600"), a second sign is refused, and so is trailing text. An empty value is an error
    // for a number but valid for a text.
    const Case cases[] = {
        {"fScanWidth", "12.5", true, "12.5"},
        {"fScanWidth", "-3", true, "-3"},
        {"fScanWidth", "1e3", true, "1000"},
        {"fScanWidth", "12.5x", false, nullptr},
        {"fScanWidth", "", false, nullptr},
        {"fScanWidth", "+-1.5", false, nullptr},
        {"fScanWidth", "+", false, nullptr},
        {"nOperationMode", "-7", true, "-7"},
        {"nOperationMode", "2147483647", true, "2147483647"},
        {"nOperationMode", "2147483648", false, nullptr},
        {"nFileTime", "65535", true, "65535"},
        {"nFileTime", "65536", false, nullptr},
        {"nFileTime", "-1", false, nullptr},
        {"nFileTime", "+600", true, "600"},
        {"nOperationMode", "+-5", false, nullptr},
        {"nOperationMode", "++5", false, nullptr},
        {"bConnectHead1", "1", true, "1"},
        {"bConnectHead1", "256", false, nullptr},
        {"bConnectHead1", "yes", false, nullptr},
        {"strEcIpAddress1", "127.0.0.2", true, "127.0.0.2"},
        {"strFileTag", "", true, ""},
    };
    for (const Case& c : cases)
    {
        ConfigRecord record = MakeConfigRecord(MakeDefaultSettings());
        // Image taken before parsing, so that a refused value can be shown to have changed no byte
        // of the record.
        const ConfigRecordBytes before = ConfigRecordToBytes(record);
        const ConfigFieldInfo* pField = FindConfigField(c.pchName);
        ASSERT_NE(pField, nullptr);
        EXPECT_EQ(ParseConfigField(record, *pField, c.pchValue), c.bAccepted)
            << c.pchName << "=" << c.pchValue;
        if (c.bAccepted)
        {
            EXPECT_EQ(FormatConfigField(record, *pField), c.pchFormatted) << c.pchName;
        }
        else
        {
            EXPECT_EQ(ConfigRecordToBytes(record), before) << c.pchName << "=" << c.pchValue;
        }
    }
}

TEST(ConfigRecord, ParsedTextLongerThanTheFieldIsRefused)
{
    ConfigRecord record = MakeConfigRecord(MakeDefaultSettings());
    const ConfigFieldInfo* pField = FindConfigField("strReplayFile");
    ASSERT_NE(pField, nullptr);
    // The length limit is the one WriteConfigText has, reached here through the field table; the
    // refused text must leave the accepted one in place.
    EXPECT_TRUE(ParseConfigField(record, *pField, std::string(255, 'r')));
    EXPECT_FALSE(ParseConfigField(record, *pField, std::string(256, 's')));
    EXPECT_EQ(ReadConfigText(record.strReplayFile), std::string(255, 'r'));
}

TEST(ConfigRecord, FormatPrintsDefaultValues)
{
    // Built from the fixture bytes and not from MakeDefaultSettings, so the expected texts depend
    // only on the stored image.
    const ConfigRecord record = ConfigRecordFromBytes(DefaultRecordBytes());
    struct Case
    {
        const char* pchName;
        const char* pchText;
    };
    // Whole floats print without a decimal part: 39.0 gives "39" and -5.0 gives "-5", while 1.5
    // keeps its fraction.
    const Case cases[] = {
        {"fScanWidth", "39"},        {"fMinRange", "1.5"},
        {"nLosPerScanLine", "500"},  {"nMaxIntensityPercent", "100"},
        {"fGraphLeft1", "-5"},       {"strEcIpAddress2", "192.168.168.131"},
        {"strJobFolder", "JobName"}, {"nFileTime", "60"},
        {"bPixelFill", "0"},         {"bAutoArchive", "1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatConfigField(record, *FindConfigField(c.pchName)), c.pchText) << c.pchName;
}

} // namespace
