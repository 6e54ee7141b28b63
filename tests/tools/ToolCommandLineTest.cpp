// The command-line conventions every program keeps: --version and --help on standard output with
// status 0, a wrong command line ending in one line on standard error that names the option,
// with status 2, and no argument starting with "-" ever taken for a file name.
#include "../archive/ArchiveTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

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

// Where the build puts each program (bench/ for the benchmark programs).
fs::path Program(const std::string& strName)
{
    const bool bBench = strName == "nerio-load" || strName == "nerio-bench-archive";
    return fs::path(NERIO_BINARY_DIR) / (bBench ? "bench" : "tools") / strName;
}

// Runs the program in strFolder (the test's own folder when empty), without a display: a tool
// that opened a window or grabbed a screen would do so on Qt's offscreen platform.
ProgramRun RunProgram(const std::string& strName, const std::string& strArguments, bool bErrors,
                      const std::string& strFolder = {})
{
    ProgramRun run;
    const std::string strCommand =
        (strFolder.empty() ? std::string() : "cd '" + strFolder + "' && ") +
        "env -u DISPLAY QT_QPA_PLATFORM=offscreen " + Program(strName).string() + " " +
        strArguments + (bErrors ? " 2>&1 >/dev/null" : " 2>/dev/null");
    std::FILE* pPipe = ::popen(strCommand.c_str(), "r");
    if (pPipe == nullptr)
        return run;
    char pchBuffer[4096];
    for (size_t n; (n = std::fread(pchBuffer, 1, sizeof(pchBuffer), pPipe)) > 0;)
        run.strOutput.append(pchBuffer, n);
    const int nStatus = ::pclose(pPipe);
    run.nExitCode = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    return run;
}

// Every program of the build but the console itself; the benchmark programs are left out of
// sanitizer builds and the screenshot tool, which needs Qt, out of core-only builds.
std::vector<std::string> Programs()
{
    std::vector<std::string> programs = {"nerio-headsim", "nerio-cfg", "raa", "nerio-soak",
                                         "nerio-protodemo"};
#ifdef NERIO_WITH_BENCH_PROGRAMS
    programs.insert(programs.end(), {"nerio-load", "nerio-bench-archive"});
#endif
#ifdef NERIO_WITH_SCREENSHOT
    programs.push_back("nerio-screenshot");
#endif
    return programs;
}

