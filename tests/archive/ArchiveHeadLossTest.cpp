// A head dropped mid-payload while both heads scan and head 1 is the archive master, against
// the head simulator on loopback: the file stays open for the other head, the lost head's
// archiving is suspended and resumed at its reconnect, and every line of both heads that the
// channels decoded is in the file, in order. When the lost head is the master, the other head
// becomes the master at once. Addresses 127.0.161.1 and 127.0.161.2.

#include "ReplayFixture.h"
#include "comm/CommSubsystem.h"
#include "common/TextFormat.h"
#include "tests/support/ConnectionLines.h"
#include "tests/support/HexBytes.h"
#include "tools/headsim/HeadSimulator.h"

#include <gtest/gtest.h>

#include <ostream>

namespace
{

struct HeadLossCase
{
    const char* pchName;
    const char* pchAddress;
    int nLostHead;
};

void PrintTo(const HeadLossCase& testCase, std::ostream* pStream)
{
    *pStream << testCase.pchName;
}

class ArchiveHeadLossTest : public ::testing::TestWithParam<HeadLossCase>
{
};

} // namespace

TEST_P(ArchiveHeadLossTest, EveryDecodedLineOfBothHeadsIsArchived)
{
    const HeadLossCase& testCase = GetParam();
    const int nLost = testCase.nLostHead;
    const int nOther = nLost == 1 ? 2 : 1;

    HeadSimOptions options;
    options.strAddress = testCase.pchAddress;
    options.dScanRateHz = 40.0;
    options.dPacketRateHz = 10.0;
    options.nHeartbeatMs = 0;
    options.nAckTimeoutMs = 2000;
    // The lost head's data socket closes half-way through its 12th laser packet, once.
    options.faults.bCloseMidPayload = true;
    options.faults.nFaultHead = nLost;
    options.faults.nFaultAfter = 12;
    options.faults.bFaultOnce = true;
    HeadSimulator simulator(options);
    std::string strError;
    ASSERT_TRUE(simulator.Start(strError)) << strError;

    TempFolder data;
    std::filesystem::create_directories(data.Path() / "Job1");
    RecordingLog log;
    FakeConsole console;
    console.m_strDataFolder = data.Str();
    console.m_strJobFolder = "Job1";
    console.m_nFileTime = 0;
    CalibrationStore calibrations;
    ArchiveStore store(console);
    ReplayRecorder recorder;
    Semaphore displayLock1;
    Semaphore displayLock2;
    CommSubsystem comm(log, console, calibrations, &recorder.display1, &displayLock1,
                       &recorder.display2, &displayLock2, FastTiming());
    ArchiveWriter writer(log, console, store, calibrations,
                         [](const std::string&, uint64_t& n)
                         {
                             n = 100000000000ull;
                             return true;
                         });
    writer.UseChannelCounts(&comm);
    comm.SetArchiveSink(&writer);
    console.m_onEnableArchiving = [&](bool bEnable)
    {
        store.SetArchiveEnabled(bEnable);
        comm.SetArchive(bEnable);
    };
    comm.SetArchiveMaster(1);
    ASSERT_TRUE(comm.Initialize(true, options.strAddress, true, options.strAddress));
    ASSERT_TRUE(WaitFor([&] { return comm.IsCtrlOK(1) && comm.IsCtrlOK(2); }));
    ASSERT_TRUE(WaitFor([&] { return writer.IsArchiveEnabled(1) && writer.IsArchiveEnabled(2); }));

    const std::vector<uint8_t> startBytes =
        HexBytes("00 01 07  C8 00 00 00  40 00 00 00  03 00 00 00  00 00 1C 42"
                 "00 00 00 00  00 00 C0 3F  00 00 20 41  00 00 00 00 00");
    // Head 1, the master, first, so that the file is open before head 2's first line.
    comm.SendGuiConfig(startBytes.data(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return FilesIn(data.Path() / "Job1").size() == 1; }));
    comm.SendGuiConfig(nullptr, startBytes.data());

    const std::string strLost = support::LostLine(nLost, options.strAddress);
    ASSERT_TRUE(WaitFor([&] { return log.Count(strLost, LogLevel::Error) == 1; }));
    const size_t nLostBefore = OfHead(recorder.Lines(), nLost).size();
    const std::string strEstablished = support::EstablishedLine(nLost, options.strAddress);
    ASSERT_TRUE(WaitFor([&] { return log.Count(strEstablished, LogLevel::Warning) == 2; }));
    // Lines of both heads after the reconnect.
    ASSERT_TRUE(
        WaitFor([&] { return OfHead(recorder.Lines(), nLost).size() >= nLostBefore + 20; }));
    EXPECT_TRUE(store.IsArchiveEnabled());
    console.EnableArchiving(false);
    comm.Shutdown();
    simulator.Stop();
    const std::vector<CapturedLine> live = recorder.Lines();

    // The suspension and the resumption of the lost head, nothing of the other.
    EXPECT_EQ(log.Count(FormatText("WARNING - Head %d connection lost, its archiving suspended; "
                                   "the file stays open for Head %d.",
                                   nLost, nOther),
                        LogLevel::Warning),
              1);
    EXPECT_EQ(log.Count(FormatText("Head %d archiving resumed.", nLost), LogLevel::Warning), 1);
    EXPECT_EQ(
        log.CountPrefix(FormatText("WARNING - Head %d connection lost", nOther), LogLevel::Warning),
        0);
    EXPECT_EQ(log.Count("WARNING - Head 1 connection lost, Head 2 is now the archive master.",
                        LogLevel::Warning),
              nLost == 1 ? 1 : 0);
    EXPECT_EQ(writer.IsArchiveMaster(2), nLost == 1);
    // Archiving as a whole stayed on until the end.
    const std::vector<bool> enableCalls = console.EnableCalls();
    ASSERT_FALSE(enableCalls.empty());
    EXPECT_EQ(std::count(enableCalls.begin(), enableCalls.end(), false), 1);

    const auto files = FilesIn(data.Path() / "Job1");
    ASSERT_EQ(files.size(), 1u);
    const ParsedArchive parsed = ParseArchive(ReadFileBytes(files[0]));
    EXPECT_EQ(parsed.nTrailingBytes, 0u);
    for (int nHead : {1, 2})
    {
        SCOPED_TRACE(nHead);
        const std::vector<CapturedLine> archived = OfHead(parsed.lines, nHead);
        const std::vector<CapturedLine> decoded = AsArchived(live, nHead);
        EXPECT_EQ(nHead == 1 ? parsed.nCount1 : parsed.nCount2, archived.size());
        // Every decoded line from the head's first on, up to the switch-off (the heads scan on
        // after it): the lost head's gap holds only the lines it never delivered.
        ASSERT_LE(archived.size(), decoded.size());
        ASSERT_GE(archived.size(), nHead == nLost ? nLostBefore + 20 : 40u);
        EXPECT_TRUE(std::equal(archived.begin(), archived.end(), decoded.begin()));
    }
}

INSTANTIATE_TEST_SUITE_P(Heads, ArchiveHeadLossTest,
                         ::testing::Values(HeadLossCase{"Head2Lost", "127.0.161.1", 2},
                                           HeadLossCase{"MasterLost", "127.0.161.2", 1}),
                         [](const ::testing::TestParamInfo<HeadLossCase>& item)
                         { return item.param.pchName; });
