// The replay reader: every record in file order to its head, STOP / RESUME / START, seeking,
// the end of a file, invalid and cut files, and the slot rules it shares with the writer.

#include "ReplayFixture.h"
#include "common/ConsoleTexts.h"
#include "common/NativePath.h"
#include "common/TextFormat.h"
#include "processing/BeamGeometry.h"
#include "tests/support/HexBytes.h"
#include "tests/support/ModeNames.h"

#include <gtest/gtest.h>

// The test runs one whole replay: Start opens the file, the recorder behind the fan-outs collects
// the lines, and WaitForEndAndStop returns once the end has been reported. Mixed head numbers,
// with repeats such as 1, 1 and 2, 2, make a wrong order or a mix-up of the two heads show up when
// the captured lines are compared with the archived ones.
TEST_F(ReplayTest, ReplaysEveryRecordInFileOrderToTheRecordsHead)
{
    const auto archived = WriteFile(Sequence({1, 2, 1, 1, 2, 2, 1, 2}));
    Start(m_strFile);
    ASSERT_TRUE(WaitForEndAndStop());
    EXPECT_EQ(m_recorder.Lines(), archived);
    EXPECT_TRUE(m_recorder.AllLast());
    EXPECT_EQ(m_log.Count(FormatText(texts::REPLAYING_FORMAT, m_strFile.c_str()), LogLevel::Info),
              1);
    EXPECT_EQ(m_reader.GetReplayMode(), OperationMode::Stopped);
    EXPECT_TRUE(m_reader.IsReplayIdle());
    // The position is a byte offset into the file, so after a complete replay it equals the file
    // size.
    EXPECT_EQ(m_reader.GetReplayPosition(), std::filesystem::file_size(m_strFile));

    // The head's time went to the panel for every line, through the head's channel.
    const auto times = m_console.HeadTimes();
    ASSERT_EQ(times.size(), archived.size());
    for (size_t i = 0; i < times.size(); ++i)
    {
        EXPECT_EQ(times[i].first, archived[i].nHead);
        // The first 14 bytes of the time stamp in memory are compared with the 14 time bytes in
        // the file. This works only while the struct keeps the packed layout of the archive
        // record.
        EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&times[i].second),
                                       reinterpret_cast<const uint8_t*>(&times[i].second) + 14),
                  archived[i].time);
    }
}

// Coordinates are rebuilt once per scan line instead of once per LOS: same result.
TEST_F(ReplayTest, RebuiltRecordMatchesOneBuiltLosByLosWithBothOffsets)
{
    WriteFile(Sequence({1}), 40, 5);
    Start(m_strFile);
    ASSERT_TRUE(WaitForEndAndStop());
    ASSERT_EQ(m_recorder.Count(), 1u);

    // Build the same record the slow way from the file's values and compare coordinates.
    const ParsedArchive parsed = ParseArchive(ReadFileBytes(m_strFile));
    ASSERT_EQ(parsed.lines.size(), 1u);
    NRScanLineData slow;
    // The reference record needs the same 40 x 5 dimensions as the file before any LOS is put into
    // it.
    slow.SetScanLineConfig(40, 5, -999.0f, -999.0f, -999.0f, -999.0);
    for (uint32_t l = 0; l < 40; ++l)
    {
        const LosValues& los = parsed.lines[0].los[l];
        // Both angle offsets are passed by pointer, so the reference coordinates include them just
        // as the replayed ones must.
        slow.PutLosRecord(l, los.fAz, los.fEl, los.ranges.data(), los.intensities.data(),
                          los.fTimeOffset, &los.fAzOffset, &los.fElOffset);
    }
    // The coordinates are computed in one go after the last LOS is in, because they are derived
    // from the angles and ranges stored by the loop above.
    ComputeXYZ(slow);
    // The replayed record as the display saw it is gone; replay again into a probe display.
    struct Probe final : ScanLineIntake
    {
        void DisplayScanLine(uint16_t, const NRScanLineData* pData, bool) override
        {
            if (!pData)
                return;
            std::lock_guard<std::mutex> guard(mutex);
            for (uint32_t l = 0; l < 40; ++l)
                for (uint32_t p = 0; p < 5; ++p)
                {
                    float fX = 0, fY = 0, fZ = 0;
                    pData->GetLosPointXYZ(l, p, fX, fY, fZ);
                    xyz.push_back({fX, fY, fZ});
                }
        }
        size_t Size()
        {
            std::lock_guard<std::mutex> guard(mutex);
            return xyz.size();
        }
        std::mutex mutex;
        std::vector<std::array<float, 3>> xyz;
    } probe;
    ScanLineFanOut probeFanOut(m_console, 1, &probe, nullptr);
    // The probe reader gets its own store and fan-out, so this second replay does not touch the
    // file slot or the recorder of the fixture.
    ArchiveStore probeStore(m_console);
    ReplayReader probeReader(m_log, m_console, probeStore, &probeFanOut, nullptr,
                             ReplayTiming{20, 2});
    probeReader.Start();
    probeReader.SetReplayMode(OperationMode::Started, m_strFile);
    // 40 LOS of 5 points make 200 entries, the whole of the single record.
    ASSERT_TRUE(WaitFor([&] { return probe.Size() >= 200; }));
    // The reader is stopped before the vector is read, since the comparison below uses it without
    // taking the mutex.
    probeReader.Stop();
    ASSERT_EQ(probe.xyz.size(), 200u);
    for (uint32_t l = 0; l < 40; ++l)
        for (uint32_t p = 0; p < 5; ++p)
        {
            float fX = 0, fY = 0, fZ = 0;
            slow.GetLosPointXYZ(l, p, fX, fY, fZ);
            const auto& got = probe.xyz[l * 5 + p];
            // The floats are compared for exact equality, with no tolerance: the per-line and the
            // per-LOS calculation must round to the same values.
            EXPECT_EQ(got[0], fX);
            EXPECT_EQ(got[1], fY);
            EXPECT_EQ(got[2], fZ);
        }
}

