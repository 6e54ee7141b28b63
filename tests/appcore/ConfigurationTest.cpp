/*
 * Checks how the console loads, corrects and saves its fixed-size settings record, what it does
 * with files that hold no such record, and how it walks and creates folders. The load and save
 * tests put bytes below a temporary HOME, let a Configuration read or write them, and compare the
 * settings, the bytes on disk and the recorded log lines. Saving does not create the OV/CFG
 * folder, so a test that expects a save to succeed makes it first. The working folder belongs to
 * the whole process, so tests that change it set it back at their end.
 */
#include "app/Configuration.h"
#include "app/ParameterRules.h"
#include "common/ConsoleTexts.h"

#include "ConfigRecordFixture.h"
#include "ConfigTestSupport.h"
#include "tests/support/ModeNames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;
using configtest::DefaultRecordBytes;
using configtest::RecordingLog;
using configtest::TempHome;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// The configuration path as the log shows it: native, the home folder as "~".
constexpr const char* CFG_TEXT = "~/OV/CFG/Nerio_Gui.cfg";

// A file that cannot be opened gives an empty vector, which is why tests that index into the
// result assert its size first.
std::vector<uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// Makes the parent folders too, so a test can call it on a bare home folder. The stream closes on
// return, so the next reader finds all the bytes; a size of 0 leaves an empty file.
void WriteBytes(const fs::path& path, const uint8_t* pData, std::size_t nSize)
{
    fs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(pData), static_cast<std::streamsize>(nSize));
}

// Gives an empty string when getcwd fails. Tests use it to return to the old working folder, or to
// show that loading and walking folders did not move it.
std::string CurrentDirectory()
{
    char pchBuffer[4096];
    return ::getcwd(pchBuffer, sizeof(pchBuffer)) != nullptr ? pchBuffer : "";
}

// Every persisted setting compared field by field.
void ExpectSameSettings(const ConfigurationSettings& a, const ConfigurationSettings& b)
{
    // Floats are compared exactly, since the record stores their 32 bits and a round trip must not
    // alter them. EXPECT is used throughout, so one run shows every field that differs. The window
    // rectangle is left out, as it is not part of the file. nSegmentCount is compared although
    // loading a record computes it from fMaxRange, so a caller may have to set the expected value
    // first.
    EXPECT_EQ(a.fScanWidth, b.fScanWidth);
    EXPECT_EQ(a.fMinRange, b.fMinRange);
    EXPECT_EQ(a.fMaxRange, b.fMaxRange);
    EXPECT_EQ(a.nLaserPower, b.nLaserPower);
    EXPECT_EQ(a.nSegmentCount, b.nSegmentCount);
    EXPECT_EQ(a.nLosPerScanLine, b.nLosPerScanLine);
    EXPECT_EQ(a.nPointsPerLos, b.nPointsPerLos);
    EXPECT_EQ(a.eOperationMode, b.eOperationMode);
    EXPECT_EQ(a.eGraphType, b.eGraphType);
    EXPECT_EQ(a.eGraphAlignment, b.eGraphAlignment);
    EXPECT_EQ(a.eGraphColor, b.eGraphColor);
    EXPECT_EQ(a.nProfilePointSize, b.nProfilePointSize);
    EXPECT_EQ(a.fMinGraphRange, b.fMinGraphRange);
    EXPECT_EQ(a.fMaxGraphRange, b.fMaxGraphRange);
    EXPECT_EQ(a.nMinIntensity, b.nMinIntensity);
    EXPECT_EQ(a.nMaxIntensity, b.nMaxIntensity);
    EXPECT_EQ(a.fGraphLeft1, b.fGraphLeft1);
    EXPECT_EQ(a.fGraphRight1, b.fGraphRight1);
    EXPECT_EQ(a.fGraphLeft2, b.fGraphLeft2);
    EXPECT_EQ(a.fGraphRight2, b.fGraphRight2);
    EXPECT_EQ(a.bEnableIntensityFilter, b.bEnableIntensityFilter);
    EXPECT_EQ(a.nIntensityFilter, b.nIntensityFilter);
    EXPECT_EQ(a.nProfilePointsPerLos, b.nProfilePointsPerLos);
    EXPECT_EQ(a.strEcIpAddress1, b.strEcIpAddress1);
    EXPECT_EQ(a.strEcIpAddress2, b.strEcIpAddress2);
    EXPECT_EQ(a.bConnectHead1, b.bConnectHead1);
    EXPECT_EQ(a.bConnectHead2, b.bConnectHead2);
    EXPECT_EQ(a.strDataFolder, b.strDataFolder);
    EXPECT_EQ(a.strJobFolder, b.strJobFolder);
    EXPECT_EQ(a.strFileTag, b.strFileTag);
    EXPECT_EQ(a.nFileTime, b.nFileTime);
    EXPECT_EQ(a.strReplayFile, b.strReplayFile);
    EXPECT_EQ(a.bPixelFill, b.bPixelFill);
    EXPECT_EQ(a.bGraphXY, b.bGraphXY);
    EXPECT_EQ(a.bAutoConnect, b.bAutoConnect);
    EXPECT_EQ(a.bAutoArchive, b.bAutoArchive);
    EXPECT_EQ(a.bDebugMessages, b.bDebugMessages);
    EXPECT_EQ(a.bInternalFlag1, b.bInternalFlag1);
    EXPECT_EQ(a.bInternalFlag2, b.bInternalFlag2);
}

// Fixture for loading and saving: each test starts with an empty home folder and an empty log, and
// creates its own Configuration on m_log. A file is put at CfgPath either by WriteBytes or by a
// save.
class ConfigurationTest : public ::testing::Test
{
protected:
    fs::path CfgPath() const { return m_home.Path() / "OV" / "CFG" / "Nerio_Gui.cfg"; }

    // A recognisable record unlike the defaults.
    static ConfigRecord SampleRecord()
    {
        // The values differ from the defaults so that a test can tell whether the file or the
        // defaults were applied. 13500 is exactly 50 % of 27000, so it survives being stored as a
        // whole percent.
        ConfigurationSettings settings = MakeDefaultSettings();
        settings.fScanWidth = 30.0f;
        settings.fMaxRange = 20.0f;
        settings.nLaserPower = 300;
        settings.eGraphType = GraphType::Range;
        settings.strEcIpAddress1 = "127.0.0.2";
        settings.strDataFolder = "C:/Survey";
        settings.strJobFolder = "Pier7";
        settings.nFileTime = 120;
        settings.bAutoConnect = false;
        settings.nMaxIntensity = 13500;
        return MakeConfigRecord(settings);
    }

    // Constructed before the test body runs, so HOME already points at the temporary folder when a
    // Configuration looks for its file.
    TempHome m_home;
    RecordingLog m_log;
};

TEST_F(ConfigurationTest, NoFileGivesTheDefaultsAndAWarning)
{
    Configuration configuration(&m_log);
    ConfigurationSettings settings;
    settings.fScanWidth = 1.0f; // something to be overwritten
    settings.nWindowWidth = 800;
    EXPECT_FALSE(configuration.LoadConfiguration(settings));

    ExpectSameSettings(settings, MakeDefaultSettings());
    // Numbers written out, beside the comparison with MakeDefaultSettings, so that a changed
    // default is noticed. 400 is the defaults' own segment count; only a load from a record
    // computes it from the range.
    EXPECT_EQ(settings.nSegmentCount, 400);
    EXPECT_EQ(settings.nMinIntensity, 0);
    EXPECT_EQ(settings.nMaxIntensity, 27000);
    EXPECT_FLOAT_EQ(settings.fGraphLeft1, -5.0f);
    EXPECT_FLOAT_EQ(settings.fGraphRight2, 5.0f);
    EXPECT_EQ(settings.nProfilePointsPerLos, 1);
    // Checked on its own because ExpectSameSettings leaves the window out: the 800 set above must
    // be gone after a failed load too.
    EXPECT_EQ(settings.nWindowWidth, 0);
    // The default folders are created silently.
    EXPECT_THAT(m_log.Messages(), ElementsAre(Pair("WARNING - Unable to open configuration file "
                                                   "~/OV/CFG/Nerio_Gui.cfg for reading.",
                                                   LogLevel::Warning)));
}

