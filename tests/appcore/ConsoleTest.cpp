// The console's core without a window: built, started against simulated heads on loopback,
// archiving, closed (archiving off with the counts, then every thread joined), and the
// free-space rule it applies at start-up.

#include "app/Console.h"
#include "archive/ArchiveStore.h"
#include "comm/CommSubsystem.h"
#include "common/ConsoleTexts.h"
#include "common/NativePath.h"
#include "tests/archive/ArchiveTestSupport.h"
#include "tests/comm/CommTestSupport.h"
#include "tools/headsim/HeadSimulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// The head ports are fixed: this test's simulator has an address of its own.
constexpr const char* SIM_ADDRESS = "127.0.11.1";

// Fixture whose tests build a console with MakeConsole or directly, drive it without a window, and
// then check its getters, its log lines and the archive file on disk. The log is read back from
// the files in LOG, so a test that needs other log behaviour builds its own Console with another
// path prefix.
class ConsoleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both folders have to exist before a console is built: the log prefix points into LOG,
        // and StartSaysWhenTheStatusLogCannotBeWritten shows that a missing log folder makes the
        // log fail.
        fs::create_directories(m_folder.Path() / "Job");
        fs::create_directories(m_folder.Path() / "LOG");
        m_services.m_strDataFolder = m_folder.Str();
        m_services.m_strJobFolder = "Job";
        m_services.m_nFileTime = 0; // one file for the whole session
    }

    // The core with fast channels, its own log folder and the given free space (0: unknown).
    std::unique_ptr<Console> MakeConsole(uint64_t nFreeBytes = 100'000'000'000ull)
    {
        Console::Options options;
        options.commTiming = commtest::FastTiming();
        options.strLogPathPrefix = (m_folder.Path() / "LOG" / "Nerio_LOG").string();
        // The free space is captured by value because the callback outlives this call. A value of
        // 0 makes it return false, which is how a test simulates a failed query.
        options.fnFreeSpace = [nFreeBytes](const std::string&, uint64_t& nBytes)
        {
            nBytes = nFreeBytes;
            return nFreeBytes != 0;
        };
        auto pConsole = std::make_unique<Console>(m_services, options);
        // What the panel does when a thread switches archiving: through the main window.
        Console* pRaw = pConsole.get();
        // The raw pointer stays valid when the unique_ptr is returned, since the Console itself
        // does not move. It dangles once the test's console is destroyed, while m_services lives
        // on, so the callback must not be called after that.
        m_services.m_onEnableArchiving = [pRaw](bool bEnable) { pRaw->SetArchive(bEnable, true); };
        return pConsole;
    }

    // The log's lines without their time stamps.
    std::vector<std::string> LogLines()
    {
        std::vector<std::string> lines;
        for (const fs::path& path : FilesIn(m_folder.Path() / "LOG"))
        {
            std::ifstream file(path);
            // The time stamp takes the first 18 characters. A line no longer than that is kept
            // whole, because substr(18) would throw on a shorter one.
            for (std::string strLine; std::getline(file, strLine);)
                lines.push_back(strLine.size() > 18 ? strLine.substr(18) : strLine);
        }
        return lines;
    }

    // Returns the index of the first line that begins with the prefix, or lines.size() if there is
    // none. A result below lines.size() therefore means "logged" and an equal one "not logged".
    // rfind with position 0 matches at the start of the line and nowhere else.
    static size_t IndexOf(const std::vector<std::string>& lines, const std::string& strPrefix)
    {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(strPrefix, 0) == 0)
                return i;
        return lines.size();
    }

    // Needs a started console, because the store is null before Start. The archive lock is held
    // for the query since the console's threads open and close the file concurrently.
    static bool HasArchiveFile(Console& console)
    {
        ArchiveStore* pStore = console.GetArchiveStore();
        SemaphoreLock lock(pStore->GetArchiveLock());
        return pStore->HasArchiveFile();
    }

    // Each test holds its console as a local, so the console is destroyed before this folder and
    // the services it was built with.
    TempFolder m_folder;
    FakeConsole m_services;
};