TEST_F(ReplayTest, EndOfFileClosesOnceAndLogsFinishedOnlyWithDebugMessages)
{
    WriteFile(Sequence({1, 1, 1}));
    Start(m_strFile);
    ASSERT_TRUE(WaitForEndAndStop());
    EXPECT_FALSE(SlotHoldsReplayFile());
    EXPECT_EQ(m_log.Count(std::string(texts::REPLAY_FINISHED), LogLevel::Info), 0);
    // Comparing with a one-element vector checks two things at once: the end was reported exactly
    // once, and under the serial number of the current replay.
    EXPECT_EQ(m_console.FinishedReplays(), std::vector<uint64_t>{m_reader.GetReplaySerial()});

    m_console.m_bDebug = true;
    Start(m_strFile);
    // The argument counts the ends reported since the test began, not since the last Start. The
    // second replay therefore waits for 2.
    ASSERT_TRUE(WaitForEndAndStop(2));
    // The log still covers the first replay, so a count of 1 means that only the run with debug
    // messages wrote the text.
    EXPECT_EQ(m_log.Count(std::string(texts::REPLAY_FINISHED), LogLevel::Info), 1);
    EXPECT_EQ(
        m_log.Count(FormatText(texts::OPENING_REPLAY_FORMAT, m_strFile.c_str()), LogLevel::Info),
        1);
    // Stopped at the end: the thread stays quiet and reports no second end.
    EXPECT_FALSE(WaitFor([&] { return m_console.FinishedReplays().size() > 2; },
                         std::chrono::milliseconds(100)));
    EXPECT_EQ(m_reader.GetReplayMode(), OperationMode::Stopped);
}

TEST_F(ReplayTest, StopThenResumeContinuesWithTheNextRecord)
{
    const auto archived = WriteFile(Sequence({1, 2, 1, 2, 1, 2, 1, 2, 1, 2}));
    m_recorder.HoldAt(4);
    Start(m_strFile);
    ASSERT_TRUE(m_recorder.WaitHeld());
    m_reader.SetReplayMode(OperationMode::Stopped,
                           m_strFile); // STOP while the 4th line is being shown
    m_recorder.Release();
    EXPECT_FALSE(WaitFor([&] { return m_recorder.Count() > 4; }, std::chrono::milliseconds(100)));
    EXPECT_EQ(m_recorder.Count(), 4u);
    // A stopped replay is paused, not ended: the reader is not idle and the file keeps its slot,
    // which is what lets RESUME go on from the same place.
    EXPECT_FALSE(m_reader.IsReplayIdle());
    EXPECT_TRUE(SlotHoldsReplayFile());

    m_reader.SetReplayMode(OperationMode::Resumed, m_strFile); // RESUME
    ASSERT_TRUE(WaitForEndAndStop());
    EXPECT_EQ(m_recorder.Lines(), archived);
}

