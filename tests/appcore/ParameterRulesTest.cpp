/*
 * Checks how typed and stored settings are brought into their allowed ranges. Typed text goes
 * through the number readers and then through an Apply function, which writes corrected values
 * into ConfigurationSettings; stored values go through a ConfigRecord, which is corrected while
 * loading. The two paths report differently: most corrections of typed numbers are silent, while
 * loading logs a line for each corrected field. ConfigFieldEntryError and ConfigFieldRangeError
 * only describe what is wrong with a record's field, so the tests can compare their answers with
 * what the correcting functions do.
 */
#include "app/ParameterRules.h"

#include "ConfigTestSupport.h"
#include "app/Configuration.h"
#include "common/ConsoleTexts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <filesystem>
#include <limits>
#include <netinet/in.h>
#include <random>
#include <tuple>

namespace
{

using configtest::RecordingLog;
using configtest::TempHome;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Pair;

// The C library's reading: blanks skipped, stop at the first misfit, a non-number is 0.
TEST(ParameterRules, NumbersAreReadAsTheCLibraryReadsThem)
{
    // Here the reader departs from strtod: "inf", "nan" and hexadecimal text give 0, and an
    // overflow gives the largest finite double instead of infinity. An exponent without digits is
    // dropped, so "1e" is 1, and a blank after the sign makes the text a non-number.
    const std::pair<const char*, double> numbers[] = {
        {"12.5", 12.5},    {"  7", 7.0},   {"\t-3.25m", -3.25},
        {"+4", 4.0},       {"1e2", 100.0}, {"1e", 1.0},
        {"2.5e-1x", 0.25}, {".5", 0.5},    {"abc", 0.0},
        {"", 0.0},         {"- 5", 0.0},   {"inf", 0.0},
        {"nan", 0.0},      {"0x10", 0.0},  {"1e999", std::numeric_limits<double>::max()}};
    for (const auto& [pchText, dValue] : numbers)
        EXPECT_EQ(ReadDecimalNumber(pchText), dValue) << pchText;

    // Reading stops at the decimal point without rounding, so "12.9" is 12. The trailing text in
    // "3 (eye safe)" is ignored, which lets a labelled choice be read as its number. Too many
    // digits saturate at the int64_t limit instead of wrapping.
    const std::pair<const char*, int64_t> integers[] = {
        {"42", 42},
        {" -7", -7},
        {"3 (eye safe)", 3},
        {"12.9", 12},
        {"x1", 0},
        {"", 0},
        {"99999999999999999999999", std::numeric_limits<int64_t>::max()}};
    for (const auto& [pchText, nValue] : integers)
        EXPECT_EQ(ReadDecimalInteger(pchText), nValue) << pchText;
}

// One sensor entry as typed, followed by the settings it must produce. bPowerError marks entries
// whose laser power is refused.
struct SensorCase
{
    const char* pchWidth;
    double dIndex;
    const char* pchMin;
    const char* pchMax;
    const char* pchPower;
    const char* pchLos;
    const char* pchPoints;
    float fWidth;
    float fMin;
    float fMax;
    uint16_t nSegments;
    uint16_t nPower;
    uint16_t nLos;
    uint8_t nPoints;
    bool bPowerError;
};

TEST(ParameterRules, SensorEntryCorrections)
{
    // With an index above 1 the widths 30 and 40 become 27 and 36, while 20 and -5 stay as they
    // are. A maximum not above the minimum is moved to one more than it: 12 and 8 give 12 and 13.
    // The pair 60 and 0.5 gives 49 and 50, because the minimum stops one short of the upper limit.
    // The two low scan line entries differ: -1 becomes 100, but 0 is kept.
    const SensorCase cases[] = {
        {"30", 1.34, "1.5", "10", "1 (eye safe)", "500", "1", 27.0f, 1.5f, 10.0f, 447, 1, 500, 1,
         false},
        {"30", 1.0, "1.5", "10", "2000", "500", "1", 30.0f, 1.5f, 10.0f, 447, 2000, 500, 1, false},
        {"40", 1.1, "1.5", "10", "300", "500", "1", 36.0f, 1.5f, 10.0f, 447, 300, 500, 1, false},
        {"-5", 1.34, "12", "8", "4 (eye safe)", "3000", "9", -5.0f, 12.0f, 13.0f, 581, 4, 2500, 5,
         false},
        {"20", 1.34, "-2", "80", "5", "-1", "0", 20.0f, 0.0f, 50.0f, 2236, 200, 100, 1, true},
        {"20", 1.34, "60", "0.5", "abc", "0", "-3", 20.0f, 49.0f, 50.0f, 2236, 200, 0, 1, true},
    };
    for (const SensorCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.pchWidth) + " " + c.pchMin + ".." + c.pchMax + " " + c.pchPower);
        ConfigurationSettings settings;
        // A refused power keeps the value already in the settings, so this 200 is what the entries
        // "5" and "abc" must leave behind.
        settings.nLaserPower = 200;
        RecordingLog log;
        ApplySensorEntry({c.pchWidth, c.pchMin, c.pchMax, c.pchPower, c.pchLos, c.pchPoints},
                         c.dIndex, settings, &log);
        EXPECT_EQ(settings.fScanWidth, c.fWidth);
        EXPECT_EQ(settings.fMinRange, c.fMin);
        EXPECT_EQ(settings.fMaxRange, c.fMax);
        // The segment count follows the corrected maximum range, not the typed one: 10 gives 447,
        // 13 gives 581 and 50 gives 2236. An entry of "80" therefore has to end at 2236.
        EXPECT_EQ(settings.nSegmentCount, c.nSegments);
        EXPECT_EQ(settings.nLaserPower, c.nPower);
        EXPECT_EQ(settings.nLosPerScanLine, c.nLos);
        EXPECT_EQ(settings.nPointsPerLos, c.nPoints);
        if (c.bPowerError)
        {
            EXPECT_THAT(log.Messages(),
                        Contains(Pair(texts::INVALID_LASER_POWER, LogLevel::Error)));
        }
        else
        {
            // Corrected ranges and counts are not logged here; the fourth case changes three
            // values and still leaves the log empty.
            EXPECT_THAT(log.Messages(), IsEmpty());
        }
    }
}

