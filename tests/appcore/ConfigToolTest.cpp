// The configuration tool, run as a separate process on files in a temporary home folder.
#include "app/Configuration.h"

#include "ConfigRecordFixture.h"
#include "ConfigTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/wait.h>
#include <tuple>

namespace
{

namespace fs = std::filesystem;
using configtest::DefaultRecordBytes;
using configtest::TempHome;

// The result of one run of the tool. nExitCode stays -1 when the pipe cannot be opened or the
// shell does not exit normally; a real exit code is 0 to 255, so the two cannot be mixed up.
struct ToolRun
{
    int nExitCode = -1;
    std::string strOutput;
};

// Each test gets its own fixture and so a new, empty home folder. Run starts the tool through a
// shell that inherits HOME from this process, so a run without --file works on the file below
// m_home. The tests then look at the bytes on disk.
class ConfigToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The path points into the build tree; where the tool was not built, the tests are skipped
        // rather than failed.
        if (!fs::exists(m_tool))
            GTEST_SKIP() << m_tool << " is not built";
    }

    // bErrors: the output is the tool's error output instead of its standard output.
    ToolRun Run(const std::string& strArguments, bool bErrors = false) const
    {
        ToolRun run;
        // The order of the redirections matters: 2>&1 first ties the error output to the pipe,
        // then >/dev/null drops the standard output. The other way round, both would be dropped.
        // The shell sees strArguments as it stands, so callers quote what holds spaces or
        // backslashes.
        const std::string strCommand =
            m_tool.string() + " " + strArguments + (bErrors ? " 2>&1 >/dev/null" : " 2>/dev/null");
        std::FILE* pPipe = ::popen(strCommand.c_str(), "r");
        if (pPipe == nullptr)
            return run;
        char pchBuffer[4096];
        // Reads to the end of the output before pclose: closing the pipe earlier could end a tool
        // that is still writing.
        for (std::size_t n; (n = std::fread(pchBuffer, 1, sizeof(pchBuffer), pPipe)) > 0;)
            run.strOutput.append(pchBuffer, n);
        const int nStatus = ::pclose(pPipe);
        run.nExitCode = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
        return run;
    }

    static std::vector<uint8_t> ReadBytes(const fs::path& path)
    {
        std::ifstream file(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
    }

    // The single quotes keep the shell from splitting or expanding the path.
    std::string File(const char* pchName) const
    {
        return "--file '" + (m_home.Path() / pchName).string() + "'";
    }

    TempHome m_home;
    fs::path m_tool = fs::path(NERIO_BINARY_DIR) / "tools" / "nerio-cfg";
};

TEST_F(ConfigToolTest, DefaultsWritesTheDefaultRecord)
{
    ASSERT_EQ(Run("defaults").nExitCode, 0); // the console's own file under HOME
    const std::vector<uint8_t> written = ReadBytes(m_home.Path() / "OV" / "CFG" / "Nerio_Gui.cfg");
    const ConfigRecordBytes expected = DefaultRecordBytes();
    // Asserted before the comparison, because std::equal with three iterators reads as many bytes
    // of expected as written holds. A file that was not written reads as empty and stops here too.
    ASSERT_EQ(written.size(), CONFIG_RECORD_SIZE);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), expected.begin()));
}

TEST_F(ConfigToolTest, SetOnAMissingFileStartsFromTheDefaults)
{
    // The folder "sub" does not exist yet, so the tool has to make it as well. strIPAddress1 and
    // bConnect1 are accepted beside the record's own field names, and bConnect1=1 leaves the
    // default byte as it was.
    const ToolRun run = Run(File("sub/demo.cfg") +
                            " set strIPAddress1=127.0.0.2 bConnect1=1 strEcIpAddress2=127.0.0.3 "
                            "bConnectHead2=0 fMaxRange=20.5 nFileTime=300");
    ASSERT_EQ(run.nExitCode, 0);
    const std::vector<uint8_t> written = ReadBytes(m_home.Path() / "sub" / "demo.cfg");
    ASSERT_EQ(written.size(), CONFIG_RECORD_SIZE);
    ConfigRecordBytes expected = DefaultRecordBytes();
    // A text field takes 256 bytes, so the second address starts at 77 + 256 = 333. The field is
    // zeroed first: the default address has 15 characters and the new one 9, and the tool must
    // leave no tail of the old text.
    std::memset(expected.data() + 77, 0, 256);
    std::memcpy(expected.data() + 77, "127.0.0.2", 9);
    std::memset(expected.data() + 333, 0, 256);
    std::memcpy(expected.data() + 333, "127.0.0.3", 9);
    expected[1617] = 0;
    // Numbers are stored low byte first: 20.5 is 0x41A40000 as a 32-bit float, and 300 is 0x012C.
    const uint8_t fRange[] = {0x00, 0x00, 0xa4, 0x41}; // 20.5
    std::memcpy(expected.data() + 8, fRange, 4);
    expected[1614] = 0x2c; // 300
    expected[1615] = 0x01;
    for (std::size_t i = 0; i < CONFIG_RECORD_SIZE; ++i)
        ASSERT_EQ(written[i], expected[i]) << "byte " << i;
}