// A short or empty file is rejected whole and kept aside before the close's save could replace
// it; the save then writes a whole record beside it.
TEST_F(ConfigurationTest, ShortAndEmptyFilesAreRejectedWholeAndKeptBeforeTheSave)
{
    const ConfigRecordBytes bytes = ConfigRecordToBytes(SampleRecord());
    // One byte less than a record, a part of one, and nothing at all. None of them may be read in
    // part, even though the first holds nearly every field.
    for (const std::size_t nSize : {CONFIG_RECORD_SIZE - 1, std::size_t{100}, std::size_t{0}})
    {
        SCOPED_TRACE(nSize);
        // Removes the file kept in the round before as well; otherwise the next one would be kept
        // under a numbered name instead of plain ".bad".
        fs::remove_all(CfgPath().parent_path());
        m_log.Clear();
        WriteBytes(CfgPath(), bytes.data(), nSize);
        const std::vector<uint8_t> written = ReadBytes(CfgPath());

        Configuration configuration(&m_log);
        ConfigurationSettings settings;
        EXPECT_FALSE(configuration.LoadConfiguration(settings));
        ExpectSameSettings(settings, MakeDefaultSettings());
        EXPECT_THAT(
            m_log.Messages(),
            ElementsAre(Pair(std::string(texts::READING_CONFIG_LEAD) + CFG_TEXT, LogLevel::Info),
                        Pair("ERROR - Unable to read data from configuration file! --> " +
                                 std::string(CFG_TEXT) + " (" + std::to_string(nSize) +
                                 " of 1628 bytes); kept as " + CFG_TEXT +
                                 ".bad, starting from the defaults",
                             LogLevel::Error)));
        // The file has been moved, not copied, so its path is free and the save below meets no
        // file that it would have to refuse.
        EXPECT_FALSE(fs::exists(CfgPath()));
        EXPECT_EQ(ReadBytes(CfgPath().string() + ".bad"), written);

        EXPECT_TRUE(configuration.SaveConfiguration(settings, 0, 0, 0, 0));
        EXPECT_EQ(fs::file_size(CfgPath()), CONFIG_RECORD_SIZE);
        // Read again after the save, which must write beside the kept file and not over it.
        EXPECT_EQ(ReadBytes(CfgPath().string() + ".bad"), written);
    }
}

TEST_F(ConfigurationTest, LongerFileIsAcceptedAndItsExtraBytesIgnored)
{
    const ConfigRecordBytes bytes = ConfigRecordToBytes(SampleRecord());
    std::vector<uint8_t> longer(bytes.begin(), bytes.end());
    // The bytes after the first record are 0xAB, which no flag or terminated text could pass with,
    // so any use of them would show up as a refusal or a wrong value.
    longer.resize(CONFIG_RECORD_SIZE + 100, 0xAB);
    WriteBytes(CfgPath(), longer.data(), longer.size());

    Configuration configuration(&m_log);
    ConfigurationSettings settings;
    EXPECT_TRUE(configuration.LoadConfiguration(settings));
    EXPECT_FLOAT_EQ(settings.fScanWidth, 30.0f);
    EXPECT_EQ(settings.nLaserPower, 300);
    EXPECT_EQ(settings.strEcIpAddress1, "127.0.0.2");
    EXPECT_EQ(settings.nFileTime, 120);
    EXPECT_FALSE(settings.bAutoConnect);
    EXPECT_EQ(settings.nMaxIntensity, 13500);
    // 20 m gives trunc(20 x 2 x 1.341006 / 0.0599584916) = 894.
    EXPECT_EQ(settings.nSegmentCount, 894);
    EXPECT_THAT(
        m_log.Messages(),
        ElementsAre(Pair(std::string(texts::READING_CONFIG_LEAD) + CFG_TEXT, LogLevel::Info)));
    // Loading also creates the data folder and the job folder inside it; "C:/Survey" with job
    // "Pier7" lands at Survey/Pier7 below HOME.
    EXPECT_TRUE(fs::is_directory(m_home.Path() / "Survey" / "Pier7"));
}

TEST_F(ConfigurationTest, ReadMessageOnlyWhenDebugMessagesWereOnBeforeLoading)
{
    const ConfigRecordBytes bytes = ConfigRecordToBytes(SampleRecord());
    WriteBytes(CfgPath(), bytes.data(), bytes.size());
    Configuration configuration(&m_log);
    ConfigurationSettings settings;
    // Loading must look at this flag before the record overwrites it. The first load starts with
    // true and logs the message, then takes false from the record; the second starts with that
    // false and stays silent.
    settings.bDebugMessages = true;
    EXPECT_TRUE(configuration.LoadConfiguration(settings));
    EXPECT_THAT(m_log.Messages(), Contains(Pair(std::string(texts::CONFIG_READ), LogLevel::Info)));
    EXPECT_FALSE(settings.bDebugMessages); // the record's box is clear

    m_log.Clear();
    EXPECT_TRUE(configuration.LoadConfiguration(settings));
    EXPECT_THAT(m_log.Messages(),
                ::testing::Not(Contains(Pair(std::string(texts::CONFIG_READ), LogLevel::Info))));
}

TEST_F(ConfigurationTest, RecordInReplayModeLoadsAsReplayWithItsFile)
{
    ConfigRecord record = SampleRecord();
    // The record knows two modes: 0 is live and 1 is replay. A stored 1 comes back as Stopped, so
    // a loaded replay does not begin to run by itself.
    record.nOperationMode = 1;
    ASSERT_TRUE(WriteConfigText(record.strReplayFile, "C:/Survey/Pier7/line1.raa"));
    const ConfigRecordBytes bytes = ConfigRecordToBytes(record);
    WriteBytes(CfgPath(), bytes.data(), bytes.size());

    Configuration configuration(&m_log);
    ConfigurationSettings settings;
    EXPECT_TRUE(configuration.LoadConfiguration(settings));
    EXPECT_EQ(settings.eOperationMode, OperationMode::Stopped);
    EXPECT_EQ(settings.strReplayFile, "C:/Survey/Pier7/line1.raa");
}

TEST_F(ConfigurationTest, PixelFillIsClearedAfterEveryLoad)
{
    // Any other byte makes the file foreign (ForeignFilesAreKeptAsideAndTheDefaultsApply).
    for (uint8_t nStored : {0, 1})
    {
        ConfigRecord record = SampleRecord();
        record.bPixelFill = nStored;
        const ConfigRecordBytes bytes = ConfigRecordToBytes(record);
        WriteBytes(CfgPath(), bytes.data(), bytes.size());
        Configuration configuration(&m_log);
        ConfigurationSettings settings;
        // Starts as true, so a load that merely left the field alone would fail the check.
        settings.bPixelFill = true;
        EXPECT_TRUE(configuration.LoadConfiguration(settings));
        EXPECT_FALSE(settings.bPixelFill) << int(nStored);
    }
    // And with the defaults.
    fs::remove(CfgPath());
    Configuration configuration(&m_log);
    ConfigurationSettings settings;
    settings.bPixelFill = true;
    // The result is not checked here: there is no file, so the load gives the defaults and returns
    // false.
    configuration.LoadConfiguration(settings);
    EXPECT_FALSE(settings.bPixelFill);
}

