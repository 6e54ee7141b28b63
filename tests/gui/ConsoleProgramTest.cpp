// The console program as an operator starts it: its command line is answered without a window
// or a start, and SIGTERM or SIGINT end it whatever the start-up is waiting for. HOME points at
// a temporary folder with a loopback configuration (or none, where the program must not start).

#include "app/ConfigRecord.h"
#include "app/Configuration.h"
#include "archive/ArchiveStore.h"
#include "archive/ArchiveWriter.h"
#include "common/ConsoleTexts.h"
#include "common/Constants.h"
#include "common/NativePath.h"
#include "services/CalibrationStore.h"
#include "tests/archive/ArchiveTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{

namespace fs = std::filesystem;

const std::string PROGRAM = std::string(NERIO_BINARY_DIR) + "/nerio-gui";
// Longest wait for the program to end or to reach a point of its start-up.
constexpr std::chrono::milliseconds PROGRAM_WAIT{10000};

std::string ReadText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// One run of the program: HOME is home, standard output and error go to files beside it.
// pchPlatform null: no window system at all (no display, no platform named).
class ConsoleProcess
{
public:
    ConsoleProcess(const std::vector<std::string>& arguments, const fs::path& home,
                   const fs::path& outputFolder, const char* pchPlatform)
        : m_output(outputFolder / "stdout"), m_errors(outputFolder / "stderr")
    {
        std::vector<std::string> args = {PROGRAM};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& strArg : args)
            argv.push_back(strArg.data());
        argv.push_back(nullptr);