TEST_F(ConfigToolTest, PrintAndGetShowTheFields)
{
    ASSERT_EQ(Run(File("a.cfg") + " set strDataFolder=/tmp/data nOperationMode=1").nExitCode, 0);
    const ToolRun print = Run(File("a.cfg") + " print");
    ASSERT_EQ(print.nExitCode, 0);
    EXPECT_EQ(print.strOutput.substr(0, 14), "fScanWidth=39\n");
    // The leading line feed ties each name to the start of a line, so a match cannot come from the
    // tail of a longer field name.
    for (const char* pchLine : {"\nstrDataFolder=/tmp/data\n", "\nnOperationMode=1\n",
                                "\nstrEcIpAddress1=192.168.168.130\n", "\nbInternalFlag2=1\n",
                                "\nnMaxIntensityPercent=100\n"})
        EXPECT_NE(print.strOutput.find(pchLine), std::string::npos) << pchLine;
    std::size_t nLines = 0;
    for (char ch : print.strOutput)
        nLines += ch == '\n' ? 1 : 0;
    EXPECT_EQ(nLines, ConfigRecordFields().size());

    // get prints bare values in the order asked for, one to a line, and takes the short address
    // name as well.
    const ToolRun get = Run(File("a.cfg") + " get nOperationMode strIPAddress2 fMinRange");
    EXPECT_EQ(get.nExitCode, 0);
    EXPECT_EQ(get.strOutput, "1\n192.168.168.131\n1.5\n");
}

TEST_F(ConfigToolTest, BadCommandLinesChangeNothing)
{
    ASSERT_EQ(Run(File("b.cfg") + " defaults").nExitCode, 0);
    const std::vector<uint8_t> before = ReadBytes(m_home.Path() / "b.cfg");
    // Each of these must end with exit code 2 and leave the file as it was. 70000 does not fit the
    // 16 bits of nFileTime; in the fourth entry a good assignment does not rescue the line with a
    // bad number; the empty string gives no command at all.
    const char* badArguments[] = {
        " set nFileTime=70000", " set noSuchField=1",
        " set bConnect1",       " set bConnect1=1 fScanWidth=abc",
        " get noSuchField",     " frobnicate",
        " print extra",         "",
    };
    for (const char* pchArguments : badArguments)
    {
        EXPECT_EQ(Run(File("b.cfg") + pchArguments).nExitCode, 2) << pchArguments;
        EXPECT_EQ(ReadBytes(m_home.Path() / "b.cfg"), before) << pchArguments;
    }
    EXPECT_EQ(Run("--file").nExitCode, 2);
}

// Values the console would correct on loading are refused with the allowed range, unless forced.
TEST_F(ConfigToolTest, OutOfRangeValuesAreRefusedUnlessForced)
{
    ASSERT_EQ(Run(File("r.cfg") + " defaults").nExitCode, 0);
    const std::vector<uint8_t> before = ReadBytes(m_home.Path() / "r.cfg");
    // Each assignment comes with a part of the message it must give. In the last entry
    // nProfilePointsPerLos=3 is above the stored nPointsPerLos, and the message has to name that
    // other field: the searched text does not occur within the name nProfilePointsPerLos.
    const std::pair<const char*, const char*> refused[] = {
        {"fMaxRange=80", "1 to 50"},
        {"nLaserPower=5", "4000"},
        {"nLosPerScanLine=3000", "0 to 2500"},
        {"nPointsPerLos=9", "1 to 5"},
        {"nFileTime=5", "10 to 600"},
        {"strFileTag=a/b", "79 characters"},
        {"nGraphType=7", "0, 1 or 2"},
        {"bAutoArchive=0 nProfilePointsPerLos=3", "nPointsPerLos"},
    };
    for (const auto& [pchAssignment, pchAllowed] : refused)
    {
        const ToolRun run = Run(File("r.cfg") + " set " + pchAssignment, true);
        EXPECT_EQ(run.nExitCode, 2) << pchAssignment;
        EXPECT_NE(run.strOutput.find("out of range"), std::string::npos) << run.strOutput;
        EXPECT_NE(run.strOutput.find(pchAllowed), std::string::npos) << run.strOutput;
        EXPECT_EQ(ReadBytes(m_home.Path() / "r.cfg"), before) << pchAssignment;
    }
    // Related fields set together are checked together.
    EXPECT_EQ(Run(File("r.cfg") + " set nProfilePointsPerLos=3 nPointsPerLos=3").nExitCode, 0);
    // Forced, for tests of the console's own correction.
    EXPECT_EQ(Run(File("r.cfg") + " --force set nLaserPower=5").nExitCode, 0);
    EXPECT_EQ(Run(File("r.cfg") + " get nLaserPower").strOutput, "5\n");
}