TEST(ParameterRules, EveryListedLaserPowerIsAcceptedAndNothingElse)
{
    for (int64_t nPower : {1, 2, 3, 4, 100, 200, 300, 400, 1000, 2000, 3000, 4000})
        EXPECT_TRUE(IsLaserPowerSetting(nPower)) << nPower;
    // 65536 + 1 would turn into the valid setting 1 if it were cut to 16 bits, so the check has to
    // see the wide value before it is narrowed.
    for (int64_t nPower : {0, 5, 99, 101, 4001, 65536 + 1, -1})
        EXPECT_FALSE(IsLaserPowerSetting(nPower)) << nPower;
}

// A pair of limits as entered and as expected. The tests cast to float on both sides, so that
// exact comparison works.
struct SpanCase
{
    double dLower;
    double dUpper;
    double dLowerOut;
    double dUpperOut;
};

TEST(ParameterRules, GraphSpans)
{
    // Limits are held within 0 to 50 and at least kept apart. Equal ends push the lower one down
    // by 1, so 10 and 10 give 9 and 10; 55 and 70 both stop at 50 and then give 49 and 50. Near
    // zero the lower end cannot go below 0: 0.5 and 0.5 give 0 and 0.5, and 3 with -5 gives 0 and
    // 1.
    const SpanCase ranges[] = {{10, 10, 9, 10},    {-3, 60, 0, 50}, {55, 70, 49, 50},
                               {0.5, 0.5, 0, 0.5}, {3, -5, 0, 1},   {1.5, 10, 1.5, 10}};
    for (const SpanCase& c : ranges)
    {
        float fLower = static_cast<float>(c.dLower), fUpper = static_cast<float>(c.dUpper);
        LimitGraphRange(fLower, fUpper);
        EXPECT_EQ(fLower, static_cast<float>(c.dLowerOut)) << c.dLower << ".." << c.dUpper;
        EXPECT_EQ(fUpper, static_cast<float>(c.dUpperOut)) << c.dLower << ".." << c.dUpper;
        EXPECT_LT(fLower, fUpper);
    }
    // The same rule with limits of -50 and 50. At the left limit there is no room to move the
    // lower end, so the upper one rises instead: -70 and -60 give -50 and -49.
    const SpanCase widths[] = {
        {5, 5, 4, 5}, {-60, 70, -50, 50}, {60, 80, 49, 50}, {-70, -60, -50, -49}, {-5, 5, -5, 5}};
    for (const SpanCase& c : widths)
    {
        float fLeft = static_cast<float>(c.dLower), fRight = static_cast<float>(c.dUpper);
        LimitGraphWidth(fLeft, fRight);
        EXPECT_EQ(fLeft, static_cast<float>(c.dLowerOut)) << c.dLower << ".." << c.dUpper;
        EXPECT_EQ(fRight, static_cast<float>(c.dUpperOut)) << c.dLower << ".." << c.dUpper;
    }
    // Percentages are held within 0 to 100, with a step of 10 between ends that meet or cross: 50
    // and 50 give 40 and 50, and 120 with 110 gives 90 and 100. At zero the upper end moves, so 0
    // and -20 give 0 and 10.
    const std::array<int64_t, 4> intensities[] = {{50, 50, 40, 50},   {5, 5, 0, 5},
                                                  {20, 150, 20, 100}, {-5, 50, 0, 50},
                                                  {0, -20, 0, 10},    {120, 110, 90, 100}};
    for (const auto& c : intensities)
    {
        int64_t nLower = c[0], nUpper = c[1];
        LimitIntensityPercent(nLower, nUpper);
        EXPECT_EQ(nLower, c[2]) << c[0] << ".." << c[1];
        EXPECT_EQ(nUpper, c[3]) << c[0] << ".." << c[1];
    }
}