// Unlike RESUME, START goes back to the first record even for the same file, and it counts as a
// new replay with the next serial number.
TEST_F(ReplayTest, StartAfterStopStartsFromTheFirstRecord)
{
    const auto archived = WriteFile(Sequence({1, 1, 2, 2, 1, 1}));
    m_recorder.HoldAt(3);
    Start(m_strFile);
    ASSERT_TRUE(m_recorder.WaitHeld());
    m_reader.SetReplayMode(OperationMode::Stopped, m_strFile);
    m_recorder.Release();
    EXPECT_FALSE(WaitFor([&] { return m_recorder.Count() > 3; }, std::chrono::milliseconds(100)));

    const uint64_t nSerial = m_reader.GetReplaySerial();
    Start(m_strFile);
    EXPECT_EQ(m_reader.GetReplaySerial(), nSerial + 1);
    ASSERT_TRUE(WaitForEndAndStop());
    // The recorder is not cleared between the two runs, so it should hold the 3 lines shown before
    // the STOP followed by the full 6, 9 in total.
    std::vector<CapturedLine> expected(archived.begin(), archived.begin() + 3);
    expected.insert(expected.end(), archived.begin(), archived.end());
    EXPECT_EQ(m_recorder.Lines(), expected);
}

TEST_F(ReplayTest, SecondStartClosesTheFirstFileWithDebugMessage)
{
    WriteFile(Sequence({1, 1, 1, 1}));
    const std::string strFirst = m_strFile;
    m_console.m_bDebug = true;
    m_recorder.HoldAt(1);
    Start(strFirst);
    ASSERT_TRUE(m_recorder.WaitHeld());
    // STOP leaves the file open, so the next Start finds the slot occupied and has to close the
    // old file first.
    m_reader.SetReplayMode(OperationMode::Stopped, strFirst);
    m_recorder.Release();
    Start(strFirst);
    // The log is read right after Start returns, without waiting, so the first file must have been
    // closed by then.
    EXPECT_EQ(
        m_log.Count(FormatText(texts::CLOSING_REPLAY_FORMAT, strFirst.c_str()), LogLevel::Info), 1);
    ASSERT_TRUE(WaitForEndAndStop());
}

// A seek to 50 % of a file of equal records lands on the middle record.
TEST_F(ReplayTest, SeekToHalfShowsTheMiddleRecordsTimeAndResumesAfterIt)
{
    // Only the record at index 5 belongs to head 2, so the middle of the 11 can be recognised by
    // its head as well as by its content.
    const auto archived = WriteFile(Sequence({1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1}), 400, 5);
    m_recorder.HoldAt(1);
    Start(m_strFile);
    ASSERT_TRUE(m_recorder.WaitHeld());
    m_reader.SetReplayMode(OperationMode::Repositioned, m_strFile);
    m_reader.SetReplayMode(OperationMode::Stopped, m_strFile);
    m_recorder.Release();
    const size_t nTimesBefore = m_console.HeadTimes().size();

    ASSERT_TRUE(SeekAndWait(50));
    // A record takes 49 bytes plus, per LOS, 20 bytes and 6 for each point: 49 + 400 * (20 + 5 *
    // 6) = 20049. The first record starts at byte 923.
    const uint64_t nRecord = 49 + 400 * 50;
    // The file has 923 + 11 * 20049 = 221462 bytes, and half of that is 110731. Five records end
    // at 101168, before the target, and six at 121217, so the seek reads the sixth record and
    // stops behind it.
    EXPECT_EQ(m_reader.GetReplayPosition(), 923 + 6 * nRecord);
    // The line the seek lands on is shown, and the position stays after it.
    ASSERT_TRUE(WaitFor([&] { return m_recorder.Count() >= 2; }));
    EXPECT_FALSE(WaitFor([&] { return m_recorder.Count() > 2; }, std::chrono::milliseconds(50)));
    EXPECT_EQ(m_recorder.Lines()[1], archived[5]);
    EXPECT_EQ(m_reader.GetReplayPosition(), 923 + 6 * nRecord);
    const auto times = m_console.HeadTimes();
    ASSERT_EQ(times.size(), nTimesBefore + 2); // the seek's report, then the shown line's
    for (size_t i = nTimesBefore; i < times.size(); ++i)
    {
        EXPECT_EQ(times[i].first, 2);
        EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&times[i].second),
                                       reinterpret_cast<const uint8_t*>(&times[i].second) + 14),
                  archived[5].time);
    }

    m_recorder.Clear();
    // Resuming continues behind the record the seek has shown, so the five lines from index 6 on
    // follow and index 5 is not repeated.
    m_reader.SetReplayMode(OperationMode::Resumed, m_strFile);
    ASSERT_TRUE(WaitForEndAndStop());
    EXPECT_EQ(m_recorder.Lines(), std::vector<CapturedLine>(archived.begin() + 6, archived.end()));
}