TEST_F(ConsoleTest, NothingIsBuiltBeforeStartAndStopBeforeStartIsFinal)
{
    const std::unique_ptr<Console> pConsole = MakeConsole();
    EXPECT_EQ(pConsole->GetComm(), nullptr);
    EXPECT_EQ(pConsole->GetArchiveStore(), nullptr);
    EXPECT_EQ(pConsole->GetReplayReader(), nullptr);
    // The display cores, their locks and the refractive index are usable without Start, unlike the
    // three objects checked above.
    EXPECT_EQ(pConsole->GetDisplayCore(1).GetHead(), 1);
    EXPECT_EQ(pConsole->GetDisplayCore(2).GetHead(), 2);
    EXPECT_NE(&pConsole->GetDisplayLock(1), &pConsole->GetDisplayLock(2));
    EXPECT_EQ(pConsole->GetWaterRefractiveIndex(), 1.34);
    pConsole->Stop();
    // Start refuses after a Stop even though nothing had been started, and the null GetComm below
    // shows that the refused call built nothing.
    EXPECT_FALSE(pConsole->Start(false, false));
    EXPECT_EQ(pConsole->GetComm(), nullptr);
}

TEST_F(ConsoleTest, StartLogsVersionStartTimeAndLogFileThenBuildsTheCore)
{
    const std::unique_ptr<Console> pConsole = MakeConsole();
    ASSERT_TRUE(pConsole->Start(false, false));
    // A second Start is refused, and the checks that follow show that the core built by the first
    // one is still in place.
    EXPECT_FALSE(pConsole->Start(false, false));
    ASSERT_NE(pConsole->GetComm(), nullptr);
    ASSERT_NE(pConsole->GetArchiveStore(), nullptr);
    ASSERT_NE(pConsole->GetArchiveWriter(), nullptr);
    ASSERT_NE(pConsole->GetReplayReader(), nullptr);
    const std::vector<std::string> lines = LogLines();
    const size_t nVersion = IndexOf(lines, "GUI: Ostavik Nerio GUI, version 2.01");
    const size_t nStarted = IndexOf(lines, "GUI: Nerio GUI started at ");
    const size_t nLogging = IndexOf(lines, "GUI: Logging status to ");
    // Checking the last of the three lines is enough to prove that all were logged: a missing line
    // has the index lines.size(), which would fail one of the "less than" checks below.
    ASSERT_LT(nLogging, lines.size());
    EXPECT_LT(nVersion, nStarted);
    EXPECT_LT(nStarted, nLogging);
    EXPECT_NE(lines[nLogging].find("Nerio_LOG_"), std::string::npos);
    // m_bDebug was not set here, so the socket line must be absent. The next test sets it and
    // expects the line.
    EXPECT_EQ(IndexOf(lines, "GUI: Started Windows sockets."), lines.size());
}

TEST_F(ConsoleTest, DebugMessagesAddTheSocketLinesAfterTheLogFile)
{
    // Set before the console is built, so that the flag holds from the first line logged.
    m_services.m_bDebug = true;
    const std::unique_ptr<Console> pConsole = MakeConsole();
    ASSERT_TRUE(pConsole->Start(false, false));
    const std::vector<std::string> lines = LogLines();
    const size_t nLogging = IndexOf(lines, "GUI: Logging status to ");
    const size_t nSockets = IndexOf(lines, "GUI: Started Windows sockets.");
    const size_t nCreating =
        IndexOf(lines, "GUI: Creating and initializing data and status sockets.");
    const size_t nCreated = IndexOf(lines, "GUI: Data and status sockets created and initialized.");
    // Only the last line is checked for presence; the chain of comparisons below then covers the
    // three before it as well.
    ASSERT_LT(nCreated, lines.size());
    EXPECT_LT(nLogging, nSockets);
    EXPECT_LT(nSockets, nCreating);
    EXPECT_LT(nCreating, nCreated);
}