TEST(ParameterRules, GraphEntryCorrections)
{
    ConfigurationSettings settings;
    // Has to be set before the entry is applied, since it caps the points shown in the profile:
    // the typed 5 becomes 3.
    settings.nPointsPerLos = 3;
    GraphEntry entry;
    entry.eGraphType = GraphType::Intensity;
    entry.eGraphColor = GraphColor::Gray;
    entry.eGraphAlignment = GraphAlignment::Horizontal;
    entry.strProfilePointSize = "0";
    entry.strMinGraphRange = "10";
    entry.strMaxGraphRange = "10";
    entry.strMinIntensityPercent = "20";
    entry.strMaxIntensityPercent = "150";
    entry.strGraphLeft1 = "-60";
    entry.strGraphRight1 = "60";
    entry.strGraphLeft2 = "2";
    entry.strGraphRight2 = "2";
    entry.bEnableIntensityFilter = true;
    entry.strIntensityFilter = "30000";
    entry.strProfilePointsPerLos = "5";
    ApplyGraphEntry(entry, settings);
    EXPECT_EQ(settings.eGraphType, GraphType::Intensity);
    EXPECT_EQ(settings.eGraphColor, GraphColor::Gray);
    EXPECT_EQ(settings.eGraphAlignment, GraphAlignment::Horizontal);
    EXPECT_EQ(settings.nProfilePointSize, 1);
    EXPECT_EQ(settings.fMinGraphRange, 9.0f);
    EXPECT_EQ(settings.fMaxGraphRange, 10.0f);
    // Percentages are stored as intensities at 270 per percent: 20 gives 5400, and 150 is first
    // cut to 100 and then gives 27000.
    EXPECT_EQ(settings.nMinIntensity, 5400);
    EXPECT_EQ(settings.nMaxIntensity, 27000);
    EXPECT_EQ(settings.fGraphLeft1, -50.0f);
    EXPECT_EQ(settings.fGraphRight1, 50.0f);
    EXPECT_EQ(settings.fGraphLeft2, 1.0f);
    EXPECT_EQ(settings.fGraphRight2, 2.0f);
    EXPECT_EQ(settings.bEnableIntensityFilter, 1);
    // The filter stops one below the full intensity of 27000.
    EXPECT_EQ(settings.nIntensityFilter, 26999);
    EXPECT_EQ(settings.nProfilePointsPerLos, 3);

    // The second pass tries the opposite ends of the point size and filter, and a point count
    // below the cap, which must be kept.
    entry.strProfilePointSize = "11";
    entry.strIntensityFilter = "-4";
    entry.strProfilePointsPerLos = "2";
    ApplyGraphEntry(entry, settings);
    EXPECT_EQ(settings.nProfilePointSize, 10);
    EXPECT_EQ(settings.nIntensityFilter, 0);
    EXPECT_EQ(settings.nProfilePointsPerLos, 2);
}

