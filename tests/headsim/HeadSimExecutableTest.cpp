// The nerio-headsim executable as an operator or a script runs it.

#include "HeadSimTestConsole.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace headsimtest;

namespace
{

// This string lives as long as the test program, so the c_str() pointer put into argv stays valid
// through the exec.
const std::string EXECUTABLE = std::string(NERIO_BINARY_DIR) + "/tools/nerio-headsim";

// A child process running the simulator, its stdout and stderr read through one pipe.
class SimulatorProcess
{
public:
    // The argument array is built before the fork, so the child calls only dup2, execv and _exit,
    // which POSIX allows after fork even in a process with several threads. If the pipe cannot be
    // made, both handles keep -1 and IsStarted() is false.
    explicit SimulatorProcess(const std::vector<std::string>& arguments)
    {
        int pipeFds[2] = {-1, -1};
        // O_CLOEXEC closes both original descriptors at exec. The copies made by dup2 do not carry
        // the flag, so in the simulator only stdout and stderr hold the write end.
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return;
        std::vector<char*> argv;
        // execv takes non-const pointers but does not change the strings. The pointers borrow from
        // the caller's vector, which outlives the constructor.
        argv.push_back(const_cast<char*>(EXECUTABLE.c_str()));
        for (const std::string& strArg : arguments)
            argv.push_back(const_cast<char*>(strArg.c_str()));
        argv.push_back(nullptr);
        m_hPid = ::fork();
        // In the child. If execv fails, _exit leaves without flushing the test program's buffers
        // or running its exit handlers, and 127 differs from the 0 and 2 the tests expect.
        if (m_hPid == 0)
        {
            ::dup2(pipeFds[1], STDOUT_FILENO);
            ::dup2(pipeFds[1], STDERR_FILENO);
            ::execv(EXECUTABLE.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        // The parent has given up its write end, so the read end reports end of file once the
        // child's copies are closed. If fork failed the descriptor is still kept here for the
        // destructor to close.
        m_hOutput = pipeFds[0];
    }

    ~SimulatorProcess()
    {
        // The check for a positive pid matters, as kill(-1) would signal every process the user
        // may signal. A reaped pid is left alone because the system may have given it to another
        // process. SIGKILL cannot be caught, so the blocking waitpid ends.
        if (m_hPid > 0 && !m_bReaped)
        {
            ::kill(m_hPid, SIGKILL);
            ::waitpid(m_hPid, nullptr, 0);
        }
        if (m_hOutput >= 0)
            ::close(m_hOutput);
    }

    // A copy would kill the same child and close the same descriptor a second time.
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // True as soon as the fork worked, even if the exec then failed; that case shows up as exit
    // code 127 from Wait().
    bool IsStarted() const { return m_hPid > 0 && m_hOutput >= 0; }

    // Reads output until strPart appears or nLimitMs passed.
    bool WaitForOutput(const std::string& strPart, uint32_t nLimitMs = EVENT_WAIT_MS)
    {
        // One deadline covers the whole wait: each ReadSome() gets only the time that is left. The
        // search runs over all output since the start, so text read by an earlier call is found at
        // once.
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nLimitMs);
        while (m_strOutput.find(strPart) == std::string::npos)
        {
            const auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   tEnd - std::chrono::steady_clock::now())
                                   .count();
            if (nLeft <= 0 || !ReadSome(static_cast<int>(nLeft)))
                return m_strOutput.find(strPart) != std::string::npos;
        }
        return true;
    }

    // Waits for the process to end (reading its output); the exit code, or -1.
    int Wait(uint32_t nLimitMs = EVENT_WAIT_MS)
    {
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nLimitMs);
        // Reading while waiting keeps the pipe from filling up; a full pipe would block the
        // simulator in a write and it could not end.
        while (ReadSome(50) || std::chrono::steady_clock::now() < tEnd)
        {
            int nStatus = 0;
            // With WNOHANG the call returns 0 while the child still runs, so the loop goes back to
            // reading.
            if (::waitpid(m_hPid, &nStatus, WNOHANG) == m_hPid)
            {
                m_bReaped = true;
                // What the simulator wrote just before its exit can still be in the pipe. Draining
                // it here lets GetOutput() include the closing summary.
                while (ReadSome(50))
                {
                }
                // A child killed by a signal gives -1, so a test that expects 0 after SIGTERM or
                // SIGINT also proves that the program handled the signal itself.
                return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
            }
        }
        // The child is still running and not marked as reaped, so the destructor kills it.
        return -1;
    }