// More than 20 x 10^9 free bytes are needed; unknown free space counts as too little.
TEST_F(ConsoleTest, FreeSpaceCheckNeedsMoreThanTheWritersMinimum)
{
    // The limit itself is refused: 20'000'000'001 passes while 20'000'000'000 does not. The last
    // case takes the path where the free space callback returns false.
    const struct
    {
        uint64_t nFree;
        bool bEnough;
    } cases[] = {
        {20'000'000'001ull, true},
        {20'000'000'000ull, false},
        {19'999'999'999ull, false},
        {0, false}, // unknown
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.nFree);
        // LogLines reads every file in the folder, so the lines of the previous case have to go.
        // Otherwise a passing case placed after a failing one would find the earlier message.
        for (const fs::path& path : FilesIn(m_folder.Path() / "LOG"))
            fs::remove(path);
        const std::unique_ptr<Console> pConsole = MakeConsole(c.nFree);
        // The check works on a console that was not started, and its message still reaches the log
        // file.
        EXPECT_EQ(pConsole->CheckFreeSpace(m_services.m_strDataFolder), c.bEnough);
        const std::vector<std::string> lines = LogLines();
        // The message has to appear exactly when the check fails. With 20'000'000'000 bytes
        // bEnough is false, so the index must lie below lines.size().
        EXPECT_EQ(IndexOf(lines, std::string("GUI: ") + texts::NOT_ENOUGH_DISK_SPACE) <
                      lines.size(),
                  !c.bEnough);
    }
}

// A data folder that is not there is named as the cause, not the disk space.
TEST_F(ConsoleTest, FreeSpaceCheckOfAMissingFolderNamesTheFolder)
{
    // MakeConsole is not used because its free space callback answers without looking at the
    // folder, which would hide that the folder is missing.
    Console::Options options;
    options.strLogPathPrefix = (m_folder.Path() / "LOG" / "Nerio_LOG").string();
    Console console(m_services, options); // the free space from statvfs
    console.GetLog().SetErrorStream(nullptr);
    const std::string strMissing = (m_folder.Path() / "gone").string();
    EXPECT_FALSE(console.CheckFreeSpace(strMissing));
    const std::vector<std::string> lines = LogLines();
    // The reason in parentheses is the system's text for the error, so this expects the wording of
    // Linux.
    EXPECT_LT(IndexOf(lines, "GUI: ERROR - Unable to use the data folder to archive data! --> " +
                                 ShownPath(strMissing) + " (No such file or directory)"),
              lines.size());
    EXPECT_EQ(IndexOf(lines, std::string("GUI: ") + texts::NOT_ENOUGH_DISK_SPACE), lines.size());
}

// A day's file that cannot be opened for appending is said at the start, in place of the
// "Logging status to" line, with the reason; the window still shows every line.
TEST_F(ConsoleTest, StartSaysWhenTheStatusLogCannotBeWritten)
{
    Console::Options options;
    options.commTiming = commtest::FastTiming();
    // NoLogFolder is not created by SetUp, so opening the log file in it fails.
    options.strLogPathPrefix = (m_folder.Path() / "NoLogFolder" / "Nerio_LOG").string();
    Console console(m_services, options);
    console.GetLog().SetErrorStream(nullptr);
    // An unwritable log does not stop the start: Start still returns true.
    ASSERT_TRUE(console.Start(false, false));
    std::vector<std::pair<std::string, LogLevel>> shown;
    std::string strLine;
    LogLevel level = LogLevel::Info;
    // With no log file to read back, the lines are taken from the message queue that feeds the
    // window. Each call fills strLine and level, and the loop ends when the queue has no more.
    while (console.GetLog().GetNextMessage(strLine, level))
        shown.emplace_back(strLine, level);
    const std::string strError = "GUI: ERROR - Cannot write the status log " +
                                 ShownPath(console.GetLog().GetLogFileName()) +
                                 ": No such file or directory";
    // Text and level must both match, so the same line logged at another level would not count.
    EXPECT_NE(std::find(shown.begin(), shown.end(), std::make_pair(strError, LogLevel::Error)),
              shown.end());
    EXPECT_TRUE(std::none_of(shown.begin(), shown.end(),
                             [](const auto& line)
                             { return line.first.rfind("GUI: Logging status to ", 0) == 0; }));
    console.Stop();
}

// A folder the console cannot create is named with the reason.
TEST_F(ConsoleTest, FolderThatCannotBeCreatedIsNamedWithTheReason)
{
    // The temporary stream is closed at the end of the statement, leaving a regular file named
    // "plain". A folder below a regular file cannot be created, whatever the user's rights, and
    // the system reports "Not a directory".
    std::ofstream(m_folder.Path() / "plain") << "x";
    const std::unique_ptr<Console> pConsole = MakeConsole();
    pConsole->GetLog().SetErrorStream(nullptr);
    const fs::path blocked = m_folder.Path() / "plain" / "CFG";
    // The argument is the path of a file, while the message names the folder that holds it.
    EXPECT_FALSE(pConsole->CreateFolders((blocked / "Nerio_Gui.cfg").string()));
    const std::vector<std::string> lines = LogLines();
    EXPECT_LT(IndexOf(lines, "GUI: ERROR - Unable to create folder --> " +
                                 ShownPath(blocked.string()) + " (Not a directory)"),
              lines.size());
}

TEST_F(ConsoleTest, ArchiveNeedsBothFoldersAndStaysOffOnceClosing)
{
    const std::unique_ptr<Console> pConsole = MakeConsole();
    ASSERT_TRUE(pConsole->Start(false, false));
    // The second argument says whether the folders are chosen. With false the request is refused
    // and logged, and archiving stays off.
    pConsole->SetArchive(true, false);
    EXPECT_FALSE(pConsole->IsArchiveEnabled());
    const std::vector<std::string> lines = LogLines();
    EXPECT_LT(
        IndexOf(lines,
                "GUI: ERROR - Need to select data archive and job folders to enable archiving!"),
        lines.size());
    pConsole->SetArchive(true, true);
    EXPECT_TRUE(pConsole->IsArchiveEnabled());
    pConsole->BeginClose();
    EXPECT_TRUE(pConsole->IsClosing());
    EXPECT_FALSE(pConsole->IsArchiveEnabled());
    // The same call that worked before BeginClose now has no effect, so a late request from a
    // thread cannot reopen archiving during the close.
    pConsole->SetArchive(true, true);
    EXPECT_FALSE(pConsole->IsArchiveEnabled());
    // No file was open: no close message.
    const std::vector<std::string> after = LogLines();
    EXPECT_EQ(IndexOf(after, "GUI: Closing data archive file --> "), after.size());
}

// A session against two simulated heads with no window: both connect, scan lines reach the
// archive; the close switches archiving off with the counts written into
// the file, then Stop joins every manager, and a second Stop changes nothing.
TEST_F(ConsoleTest, SessionWithSimulatedHeadsClosesTheFileWithCountsAndJoinsThreads)
{
    HeadSimOptions simOptions;
    simOptions.strAddress = SIM_ADDRESS;
    simOptions.bHeadEnabled = {true, true};
    // The simulated heads scan on their own, because this test sends no scan request.
    simOptions.bAutostart = true;
    simOptions.dScanRateHz = 40.0;
    simOptions.nHeartbeatMs = 0;
    HeadSimulator simulator(simOptions);
    std::string strError;
    ASSERT_TRUE(simulator.Start(strError)) << strError;

    const std::unique_ptr<Console> pConsole = MakeConsole();
    ASSERT_TRUE(pConsole->Start(true, true));
    pConsole->Connect(true, SIM_ADDRESS, true, SIM_ADDRESS);
    pConsole->SetArchive(true, true);
    CommSubsystem* pComm = pConsole->GetComm();
    ASSERT_TRUE(WaitFor(
        [pComm] {
            return pComm->IsCtrlOK(1) && pComm->IsDataOK(1) && pComm->IsCtrlOK(2) &&
                   pComm->IsDataOK(2);
        }));
    EXPECT_TRUE(pComm->IsManagerRunning(1));
    EXPECT_TRUE(pComm->IsManagerRunning(2));
    ASSERT_TRUE(WaitFor([&] { return HasArchiveFile(*pConsole); }));
    // Lines of both heads are needed, since both counts in the file are checked later. At 40 lines
    // a second, six lines take about 0.15 s.
    ASSERT_TRUE(WaitFor(
        [pComm] { return pComm->GetScanLineCount(1) > 5 && pComm->GetScanLineCount(2) > 5; }));
    // The copy the one-second update takes under the status lock.
    ASSERT_TRUE(WaitFor(
        [&]
        {
            // The lock covers both the copy and the read of it, and is released between polls so
            // that the console's threads can go on updating the status.
            SemaphoreLock lock(pConsole->GetStatusLock());
            pConsole->CopyHeadStatus();
            return pConsole->GetHeadStatus(1).nControlConnection != 0;
        }));
    ArchiveStore* pStore = pConsole->GetArchiveStore();
    std::string strArchive;
    {
        SemaphoreLock lock(pStore->GetArchiveLock());
        // The name is taken while the file is open, because the store has no archive file once the
        // console has closed.
        strArchive = pStore->GetArchiveFileName();
    }
    ASSERT_FALSE(strArchive.empty());

    pConsole->BeginClose();
    EXPECT_FALSE(pConsole->IsArchiveEnabled());
    pConsole->Stop();
    // pComm is used after Stop here, so Stop must end the managers without destroying the
    // subsystem.
    EXPECT_FALSE(pComm->IsManagerRunning(1));
    EXPECT_FALSE(pComm->IsManagerRunning(2));
    EXPECT_FALSE(HasArchiveFile(*pConsole));
    pConsole->Stop();

    const std::vector<std::string> lines = LogLines();
    EXPECT_LT(IndexOf(lines, "GUI: Closing data archive file --> "), lines.size());
    // Parsed after Stop, which finishes the file. Before that, its header counts may not be
    // written yet.
    const ParsedArchive parsed = ParseArchive(ReadFileBytes(NativePath(strArchive)));
    EXPECT_GT(parsed.nCount1, 0);
    EXPECT_GT(parsed.nCount2, 0);
    EXPECT_FALSE(parsed.lines.empty());
    // No trailing bytes means that the file ends on a whole record.
    EXPECT_EQ(parsed.nTrailingBytes, 0u);
    simulator.Stop();
}

} // namespace

namespace
{

// The counters of a session against the simulator's own figures, once the scan has stopped and
// every packet sent has been acknowledged.
TEST_F(ConsoleTest, IntegrityCountersOfASessionEqualTheSimulatorsFigures)
{
    // An address of its own keeps this simulator's fixed ports apart from those of the session
    // test.
    constexpr const char* COUNTER_ADDRESS = "127.0.11.2";
    HeadSimOptions simOptions;
    simOptions.strAddress = COUNTER_ADDRESS;
    simOptions.bHeadEnabled = {true, true};
    simOptions.bAutostart = true;
    simOptions.dScanRateHz = 40.0;
    simOptions.nHeartbeatMs = 0;
    HeadSimulator simulator(simOptions);
    std::string strError;
    ASSERT_TRUE(simulator.Start(strError)) << strError;

    const std::unique_ptr<Console> pConsole = MakeConsole();
    ASSERT_TRUE(pConsole->Start(true, true));
    pConsole->Connect(true, COUNTER_ADDRESS, true, COUNTER_ADDRESS);
    pConsole->SetArchive(true, true);
    ASSERT_TRUE(WaitFor(
        [&]
        {
            return pConsole->GetIntegrityCounters(1)[IntegrityCount::LinesArchived] > 10 &&
                   pConsole->GetIntegrityCounters(2)[IntegrityCount::LinesArchived] > 10;
        }));
    NRGuiConfig stop;
    stop.nScanStart = 0;
    // One configuration serves both heads, and the wait below is needed because the heads stop
    // some time after the call returns.
    pConsole->GetComm()->SendGuiConfig(&stop, &stop);
    ASSERT_TRUE(WaitFor([&] { return !simulator.IsScanning(1) && !simulator.IsScanning(2); }));
    for (int nHead = 1; nHead <= 2; ++nHead)
    {
        // Everything sent has arrived and been acknowledged.
        ASSERT_TRUE(WaitFor(
            [&]
            {
                // Both sides are read anew in each poll. The acknowledgements are waited for as
                // well, since the last one can still be on its way when the console has already
                // counted its line.
                const HeadSimCounters sim = simulator.GetCounters(nHead);
                const HeadIntegrityCounters counters = pConsole->GetIntegrityCounters(nHead);
                return counters[IntegrityCount::LinesReceived] == sim.nScanLinesSent &&
                       sim.nAcksReceived == sim.nPacketsSent;
            }))
            << "head " << nHead;
        // These copies are stable: the scan has stopped and nothing is outstanding, so the figures
        // can be compared for equality.
        const HeadSimCounters sim = simulator.GetCounters(nHead);
        const HeadIntegrityCounters counters = pConsole->GetIntegrityCounters(nHead);
        EXPECT_EQ(counters[IntegrityCount::PacketsReceived], sim.nPacketsSent);
        EXPECT_EQ(counters[IntegrityCount::PacketsAcknowledged], sim.nAcksReceived);
        EXPECT_EQ(counters[IntegrityCount::LinesDecoded], sim.nScanLinesSent);
        EXPECT_EQ(counters[IntegrityCount::LinesShown], sim.nScanLinesSent);
        // No decoded line may vanish uncounted: if 25 were decoded and 2 dropped, 23 must be
        // archived. Drops are possible here because the heads scan before archiving is switched
        // on.
        EXPECT_EQ(counters[IntegrityCount::LinesDecoded],
                  counters[IntegrityCount::LinesArchived] + counters.ArchiveDrops());
        EXPECT_EQ(counters[IntegrityCount::Losses], 0u);
        EXPECT_EQ(counters[IntegrityCount::Reconnects], 0u);
    }
    // One call resets both heads, which is why a counter of each is checked. With the scan
    // stopped, no new line can raise them again before the check.
    pConsole->ResetIntegrityCounters();
    EXPECT_EQ(pConsole->GetIntegrityCounters(1)[IntegrityCount::LinesReceived], 0u);
    EXPECT_EQ(pConsole->GetIntegrityCounters(2)[IntegrityCount::LinesArchived], 0u);
    pConsole->BeginClose();
    pConsole->Stop();
    simulator.Stop();
}

} // namespace