TEST(ParameterRules, ArchiveEntryCorrections)
{
    // The time is held within 10 to 600. "-5" has to become 10: narrowed to 16 bits before the
    // check it would be 65531 and end at 600.
    const std::pair<const char*, uint16_t> times[] = {{"5", 10},    {"601", 600}, {"10", 10},
                                                      {"600", 600}, {"-5", 10},   {"70000", 600}};
    for (const auto& [pchTime, nExpected] : times)
    {
        ConfigurationSettings settings;
        ApplyArchiveEntry({"C:/Data", "Job", "", pchTime}, settings, nullptr);
        EXPECT_EQ(settings.nFileTime, nExpected) << pchTime;
    }

    ConfigurationSettings settings;
    RecordingLog log;
    // The tag has 7 + 90 = 97 characters and is cut to 79. Slash, backslash and tab each become an
    // underscore, so it begins "a_b_c_d" followed by the first x. None of this is logged.
    ApplyArchiveEntry(
        {"/srv/data", "Pier 7", std::string("a/b\\c\td") + std::string(90, 'x'), "60"}, settings,
        &log);
    EXPECT_EQ(settings.strDataFolder, "/srv/data");
    EXPECT_EQ(settings.strJobFolder, "Pier 7");
    EXPECT_EQ(settings.strFileTag.size(), 79u);
    EXPECT_EQ(settings.strFileTag.substr(0, 8), "a_b_c_dx");
    EXPECT_THAT(log.Messages(), IsEmpty());

    // A job folder that is not a plain name keeps the previous one.
    for (const char* pchJob : {"a/b", "..", "x\\y"})
    {
        ApplyArchiveEntry({"/srv/data", pchJob, "", "60"}, settings, &log);
        EXPECT_EQ(settings.strJobFolder, "Pier 7") << pchJob;
    }
    // The accepted entry above wrote nothing to this log, so the three messages belong to the
    // three refused job folders, one each.
    EXPECT_EQ(log.Messages().size(), 3u);
    EXPECT_EQ(log.Messages()[0].second, LogLevel::Error);
}

TEST(ParameterRules, EmptyHeadAddressBecomesTheLocalMachine)
{
    // Only empty text is replaced. Other text passes through unchecked, even when it is no
    // address; judging it is the work of IsValidHeadAddress.
    EXPECT_EQ(HeadAddressOrLocal(""), "127.0.0.1");
    EXPECT_EQ(HeadAddressOrLocal("192.168.168.130"), "192.168.168.130");
    EXPECT_EQ(HeadAddressOrLocal("not an address"), "not an address");
}

// --- Entries without a correction: head addresses, flags, the data folder -----------------