TEST_F(ReplayTest, SeekEndsOnTheRecordAndPositionThatReadingWouldGive)
{
    const auto archived = WriteFile(Sequence({1, 2, 1, 2, 1, 2, 1}), 30, 4);
    const uint64_t nSize = std::filesystem::file_size(m_strFile);
    // With 4 points a LOS takes 20 + 4 * 6 = 44 bytes, so a record has 1369 bytes and the whole
    // file 923 + 7 * 1369 = 10506.
    const uint64_t nRecord = 49 + 30 * 44;
    for (int nPercent : {0, 1, 30, 99, 100})
    {
        SCOPED_TRACE(nPercent);
        // Stopped names the file for the seek. No replay has been started in this test, so seeking
        // must work without one.
        m_reader.SetReplayMode(OperationMode::Stopped, m_strFile);
        ASSERT_TRUE(SeekAndWait(nPercent));
        const uint64_t nTarget = static_cast<uint64_t>(nPercent / 100.0 * nSize);
        uint64_t nExpected = 923;
        // The expected position is the first record boundary at or after the target. 0 % and 1 %
        // (byte 105) fall inside the header and give 923; 30 % (byte 3151) gives 923 + 2 * 1369 =
        // 3661; 99 % (byte 10400) already gives the end of the file.
        while (nExpected < nTarget)
            nExpected += nRecord;
        EXPECT_EQ(m_reader.GetReplayPosition(), nExpected);
    }
    // After a seek to the end the file is finished; the report is ignored while stopped.
    ASSERT_TRUE(WaitFor([&] { return !SlotHoldsReplayFile(); }));
    EXPECT_TRUE(m_reader.IsReplayIdle());
    EXPECT_EQ(m_reader.GetReplayMode(), OperationMode::Stopped);
    EXPECT_EQ(archived.size(), 7u);
}

TEST_F(ReplayTest, SeekOfAMissingFileStopsAfterClosing)
{
    WriteFile(Sequence({1, 1}));
    m_recorder.HoldAt(1);
    Start(m_strFile);
    ASSERT_TRUE(m_recorder.WaitHeld());
    // The name changes while the first file is still open. The seek has to let go of that file
    // before it tries the new one, so afterwards the slot is empty and the position is 0.
    m_reader.SetReplayMode(OperationMode::Stopped, (m_data.Path() / "gone.raa").string());
    m_recorder.Release();
    ASSERT_TRUE(SeekAndWait(50));
    EXPECT_FALSE(SlotHoldsReplayFile());
    EXPECT_EQ(m_reader.GetReplayPosition(), 0u);
}

TEST_F(ReplayTest, UnopenableFileIsReportedAndReturnsToLive)
{
    const std::string strMissing = (m_data.Path() / "missing.raa").string();
    // The checks follow without a wait, so the failed opening must be dealt with before Start
    // returns. Both fan-outs have to leave replay mode again, or live lines would stay blocked
    // after a mistyped file name.
    Start(strMissing);
    EXPECT_EQ(m_log.Count(FormatText(texts::REPLAY_OPEN_FAILED_FORMAT, strMissing.c_str()),
                          LogLevel::Error),
              1);
    EXPECT_EQ(m_reader.GetReplayMode(), OperationMode::Live);
    EXPECT_FALSE(m_fanOut1.IsReplayMode());
    EXPECT_FALSE(m_fanOut2.IsReplayMode());
    EXPECT_FALSE(SlotHoldsReplayFile());
}

