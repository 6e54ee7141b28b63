// The archive writer's integrity counts: every line handed to it is counted once, as archived or
// as dropped with its reason.

#include "WriterFixture.h"
#include "archive/ArchiveScanLineRecord.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace
{

// Drives an ArchiveWriter with counters attached and checks which counter each line ends up in. A
// table of cases, each a function that prepares the writer and hands it lines, feeds one
// parameterized test; a case reaches the inherited fixture members through the reference it is
// given. A second test runs a longer sequence and compares the counts with the records parsed back
// from the files. The counters have to be attached before the first line is handed over, and again
// after a case calls MakeWriter.
class WriterIntegrityTest;

// The fixture is only declared at this point. That is enough for act to take it by reference, and
// the functions that use its members are written after the class.
struct DropCase
{
    const char* pchName;
    // Prepares the writer, then hands it the line under test (head 2 unless said otherwise).
    std::function<void(WriterIntegrityTest&)> act;
    // Head whose counters are checked; the misfit case also hands over a line of head 1, which
    // only opens the file.
    int nHead;
    IntegrityCount eExpected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in DropCase's namespace.
// Without it a failure would show the raw bytes of the struct.
void PrintTo(const DropCase& testCase, std::ostream* pStream)
{
    *pStream << testCase.pchName;
}

class WriterIntegrityTest : public WriterTest, public ::testing::WithParamInterface<DropCase>
{
public:
    WriterIntegrityTest() { m_pWriter->SetIntegrityCounters(&counters); }

    // For the cases' preparations.
    using WriterTest::m_data;
    using WriterTest::m_nFreeBytes;
    using WriterTest::m_pWriter;
    using WriterTest::m_store;
    using WriterTest::MakeWriter;
    using WriterTest::UseBudget;

    // Hands a line to the writer whatever its switch says (a line on its way while the switch
    // changes).
    void Hand(int nHead, const TimeStamp& time, uint32_t nLos = 3, uint32_t nPoints = 2)
    {
        // The seed moves on with each line, so no two lines of a test are made from the same one.
        auto pLine = MakeRandomScanLine(nLos, nPoints, time, m_nSeed++);
        m_pWriter->ArchiveScanLine(nHead, *pLine);
    }

    static TimeStamp Noon() { return MakeTime(2026, 7, 1, 12, 0, 0); }

    IntegrityCounters counters;
};

TEST_P(WriterIntegrityTest, EachLineIsCountedOnceWithItsReason)
{
    const DropCase& testCase = GetParam();
    testCase.act(*this);
    const HeadIntegrityCounters head = counters.Snapshot(testCase.nHead);
    EXPECT_EQ(head[testCase.eExpected], 1u);
    // Nothing else counted for this head's line.
    EXPECT_EQ(head[IntegrityCount::LinesArchived] + head.ArchiveDrops(), 1u);
}

const DropCase DROP_CASES[] = {
    {"archived", [](WriterIntegrityTest& t) { t.Hand(1, t.Noon()); }, 1,
     IntegrityCount::LinesArchived},
    {"archiving off",
     [](WriterIntegrityTest& t)
     {
         t.m_pWriter->SetArchive(false);
         t.Hand(2, t.Noon());
     },
     2, IntegrityCount::DropArchiveOff},
    {"suspended",
     [](WriterIntegrityTest& t)
     {
         t.m_pWriter->SuspendArchive(true);
         t.Hand(2, t.Noon());
     },
     2, IntegrityCount::DropSuspended},
    {"invalid time",
     [](WriterIntegrityTest& t)
     {
         TimeStamp time = t.Noon();
         // The other fields stay valid, so the hour alone, far above 23, makes the stamp invalid.
         time.nHour = 65535;
         t.Hand(2, time);
     },
     2, IntegrityCount::DropInvalidTime},
    {"held before the master's first line longer than the hold time",
     [](WriterIntegrityTest& t)
     {
         // Only the last argument, the hold time, departs from the writer's own constants.
         t.MakeWriter(ArchiveWriter::FLUSH_INTERVAL, ArchiveWriter::MASTER_SILENCE,
                      ArchiveWriter::FREE_SPACE_CHECK_INTERVAL, ArchiveWriter::SYNC_INTERVAL,
                      std::chrono::milliseconds(0));
         // The constructor attached the counters to the earlier writer, so the new one needs them
         // too.
         t.m_pWriter->SetIntegrityCounters(&t.counters);
         t.Hand(2, t.Noon());
         // With a hold time of 0 ms, 2 ms are enough for the first line to expire. The second is
         // still being held when the counters are read, so the head's total is 1 and not 2.
         std::this_thread::sleep_for(std::chrono::milliseconds(2));
         t.Hand(2, t.Noon()); // finds the first one expired
     },
     2, IntegrityCount::DropNoFile},
    {"no master set",
     [](WriterIntegrityTest& t)
     {
         // The heads here are 1 and 2, so master 0 matches neither and no line can open a file.
         t.m_pWriter->SetArchiveMaster(0);
         t.Hand(2, t.Noon());
     },
     2, IntegrityCount::DropNoFile},
    {"misfit with the open file",
     [](WriterIntegrityTest& t)
     {
         // Head 1 opens the file with 2 points per LOS; head 2 then brings 3.
         t.Hand(1, t.Noon(), 3, 2);
         t.Hand(2, t.Noon(), 3, 3);
     },
     2, IntegrityCount::DropMisfit},
    {"open failure (no free space)",
     [](WriterIntegrityTest& t)
     {
         // As master, head 2 makes the writer open a file for its own line, which is where the
         // missing space shows.
         t.m_nFreeBytes = 0;
         t.m_pWriter->SetArchiveMaster(2);
         t.Hand(2, t.Noon());
     },
     2, IntegrityCount::DropOpenFailure},
    {"write failure",
     [](WriterIntegrityTest& t)
     {
         // The budget ends half a record after the first 923 bytes, so the open gets through and
         // the record's write does not.
         const auto nRecord = static_cast<int64_t>(ArchiveScanLineRecord::RecordSize(3, 2));
         t.UseBudget(923 + nRecord / 2);
         t.m_pWriter->SetArchiveMaster(2);
         t.Hand(2, t.Noon());
     },
     2, IntegrityCount::DropWriteFailure},
    {"replay file in the slot",
     [](WriterIntegrityTest& t)
     {
         const auto replay = t.m_data.Path() / "replay.raa";
         WriteFileBytes(replay, std::vector<uint8_t>(923, 0));
         {
             // The inner block gives the lock back before the line is handed over; it is taken
             // again below to close the slot.
             SemaphoreLock lock(t.m_store.GetArchiveLock());
             ASSERT_EQ(t.m_store.OpenArchiveFile(replay.string(), "rb"), 0);
         }
         t.Hand(2, t.Noon());
         SemaphoreLock lock(t.m_store.GetArchiveLock());
         t.m_store.CloseArchive(false);
     },
     2, IntegrityCount::DropReplayFile},
};

INSTANTIATE_TEST_SUITE_P(Reasons, WriterIntegrityTest, ::testing::ValuesIn(DROP_CASES));

// Over a run with a rotation and a switch-off, the writer's counts add up to the lines handed
// to it, and the archived ones are the records in the files.
TEST_F(WriterTest, ArchivedCountIsTheRecordsInTheFiles)
{
    IntegrityCounters counters;
    m_pWriter->SetIntegrityCounters(&counters);
    int nHanded = 0;
    const auto hand = [&](int nHead, const TimeStamp& time)
    {
        FollowStamp(nHead, time);
        auto pLine = MakeRandomScanLine(3, 2, time, m_nSeed++);
        m_pWriter->ArchiveScanLine(nHead, *pLine);
        ++nHanded;
    };
    m_console.m_nFileTime = 60;
    hand(2, MakeTime(2026, 7, 1, 12, 0, 0)); // before the master's first: held for its file
    for (int nSecond = 0; nSecond < 3; ++nSecond)
    {
        hand(1, MakeTime(2026, 7, 1, 12, 0, nSecond));
        hand(2, MakeTime(2026, 7, 1, 12, 0, nSecond));
    }
    // 90 s after the first file's start, past its length of 60 s.
    hand(1, MakeTime(2026, 7, 1, 12, 1, 30)); // a new file
    hand(2, MakeTime(2026, 7, 1, 12, 1, 30));
    m_pWriter->SetArchive(false);
    hand(1, MakeTime(2026, 7, 1, 12, 1, 31)); // off: dropped

    uint64_t nRecords[2] = {0, 0};
    const std::vector<std::filesystem::path> files = FilesIn(JobFolder());
    EXPECT_EQ(files.size(), 2u);
    for (const std::filesystem::path& file : files)
    {
        const ParsedArchive parsed = ParseArchive(ReadFileBytes(file));
        for (const CapturedLine& line : parsed.lines)
            ++nRecords[line.nHead == 1 ? 0 : 1];
    }
    const HeadIntegrityCounters head1 = counters.Snapshot(1);
    const HeadIntegrityCounters head2 = counters.Snapshot(2);
    EXPECT_EQ(head1[IntegrityCount::LinesArchived], nRecords[0]);
    EXPECT_EQ(head2[IntegrityCount::LinesArchived], nRecords[1]);
    // Three lines from the loop and one in the second file.
    EXPECT_EQ(head1[IntegrityCount::LinesArchived], 4u);
    // The held line, three from the loop and one in the second file.
    EXPECT_EQ(head2[IntegrityCount::LinesArchived], 5u);
    EXPECT_EQ(head1[IntegrityCount::DropArchiveOff], 1u);
    EXPECT_EQ(head2[IntegrityCount::DropNoFile], 0u);
    // 4 + 1 for head 1 and 5 + 0 for head 2 make the 10 lines handed over.
    EXPECT_EQ(head1[IntegrityCount::LinesArchived] + head1.ArchiveDrops() +
                  head2[IntegrityCount::LinesArchived] + head2.ArchiveDrops(),
              static_cast<uint64_t>(nHanded));
}

} // namespace