TEST(ParameterRules, HeadAddressesAreDottedIpv4AddressesOrHostNamesWithADot)
{
    // A host name label may have at most 63 characters, so 64 is the first length to be refused.
    const std::string strLongLabel(64, 'a');
    const std::string strLongName = std::string(300, 'a') + ".local";
    // 253 characters: labels of 62, 62, 62 and 60 characters and "com".
    const std::string strLongest = std::string(62, 'a') + "." + std::string(62, 'b') + "." +
                                   std::string(62, 'c') + "." + std::string(60, 'd') + ".com";
    ASSERT_EQ(strLongest.size(), 253u);
    // One x more than strLongest makes 254 characters while its labels stay short enough, so the
    // total length alone decides that case. Numbers with leading zeros are refused. The last case
    // holds a zero byte as its tenth character; a check that worked on the C string would stop
    // before it and accept the address.
    const std::pair<std::string, bool> cases[] = {
        {"127.0.0.1", true},
        {"192.168.168.130", true},
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"head-1.local", true},
        {"HEAD1.survey.example", true},
        {"1head.local", true},
        {"head.x1", true},
        {"10.0.0.1a", false}, // a mistyped number, not a name: the last label starts with a digit
        {strLongest, true},
        {strLongest + "x", false},
        {"hello", false},
        {"localhost", false},
        {"hello world", false},
        {"abc def", false},
        {"999.1.1.1", false},
        {"256.0.0.1", false},
        {"1.2.3", false},
        {"127.1", false},
        {"1.2.3.4.5", false},
        {"01.2.3.4", false},
        {"192.168.001.1", false},
        {" 127.0.0.1", false},
        {"127.0.0.1 ", false},
        {"+1.2.3.4", false},
        {"127.0.0.1x", false},
        {"", false},
        {"-x", false},
        {"-head.local", false},
        {"head-.local", false},
        {"head..local", false},
        {".local", false},
        {"head.local.", false},
        {"head_1.local", false},
        {"head.1", false},
        {strLongLabel + ".local", false},
        {strLongName, false},
        {std::string("127.0.0.1\0", 10), false},
    };
    for (const auto& [strAddress, bValid] : cases)
        EXPECT_EQ(IsValidHeadAddress(strAddress), bValid) << '"' << strAddress << '"';
}

// Whatever the console's TCP client connects to must be accepted where addresses are entered,
// and what the rule calls dotted IPv4 must be what the client can connect to.
TEST(ParameterRules, DottedIpv4AddressesAreExactlyThoseTheTcpClientReads)
{
    // A fixed seed repeats the same generator sequence on each run, so a mismatch can be
    // reproduced.
    std::mt19937 random(20260314);
    // Dots, 1 and 2 appear more than once to make them likelier; the blank, x and minus supply
    // characters that do not belong in an address.
    const std::string strAlphabet = "0123456789...12 x-";
    std::uniform_int_distribution<std::size_t> length(0, 17);
    std::uniform_int_distribution<std::size_t> pick(0, strAlphabet.size() - 1);
    std::uniform_int_distribution<int> octet(0, 255);
    int nAccepted = 0;
    for (int i = 0; i < 200000; ++i)
    {
        std::string strText;
        if (i % 2 == 0)
        {
            // Near-addresses: four numbers, some of them spoilt below.
            strText = std::to_string(octet(random)) + "." + std::to_string(octet(random)) + "." +
                      std::to_string(octet(random)) + "." + std::to_string(octet(random));
            // Every third near-address gets one character replaced, which may still leave it
            // valid. The other 66666 stay whole, enough on their own to pass the lower bound
            // checked at the end.
            if (i % 6 == 0)
                strText[pick(random) % strText.size()] = strAlphabet[pick(random)];
        }
        else
        {
            for (std::size_t n = length(random); n > 0; --n)
                strText.push_back(strAlphabet[pick(random)]);
        }
        in_addr address{};
        // inet_pton returns 1 only for a complete dotted address. The alphabet holds no zero byte,
        // so c_str() shows it the same text that the rule sees.
        const bool bClient = ::inet_pton(AF_INET, strText.c_str(), &address) == 1;
        // An assertion stops at the first difference instead of reporting up to 200000 of them.
        ASSERT_EQ(IsDottedIpv4Address(strText), bClient) << '"' << strText << '"';
        if (bClient)
        {
            ++nAccepted;
            ASSERT_TRUE(IsValidHeadAddress(strText)) << strText;
            // The address arrives in network byte order, so it is converted before the shift
            // leaves the first number. All of 127.x.x.x counts as loopback, not just 127.0.0.1.
            ASSERT_EQ(IsLoopbackHeadAddress(strText), (ntohl(address.s_addr) >> 24) == 127)
                << strText;
        }
    }
    // Both kinds of text came up often enough for the comparison to mean something.
    EXPECT_GT(nAccepted, 50000);
    EXPECT_LT(nAccepted, 190000);
}