TEST(ToolCommandLine, VersionAndHelpGoToStandardOutput)
{
    for (const std::string& strProgram : Programs())
    {
        ASSERT_TRUE(fs::exists(Program(strProgram))) << Program(strProgram);
        const ProgramRun version = RunProgram(strProgram, "--version", false);
        EXPECT_EQ(version.nExitCode, 0) << strProgram;
        EXPECT_EQ(version.strOutput, strProgram + " " + NERIO_VERSION + "\n");
        const ProgramRun help = RunProgram(strProgram, "--help", false);
        EXPECT_EQ(help.nExitCode, 0) << strProgram;
        EXPECT_NE(help.strOutput.find("Usage: " + strProgram), std::string::npos) << help.strOutput;
        EXPECT_NE(help.strOutput.find("--version"), std::string::npos) << help.strOutput;
        EXPECT_EQ(RunProgram(strProgram, "-h", false).strOutput, help.strOutput) << strProgram;
        // Nothing on standard error.
        EXPECT_EQ(RunProgram(strProgram, "--help", true).strOutput, "") << strProgram;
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
        const char* pchNamed;
    };
    std::vector<Case> cases = {
        {"nerio-headsim", "--bogus", "--bogus"},
        {"nerio-headsim", "-x", "-x"},
        {"nerio-headsim", "--rate fast", "--rate"},
        {"nerio-headsim", "--rate", "--rate"},
        {"nerio-headsim", "--heads 3", "--heads"},
        {"nerio-headsim", "--ports1 1,2", "--ports1"},
        {"nerio-headsim", "--fault-bad-dims p9", "--fault-bad-dims"},
        {"nerio-headsim", "--los 2501", "--los 2501 is out of range (1..2500)"},
        {"nerio-headsim", "stray", "stray"},
        {"nerio-cfg", "--bogus print", "--bogus"},
        {"nerio-cfg", "-x print", "-x"},
        {"nerio-cfg", "--file", "--file"},
        {"nerio-cfg", "--file=-x print", "\"-x\" is not a name"},
        {"nerio-cfg", "frobnicate", "frobnicate"},
        {"nerio-cfg", "print extra", "extra"},
        {"nerio-cfg", "get", "NAME"},
        {"nerio-cfg", "", "command"},
        {"raa", "--bogus", "--bogus"},
        {"raa", "-x", "-x"},
        {"raa", "export --format", "--format"},
        {"raa", "check", "check"},
        {"raa", "", "command"},
        {"nerio-soak", "--bogus", "--bogus"},
        {"nerio-soak", "-x", "-x"},
        {"nerio-soak", "0", "MINUTES 0 is out of range (above 0)"},
        {"nerio-soak", "1 stray", "stray"},
        {"nerio-soak", "1 --fault-seconds 0", "--fault-seconds 0 is out of range (above 0)"},
        {"nerio-soak", "0.001 --file-seconds 5", "--file-seconds 5 is out of range (10..600)"},
        {"nerio-soak", "1 --address 10.0.0.1", "not a loopback address"},
        {"nerio-soak", "1 --folder=-x", "\"-x\" is not a name"},
        {"nerio-protodemo", "--bogus", "--bogus"},
        {"nerio-protodemo", "-x", "-x"},
        {"nerio-protodemo", "stray", "stray"},
    };
#ifdef NERIO_WITH_BENCH_PROGRAMS
    cases.insert(
        cases.end(),
        {
            {"nerio-load", "--bogus", "--bogus"},
            {"nerio-load", "-x", "-x"},
            {"nerio-load", "stray", "stray"},
            {"nerio-load", "--los 2501 --seconds 0.01 --warm-up 0",
             "--los 2501 is out of range (1..2500)"},
            {"nerio-load", "--seconds 0 --warm-up 0", "--seconds 0 is out of range (above 0)"},
            {"nerio-load", "--json=-x --seconds 0.01 --warm-up 0", "\"-x\" is not a name"},
            {"nerio-bench-archive", "--bogus", "--bogus"},
            {"nerio-bench-archive", "-x", "-x"},
            {"nerio-bench-archive", "", "OUT.raa is required"},
            {"nerio-bench-archive", "out.raa 0", "MEGABYTES 0 is out of range"},
            {"nerio-bench-archive", "out.raa 1 2", "2"},
        });
#endif
#ifdef NERIO_WITH_SCREENSHOT
    cases.insert(cases.end(), {
                                  {"nerio-screenshot", "--bogus", "--bogus"},
                                  {"nerio-screenshot", "-x", "-x"},
                                  {"nerio-screenshot", "", "FILE.png is required"},
                                  {"nerio-screenshot", "a.png b.png", "b.png"},
                              });
#endif
    TempFolder folder; // where a program that took an argument for a file would write it
    for (const Case& c : cases)
    {
        const ProgramRun run = RunProgram(c.pchProgram, c.pchArguments, true, folder.Str());
        const std::string strWhat = std::string(c.pchProgram) + " " + c.pchArguments;
        EXPECT_EQ(run.nExitCode, 2) << strWhat;
        EXPECT_NE(run.strOutput.find(c.pchNamed), std::string::npos) << strWhat << run.strOutput;
        EXPECT_EQ(std::count(run.strOutput.begin(), run.strOutput.end(), '\n'), 1)
            << strWhat << run.strOutput;
        EXPECT_EQ(run.strOutput.rfind(std::string(c.pchProgram) + ": ", 0), 0u)
            << strWhat << run.strOutput;
    }
    EXPECT_TRUE(fs::is_empty(folder.Path()));
}

// The programs that write a file name it on their command line: neither an option nor anything
// else that starts with "-" (after "--" too) becomes that file.
TEST(ToolCommandLine, NoArgumentStartingWithADashBecomesAFile)
{
    std::vector<std::string> writers;
#ifdef NERIO_WITH_BENCH_PROGRAMS
    writers.push_back("nerio-bench-archive");
#endif
#ifdef NERIO_WITH_SCREENSHOT
    writers.push_back("nerio-screenshot");
#endif
    if (writers.empty())
        GTEST_SKIP() << "neither program is part of this build";
    const std::pair<const char*, int> cases[] = {
        {"--help", 0}, {"--version", 0}, {"-h", 0},        {"-x", 2},
        {"-", 2},      {"-- -x", 2},     {"-- --help", 2}, {"--bogus", 2},
    };
    for (const std::string& strProgram : writers)
    {
        ASSERT_TRUE(fs::exists(Program(strProgram))) << Program(strProgram);
        for (const auto& [pchArguments, nExitCode] : cases)
        {
            TempFolder folder;
            const ProgramRun run = RunProgram(strProgram, pchArguments, true, folder.Str());
            EXPECT_EQ(run.nExitCode, nExitCode) << strProgram << " " << pchArguments;
            std::vector<std::string> written;
            for (const fs::directory_entry& entry : fs::directory_iterator(folder.Path()))
                written.push_back(entry.path().filename().string());
            EXPECT_TRUE(written.empty())
                << strProgram << " " << pchArguments << " wrote " << written.front();
        }
    }
}

} // namespace