TEST_F(ReplayTest, EveryReplayModeButLiveStopsLiveDecoding)
{
    WriteFile(Sequence({1}));
    // Live comes last so that the loop ends with both fan-outs back in live operation and the
    // reader can become idle. The fan-outs are checked directly after each call, which means the
    // switch must take effect before SetReplayMode returns.
    for (OperationMode mode :
         {OperationMode::Stopped, OperationMode::Started, OperationMode::Resumed,
          OperationMode::Repositioned, OperationMode::Live})
    {
        SCOPED_TRACE(support::ToName(mode));
        m_reader.SetReplayMode(mode, m_strFile);
        EXPECT_EQ(m_fanOut1.IsReplayMode(), mode != OperationMode::Live);
        EXPECT_EQ(m_fanOut2.IsReplayMode(), mode != OperationMode::Live);
    }
    EXPECT_TRUE(WaitFor([&] { return m_reader.IsReplayIdle(); }));
}

// A record without lines of sight: 49 bytes, readable under any header.
std::vector<uint8_t> EmptyRecord()
{
    return HexBytes("53 3D | EA 07 | 01 | 02 | 02 00 | 03 00 | 04 | 05 | 00 00 00 00 | 00 |"
                    "00000000 00000000 00000000 00000000 00000000 00000000 00000000 | 00 00 00 00");
}

// Headers whose dimensions are 0 or beyond the record's capacity.
TEST_F(ReplayTest, InvalidHeadersAreReportedAndTheFileStaysOpen)
{
    struct Case
    {
        uint16_t nLos;
        uint8_t nPoints;
        bool bValid;
    };
    // The limits are tested from both sides: 2500 x 5 is still valid, while 2501 LOS or 6 points
    // are one too many. A 0 in either dimension is invalid too.
    const Case cases[] = {{3, 0, false},  {0, 3, false},   {2501, 1, false},
                          {10, 6, false}, {2500, 5, true}, {1, 1, true}};
    std::vector<uint8_t> records = EmptyRecord();
    const std::vector<uint8_t> second = EmptyRecord();
    records.insert(records.end(), second.begin(), second.end());
    size_t nEnds = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.nLos) + " x " + std::to_string(static_cast<int>(c.nPoints)));
        // Each case gets its own file name. The log is not cleared between cases, and its messages
        // contain the name, so the counts below refer to the current file alone.
        m_strFile = WriteRawFile("h" + std::to_string(nEnds) + ".raa", c.nLos, c.nPoints, records);
        // The recorder counts on across the cases, two lines per file, so the first line of the
        // third file is number 5. Holding it keeps the file open while the slot is checked; the
        // second record is still to come.
        m_recorder.HoldAt(m_recorder.Count() + 1);
        Start(m_strFile);
        ASSERT_TRUE(m_recorder.WaitHeld());
        EXPECT_EQ(m_log.Count(FormatText(texts::INVALID_REPLAY_FILE_FORMAT, m_strFile.c_str()),
                              LogLevel::Error),
                  c.bValid ? 0 : 1);
        EXPECT_EQ(
            m_log.Count(FormatText(texts::REPLAYING_FORMAT, m_strFile.c_str()), LogLevel::Info),
            c.bValid ? 1 : 0);
        // The dimensions are reported as the header gives them, even when they are out of range,
        // and the mode stays Started despite the error message.
        EXPECT_EQ(m_reader.GetReplayLosPerScanLine(), c.nLos);
        EXPECT_EQ(m_reader.GetReplayPointsPerLos(), c.nPoints);
        EXPECT_EQ(m_reader.GetReplayMode(), OperationMode::Started);
        EXPECT_TRUE(SlotHoldsReplayFile());
        m_recorder.Release();
        ASSERT_TRUE(WaitForEndAndStop(++nEnds));
    }
    EXPECT_EQ(m_recorder.Count(), 2 * nEnds);
}

// Records of a file with P = 0 are read (LOS blocks of 20 bytes) but store no LOS.
TEST_F(ReplayTest, RecordsOfAnInvalidFileAreReadButCarryNoLos)
{
    std::vector<uint8_t> record =
        HexBytes("53 3D | EA 07 | 01 | 02 | 02 00 | 03 00 | 04 | 05 | 00 00 00 00 |"
                 "00 | 00000000 00000000 00000000 00000000 00000000 00000000 "
                 "00000000 | 02 00 00 00");
    // The record above announces 2 LOS. With 0 points each block consists of just its 20 fixed
    // bytes, filled here with 1 to 20.
    for (int l = 0; l < 2; ++l)
        for (int i = 0; i < 20; ++i)
            record.push_back(static_cast<uint8_t>(i + 1));
    std::vector<uint8_t> records = record;
    records.insert(records.end(), record.begin(), record.end());
    m_strFile = WriteRawFile("p0.raa", 2, 0, records);
    Start(m_strFile);
    // With two short records the replay may be over before this line runs, so either an occupied
    // slot or a reported end is accepted.
    EXPECT_TRUE(SlotHoldsReplayFile() || !m_console.FinishedReplays().empty());
    ASSERT_TRUE(WaitForEndAndStop());
    const auto lines = m_recorder.Lines();
    ASSERT_EQ(lines.size(), 2u);
    for (const CapturedLine& line : lines)
    {
        EXPECT_EQ(line.nHead, 1);
        EXPECT_TRUE(line.los.empty());
        EXPECT_EQ(line.time, HexBytes("EA 07 01 02 02 00 03 00 04 05 00 00 00 00"));
    }
    // The skipped LOS blocks still move the position: 923 + 2 * 89 = 1101. If they were not read,
    // the second record would be looked for in the middle of the first one's data.
    EXPECT_EQ(m_reader.GetReplayPosition(), 923 + 2 * (49 + 40));
}

