// The command-line conventions every program keeps: --version and --help on standard output with
// status 0, and a wrong command line ending in one line on standard error that names the option,
// with status 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace
{

namespace fs = std::filesystem;

// The exit code stays -1 when the pipe can't be opened or the shell doesn't exit normally, which
// matches neither status the tests expect.
struct ProgramRun
{
    int nExitCode = -1;
    std::string strOutput; // standard output, or standard error when asked for
};

fs::path Program(const std::string& strName)
{
    return fs::path(NERIO_BINARY_DIR) / "tools" / strName;
}

// The arguments go into the shell command unquoted, so "--rate fast" reaches the program as two
// arguments and an empty text as none.
ProgramRun RunProgram(const std::string& strName, const std::string& strArguments, bool bErrors)
{
    ProgramRun run;
    // The order of the redirections matters: standard error is first pointed at the pipe, then
    // standard output is sent to /dev/null. The other way round, both would end in /dev/null and
    // nothing would be captured.
    const std::string strCommand = Program(strName).string() + " " + strArguments +
                                   (bErrors ? " 2>&1 >/dev/null" : " 2>/dev/null");
    std::FILE* pPipe = ::popen(strCommand.c_str(), "r");
    if (pPipe == nullptr)
        return run;
    char pchBuffer[4096];
    for (size_t n; (n = std::fread(pchBuffer, 1, sizeof(pchBuffer), pPipe)) > 0;)
        run.strOutput.append(pchBuffer, n);
    // The output has been read to end of file by now; pclose waits for the shell and gives a wait
    // status, which has to be unpacked before it can be compared with 0 or 2.
    const int nStatus = ::pclose(pPipe);
    run.nExitCode = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    return run;
}

const char* const PROGRAMS[] = {"nerio-headsim", "nerio-cfg", "raa"};

TEST(ToolCommandLine, VersionAndHelpGoToStandardOutput)
{
    for (const char* pchProgram : PROGRAMS)
    {
        // Without this check a missing program would show up only as the shell's own exit status
        // 127 and an empty output.
        ASSERT_TRUE(fs::exists(Program(pchProgram))) << Program(pchProgram);
        const ProgramRun version = RunProgram(pchProgram, "--version", false);
        EXPECT_EQ(version.nExitCode, 0) << pchProgram;
        // The whole output is compared, so an extra line or a missing line end fails too.
        EXPECT_EQ(version.strOutput, std::string(pchProgram) + " " + NERIO_VERSION + "\n");
        const ProgramRun help = RunProgram(pchProgram, "--help", false);
        EXPECT_EQ(help.nExitCode, 0) << pchProgram;
        EXPECT_NE(help.strOutput.find(std::string("Usage: ") + pchProgram), std::string::npos)
            << help.strOutput;
        EXPECT_NE(help.strOutput.find("--version"), std::string::npos) << help.strOutput;
        EXPECT_EQ(RunProgram(pchProgram, "-h", false).strOutput, help.strOutput) << pchProgram;
    }
    // The configuration tool's help names the fields set and get take.
    EXPECT_NE(RunProgram("nerio-cfg", "--help", false).strOutput.find(" strEcIpAddress1 "),
              std::string::npos);
}

TEST(ToolCommandLine, WrongCommandLinesEndInOneLineNamingTheOption)
{
    struct Case
    {
        const char* pchProgram;
        const char* pchArguments;
        // Text the error line must contain. It is the offending option or word, or, where
        // something required is absent, what was expected: "get" alone must mention NAME, and an
        // empty command line must mention a command.
        const char* pchNamed;
    };
    // An option is tried both with a bad value ("--rate fast") and with its value missing
    // ("--rate"); both must name the option itself.
    const Case cases[] = {
        {"nerio-headsim", "--bogus", "--bogus"},
        {"nerio-headsim", "--rate fast", "--rate"},
        {"nerio-headsim", "--rate", "--rate"},
        {"nerio-headsim", "--heads 3", "--heads"},
        {"nerio-headsim", "--ports1 1,2", "--ports1"},
        {"nerio-headsim", "--fault-bad-dims p9", "--fault-bad-dims"},
        {"nerio-headsim", "stray", "stray"},
        {"nerio-cfg", "--bogus print", "--bogus"},
        {"nerio-cfg", "--file", "--file"},
        {"nerio-cfg", "frobnicate", "frobnicate"},
        {"nerio-cfg", "print extra", "extra"},
        {"nerio-cfg", "get", "NAME"},
        {"nerio-cfg", "", "command"},
        {"raa", "--bogus", "--bogus"},
        {"raa", "export --format", "--format"},
        {"raa", "check", "check"},
        {"raa", "", "command"},
    };
    for (const Case& c : cases)
    {
        const ProgramRun run = RunProgram(c.pchProgram, c.pchArguments, true);
        const std::string strWhat = std::string(c.pchProgram) + " " + c.pchArguments;
        EXPECT_EQ(run.nExitCode, 2) << strWhat;
        EXPECT_NE(run.strOutput.find(c.pchNamed), std::string::npos) << strWhat << run.strOutput;
        // Exactly one line end: a usage text printed after the error would fail here.
        EXPECT_EQ(std::count(run.strOutput.begin(), run.strOutput.end(), '\n'), 1)
            << strWhat << run.strOutput;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test: the line must begin with the program's name and a colon.
        EXPECT_EQ(run.strOutput.rfind(std::string(c.pchProgram) + ": ", 0), 0u)
            << strWhat << run.strOutput;
    }
}

} // namespace