TEST(ParameterRules, DataFolderIsAbsoluteOnceTheHomeFolderStandsForC)
{
    const std::pair<const char*, bool> cases[] = {
        {"C:\\Data", true}, {"c:\\Survey\\A", true}, {"C:/Data", true}, {"C:", true},
        {"C:Data", true},   {"/srv/survey", true},   {"\\Data", true},  {"Survey/A", false},
        {"Survey", false},  {"./Survey", false},     {"~/Data", false}, {"D:\\Data", false},
        {"", false},
    };
    for (const auto& [pchFolder, bAbsolute] : cases)
        EXPECT_EQ(IsAbsoluteDataFolder(pchFolder), bAbsolute) << pchFolder;
}

// Values no correction repairs are refused where they are typed, with the form they must have.
TEST(ParameterRules, EntryErrorNamesTheFormOfFlagsAddressesAndTheDataFolder)
{
    const ConfigRecord defaults = MakeConfigRecord(MakeDefaultSettings());
    int nFlags = 0;
    for (const ConfigFieldInfo& field : ConfigRecordFields())
    {
        // The defaults are all enterable.
        EXPECT_EQ(ConfigFieldEntryError(defaults, field), "") << field.pchName;
        // Flags are recognised by the first letter of the field name, so a flag added under
        // another prefix would escape this loop.
        if (field.pchName[0] != 'b')
            continue;
        // Every flag of the record takes 0 and 1 and nothing else.
        ++nFlags;
        for (const char* pchValue : {"0", "1", "2", "7", "255"})
        {
            // Starting from a fresh copy keeps one tried value from affecting the next. Parsing
            // accepts 2, 7 and 255 as numbers; refusing them is left to the entry check.
            ConfigRecord record = defaults;
            ASSERT_TRUE(ParseConfigField(record, field, pchValue)) << field.pchName;
            const bool bFlag = std::strcmp(pchValue, "0") == 0 || std::strcmp(pchValue, "1") == 0;
            EXPECT_EQ(ConfigFieldEntryError(record, field), bFlag ? "" : "0 or 1")
                << field.pchName << "=" << pchValue;
        }
    }
    // Guards against a loop that finds no flags and so checks nothing. The number has to be raised
    // when the record gains a flag.
    EXPECT_EQ(nFlags, 10);

    // Field, typed value, and a piece of the expected message; an empty third text means the value
    // can be entered.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"strEcIpAddress1", "hello", "dotted IPv4 address"},
        {"strEcIpAddress2", "999.1.1.1", "host name"},
        {"strEcIpAddress1", "", "dotted IPv4 address"},
        {"strEcIpAddress2", "127.0.0.2", ""},
        {"strEcIpAddress1", "head-1.local", ""},
        {"strDataFolder", "Survey/A", "absolute folder"},
        {"strDataFolder", "C:\\Data", ""},
        {"strJobFolder", "a/b", ""}, // corrected on loading: a range error, not an entry error
        {"nLaserPower", "5", ""},    // the same
    };
    for (const auto& [pchField, pchValue, pchForm] : cases)
    {
        ConfigRecord record = defaults;
        // The result is dereferenced without a check, so names in the table must exist in the
        // record.
        const ConfigFieldInfo& field = *FindConfigField(pchField);
        ASSERT_TRUE(ParseConfigField(record, field, pchValue)) << pchField;
        const std::string strError = ConfigFieldEntryError(record, field);
        // An empty text is a substring of any message, so the case without an error needs an exact
        // comparison.
        if (*pchForm == '\0')
            EXPECT_EQ(strError, "") << pchField << "=" << pchValue;
        else
            EXPECT_THAT(strError, ::testing::HasSubstr(pchForm)) << pchField << "=" << pchValue;
    }
}