TEST_F(ConfigurationTest, StoredBytesAreTakenAsTheyAre)
{
    // The bytes are chosen against the defaults or against what loading forces, so each check
    // below tells a stored byte that was taken from one that was replaced. An unknown graph type
    // is put right without refusing the file, unlike a flag that is neither 0 nor 1.
    ConfigRecord record = SampleRecord();
    record.bGraphXY = 1;
    record.bAutoArchive = 0;
    record.bDebugMessages = 1;
    record.bInternalFlag1 = 0; // ignored: loading sets the flag
    record.bInternalFlag2 = 0;
    record.nGraphType = 9; // not a graph type: the default's
    record.bConnectHead2 = 0;
    const ConfigRecordBytes bytes = ConfigRecordToBytes(record);
    WriteBytes(CfgPath(), bytes.data(), bytes.size());

    Configuration configuration(&m_log);
    ConfigurationSettings settings;
    // Both internal flags are 0 in the record and false here, so the true seen after loading can
    // only have been set by the load itself.
    settings.bInternalFlag1 = false;
    settings.bInternalFlag2 = false;
    EXPECT_TRUE(configuration.LoadConfiguration(settings));
    EXPECT_TRUE(settings.bGraphXY);
    EXPECT_FALSE(settings.bAutoArchive);
    EXPECT_TRUE(settings.bDebugMessages);
    EXPECT_TRUE(settings.bInternalFlag1);
    EXPECT_TRUE(settings.bInternalFlag2);
    EXPECT_EQ(settings.eGraphType, GraphType::Profile);
    EXPECT_EQ(settings.bConnectHead2, 0);
}

TEST_F(ConfigurationTest, SavingTheDefaultsWritesTheDefaultRecordByteForByte)
{
    // Needed because saving does not create the folder; without it the save would only log a
    // warning and return false.
    fs::create_directories(CfgPath().parent_path());
    Configuration configuration(&m_log);
    ConfigurationSettings settings;
    EXPECT_FALSE(configuration.LoadConfiguration(settings));
    // Drops the warning about the missing file, so that the messages checked below are those of
    // the save alone.
    m_log.Clear();

    // A real window size is passed, yet the bytes must still equal the default record: the window
    // is kept in the settings and not written to the file.
    EXPECT_TRUE(configuration.SaveConfiguration(settings, 0, 0, 1728, 936));
    const std::vector<uint8_t> written = ReadBytes(CfgPath());
    const ConfigRecordBytes expected = DefaultRecordBytes();
    ASSERT_EQ(written.size(), CONFIG_RECORD_SIZE);
    // Compared byte by byte so that a failure names the first offset that differs.
    for (std::size_t i = 0; i < CONFIG_RECORD_SIZE; ++i)
        ASSERT_EQ(written[i], expected[i]) << "byte " << i;
    EXPECT_THAT(
        m_log.Messages(),
        ElementsAre(Pair(std::string(texts::WRITING_CONFIG_LEAD) + CFG_TEXT, LogLevel::Info),
                    Pair(std::string(texts::CONFIG_WROTE), LogLevel::Info)));
    // Nothing but the file is left in its folder.
    int nEntries = 0;
    // Counts what the folder holds; a temporary file left by the save would make it 2.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(CfgPath().parent_path()))
        ++nEntries;
    EXPECT_EQ(nEntries, 1);
}

TEST_F(ConfigurationTest, SaveReplacesALongerOldFileWithExactlyOneRecord)
{
    const ConfigRecordBytes bytes = ConfigRecordToBytes(SampleRecord());
    std::vector<uint8_t> old(bytes.begin(), bytes.end());
    // The file begins with a valid record, which matters: a save refuses to replace a file that
    // holds no configuration. The tail up to 5000 bytes shows that the save does not just
    // overwrite the first 1628.
    old.resize(5000, 0x5A);
    WriteBytes(CfgPath(), old.data(), old.size());
    ::chmod(CfgPath().c_str(), 0640);
    Configuration configuration(&m_log);
    ConfigurationSettings settings = MakeDefaultSettings();
    EXPECT_TRUE(configuration.SaveConfiguration(settings, 0, 0, 0, 0));
    EXPECT_EQ(fs::file_size(CfgPath()), CONFIG_RECORD_SIZE);
    struct stat info;
    ASSERT_EQ(::stat(CfgPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u); // the old file's permissions stay
}

TEST_F(ConfigurationTest, SaveWithoutTheFolderWarnsAndCreatesNothing)
{
    Configuration configuration(&m_log);
    ConfigurationSettings settings = MakeDefaultSettings();
    // There is neither a file nor a folder to write to, so the save stops before its "writing"
    // message and leaves only the warning.
    EXPECT_FALSE(configuration.SaveConfiguration(settings, 0, 0, 1, 1));
    EXPECT_THAT(m_log.Messages(),
                ElementsAre(Pair(std::string("WARNING - Unable to open "
                                             "configuration file for writing --> ") +
                                     CFG_TEXT,
                                 LogLevel::Warning)));
    EXPECT_FALSE(fs::exists(m_home.Path() / "OV"));
}

TEST_F(ConfigurationTest, FailedReplaceKeepsTheOldFileAndReportsTheError)
{
    // A folder standing where the file should be: the new record cannot replace it.
    fs::create_directories(CfgPath());
    Configuration configuration(&m_log);
    ConfigurationSettings settings = MakeDefaultSettings();
    // Unlike a missing folder, this gets as far as the "writing" message, and the error then
    // carries the system's reason for the path, here that it is a directory.
    EXPECT_FALSE(configuration.SaveConfiguration(settings, 0, 0, 1, 1));
    EXPECT_THAT(
        m_log.Messages(),
        ElementsAre(Pair(std::string(texts::WRITING_CONFIG_LEAD) + CFG_TEXT, LogLevel::Info),
                    Pair("ERROR - Unable to write data to configuration file! --> " +
                             std::string(CFG_TEXT) +
                             " holds no configuration (Is a directory) and is not replaced",
                         LogLevel::Error)));
    EXPECT_TRUE(fs::is_directory(CfgPath()));
    int nEntries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(CfgPath().parent_path()))
        ++nEntries;
    EXPECT_EQ(nEntries, 1); // no temporary file left behind
}