// The documented order and the order a shell user also types.
TEST_F(ConfigToolTest, OptionsMayAlsoFollowTheCommand)
{
    // The later runs write 6 and then 7, so each get proves that the run before it reached o.cfg,
    // wherever the options stood.
    ASSERT_EQ(Run("defaults " + File("o.cfg")).nExitCode, 0);
    EXPECT_EQ(Run("set --force nLaserPower=6 " + File("o.cfg")).nExitCode, 0);
    EXPECT_EQ(Run("get nLaserPower " + File("o.cfg")).strOutput, "6\n");
    EXPECT_EQ(Run("--force " + File("o.cfg") + " set nLaserPower=7").nExitCode, 0);
    EXPECT_EQ(Run(File("o.cfg") + " get nLaserPower").strOutput, "7\n");
    // Not written to the console's own file.
    EXPECT_FALSE(fs::exists(m_home.Path() / "OV" / "CFG" / "Nerio_Gui.cfg"));
}

TEST_F(ConfigToolTest, UnreadableFilesAreReported)
{
    // In these tests exit code 1 stands for trouble with the file, 2 for a bad command line.
    EXPECT_EQ(Run(File("none.cfg") + " print").nExitCode, 1);
    // 1627 bytes, one less than a record. The temporary stream is closed at the end of the
    // statement, so the tool finds the whole text on disk.
    std::ofstream(m_home.Path() / "short.cfg", std::ios::binary) << std::string(1627, 'x');
    EXPECT_EQ(Run(File("short.cfg") + " print").nExitCode, 1);
    EXPECT_EQ(Run(File("short.cfg") + " get fScanWidth").nExitCode, 1);
    // set replaces a short file by a whole record.
    EXPECT_EQ(Run(File("short.cfg") + " set bAutoConnect=0").nExitCode, 0);
    EXPECT_EQ(fs::file_size(m_home.Path() / "short.cfg"), CONFIG_RECORD_SIZE);
}

// Values that loading does not correct are refused where they are typed, unless forced.
TEST_F(ConfigToolTest, AddressesFlagsAndTheDataFolderMustHaveTheirForm)
{
    ASSERT_EQ(Run(File("e.cfg") + " defaults").nExitCode, 0);
    const std::vector<uint8_t> before = ReadBytes(m_home.Path() / "e.cfg");
    // The message gives the record's own field name even when the other one was typed, as
    // strIPAddress2 shows. strJobFolder is refused by the range check, hence its different
    // wording. The inner single quotes are for the shell, which would otherwise make two arguments
    // of "abc def".
    const std::pair<const char*, const char*> refused[] = {
        {"strEcIpAddress1=hello", "strEcIpAddress1=hello is not valid: expected a dotted IPv4"},
        {"strIPAddress2=999.1.1.1", "strEcIpAddress2=999.1.1.1 is not valid"},
        {"strEcIpAddress1=1.2.3", "host name"},
        {"'strEcIpAddress2=abc def'", "host name"},
        {"strEcIpAddress1=", "strEcIpAddress1= is not valid"},
        {"strEcIpAddress1=-x", "strEcIpAddress1=-x is not valid"},
        {"bConnectHead1=7", "bConnectHead1=7 is not valid: expected 0 or 1"},
        {"bConnect2=2", "bConnectHead2=2 is not valid: expected 0 or 1"},
        {"bAutoArchive=255", "expected 0 or 1"},
        {"strDataFolder=Survey/A", "strDataFolder=Survey/A is not valid: expected an absolute"},
        {"strJobFolder=Survey/A", "strJobFolder=Survey/A is out of range"},
        // One bad assignment among good ones writes none of them.
        {"bAutoConnect=0 strEcIpAddress1=127.0.0.2 bConnectHead1=7", "bConnectHead1=7"},
    };
    for (const auto& [pchAssignment, pchMessage] : refused)
    {
        const ToolRun run = Run(File("e.cfg") + " set " + pchAssignment, true);
        EXPECT_EQ(run.nExitCode, 2) << pchAssignment;
        EXPECT_NE(run.strOutput.find(pchMessage), std::string::npos) << run.strOutput;
        EXPECT_EQ(ReadBytes(m_home.Path() / "e.cfg"), before) << pchAssignment;
    }

    const std::tuple<const char*, const char*, const char*> accepted[] = {
        {"strEcIpAddress1=head-1.local", "strEcIpAddress1", "head-1.local"},
        {"'strDataFolder=C:\\Survey'", "strDataFolder", "C:\\Survey"},
        {"strDataFolder=/srv/survey", "strDataFolder", "/srv/survey"},
        {"bConnectHead2=0", "bConnectHead2", "0"},
    };
    for (const auto& [pchAssignment, pchName, pchStored] : accepted)
    {
        // Accepted values stay in e.cfg; the check after the loop needs head-1.local to be there
        // still.
        ASSERT_EQ(Run(File("e.cfg") + " set " + pchAssignment).nExitCode, 0) << pchAssignment;
        EXPECT_EQ(Run(File("e.cfg") + " get " + pchName).strOutput, std::string(pchStored) + "\n");
    }
    // The console cannot connect to a host name: the tool says so for a head it connects to.
    const ToolRun named = Run(File("e.cfg") + " set bConnectHead1=1", true);
    EXPECT_EQ(named.nExitCode, 0);
    EXPECT_NE(named.strOutput.find("head 1 connects to head-1.local, a host name"),
              std::string::npos)
        << named.strOutput;
    // Forced, for tests of how the console copes.
    EXPECT_EQ(Run(File("e.cfg") + " --force set bConnectHead1=7 strEcIpAddress2=hello").nExitCode,
              0);
    EXPECT_EQ(Run(File("e.cfg") + " get bConnectHead1 strEcIpAddress2").strOutput, "7\nhello\n");
}