// --- Loading ------------------------------------------------------------------------------

struct LoadCase
{
    const char* pchField;
    const char* pchStored;
    const char* pchLoaded;
    LogLevel level;
};

// Each out-of-range value written into the file comes back corrected, with its one line.
TEST(ParameterRulesLoading, EachOutOfRangeValueIsCorrectedWithItsLine)
{
    // Results can differ from those of typed entries. A bad laser power becomes 1 here, where
    // ApplySensorEntry keeps the previous value, and a bad job folder becomes "JobName". A maximum
    // range that is not a number gives 10, while 80 is cut to 50.
    const LoadCase cases[] = {
        {"nLaserPower", "5", "1", LogLevel::Error},
        {"nLaserPower", "0", "1", LogLevel::Error},
        {"fMinRange", "-2", "0", LogLevel::Warning},
        {"fMaxRange", "80", "50", LogLevel::Warning},
        {"fMaxRange", "nan", "10", LogLevel::Warning},
        {"nLosPerScanLine", "3000", "2500", LogLevel::Warning},
        {"nPointsPerLos", "9", "5", LogLevel::Warning},
        {"nPointsPerLos", "0", "1", LogLevel::Warning},
        {"nOperationMode", "3", "1", LogLevel::Warning},
        {"nGraphType", "7", "2", LogLevel::Warning},
        {"nGraphAlignment", "-1", "1", LogLevel::Warning},
        {"nGraphColor", "2", "1", LogLevel::Warning},
        {"nProfilePointSize", "0", "1", LogLevel::Warning},
        {"fMinGraphRange", "10", "9", LogLevel::Warning},
        {"nMinIntensityPercent", "100", "90", LogLevel::Warning},
        {"nMaxIntensityPercent", "150", "100", LogLevel::Warning},
        {"fGraphLeft1", "-70", "-50", LogLevel::Warning},
        {"fGraphRight2", "70", "50", LogLevel::Warning},
        {"nIntensityFilter", "30000", "26999", LogLevel::Warning},
        {"nProfilePointsPerLos", "3", "1", LogLevel::Warning},
        {"strJobFolder", "a/b", "JobName", LogLevel::Warning},
        {"strFileTag", "a/b", "a_b", LogLevel::Warning},
        {"nFileTime", "5", "10", LogLevel::Warning},
        {"nFileTime", "601", "600", LogLevel::Warning},
    };
    for (const LoadCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.pchField) + "=" + c.pchStored);
        // Each case gets its own home folder, so a file written for one cannot be loaded by the
        // next. It is created before the Configuration, which is given no path and has to find the
        // file below that home.
        TempHome home;
        ConfigRecord record = MakeConfigRecord(MakeDefaultSettings());
        // The minimum of 10 is only wrong when the maximum is 10 too; with this in place it is
        // moved down to 9.
        if (std::strcmp(c.pchField, "fMinGraphRange") == 0)
            record.fMaxGraphRange = 10.0f;
        const ConfigFieldInfo* pField = FindConfigField(c.pchField);
        ASSERT_NE(pField, nullptr);
        // NaN is put straight into the record, so this case does not depend on how the parser
        // reads such text.
        if (std::strcmp(c.pchStored, "nan") == 0)
            record.fMaxRange = std::numeric_limits<float>::quiet_NaN();
        else
            ASSERT_TRUE(ParseConfigField(record, *pField, c.pchStored));
        const std::filesystem::path path = home.Path() / "OV" / "CFG" / "Nerio_Gui.cfg";
        std::filesystem::create_directories(path.parent_path());
        // The file has to receive the value uncorrected, otherwise loading would have nothing to
        // repair.
        ASSERT_EQ(WriteConfigFile(path.string(), record), ConfigWriteResult::Written);

        RecordingLog log;
        Configuration configuration(&log);
        ConfigurationSettings settings;
        ASSERT_TRUE(configuration.LoadConfiguration(settings));
        const ConfigRecord loaded = MakeConfigRecord(settings);
        EXPECT_EQ(FormatConfigField(loaded, *pField), c.pchLoaded);
        // Both kinds of correction line are counted and other messages are ignored. A total of
        // exactly one also shows that correcting this field did not set off a correction of
        // another.
        int nCorrections = 0;
        for (const auto& [strMessage, level] : log.Messages())
        {
            if (level == LogLevel::Error && strMessage == texts::INVALID_LASER_POWER)
                ++nCorrections;
            if (level == LogLevel::Warning &&
                strMessage.find("WARNING - Configuration value ") == 0)
            {
                ++nCorrections;
                EXPECT_NE(strMessage.find(c.pchField), std::string::npos) << strMessage;
            }
        }
        EXPECT_EQ(nCorrections, 1);
        if (c.level == LogLevel::Error)
        {
            EXPECT_THAT(log.Messages(),
                        Contains(Pair(texts::INVALID_LASER_POWER, LogLevel::Error)));
        }
        if (std::strcmp(c.pchField, "fMaxRange") == 0)
        {
            // A corrected maximum range must carry through to the segment count, which is derived
            // from it.
            EXPECT_EQ(settings.nSegmentCount, ComputeSegmentCount(settings.fMaxRange));
        }
    }
}