TEST_F(ConfigurationTest, FileTimeAndModeAreCorrectedInTheFileOnly)
{
    fs::create_directories(CfgPath().parent_path());
    struct Case
    {
        uint16_t nFileTime;
        uint16_t nSaved;
    };
    // 10 to 600 is kept, with both ends allowed; anything else is stored as 60. The neighbours 9
    // and 601 fix the two limits, while 0 and 65535 are the ends of the 16-bit type.
    const Case fileTimes[] = {{5, 60},    {601, 60}, {9, 60},     {10, 10},
                              {600, 600}, {0, 60},   {65535, 60}, {300, 300}};
    for (const Case& c : fileTimes)
    {
        Configuration configuration(&m_log);
        ConfigurationSettings settings = MakeDefaultSettings();
        settings.nFileTime = c.nFileTime;
        ASSERT_TRUE(configuration.SaveConfiguration(settings, 0, 0, 0, 0));
        EXPECT_EQ(settings.nFileTime, c.nFileTime); // the panel keeps its value
        const std::vector<uint8_t> written = ReadBytes(CfgPath());
        ASSERT_EQ(written.size(), CONFIG_RECORD_SIZE);
        // Puts the two bytes together, low byte first; << binds tighter than |. For 300 they are
        // 0x2C and 0x01, so 44 + 256 = 300.
        EXPECT_EQ(written[1614] | written[1615] << 8, c.nSaved) << c.nFileTime;
    }
    // Only Live is stored as 0. The four replay states all become 1, so the file does not remember
    // whether a replay was stopped, started, resumed or repositioned, while the settings in memory
    // keep their state.
    const std::pair<OperationMode, int32_t> modes[] = {
        {OperationMode::Live, 0},    {OperationMode::Stopped, 1},      {OperationMode::Started, 1},
        {OperationMode::Resumed, 1}, {OperationMode::Repositioned, 1},
    };
    for (const auto& [mode, nSaved] : modes)
    {
        Configuration configuration(&m_log);
        ConfigurationSettings settings = MakeDefaultSettings();
        settings.eOperationMode = mode;
        ASSERT_TRUE(configuration.SaveConfiguration(settings, 0, 0, 0, 0));
        EXPECT_EQ(settings.eOperationMode, mode);
        const std::vector<uint8_t> written = ReadBytes(CfgPath());
        ASSERT_EQ(written.size(), CONFIG_RECORD_SIZE);
        int32_t nStored = 0;
        // Copied out with memcpy because the vector holds plain bytes; the mode is the 32-bit
        // number at offset 20.
        std::memcpy(&nStored, written.data() + 20, 4);
        EXPECT_EQ(nStored, nSaved) << support::ToName(mode);
    }
}

TEST_F(ConfigurationTest, SaveAlwaysWritesPixelFillAsZero)
{
    fs::create_directories(CfgPath().parent_path());
    Configuration configuration(&m_log);
    ConfigurationSettings settings = MakeDefaultSettings();
    // Pixel fill is set to true to show that the save overrides it. The other three flags are
    // checked for the opposite: they go into the file as the settings hold them.
    settings.bPixelFill = true;
    settings.bDebugMessages = true;
    settings.bGraphXY = false;
    settings.bInternalFlag2 = false;
    ASSERT_TRUE(configuration.SaveConfiguration(settings, 0, 0, 0, 0));
    const std::vector<uint8_t> written = ReadBytes(CfgPath());
    ASSERT_EQ(written.size(), CONFIG_RECORD_SIZE);
    EXPECT_EQ(written[1618], 0);
    EXPECT_EQ(written[1619], 0);
    EXPECT_EQ(written[1622], 1);
    EXPECT_EQ(written[1623], 1);
    // Written as 0 because the setting is false, although loading the file would turn
    // bInternalFlag2 back to true.
    EXPECT_EQ(written[1624], 0);
}

TEST_F(ConfigurationTest, WindowRectangleIsKeptOnlyWhenWidthAndHeightAreSet)
{
    fs::create_directories(CfgPath().parent_path());
    Configuration configuration(&m_log);
    ConfigurationSettings settings = MakeDefaultSettings();
    // The first save keeps the rectangle in the settings object. The next two have a width or a
    // height of 0 and must change none of its four values, not even the position 1, 2.
    ASSERT_TRUE(configuration.SaveConfiguration(settings, 10, 20, 1728, 936));
    EXPECT_EQ(settings.nWindowLeft, 10);
    EXPECT_EQ(settings.nWindowTop, 20);
    EXPECT_EQ(settings.nWindowWidth, 1728);
    EXPECT_EQ(settings.nWindowHeight, 936);
    ASSERT_TRUE(configuration.SaveConfiguration(settings, 1, 2, 0, 500));
    ASSERT_TRUE(configuration.SaveConfiguration(settings, 1, 2, 500, 0));
    EXPECT_EQ(settings.nWindowLeft, 10);
    EXPECT_EQ(settings.nWindowWidth, 1728);
    // Not part of the file: loading resets them.
    EXPECT_TRUE(configuration.LoadConfiguration(settings));
    EXPECT_EQ(settings.nWindowLeft, 0);
    EXPECT_EQ(settings.nWindowTop, 0);
    EXPECT_EQ(settings.nWindowWidth, 0);
    EXPECT_EQ(settings.nWindowHeight, 0);
}

TEST_F(ConfigurationTest, TextsLongerThanTheirFieldAreCutOnSaving)
{
    fs::create_directories(CfgPath().parent_path());
    Configuration configuration(&m_log);
    ConfigurationSettings settings = MakeDefaultSettings();
    // 300 characters do not fit a 256-byte field. The last byte must be the terminating zero, so
    // 255 characters remain; without it the next load would refuse the whole file.
    settings.strReplayFile = std::string(300, 't');
    settings.strFileTag = std::string(300, 't');
    ASSERT_TRUE(configuration.SaveConfiguration(settings, 0, 0, 0, 0));
    ConfigurationSettings loaded;
    ASSERT_TRUE(configuration.LoadConfiguration(loaded));
    EXPECT_EQ(loaded.strReplayFile, std::string(255, 't'));
    // The file tag is a name of at most 79 characters, whatever the file holds.
    EXPECT_EQ(loaded.strFileTag, std::string(79, 't'));
}