// A file cut inside a record (a crash while writing) loses only that record.
TEST_F(ReplayTest, FileCutInsideARecordDropsThatRecord)
{
    const auto archived = WriteFile(Sequence({1, 2, 1, 2}));
    const uint64_t nSize = std::filesystem::file_size(m_strFile);
    for (uint64_t nCut : {1ull, 10ull, 60ull})
    {
        SCOPED_TRACE(nCut);
        // The length is worked out from the original size each time, so the file loses 1, 10 and
        // then 60 bytes in total, not 71.
        std::filesystem::resize_file(m_strFile, nSize - nCut);
        m_recorder.Clear();
        // Clear empties the recorder, but the console keeps its list of ends. The wait therefore
        // needs the number reported so far plus one.
        const size_t nEnds = m_console.FinishedReplays().size();
        Start(m_strFile);
        ASSERT_TRUE(WaitForEndAndStop(nEnds + 1));
        EXPECT_EQ(m_recorder.Lines(),
                  std::vector<CapturedLine>(archived.begin(), archived.end() - 1));
        // The remains of the cut record are read up to the end of the file, so the position is the
        // shortened file's size and not the end of the last whole record.
        EXPECT_EQ(m_reader.GetReplayPosition(), nSize - nCut);
        EXPECT_FALSE(SlotHoldsReplayFile());
    }
}

TEST_F(ReplayTest, UnknownRecordIdIsTakenAsHead2)
{
    std::vector<uint8_t> record =
        HexBytes("00 00 | EA 07 01 02 02 00 03 00 04 05 00 00 00 00 |"
                 "00 | 00000000 00000000 00000000 00000000 00000000 00000000 "
                 "00000000 | 01 00 00 00");
    // One LOS with one point: five floats, then a range and a 16-bit intensity, 26 bytes in all.
    // The values read back below show that an unknown id changes the head number but not the way
    // the record is read.
    const std::vector<uint8_t> los =
        HexBytes("0000A041 00000000 00000000 00000000 00000000 | 0000803F | 0A00");
    record.insert(record.end(), los.begin(), los.end());
    m_strFile = WriteRawFile("unknown.raa", 1, 1, record);
    Start(m_strFile);
    ASSERT_TRUE(WaitForEndAndStop());
    const auto lines = m_recorder.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].nHead, 2);
    ASSERT_EQ(lines[0].los.size(), 1u);
    EXPECT_EQ(lines[0].los[0].fAz, 20.0f);
    EXPECT_EQ(lines[0].los[0].ranges, std::vector<float>{1.0f});
    EXPECT_EQ(lines[0].los[0].intensities, std::vector<uint16_t>{10});
}