TEST_F(ConfigToolTest, AFolderGivenAsTheFileIsNamedAsAFolder)
{
    fs::create_directories(m_home.Path() / "folder");
    for (const char* pchCommand : {" print", " get fScanWidth", " set bAutoConnect=0", " defaults"})
    {
        const ToolRun run = Run(File("folder") + pchCommand, true);
        EXPECT_EQ(run.nExitCode, 1) << pchCommand;
        EXPECT_NE(run.strOutput.find("folder is a folder, not a configuration file"),
                  std::string::npos)
            << pchCommand << ": " << run.strOutput;
        // Exactly one line feed: the trouble is reported once and not again by a later step.
        EXPECT_EQ(std::count(run.strOutput.begin(), run.strOutput.end(), '\n'), 1) << run.strOutput;
        EXPECT_TRUE(fs::is_directory(m_home.Path() / "folder"));
        // Nothing may be left inside the folder either, such as a temporary file from set or
        // defaults.
        EXPECT_TRUE(fs::is_empty(m_home.Path() / "folder")) << pchCommand;
    }
}

// A file that cannot be opened is reported with the system's reason; only a missing one is
// replaced by the defaults on set.
TEST_F(ConfigToolTest, UnopenableFilesAreReportedWithTheSystemsReason)
{
    const ToolRun missing = Run(File("none.cfg") + " print", true);
    EXPECT_EQ(missing.nExitCode, 1);
    EXPECT_NE(missing.strOutput.find("none.cfg: " + std::string(std::strerror(ENOENT))),
              std::string::npos)
        << missing.strOutput;

    // A path through a plain file: the folder part is not a folder.
    std::ofstream(m_home.Path() / "plain", std::ios::binary) << "x";
    // Opening fails with ENOTDIR here, not ENOENT, so set must report it and must not take the
    // path for a missing file.
    for (const char* pchCommand : {" print", " set bAutoConnect=0"})
    {
        const ToolRun run = Run(File("plain/a.cfg") + pchCommand, true);
        EXPECT_EQ(run.nExitCode, 1) << pchCommand;
        EXPECT_NE(run.strOutput.find("cannot open " + (m_home.Path() / "plain/a.cfg").string() +
                                     ": " + std::strerror(ENOTDIR)),
                  std::string::npos)
            << pchCommand << ": " << run.strOutput;
        EXPECT_EQ(run.strOutput.find("starting from the defaults"), std::string::npos)
            << run.strOutput;
    }
    EXPECT_EQ(fs::file_size(m_home.Path() / "plain"), 1u);
}

TEST_F(ConfigToolTest, ConsoleLoadsWhatTheToolWrote)
{
    ASSERT_EQ(Run("set strIPAddress1=127.0.0.2 strIPAddress2=127.0.0.2 bAutoArchive=0").nExitCode,
              0);
    // Loads in this process, which shares HOME with the tool. The log pointer is null because no
    // message is checked. bAutoConnect was not set on the command line and so must keep its
    // default.
    Configuration configuration(nullptr);
    ConfigurationSettings settings;
    ASSERT_TRUE(configuration.LoadConfiguration(settings));
    EXPECT_EQ(settings.strEcIpAddress1, "127.0.0.2");
    EXPECT_EQ(settings.strEcIpAddress2, "127.0.0.2");
    EXPECT_FALSE(settings.bAutoArchive);
    EXPECT_TRUE(settings.bAutoConnect);
}

} // namespace