// Settings drawn from a seeded generator, within the limits the dialogs keep, survive a save and
// a load.
TEST_F(ConfigurationTest, SavedSettingsLoadBackAsTheyWere)
{
    fs::create_directories(CfgPath().parent_path());
    // The fixed seed makes every run on the same library draw the same settings, so a failing
    // round can be repeated.
    std::mt19937 random(20261217);
    auto Int = [&random](int nLow, int nHigh)
    { return std::uniform_int_distribution<int>(nLow, nHigh)(random); };
    auto Real = [&random](float fLow, float fHigh)
    { return std::uniform_real_distribution<float>(fLow, fHigh)(random); };
    // Any byte but zero: what a path may hold.
    auto Text = [&](int nMaxLength)
    {
        // The length is drawn too and may be 0, so empty texts are covered. Zero is not drawn as a
        // character because it would end the text early in the record.
        std::string strText(static_cast<std::size_t>(Int(0, nMaxLength)), ' ');
        for (char& ch : strText)
            ch = static_cast<char>(Int(1, 255));
        return strText;
    };
    // No control character: what an address entry keeps.
    auto PrintableText = [&](int nMaxLength)
    {
        std::string strText = Text(nMaxLength);
        // A control character in an address makes loading refuse the file, so such bytes are
        // replaced by printable ones. The cast to unsigned char matters where char is signed:
        // bytes from 0x80 up would otherwise be negative, count as below 0x20 and never be tested.
        for (char& ch : strText)
            if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
                ch = static_cast<char>(Int(0x20, 0x7E));
        return strText;
    };
    for (int nRound = 0; nRound < 50; ++nRound)
    {
        ConfigurationSettings settings = MakeDefaultSettings();
        settings.fScanWidth = Real(0.0f, 90.0f);
        settings.fMinRange = Real(0.0f, 10.0f);
        settings.fMaxRange = Real(10.0f, 50.0f);
        // The laser power is picked from a fixed list and not from a range. The index 0 to 11 must
        // match the 12 entries if the list changes.
        const uint16_t powers[] = {1, 2, 3, 4, 100, 200, 300, 400, 1000, 2000, 3000, 4000};
        settings.nLaserPower = powers[Int(0, 11)];
        settings.nLosPerScanLine = static_cast<uint16_t>(Int(0, 2500));
        settings.nPointsPerLos = static_cast<uint8_t>(Int(1, 5));
        // Only the two modes that come back unchanged. Started, Resumed and Repositioned are
        // stored as 1 as well and would load as Stopped.
        const OperationMode storedModes[] = {OperationMode::Live, OperationMode::Stopped};
        settings.eOperationMode = storedModes[Int(0, 1)];
        const GraphType types[] = {GraphType::Range, GraphType::Intensity, GraphType::Profile};
        settings.eGraphType = types[Int(0, 2)];
        const GraphAlignment alignments[] = {GraphAlignment::Horizontal, GraphAlignment::Vertical};
        settings.eGraphAlignment = alignments[Int(0, 1)];
        const GraphColor colors[] = {GraphColor::Gray, GraphColor::Color};
        settings.eGraphColor = colors[Int(0, 1)];
        settings.nProfilePointSize = static_cast<uint8_t>(Int(1, 10));
        // The two ranges do not overlap, so the lower limit always stays below the upper one. The
        // intensities below follow the same rule with at most 50 % and at least 51 %.
        settings.fMinGraphRange = Real(0.0f, 24.0f);
        settings.fMaxGraphRange = Real(25.0f, 50.0f);
        // Whole percent survive: raw values that are exact percents.
        settings.nMinIntensity = static_cast<uint16_t>(Int(0, 50) * 270);
        settings.nMaxIntensity = static_cast<uint16_t>(Int(51, 100) * 270);
        settings.fGraphLeft1 = Real(-50.0f, 0.0f);
        settings.fGraphRight1 = Real(0.0f, 50.0f);
        settings.fGraphLeft2 = Real(-50.0f, 0.0f);
        settings.fGraphRight2 = Real(0.0f, 50.0f);
        settings.bEnableIntensityFilter = static_cast<uint8_t>(Int(0, 1));
        settings.nIntensityFilter = static_cast<uint16_t>(Int(0, 26999));
        // Drawn after nPointsPerLos because it may not exceed it. With nPointsPerLos at 1 the only
        // choice is 1.
        settings.nProfilePointsPerLos = static_cast<uint8_t>(Int(1, settings.nPointsPerLos));
        settings.strEcIpAddress1 = PrintableText(255);
        settings.strEcIpAddress2 = PrintableText(15);
        // An absolute folder, since loading would replace any other by the default. Its name
        // changes with each round, so a folder left from the round before cannot be mistaken for
        // this one.
        settings.strDataFolder = "C:/Data" + std::to_string(nRound);
        settings.strJobFolder = "Job" + std::to_string(Int(0, 3));
        settings.strFileTag = SanitizeFileTag(Text(79)); // a name: no separators or controls
        settings.nFileTime = static_cast<uint16_t>(Int(10, 600));
        settings.strReplayFile = Text(255);
        settings.bConnectHead1 = static_cast<uint8_t>(Int(0, 1));
        settings.bConnectHead2 = static_cast<uint8_t>(Int(0, 1));
        // bPixelFill and the two internal flags are not drawn: loading sets them to fixed values,
        // so a drawn one could not come back.
        settings.bGraphXY = Int(0, 1) != 0;
        settings.bAutoConnect = Int(0, 1) != 0;
        settings.bAutoArchive = Int(0, 1) != 0;
        settings.bDebugMessages = Int(0, 1) != 0;
        Configuration configuration(&m_log);
        ASSERT_TRUE(configuration.SaveConfiguration(settings, 0, 0, 0, 0));
        ConfigurationSettings loaded;
        ASSERT_TRUE(configuration.LoadConfiguration(loaded));
        // Set only after the save: loading computes the count from the range in the file, so the
        // expected settings need the same value before they are compared.
        settings.nSegmentCount = ComputeSegmentCount(settings.fMaxRange);
        ExpectSameSettings(loaded, settings);
    }
}