// A header cut short is read as far as it goes: its dimensions, where it still holds them,
// decide whether the file is valid; either way no line is played.
TEST_F(ReplayTest, ShortHeaderEndsTheReplayAtOnce)
{
    struct Case
    {
        const char* pchName;
        std::vector<uint8_t> bytes;
        bool bValid;
    };
    std::vector<uint8_t> withDimensions =
        HexBytes("47 3D 08 3D 01 00 01 00 | 00 00 F0 C1 00 00 F0 41 | 02 00 | 03");
    // The file is padded to 100 bytes, enough to include the dimensions at bytes 16 to 18 but far
    // short of the 923 bytes of a full header. The other case ends after 6 bytes, before the
    // dimensions.
    withDimensions.resize(100, 0);
    const Case cases[] = {{"ids.raa", HexBytes("47 3D 08 3D 01 00"), false},
                          {"dims.raa", withDimensions, true}};
    size_t nEnds = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pchName);
        const auto path = m_data.Path() / c.pchName;
        WriteFileBytes(path, c.bytes);
        m_strFile = path.string();
        Start(m_strFile);
        EXPECT_EQ(m_log.Count(FormatText(texts::INVALID_REPLAY_FILE_FORMAT, m_strFile.c_str()),
                              LogLevel::Error),
                  c.bValid ? 0 : 1);
        EXPECT_EQ(
            m_log.Count(FormatText(texts::REPLAYING_FORMAT, m_strFile.c_str()), LogLevel::Info),
            c.bValid ? 1 : 0);
        ASSERT_TRUE(WaitForEndAndStop(++nEnds));
        EXPECT_EQ(m_recorder.Count(), 0u);
        // The position stops at what could be read, 6 or 100 bytes, and does not jump to 923.
        EXPECT_EQ(m_reader.GetReplayPosition(), c.bytes.size());
    }
}

// A seek that meets a record cut short after its time stamp reports that record's head and
// time, as far as they were read, and shows the last whole line before it.
TEST_F(ReplayTest, SeekIntoARecordCutAfterItsTimeReportsThatTime)
{
    const auto archived = WriteFile(Sequence({1, 1}));
    std::vector<uint8_t> bytes = ReadFileBytes(m_strFile);
    // Head 2, 7 March 2013 14:05:09, then 4 of the 33 bytes after the time.
    const std::vector<uint8_t> cut =
        HexBytes("54 3D | DD 07 | 03 | 07 | 42 00 | 0E 00 | 05 | 09 | 15 CD 5B 07 | 03 00 00 00");
    // The fragment is 2 + 14 + 4 = 20 bytes long. A seek to 100 % aims at the very end of the
    // file, so the last whole record lies 20 bytes short of the target and the seek goes on into
    // the fragment.
    bytes.insert(bytes.end(), cut.begin(), cut.end());
    WriteFileBytes(m_strFile, bytes);
    m_reader.SetReplayMode(OperationMode::Stopped, m_strFile);
    ASSERT_TRUE(SeekAndWait(100));
    ASSERT_TRUE(WaitFor([&] { return m_console.HeadTimes().size() >= 2; }));
    const auto times = m_console.HeadTimes();
    // The first report comes from the seek and carries the head and time of the fragment. The
    // second belongs to the line that is then shown, the last whole one, from head 1.
    EXPECT_EQ(times[0].first, 2);
    EXPECT_EQ(times[0].second.GetFullYear(), 2013);
    const uint32_t nNanoSec = times[0].second.nNanoSec; // a packed field, copied out
    EXPECT_EQ(nNanoSec, 123456789u);
    ASSERT_TRUE(WaitFor([&] { return m_recorder.Count() == 1; }));
    EXPECT_EQ(m_recorder.Lines()[0], archived[1]);
    EXPECT_EQ(times[1].first, 1);
    EXPECT_EQ(m_reader.GetReplayPosition(), bytes.size());
    ASSERT_TRUE(WaitFor([&] { return !SlotHoldsReplayFile(); }));
}

// An archive file still open when the first replay starts is finished with its counts.
TEST_F(ReplayTest, OpenArchiveFileIsClosedWithCountsWhenTheFirstReplayStarts)
{
    WriteFile(Sequence({1, 1}));
    const std::string strReplay = m_strFile;
    // The writer works on the same store as the fixture's reader, so its open file occupies the
    // slot that the replay needs.
    ArchiveWriter writer(m_log, m_console, m_store, m_calibrations,
                         [](const std::string&, uint64_t& n)
                         {
                             n = 100000000000ull;
                             return true;
                         });
    writer.SetArchiveMaster(1);
    writer.SetArchive(true);
    const TimeStamp time = MakeTime(2026, 9, 1, 8, 0, 0);
    for (int i = 0; i < 3; ++i)
        writer.ArchiveScanLine(1, *MakeRandomScanLine(2, 2, time, 5 + i));
    // The name is fetched while the archive file is still open, because the replay started below
    // closes it.
    const std::string strArchive = writer.GetArchiveFile(1);
    {
        SemaphoreLock lock(m_store.GetArchiveLock());
        ASSERT_TRUE(m_store.HasArchiveFile());
    }
    Start(strReplay);
    ASSERT_TRUE(WaitForEndAndStop());
    EXPECT_EQ(m_recorder.Count(), 2u);
    const std::vector<uint8_t> bytes = ReadFileBytes(NativePath(strArchive));
    // Bytes 19 to 22 of the header hold the number of lines, low byte first. The 3 there matches
    // the three lines archived above, so the count was filled in when the file was closed.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 19, bytes.begin() + 23),
              HexBytes("03 00 00 00"));
    EXPECT_EQ(ParseArchive(bytes).lines.size(), 3u);
}