        std::vector<std::string> env;
        for (char** p = environ; *p != nullptr; ++p)
        {
            const std::string strEntry = *p;
            bool bDropped = false;
            for (const char* pchName :
                 {"HOME=", "DISPLAY=", "WAYLAND_DISPLAY=", "XAUTHORITY=", "QT_QPA_PLATFORM="})
                bDropped = bDropped || strEntry.rfind(pchName, 0) == 0;
            if (!bDropped)
                env.push_back(strEntry);
        }
        env.push_back("HOME=" + home.string());
        if (pchPlatform != nullptr)
            env.push_back(std::string("QT_QPA_PLATFORM=") + pchPlatform);
        std::vector<char*> envp;
        for (std::string& strEntry : env)
            envp.push_back(strEntry.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, m_output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, m_errors.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&m_pid, args.front().c_str(), &actions, nullptr, argv.data(),
                        envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~ConsoleProcess()
    {
        if (m_pid > 0 && !m_bReaped)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    ConsoleProcess(const ConsoleProcess&) = delete;
    ConsoleProcess& operator=(const ConsoleProcess&) = delete;

    bool IsStarted() const { return m_pid > 0; }
    void Signal(int nSignal) { kill(m_pid, nSignal); }

    // The exit status; -1 when the program did not end in time (it is killed then) or ended by
    // a signal.
    int WaitForExit(std::chrono::milliseconds nLimit = PROGRAM_WAIT)
    {
        const auto tEnd = std::chrono::steady_clock::now() + nLimit;
        int nStatus = 0;
        while (waitpid(m_pid, &nStatus, WNOHANG) != m_pid)
        {
            if (std::chrono::steady_clock::now() > tEnd)
            {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
                m_bReaped = true;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_bReaped = true;
        return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    }

    std::string Output() const { return ReadText(m_output); }
    std::string Errors() const { return ReadText(m_errors); }

private:
    fs::path m_output;
    fs::path m_errors;
    pid_t m_pid = -1;
    bool m_bReaped = false;
};

class ConsoleProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() /
                   ("nerio-program-" + std::to_string(getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "home");
        fs::create_directories(m_folder / "output");
    }

    void TearDown() override { fs::remove_all(m_folder); }

    fs::path Home() const { return m_folder / "home"; }
    fs::path ConfigFile() const { return Home() / "OV" / "CFG" / "Nerio_Gui.cfg"; }

    // A configuration that connects nothing: loopback addresses, both heads off.
    void WriteConfiguration(const std::string& strDataFolder)
    {
        fs::create_directories(ConfigFile().parent_path());
        ConfigurationSettings settings = MakeDefaultSettings();
        settings.strEcIpAddress1 = "127.0.5.8";
        settings.strEcIpAddress2 = "127.0.5.8";
        settings.bConnectHead1 = 0;
        settings.bConnectHead2 = 0;
        settings.bAutoConnect = false;
        settings.bAutoArchive = false;
        settings.strDataFolder = strDataFolder;
        settings.strJobFolder = "Job";
        ASSERT_EQ(WriteConfigFile(ConfigFile().string(), MakeConfigRecord(settings)),
                  ConfigWriteResult::Written);
    }

    std::string LogText() const
    {
        std::string strText;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(Home() / "OV" / "LOG", error))
            strText += ReadText(entry.path());
        return strText;
    }

    bool WaitForLog(const std::string& strPart) const
    {
        const auto tEnd = std::chrono::steady_clock::now() + PROGRAM_WAIT;
        while (LogText().find(strPart) == std::string::npos)
        {
            if (std::chrono::steady_clock::now() > tEnd)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    fs::path m_folder;
};

// --help, --version and a wrong command line are answered before anything starts: without any
// window system, nothing made in the home folder (no configuration, no log, so no connection).
TEST_F(ConsoleProgramTest, CommandLineIsAnsweredWithoutAWindowOrAStart)
{
    struct Case
    {
        std::vector<std::string> arguments;
        int nExit;
        bool bWholeOutput;     // pchOutput is all of stdout, not only its start
        const char* pchOutput; // expected on stdout
        const char* pchErrors; // expected on stderr, whole
    } cases[] = {
        {{"--help"}, 0, false, "Usage: nerio-gui [options] [FILE.raa]\n", ""},
        {{"-h"}, 0, false, "Usage: nerio-gui [options] [FILE.raa]\n", ""},
        {{"--version"}, 0, true, "nerio-gui " NERIO_VERSION "\n", ""},
        {{"-v"}, 0, true, "nerio-gui " NERIO_VERSION "\n", ""},
        // Qt's own options are Qt's, not wrong.
        {{"-platform", "xcb", "-session", "s1", "--version"},
         0,
         true,
         "nerio-gui " NERIO_VERSION "\n",
         ""},
        {{"--bogus"}, 2, true, "", "nerio-gui: Unknown option 'bogus'.\n"},
        // One archive file to replay at most; a word that names no file is refused as one.
        {{"stray"}, 2, true, "", "nerio-gui: stray: cannot open: No such file or directory\n"},
        {{"one.raa", "two.raa"}, 2, true, "", "nerio-gui: Unexpected argument 'two.raa'.\n"},
        {{"-platform"}, 2, true, "", "nerio-gui: Missing value after '-platform'.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments.front() + " ... (" + std::to_string(c.arguments.size()) + ")");
        ConsoleProcess program(c.arguments, Home(), m_folder / "output", nullptr);
        ASSERT_TRUE(program.IsStarted());
        EXPECT_EQ(program.WaitForExit(), c.nExit) << program.Errors();
        const std::string strOutput = program.Output();
        if (c.bWholeOutput)
        {
            EXPECT_EQ(strOutput, c.pchOutput);
        }
        else
        {
            EXPECT_EQ(strOutput.rfind(c.pchOutput, 0), 0u) << strOutput;
        }
        EXPECT_EQ(program.Errors(), c.pchErrors);
        if (c.arguments.front() == "--help")
        {
            EXPECT_NE(strOutput.find("--version"), std::string::npos) << strOutput;
        }
        EXPECT_TRUE(fs::is_empty(Home()));
    }
}

// SIGTERM and SIGINT are watched from the start: one that comes while a start-up message box
// waits (the archive folder cannot be created) ends the program at once, without a start and
// with the configuration file as it was; one that comes after the start-up saves and ends it.
TEST_F(ConsoleProgramTest, StopSignalEndsTheProgramDuringAndAfterTheStartUp)
{
    if (!fs::is_directory("/sys"))
        GTEST_SKIP() << "no /sys on this machine";
    struct Case
    {
        int nSignal;
        bool bMessageBox; // the data folder is one that cannot be created
    } cases[] = {{SIGTERM, true}, {SIGINT, true}, {SIGTERM, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(strsignal(c.nSignal)) +
                     (c.bMessageBox ? " during a message box" : " after the start-up"));
        fs::remove_all(Home());
        fs::create_directories(Home() / "Data" / "Job");
        // A folder below /sys: refused even to the superuser, so the loading shows its box.
        WriteConfiguration(c.bMessageBox ? "/sys/nerio-test-folder" : "C:\\Data");
        const std::string strWritten = ReadText(ConfigFile());
        ConsoleProcess program({}, Home(), m_folder / "output", "offscreen");
        ASSERT_TRUE(program.IsStarted());
        // The box comes right after this line; after the start-up, the status update runs.
        ASSERT_TRUE(WaitForLog(c.bMessageBox ? "Reading configuration data from file"
                                             : "Logging status to"))
            << program.Errors();
        program.Signal(c.nSignal);
        EXPECT_EQ(program.WaitForExit(), 0) << program.Errors();
        const std::string strLog = LogText();
        if (c.bMessageBox)
        {
            EXPECT_EQ(ReadText(ConfigFile()), strWritten);
            EXPECT_NE(strLog.find("Closed before the start-up was complete"), std::string::npos)
                << strLog;
            EXPECT_EQ(strLog.find("Nerio GUI started at"), std::string::npos) << strLog;
        }
        else
        {
            EXPECT_NE(strLog.find(std::string(texts::CONFIG_WROTE)), std::string::npos) << strLog;
        }
    }
}

// An archive file through the archive writer (two scan lines of head 1), in folder.
fs::path WriteArchiveFile(const fs::path& folder)
{
    FakeConsole console;
    console.m_strDataFolder = folder.string();
    console.m_strJobFolder = "Job";
    console.m_nFileTime = 0;
    fs::create_directories(folder / "Job");
    RecordingLog log;
    CalibrationStore calibrations;
    ArchiveStore store(console);
    ArchiveWriter writer(log, console, store, calibrations,
                         [](const std::string&, uint64_t& nBytes)
                         {
                             nBytes = 100000000000ull;
                             return true;
                         });
    writer.SetArchiveMaster(1);
    writer.SetArchive(true);
    for (uint32_t i = 0; i < 2; ++i)
        writer.ArchiveScanLine(
            1, *MakeRandomScanLine(20, 3, MakeTime(2026, 8, 9, 10, 0, 0, i * 50000000u), 70 + i));
    const fs::path file = NativePath(writer.GetArchiveFile(1));
    writer.SetArchive(false);
    return file;
}

// A file named on the command line that the replay cannot read is refused with what is wrong
// with it, before anything starts: no window system, nothing made in the home folder.
TEST_F(ConsoleProgramTest, AFileThatCannotBeReplayedIsRefusedBeforeAnyStart)
{
    const fs::path files = m_folder / "files";
    fs::create_directories(files / "folder");
    std::ofstream(files / "short.raa", std::ios::binary) << std::string(100, 'x');
    std::ofstream(files / "notes.raa", std::ios::binary) << std::string(2000, 'n');
    ASSERT_EQ(mkfifo((files / "pipe.raa").c_str(), 0600), 0);
    struct Case
    {
        std::string strArgument;
        std::string strReason;
    } cases[] = {
        {(files / "missing.raa").string(), "cannot open: No such file or directory"},
        {(files / "folder").string(), "not a file"},
        {(files / "pipe.raa").string(), "not a file"},
        {(files / "short.raa").string(), "not an archive file (shorter than its header)"},
        {(files / "notes.raa").string(), "not an archive file"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strArgument);
        ConsoleProcess program({c.strArgument}, Home(), m_folder / "output", nullptr);
        ASSERT_TRUE(program.IsStarted());
        EXPECT_EQ(program.WaitForExit(), 2) << program.Errors();
        EXPECT_EQ(program.Errors(), "nerio-gui: " + c.strArgument + ": " + c.strReason + "\n");
        EXPECT_EQ(program.Output(), "");
        EXPECT_TRUE(fs::is_empty(Home()));
    }
    // A file its user may not read (the superuser reads every file).
    if (geteuid() != 0)
    {
        const fs::path locked = WriteArchiveFile(files / "data");
        fs::permissions(locked, fs::perms::none);
        ConsoleProcess program({locked.string()}, Home(), m_folder / "output", nullptr);
        EXPECT_EQ(program.WaitForExit(), 2);
        EXPECT_EQ(program.Errors(),
                  "nerio-gui: " + locked.string() + ": cannot open: Permission denied\n");
        EXPECT_TRUE(fs::is_empty(Home()));
    }
}

// "nerio-gui FILE.raa", as the launcher's "Open With" starts it: the console comes up in Replay
// with the file chosen (a relative name taken from the folder it was started in), from a
// configuration in Live; closed, it saves both as the panel's choice would be saved.
TEST_F(ConsoleProgramTest, AnArchiveFileOnTheCommandLineStartsTheConsoleInReplayWithIt)
{
    WriteConfiguration("C:\\Data");
    fs::create_directories(Home() / "Data" / "Job");
    const fs::path archive = WriteArchiveFile(m_folder / "files");
    const fs::path relative = fs::relative(archive);
    ASSERT_TRUE(relative.is_relative());
    ConsoleProcess program({relative.string()}, Home(), m_folder / "output", "offscreen");
    ASSERT_TRUE(program.IsStarted());
    ASSERT_TRUE(WaitForLog("Logging status to")) << program.Errors();
    program.Signal(SIGTERM);
    EXPECT_EQ(program.WaitForExit(), 0) << program.Errors();
    const std::string strLog = LogText();
    EXPECT_NE(strLog.find(std::string(texts::REPLAY_MODE_ON)), std::string::npos) << strLog;
    EXPECT_EQ(strLog.find(std::string(texts::LIVE_MODE_ON)), std::string::npos) << strLog;
    ConfigRecord saved = MakeZeroConfigRecord();
    ASSERT_EQ(ReadConfigFile(ConfigFile().string(), saved), ConfigReadResult::Read);
    EXPECT_EQ(std::string(saved.strReplayFile),
              archive.parent_path().string() + "\\" + archive.filename().string());
    EXPECT_EQ(saved.nOperationMode, 1);
}

} // namespace