// A file of the right size that is no configuration: one error naming the file and where it is
// kept, nothing of its bytes in the log, the defaults in force (a first start), the file kept
// byte for byte, and no folder made from its texts.
TEST_F(ConfigurationTest, ForeignFilesAreKeptAsideAndTheDefaultsApply)
{
    // One foreign file: its name for the failure trace, its bytes, and the reason expected in the
    // log. The reason is empty where the test does not fix which field is found wrong first; then
    // only the start and the end of the line are checked.
    struct Case
    {
        std::string strName;
        std::vector<uint8_t> bytes;
        std::string strReason; // the reason in the error line
    };
    std::vector<Case> cases;
    {
        std::mt19937 random(1628);
        std::vector<uint8_t> noise(CONFIG_RECORD_SIZE);
        for (uint8_t& nByte : noise)
            nByte = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(random));
        cases.push_back({"random bytes", noise, ""});
    }
    {
        std::string strText;
        while (strText.size() < CONFIG_RECORD_SIZE)
            strText += "[survey]\ndata_folder = /srv/survey\njob = Pier7\n";
        // Cut to exactly one record, so the size check lets it through and only its contents can
        // give it away.
        strText.resize(CONFIG_RECORD_SIZE);
        cases.push_back({"text file", std::vector<uint8_t>(strText.begin(), strText.end()), ""});
    }
    const ConfigRecord sample = SampleRecord();
    for (const ConfigFieldInfo& field : ConfigRecordFields())
    {
        // Goes through the record's own field list, so a flag added to the record is covered
        // without a change here.
        if (!IsConfigFlagField(field))
            continue;
        // 2 is the first value past the allowed 0 and 1, 128 has just the top bit set and 255 has
        // all eight.
        for (const int nValue : {2, 128, 255})
        {
            ConfigRecord record = sample;
            // ParseConfigField stores a flag of 255 without objection, which lets the test build a
            // bad record by field name; the refusal has to come from loading.
            ASSERT_TRUE(ParseConfigField(record, field, std::to_string(nValue)));
            const ConfigRecordBytes bytes = ConfigRecordToBytes(record);
            cases.push_back(
                {std::string(field.pchName) + "=" + std::to_string(nValue),
                 std::vector<uint8_t>(bytes.begin(), bytes.end()),
                 std::string(field.pchName) + " is " + std::to_string(nValue) + ", not 0 or 1"});
        }
    }
    // Every text without its terminator; the entries' texts also with a control character.
    for (const ConfigFieldInfo& field : ConfigRecordFields())
    {
        if (field.kind != ConfigFieldKind::Text)
            continue;
        // A fresh copy for each field, so that only one text is wrong and the reason must name it.
        // All 256 bytes become 'A', including the last, which would have to be zero.
        ConfigRecordBytes bytes = ConfigRecordToBytes(sample);
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(field.nOffset), CONFIG_TEXT_SIZE,
                    'A');
        cases.push_back({std::string(field.pchName) + " not terminated",
                         std::vector<uint8_t>(bytes.begin(), bytes.end()),
                         std::string(field.pchName) + " is not zero-terminated text"});
    }
    for (const char* pchField : {"strEcIpAddress1", "strJobFolder", "strFileTag"})
    {
        ConfigRecord record = sample;
        // The line feed lies inside a properly terminated text, so the only thing wrong is the
        // control byte, which the reason gives as 0x0A.
        ASSERT_TRUE(ParseConfigField(record, *FindConfigField(pchField), "ab\ncd"));
        const ConfigRecordBytes bytes = ConfigRecordToBytes(record);
        cases.push_back({std::string(pchField) + " with a line feed",
                         std::vector<uint8_t>(bytes.begin(), bytes.end()),
                         std::string(pchField) + " holds the control byte 0x0A"});
    }
    // One step beyond the limit on either side, so a check that forgot the sign would miss the
    // negative case.
    for (const int32_t nValue : {CONFIG_PLAUSIBLE_MAGNITUDE + 1, -CONFIG_PLAUSIBLE_MAGNITUDE - 1})
    {
        ConfigRecord record = sample;
        record.nGraphColor = nValue;
        const ConfigRecordBytes bytes = ConfigRecordToBytes(record);
        cases.push_back({"nGraphColor=" + std::to_string(nValue),
                         std::vector<uint8_t>(bytes.begin(), bytes.end()),
                         "nGraphColor is " + std::to_string(nValue) + ", beyond any setting"});
    }
    // A record of zeros has flags of 0, terminated texts and small numbers, so none of the reasons
    // above would apply to it; it is refused for a reason of its own.
    cases.push_back({"zeros", std::vector<uint8_t>(CONFIG_RECORD_SIZE, 0), "every byte is zero"});

    const std::string strBefore = CurrentDirectory();
    const fs::path work = m_home.Path() / "work";
    fs::create_directories(work);
    // Works from an empty folder, so a folder made from a relative text in a foreign file would
    // appear there and fail the check at the end of each round.
    ASSERT_EQ(::chdir(work.c_str()), 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strName);
        // Clears the kept file of the case before; otherwise this one would get a numbered name
        // and the expected text would not match.
        fs::remove_all(CfgPath().parent_path());
        m_log.Clear();
        WriteBytes(CfgPath(), c.bytes.data(), c.bytes.size());

        Configuration configuration(&m_log);
        ConfigurationSettings settings;
        settings.strDataFolder = "C:/Elsewhere"; // to be overwritten
        EXPECT_FALSE(configuration.LoadConfiguration(settings));
        ExpectSameSettings(settings, MakeDefaultSettings());

        const std::string strKept = std::string(CFG_TEXT) + ".bad";
        const std::string strError =
            std::string("ERROR - Configuration file ") + CFG_TEXT + " is not a configuration (";
        const std::string strEnd = "); kept as " + strKept + ", starting from the defaults";
        const auto messages = m_log.Messages();
        // Asserted, because the lines below index both messages. Two is also the whole log: the
        // "reading" message and one error.
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0].first, std::string(texts::READING_CONFIG_LEAD) + CFG_TEXT);
        EXPECT_EQ(messages[0].second, LogLevel::Info);
        const std::string& strLine = messages[1].first;
        EXPECT_EQ(messages[1].second, LogLevel::Error);
        // rfind from position 0 can match only at the start, so this tests the beginning of the
        // line without scanning the rest.
        EXPECT_EQ(strLine.rfind(strError, 0), 0u) << strLine;
        // The length is compared first: with a shorter line the subtraction would wrap around to a
        // huge position and compare would throw.
        EXPECT_TRUE(strLine.size() > strEnd.size() &&
                    strLine.compare(strLine.size() - strEnd.size(), strEnd.size(), strEnd) == 0)
            << strLine;
        if (!c.strReason.empty())
        {
            EXPECT_EQ(strLine, strError + c.strReason + strEnd);
        }
        // Only printable ASCII may appear, so raw bytes of a foreign file cannot reach the log,
        // not even in the random case, where the exact reason is not checked.
        EXPECT_TRUE(std::all_of(strLine.begin(), strLine.end(),
                                [](char ch) { return ch >= 0x20 && ch < 0x7F; }))
            << strLine;

        EXPECT_FALSE(fs::exists(CfgPath()));
        EXPECT_EQ(ReadBytes(CfgPath().string() + ".bad"), c.bytes);
        EXPECT_TRUE(fs::is_empty(work));
        // The default folders are made instead of those named in the file, as on a first start.
        EXPECT_TRUE(fs::is_directory(m_home.Path() / "Data" / "JobName"));
    }
    // Goes back before the fixture removes the temporary home, which would otherwise leave the
    // tests that follow in a deleted folder.
    ASSERT_EQ(::chdir(strBefore.c_str()), 0);
}

// A kept file is never replaced: the next one takes the next free name, and the close's save
// writes a new configuration without touching them.
TEST_F(ConfigurationTest, KeptFilesAreNeverReplaced)
{
    const std::string strCfg = CfgPath().string();
    fs::create_directories(CfgPath().parent_path());
    // Takes both ".bad" and ".bad.1" with contents of their own, so the next kept file must become
    // ".bad.2" and any overwriting would show.
    WriteBytes(strCfg + ".bad", reinterpret_cast<const uint8_t*>("first"), 5);
    WriteBytes(strCfg + ".bad.1", reinterpret_cast<const uint8_t*>("second"), 6);
    // Each 'x' is 0x78, so a 32-bit field reads as 0x78787878 = 2021161080, the number in the
    // expected message. Flags and texts are wrong in this file too, but a single reason is logged.
    const std::vector<uint8_t> foreign(CONFIG_RECORD_SIZE, 'x');
    WriteBytes(CfgPath(), foreign.data(), foreign.size());

    Configuration configuration(&m_log);
    ConfigurationSettings settings;
    EXPECT_FALSE(configuration.LoadConfiguration(settings));
    EXPECT_EQ(m_log.CountPrefix("ERROR - Configuration file ", LogLevel::Error), 1);
    EXPECT_EQ(m_log.Count(
                  std::string("ERROR - Configuration file ") + CFG_TEXT +
                      " is not a configuration (nOperationMode is 2021161080, beyond any setting); "
                      "kept as " +
                      CFG_TEXT + ".bad.2, starting from the defaults",
                  LogLevel::Error),
              1);
    EXPECT_EQ(ReadBytes(strCfg + ".bad"), std::vector<uint8_t>({'f', 'i', 'r', 's', 't'}));
    EXPECT_EQ(ReadBytes(strCfg + ".bad.1"), std::vector<uint8_t>({'s', 'e', 'c', 'o', 'n', 'd'}));
    EXPECT_EQ(ReadBytes(strCfg + ".bad.2"), foreign);

    // Succeeds because loading has moved the foreign file away; with the file still in place the
    // save would refuse.
    EXPECT_TRUE(configuration.SaveConfiguration(settings, 0, 0, 0, 0));
    EXPECT_EQ(ReadBytes(strCfg + ".bad.2"), foreign);
    ConfigurationSettings loaded;
    EXPECT_TRUE(configuration.LoadConfiguration(loaded));
    ConfigurationSettings defaults = MakeDefaultSettings();
    defaults.nSegmentCount = ComputeSegmentCount(defaults.fMaxRange); // from the record now
    ExpectSameSettings(loaded, defaults);
}