// Going live closes the replay file so that the slot is free for archiving; switching
// archiving off never closes a replay that is being watched.
TEST_F(ReplayTest, LiveClosesTheReplayFileAndArchiveSwitchOffLeavesIt)
{
    WriteFile(Sequence({1, 1, 1}));
    ArchiveWriter writer(m_log, m_console, m_store, m_calibrations);
    m_recorder.HoldAt(1);
    Start(m_strFile);
    ASSERT_TRUE(m_recorder.WaitHeld());
    m_reader.SetReplayMode(OperationMode::Stopped, m_strFile);
    m_recorder.Release();
    // Switching off, suspending and resuming all act on the shared store, where the slot now holds
    // the stopped replay. None of them may close a file that the writer did not open.
    writer.SetArchive(false);
    writer.SuspendArchive(true);
    writer.SuspendArchive(false);
    EXPECT_TRUE(SlotHoldsReplayFile());
    m_reader.SetReplayMode(OperationMode::Live, m_strFile);
    // The slot is checked without a wait, so the file must be closed before SetReplayMode returns.
    // The reader may take a little longer to become idle.
    EXPECT_FALSE(SlotHoldsReplayFile());
    EXPECT_TRUE(WaitFor([&] { return m_reader.IsReplayIdle(); }));
}

// A late end of an earlier replay is reported with that replay's number, so the panel can
// tell it from the current one.
TEST_F(ReplayTest, EndOfReplayIsReportedWithItsSerialNumber)
{
    WriteFile(Sequence({1, 2}));
    Start(m_strFile);
    const uint64_t nFirst = m_reader.GetReplaySerial();
    ASSERT_TRUE(WaitForEndAndStop());
    Start(m_strFile);
    ASSERT_TRUE(WaitForEndAndStop(2));
    // The same file is played twice, so the name could not tell the two ends apart; the serial
    // numbers differ by one.
    EXPECT_EQ(m_console.FinishedReplays(), (std::vector<uint64_t>{nFirst, nFirst + 1}));
}

// The other head's lines may have fewer LOS than the file's header: each comes back with its
// own count, nothing of the line before it.
TEST_F(ReplayTest, LineWithFewerLosThanTheHeaderComesBackWithItsOwnCount)
{
    FakeConsole writerConsole;
    writerConsole.m_strDataFolder = m_data.Str();
    writerConsole.m_strJobFolder = "Job1";
    writerConsole.m_nFileTime = 0;
    // The writer gets its own console and store, so the slot used by the replay stays free of the
    // archive file.
    ArchiveStore writerStore(writerConsole);
    ArchiveWriter writer(m_log, writerConsole, writerStore, m_calibrations,
                         [](const std::string&, uint64_t& n)
                         {
                             n = 100000000000ull;
                             return true;
                         });
    writer.SetArchiveMaster(1);
    writer.SetArchive(true);
    const TimeStamp time = MakeTime(2026, 8, 9, 10, 0, 0);
    std::vector<CapturedLine> archived;
    for (const auto& [nHead, nLos] : std::vector<std::pair<int, uint32_t>>{{1, 6}, {2, 4}, {1, 6}})
    {
        auto pLine = MakeRandomScanLine(nLos, 3, time, 40 + nLos);
        writer.ArchiveScanLine(nHead, *pLine);
        CapturedLine captured = CaptureLine(nHead, *pLine);
        // The expected time is put into the form the archive stores, since that is what the reader
        // returns.
        captured.time = ArchivedTimeBytes(time);
        archived.push_back(captured);
    }
    m_strFile = NativePath(writer.GetArchiveFile(1));
    // Archiving is switched off before the replay starts so that the reader gets a finished file.
    // The file name has been fetched before that.
    writer.SetArchive(false);

    Start(m_strFile);
    ASSERT_TRUE(WaitForEndAndStop());
    const auto lines = m_recorder.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].los.size(), 4u);
    EXPECT_EQ(lines, archived);
}