    void Signal(int nSignal) { ::kill(m_hPid, nSignal); }
    const std::string& GetOutput() const { return m_strOutput; }

private:
    // False at the end of the output or when nothing came within nTimeoutMs.
    bool ReadSome(int nTimeoutMs)
    {
        pollfd entry{m_hOutput, POLLIN, 0};
        // poll also returns when the writer has closed its end; the read then gives 0, which
        // counts as the end of the output.
        if (::poll(&entry, 1, nTimeoutMs) <= 0)
            return false;
        char buffer[4096];
        const ssize_t nCount = ::read(m_hOutput, buffer, sizeof(buffer));
        if (nCount <= 0)
            return false;
        m_strOutput.append(buffer, static_cast<size_t>(nCount));
        return true;
    }

    pid_t m_hPid = -1;
    int m_hOutput = -1;
    // Set once waitpid has collected the child; from then on m_hPid must not be signalled.
    bool m_bReaped = false;
    // Everything read so far, never trimmed, so tests can search it in any order.
    std::string m_strOutput;
};

// The number after strKey in strText ("control on port 4711" -> 4711), 0 if none.
uint16_t NumberAfter(const std::string& strText, const std::string& strKey)
{
    const size_t nAt = strText.find(strKey);
    if (nAt == std::string::npos)
        return 0;
    // strtoul stops at the first character that is not a digit, so text after the number does no
    // harm. A key with no digits behind it gives 0 as well, just like a missing key.
    return static_cast<uint16_t>(std::strtoul(strText.c_str() + nAt + strKey.size(), nullptr, 10));
}

} // namespace

TEST(HeadSimExecutable, RunsForItsDurationAndPrintsASummary)
{
    // A missing binary is reported here with its path rather than as exit code 127 later.
    ASSERT_EQ(::access(EXECUTABLE.c_str(), X_OK), 0) << EXECUTABLE;
    SimulatorProcess process({"--address", ADDRESS_EXECUTABLE, "--heads", "both", "--ports1",
                              "0,0,0", "--ports2", "0,0,0", "--autostart", "--rate", "50",
                              "--duration", "0.5"});
    ASSERT_TRUE(process.IsStarted());
    EXPECT_EQ(process.Wait(), 0) << process.GetOutput();
    const std::string& strOutput = process.GetOutput();
    EXPECT_NE(strOutput.find(std::string("Head 1: serving data on ") + ADDRESS_EXECUTABLE),
              std::string::npos)
        << strOutput;
    EXPECT_NE(strOutput.find("Head 2: serving data on "), std::string::npos) << strOutput;
    EXPECT_NE(strOutput.find("Stopping (duration reached)"), std::string::npos) << strOutput;
    EXPECT_NE(strOutput.find("Summary head 1:"), std::string::npos) << strOutput;
    // No console connects, so nothing is sent even though --autostart has the heads scanning.
    EXPECT_NE(strOutput.find("Summary: packets sent 0, acks received 0, configurations 0"),
              std::string::npos)
        << strOutput;
}

// An operator's Ctrl-C or a script's SIGTERM ends the run with its summary.
TEST(HeadSimExecutable, EndsOnSigtermAfterServingAConsole)
{
    ASSERT_EQ(::access(EXECUTABLE.c_str(), X_OK), 0) << EXECUTABLE;
    SimulatorProcess process({"--address", ADDRESS_EXECUTABLE_SIGNAL, "--heads", "1", "--ports1",
                              "0,0,0", "--rate", "100", "--heartbeat-ms", "0"});
    ASSERT_TRUE(process.IsStarted());
    // Port 0 lets the system choose, so the real numbers are known only from the printed text.
    ASSERT_TRUE(process.WaitForOutput("text on port")) << process.GetOutput();
    const std::string strOutput = process.GetOutput();
    HeadSimPorts ports;
    ports.nDataPort = NumberAfter(strOutput, std::string(ADDRESS_EXECUTABLE_SIGNAL) + ":");
    ports.nControlPort = NumberAfter(strOutput, "control on port ");
    ports.nTextPort = NumberAfter(strOutput, "text on port ");
    ASSERT_NE(ports.nDataPort, 0);
    ASSERT_NE(ports.nControlPort, 0);

    TestConsole console(ADDRESS_EXECUTABLE_SIGNAL, ports);
    ASSERT_TRUE(console.ConnectControl());
    ASSERT_TRUE(console.ConnectData());
    ASSERT_TRUE(console.SendConfig(StartConfig(100, 2, 30.0f, 1.0f, 10.0f)));
    // Two packets are received before the signal, so the summary must not report zero packets
    // sent.
    ASSERT_TRUE(console.ReceiveLaserPacket().bComplete);
    ASSERT_TRUE(console.ReceiveLaserPacket().bComplete);
    EXPECT_TRUE(process.WaitForOutput("Head 1: configuration 1: START, L 100, P 2"))
        << process.GetOutput();

    // The console is still connected here, so the run has to end with its sockets open.
    process.Signal(SIGTERM);
    EXPECT_EQ(process.Wait(), 0) << process.GetOutput();
    EXPECT_NE(process.GetOutput().find("Stopping (SIGTERM)"), std::string::npos);
    EXPECT_NE(process.GetOutput().find("configurations 1"), std::string::npos)
        << process.GetOutput();
    EXPECT_EQ(process.GetOutput().find("packets sent 0,"), std::string::npos)
        << process.GetOutput();
}