// A file that is there but cannot be read is someone's: kept aside, not replaced by the save.
TEST_F(ConfigurationTest, UnreadableFileIsKeptAsideBeforeTheSave)
{
    const ConfigRecordBytes bytes = ConfigRecordToBytes(SampleRecord());
    WriteBytes(CfgPath(), bytes.data(), bytes.size());
    ::chmod(CfgPath().c_str(), 0);
    // The superuser can read a file whatever its mode. If the probe opens it, the case cannot be
    // set up and the test is skipped.
    if (std::FILE* pProbe = std::fopen(CfgPath().c_str(), "rb"))
    {
        std::fclose(pProbe);
        GTEST_SKIP() << "permissions do not keep this user from reading";
    }
    Configuration configuration(&m_log);
    ConfigurationSettings settings;
    EXPECT_FALSE(configuration.LoadConfiguration(settings));
    // The lead is that of a file that does not exist, but here the level is Error, and the
    // system's reason and the kept name follow.
    EXPECT_THAT(m_log.Messages(),
                ElementsAre(Pair(std::string("WARNING - Unable to open configuration file ") +
                                     CFG_TEXT + " for reading. (Permission denied); kept as " +
                                     CFG_TEXT + ".bad, starting from the defaults",
                                 LogLevel::Error)));
    EXPECT_TRUE(configuration.SaveConfiguration(settings, 0, 0, 0, 0));
    ::chmod((CfgPath().string() + ".bad").c_str(), 0600);
    // The file kept its mode of 0 when it was moved, so the chmod above has to come before this
    // read.
    EXPECT_EQ(ReadBytes(CfgPath().string() + ".bad"),
              std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Saving never replaces a file that is no configuration (one that loading could not keep aside).
TEST_F(ConfigurationTest, SaveLeavesAFileThatIsNoConfiguration)
{
    const std::vector<uint8_t> foreign(CONFIG_RECORD_SIZE, 'x');
    WriteBytes(CfgPath(), foreign.data(), foreign.size());
    Configuration configuration(&m_log);
    ConfigurationSettings settings = MakeDefaultSettings();
    // Saves without loading first, so nothing has moved the foreign file aside and the save has to
    // recognise it by itself.
    EXPECT_FALSE(configuration.SaveConfiguration(settings, 0, 0, 0, 0));
    EXPECT_EQ(ReadBytes(CfgPath()), foreign);
    EXPECT_EQ(m_log.Count(
                  "ERROR - Unable to write data to configuration file! --> " +
                      std::string(CFG_TEXT) +
                      " holds no configuration (nOperationMode is 2021161080, beyond any setting) "
                      "and is not replaced",
                  LogLevel::Error),
              1);
}

TEST(ConfigurationArithmetic, SegmentCount)
{
    // Uses the formula range x 2 x 1.341006 / 0.0599584916, cut to a whole number: 10 m gives
    // 447.3 and so 447, 1.5 m gives 67.1 and so 67.
    EXPECT_EQ(ComputeSegmentCount(10.0f), 447);
    EXPECT_EQ(ComputeSegmentCount(0.0f), 0);
    EXPECT_EQ(ComputeSegmentCount(1.5f), 67);
    // -1 m gives -44.7, cut towards zero to -44 and then kept to 16 bits as 65492. Values that are
    // no number or far too large give 0 instead.
    EXPECT_EQ(ComputeSegmentCount(-1.0f), static_cast<uint16_t>(-44));
    EXPECT_EQ(ComputeSegmentCount(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(ComputeSegmentCount(std::numeric_limits<float>::infinity()), 0);
    EXPECT_EQ(ComputeSegmentCount(3.0e38f), 0);
}

TEST(ConfigurationArithmetic, IntensityPercentConversions)
{
    struct Case
    {
        uint16_t nRaw;
        int32_t nPercent;
    };
    // 27000 counts are 100 %, so 270 make one percent. The step up lies a little above the half:
    // 137 counts are 0.507 % and give 0, 138 are 0.511 % and give 1, and 26866 are 99.504 % and
    // give 99. Nothing is limited to 100: 65535 counts are 242.7 % and give 243.
    const Case toPercent[] = {{0, 0},   {100, 0}, {13500, 50}, {27000, 100}, {134, 0},
                              {137, 0}, {138, 1}, {26866, 99}, {65535, 243}};
    for (const Case& c : toPercent)
        EXPECT_EQ(IntensityPercentFromRaw(c.nRaw), c.nPercent) << c.nRaw;

    // The same struct read the other way round: nPercent is the input and nRaw the expected
    // result, 270 counts for each percent.
    const Case toRaw[] = {{0, 0}, {13500, 50}, {27000, 100}, {270, 1}, {26730, 99}};
    for (const Case& c : toRaw)
        EXPECT_EQ(IntensityRawFromPercent(c.nPercent), c.nRaw) << c.nPercent;
    // Kept to 16 bits: 300 % is 81000 counts.
    EXPECT_EQ(IntensityRawFromPercent(300), static_cast<uint16_t>(81000));
    // -10 % would be -2700 counts, but the result is -2699, which 16 bits hold as 62837. A change
    // to the rounding would show here first.
    EXPECT_EQ(IntensityRawFromPercent(-10), static_cast<uint16_t>(-2699));
}

// Fixture for CreateFolderPath and the folders made while loading. m_log stands before
// m_configuration because the latter is constructed with its address.
class FolderPathTest : public ::testing::Test
{
protected:
    TempHome m_home;
    RecordingLog m_log;
    Configuration m_configuration{&m_log};
    std::vector<std::string> m_messageBoxes;

    void SetUp() override
    {
        // The text is copied into a string, since a string_view need not outlive the call. Tests
        // can then check both what was shown and that nothing was.
        m_configuration.SetMessageBox([this](std::string_view strText)
                                      { m_messageBoxes.emplace_back(strText); });
    }
};

TEST_F(FolderPathTest, MissingDefaultFoldersAreCreatedWithoutMessages)
{
    const std::string strBefore = CurrentDirectory();
    Configuration loader(&m_log);
    ConfigurationSettings settings;
    // There is no configuration file, so the default folders are the ones created. The result is
    // not checked; the folders and the single warning tell how it went.
    loader.LoadConfiguration(settings);
    EXPECT_TRUE(fs::is_directory(m_home.Path() / "Data"));
    EXPECT_TRUE(fs::is_directory(m_home.Path() / "Data" / "JobName"));
    EXPECT_EQ(m_log.Messages().size(), 1u); // only the missing-file warning
    EXPECT_EQ(CurrentDirectory(), strBefore);
}

TEST_F(FolderPathTest, CasesOfTheFolderWalk)
{
    fs::create_directories(m_home.Path() / "exists" / "deep");
    const std::string strBefore = CurrentDirectory();
    struct Case
    {
        const char* pchPath;
        bool bCreate;
        bool bResult;
        const char* pchCreated; // below HOME, or nullptr
    };
    // "C:" stands for HOME, and both separators work, even mixed in one path. Trailing and doubled
    // separators add no empty folder name. "C:" alone is HOME itself, hence the empty pchCreated,
    // while nullptr means that no folder is looked for.
    const Case cases[] = {
        {"C:/exists", false, true, "exists"},
        {"C:\\exists\\deep", false, true, "exists/deep"},
        {"C:/missing", false, false, nullptr},
        {"C:/a/b/c", true, true, "a/b/c"},
        {"C:\\w\\x/y", true, true, "w/x/y"},
        {"C:/trailing/", true, true, "trailing"},
        {"C:/double//sep", true, true, "double/sep"},
        {"C:", false, true, ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(m_configuration.CreateFolderPath(c.pchPath, c.bCreate), c.bResult) << c.pchPath;
        if (c.pchCreated != nullptr)
        {
            EXPECT_TRUE(fs::is_directory(m_home.Path() / c.pchCreated)) << c.pchPath;
        }
    }
    // With bCreate false the walk only looks: C:/missing gave false and must not have been made. A
    // folder that is simply absent is no reason for a message box either.
    EXPECT_FALSE(fs::exists(m_home.Path() / "missing"));
    EXPECT_THAT(m_messageBoxes, IsEmpty());
    EXPECT_EQ(CurrentDirectory(), strBefore);
}

TEST_F(FolderPathTest, AbsoluteNativePathIsWalkedFromTheRoot)
{
    // The path already starts at the root, so it must be used as it is and not be put below HOME a
    // second time.
    const fs::path target = m_home.Path() / "abs" / "olute";
    EXPECT_TRUE(m_configuration.CreateFolderPath(target.string(), true));
    EXPECT_TRUE(fs::is_directory(target));
}

TEST_F(FolderPathTest, NameWithoutSeparatorIsNeverCreated)
{
    // The process number makes it unlikely that a folder of this name already lies in the working
    // folder, which would turn the expected failure into a success.
    const std::string strName = "nerio-no-such-folder-" + std::to_string(::getpid());
    EXPECT_FALSE(m_configuration.CreateFolderPath(strName, true));
    EXPECT_FALSE(fs::exists(strName));

    // The error gives the name as it was passed, followed by the system's reason in brackets.
    EXPECT_EQ(m_configuration.GetFolderError(), strName + " (No such file or directory)");
}

// A data folder that is not absolute would lie wherever the console was started: loading refuses
// it with one error, the default folder takes its place (and is created, with the job folder),
// and nothing is created in the working folder.
TEST_F(FolderPathTest, DataFolderThatIsNotAbsoluteIsRefusedAtLoad)
{
    const fs::path work = m_home.Path() / "work";
    fs::create_directories(work);
    const std::string strBefore = CurrentDirectory();
    ASSERT_EQ(::chdir(work.c_str()), 0);
    // pchShown is the folder as the log gives it: backslashes become forward slashes, and an empty
    // folder is shown as "(none)".
    const struct
    {
        const char* pchFolder;
        const char* pchShown;
    } cases[] = {
        {"Survey/A", "Survey/A"},  {"Survey", "Survey"}, {"./Survey", "./Survey"},
        {"Survey\\A", "Survey/A"}, {"", "(none)"},
    };
    fs::create_directories(m_home.Path() / "OV" / "CFG");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pchFolder);
        m_log.Clear();
        // Removes the folders made in the round before, so the check at the end proves that this
        // load created them.
        fs::remove_all(m_home.Path() / "Data");
        ConfigRecord record = MakeConfigRecord(MakeDefaultSettings());
        ASSERT_TRUE(WriteConfigText(record.strDataFolder, c.pchFolder));
        ASSERT_TRUE(WriteConfigText(record.strJobFolder, "Pier7"));
        // Writes the record straight to the file, which puts a relative folder on disk for the
        // load to meet.
        ASSERT_EQ(
            WriteConfigFile((m_home.Path() / "OV" / "CFG" / "Nerio_Gui.cfg").string(), record),
            ConfigWriteResult::Written);
        ConfigurationSettings settings;
        // A refused data folder does not fail the load: it still returns true, and the job folder
        // from the record is kept and created below the default data folder.
        EXPECT_TRUE(m_configuration.LoadConfiguration(settings));
        EXPECT_EQ(settings.strDataFolder, MakeDefaultSettings().strDataFolder);
        EXPECT_EQ(settings.strJobFolder, "Pier7");
        EXPECT_THAT(m_log.Messages(),
                    ElementsAre(Pair(std::string(texts::READING_CONFIG_LEAD) +
                                         std::string("~/OV/CFG/Nerio_Gui.cfg"),
                                     LogLevel::Info),
                                Pair(std::string("ERROR - The data folder must be an absolute "
                                                 "folder --> ") +
                                         c.pchShown + "; using ~/Data",
                                     LogLevel::Error)));
        EXPECT_TRUE(fs::is_directory(m_home.Path() / "Data" / "Pier7"));
        EXPECT_TRUE(fs::is_empty(work));
    }
    ASSERT_EQ(::chdir(strBefore.c_str()), 0);
}

TEST_F(FolderPathTest, EmptyPathIsNoFolder)
{
    EXPECT_FALSE(m_configuration.CreateFolderPath("", true));
    // There is no name to report, so a fixed text takes its place.
    EXPECT_EQ(m_configuration.GetFolderError(), "(no folder)");
}

TEST_F(FolderPathTest, AFileInTheWayFailsTheWalk)
{
    WriteBytes(m_home.Path() / "plain", reinterpret_cast<const uint8_t*>("x"), 1);
    // A plain file is no folder, whether it is the last part of the path or stands in the middle.
    // Neither case is a matter of access, so no message box may appear.
    EXPECT_FALSE(m_configuration.CreateFolderPath("C:/plain", true));
    EXPECT_FALSE(m_configuration.CreateFolderPath("C:/plain/below", true));
    EXPECT_THAT(m_messageBoxes, IsEmpty());
}

// The error names the folder that could not be made and why.
TEST_F(FolderPathTest, FoldersBlockedByFilesAreReported)
{
    fs::create_directories(m_home.Path() / "OV" / "CFG");
    const char* blocked[] = {"Data", "Data/JobName"};
    for (const char* pchBlocked : blocked)
    {
        fs::remove_all(m_home.Path() / "Data");
        // For "Data/JobName" this makes Data as a real folder, so the walk gets one step further
        // before it meets the file; for "Data" the parent is the home folder, which exists.
        fs::create_directories((m_home.Path() / pchBlocked).parent_path());
        WriteBytes(m_home.Path() / pchBlocked, reinterpret_cast<const uint8_t*>("x"), 1);
        m_log.Clear();
        Configuration loader(&m_log);
        ConfigurationSettings settings;
        // The result would be false anyway, as there is no configuration file. What tells the two
        // cases apart is the log line, which must name the exact part that is blocked.
        EXPECT_FALSE(loader.LoadConfiguration(settings));
        EXPECT_THAT(m_log.Messages(),
                    Contains(Pair("***** ERROR - CAN'T CREATE/LOCATE ARCHIVE FOLDERS ***** --> ~/" +
                                      std::string(pchBlocked) + " (Not a directory)",
                                  LogLevel::Error)))
            << pchBlocked;
    }
}

TEST_F(FolderPathTest, AccessDeniedShowsTheMessageBox)
{
    // /sys refuses new folders even to the superuser.
    if (!fs::is_directory("/sys"))
        GTEST_SKIP() << "no /sys on this machine";
    EXPECT_FALSE(m_configuration.CreateFolderPath("/sys/nerio-test-folder/below", true));
    // The text the operator knows, then the folder and the file system's reason.
    errno = 0;
    ::mkdir("/sys/nerio-test-folder", 0777);
    // The reason comes from trying the same mkdir here, because the error for /sys depends on the
    // system and the user. The expected text then follows whatever errno was set.
    const std::string strReason = std::generic_category().message(errno);
    // One box only, although two levels were asked for: the walk stops at the first folder it
    // cannot make and never tries "below".
    EXPECT_THAT(m_messageBoxes, ElementsAre("ERROR - Access denied, cannot create directory! --> "
                                            "/sys/nerio-test-folder (" +
                                            strReason + ")"));
    EXPECT_EQ(m_configuration.GetFolderError(), "/sys/nerio-test-folder (" + strReason + ")");
}

TEST_F(FolderPathTest, AccessDeniedWithoutMessageBoxStillFails)
{
    if (!fs::is_directory("/sys"))
        GTEST_SKIP() << "no /sys on this machine";
    // No message box function is set on this object, so the refusal must still come back as false
    // with nobody to show it to.
    Configuration quiet(&m_log);
    EXPECT_FALSE(quiet.CreateFolderPath("/sys/nerio-test-folder", true));
}

} // namespace