TEST(ParameterRulesLoading, TheDefaultRecordNeedsNoCorrection)
{
    ConfigRecord record = MakeConfigRecord(MakeDefaultSettings());
    RecordingLog log;
    // The return value is the number of corrected fields. Defaults that broke a rule would log
    // warnings on a fresh configuration.
    EXPECT_EQ(CorrectLoadedRecord(record, &log), 0);
    EXPECT_THAT(log.Messages(), IsEmpty());
    for (const ConfigFieldInfo& field : ConfigRecordFields())
        EXPECT_EQ(ConfigFieldRangeError(record, field), "") << field.pchName;
}

// Zero (no speed stored) is kept without a word; a byte that is no speed becomes 1x, logged,
// and the configuration tool refuses it.
TEST(ParameterRulesLoading, ReplaySpeedByteOutsideTheSpeedsIsCorrected)
{
    ConfigRecord record = MakeConfigRecord(MakeDefaultSettings());
    record.nReplaySpeed = 0;
    RecordingLog log;
    EXPECT_EQ(CorrectLoadedRecord(record, &log), 0);
    EXPECT_EQ(record.nReplaySpeed, 0);
    record.nReplaySpeed = 7;
    // Asked before the correction, because CorrectLoadedRecord overwrites the 7 in the record with
    // 1.
    EXPECT_EQ(ConfigFieldRangeError(record, *FindConfigField("nReplaySpeed")),
              "1, 2, 5, 10 or 255 (unpaced), or 0 for the default");
    EXPECT_EQ(CorrectLoadedRecord(record, &log), 1);
    EXPECT_EQ(record.nReplaySpeed, 1);
    // The same log served the call with zero, so a single message also proves that the earlier
    // call wrote none.
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_EQ(log.Messages()[0].first,
              "WARNING - Configuration value nReplaySpeed=7 is out of range; using 1.");
}

TEST(ParameterRulesLoading, RangeErrorNamesTheAllowedValues)
{
    ConfigRecord record = MakeConfigRecord(MakeDefaultSettings());
    // Two fields are wrong at once, and the record is not corrected in between. Each answer
    // concerns only the field asked about, so fMinRange stays without an error although its
    // partner is out of range.
    record.fMaxRange = 80.0f;
    record.nFileTime = 5;
    EXPECT_EQ(ConfigFieldRangeError(record, *FindConfigField("fMaxRange")),
              "1 to 50, and not below fMinRange");
    EXPECT_EQ(ConfigFieldRangeError(record, *FindConfigField("nFileTime")), "10 to 600");
    EXPECT_EQ(ConfigFieldRangeError(record, *FindConfigField("fMinRange")), "");
}

} // namespace