// A shell starts background jobs with SIGINT ignored; an operator's kill -INT must still end
// the run.
TEST(HeadSimExecutable, EndsOnSigintEvenWhenStartedWithSigintIgnored)
{
    ASSERT_EQ(::access(EXECUTABLE.c_str(), X_OK), 0) << EXECUTABLE;
    struct sigaction ignore = {};
    struct sigaction previous = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, &previous); // inherited by the child across exec
    // The child has been forked by the time the constructor returns, so restoring the old action
    // afterwards changes only the test process.
    SimulatorProcess process({"--address", ADDRESS_EXECUTABLE_SIGNAL, "--ports1", "0,0,0",
                              "--ports2", "0,0,0", "--autostart"});
    ::sigaction(SIGINT, &previous, nullptr);
    ASSERT_TRUE(process.IsStarted());
    // SIGINT starts out ignored, so a signal sent before the program has set its own handling
    // would be lost. The wait makes sure it is up and serving.
    ASSERT_TRUE(process.WaitForOutput("Head 2: serving")) << process.GetOutput();
    process.Signal(SIGINT);
    EXPECT_EQ(process.Wait(), 0) << process.GetOutput();
    EXPECT_NE(process.GetOutput().find("Stopping (SIGINT)"), std::string::npos)
        << process.GetOutput();
    EXPECT_NE(process.GetOutput().find("Summary: packets sent"), std::string::npos);
}

TEST(HeadSimExecutable, RefusesAddressesOutsideLoopbackAndBadArguments)
{
    ASSERT_EQ(::access(EXECUTABLE.c_str(), X_OK), 0) << EXECUTABLE;
    {
        SimulatorProcess process({"--address", "192.168.168.130"});
        ASSERT_TRUE(process.IsStarted());
        // Exit code 2 stands for refused arguments, while asking for help further down ends with
        // 0.
        EXPECT_EQ(process.Wait(), 2);
        EXPECT_NE(process.GetOutput().find("only loopback addresses"), std::string::npos)
            << process.GetOutput();
    }
    {
        SimulatorProcess process({"--rate", "fast"});
        ASSERT_TRUE(process.IsStarted());
        EXPECT_EQ(process.Wait(), 2);
        EXPECT_NE(process.GetOutput().find("bad value"), std::string::npos) << process.GetOutput();
    }
    {
        SimulatorProcess process({"--help"});
        ASSERT_TRUE(process.IsStarted());
        EXPECT_EQ(process.Wait(), 0);
        EXPECT_NE(process.GetOutput().find("Usage: nerio-headsim"), std::string::npos);
    }
}

// The program ends at once with the one line naming the option and its range, before it serves
// anything.
TEST(HeadSimExecutable, OutOfRangeOptionsEndWithTheAllowedRange)
{
    ASSERT_EQ(::access(EXECUTABLE.c_str(), X_OK), 0) << EXECUTABLE;
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--los", "2501"}, "nerio-headsim: --los 2501 is out of range (1..2500)\n"},
        {{"--points", "99"}, "nerio-headsim: --points 99 is out of range (1..5)\n"},
        {{"--swath", "200"}, "nerio-headsim: --swath 200 is out of range (0.5..45)\n"},
        {{"--min-range", "-3"}, "nerio-headsim: --min-range -3 is out of range (0..199)\n"},
        {{"--duration", "0"}, "nerio-headsim: --duration 0 is out of range (above 0)\n"},
    };
    for (const auto& [arguments, pchOutput] : cases)
    {
        // Ports of the system's choice: a simulator that wrongly started takes none of another
        // test's.
        std::vector<std::string> all = {"--address", ADDRESS_EXECUTABLE, "--ports1",
                                        "0,0,0",     "--ports2",         "0,0,0"};
        // The option under test goes behind the valid ones, so it is the only thing that can be
        // refused.
        all.insert(all.end(), arguments.begin(), arguments.end());
        SimulatorProcess process(all);
        ASSERT_TRUE(process.IsStarted());
        EXPECT_EQ(process.Wait(), 2) << arguments[0];
        // The whole output is compared, not searched, so a single extra line such as a serving
        // message would fail the case.
        EXPECT_EQ(process.GetOutput(), pchOutput);
    }
}
