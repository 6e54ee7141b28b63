// The soak's comparison: archive files read back record by record, and per head decoded lines
// against the lines in the files plus the counted drops.

#include "tools/soak/SoakLedger.h"
#include "RaaTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

TEST(SoakLedgerTest, FileTallyCountsEachHeadsRecordsAndFindsACutFile)
{
    raatest::ArchiveMaker maker;
    const TimeStamp time = MakeTime(2026, 7, 1, 12, 0, 0);
    const std::filesystem::path file = maker.Write({{1, time}, {2, time}, {1, time}}, 4, 2);

    const ArchiveFileTally tally = TallyArchiveFile(file.string());
    EXPECT_TRUE(tally.bReadable);
    EXPECT_EQ(tally.nRecords, (std::array<uint64_t, 2>{2, 1}));
    EXPECT_TRUE(tally.HasMatchingCounts());
    EXPECT_TRUE(tally.strProblem.empty()) << tally.strProblem;

    // The last record cut short: the file is reported, its whole records still counted.
    std::vector<uint8_t> bytes = ReadFileBytes(file);
    bytes.resize(bytes.size() - 5);
    const std::filesystem::path cut = maker.m_data.Path() / "cut.raa";
    WriteFileBytes(cut, bytes);
    const ArchiveFileTally cutTally = TallyArchiveFile(cut.string());
    EXPECT_FALSE(cutTally.bReadable);
    EXPECT_EQ(cutTally.strProblem, "ends inside a record");

    SoakLedger ledger;
    ledger.AddFile("whole.raa", tally);
    ledger.AddFile("cut.raa", cutTally);
    EXPECT_EQ(ledger.GetFileCount(), 2u);
    EXPECT_EQ(ledger.GetFileRecords(1), 3u);
    EXPECT_EQ(ledger.GetFileRecords(2), 2u);
    EXPECT_EQ(ledger.GetProblems(), (std::vector<std::string>{"cut.raa: ends inside a record"}));
}

TEST(SoakLedgerTest, HeadBalancesOnlyWhenDecodedIsFileLinesPlusDrops)
{
    HeadIntegrityCounters counters;
    counters[IntegrityCount::LinesDecoded] = 10;
    counters[IntegrityCount::LinesArchived] = 7;
    counters[IntegrityCount::DropArchiveOff] = 2;
    counters[IntegrityCount::DropInvalidTime] = 1;

    std::vector<std::string> lines;
    EXPECT_TRUE(SoakLedger::CompareHead(1, counters, 7, lines));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("balanced"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "head 1:   drop: archiving off: 2");
    EXPECT_EQ(lines[2], "head 1:   drop: invalid time stamp: 1");

    // A line in no file and not counted as dropped; an archived line that is in no file.
    lines.clear();
    EXPECT_FALSE(SoakLedger::CompareHead(1, counters, 6, lines));
    EXPECT_NE(lines[0].find("MISMATCH"), std::string::npos) << lines[0];
    counters[IntegrityCount::LinesDecoded] = 9;
    lines.clear();
    EXPECT_FALSE(SoakLedger::CompareHead(2, counters, 6, lines));
}

} // namespace
