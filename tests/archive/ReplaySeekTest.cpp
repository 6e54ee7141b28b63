// Seeking with the record index: wherever a seek points, and whatever the index knows by then,
// it lands where reading the file from its header lands (the line shown, the time reported, the
// bytes counted), and it reads little of the file to get there.

#include "ReplayFixture.h"
#include "archive/ArchiveRecordIndex.h"
#include "archive/PosixArchiveFile.h"
#include "tests/support/HexBytes.h"

#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <random>

namespace
{

// Where the seek to nPercent lands when the file is read from its header, record by record,
// until the bytes read reach the percentage of the file's size: the position reached, the last
// whole record read (its number among the whole records; -1: none), and the head and time of
// the last record begun, as far as the file holds them (before: those of the reading before,
// when no record is begun).
struct Landing
{
    uint64_t nPosition = 0;
    int nLine = -1;
    int nHead = 0;
    std::vector<uint8_t> time;
};

Landing ReadFromTheHeader(const std::vector<uint8_t>& bytes, int nPercent, const Landing& before)
{
    using namespace ArchiveBytes;
    const uint64_t nSize = bytes.size();
    const uint64_t nTarget =
        static_cast<uint64_t>(static_cast<double>(nPercent) / 100.0 * static_cast<double>(nSize));
    const uint64_t nBlock = 20 + 6 * static_cast<uint64_t>(nSize > 18 ? bytes[18] : 0);
    Landing landing;
    landing.nHead = before.nHead;
    landing.time = before.time;
    landing.nPosition = std::min<uint64_t>(923, nSize);
    int nLine = 0;
    while (landing.nPosition < nTarget)
    {
        const uint64_t nPos = landing.nPosition;
        const uint64_t nLeft = nSize - nPos;
        if (nLeft >= 2)
            landing.nHead = GetU16(&bytes[nPos]) == 15699 ? 1 : 2;
        if (nLeft >= 16)
            landing.time.assign(bytes.begin() + static_cast<long>(nPos) + 2,
                                bytes.begin() + static_cast<long>(nPos) + 16);
        if (nLeft < 49 || 49 + GetU32(&bytes[nPos + 45]) * nBlock > nLeft)
        {
            landing.nPosition = nSize; // cut short: read to the end
            break;
        }
        landing.nPosition += 49 + GetU32(&bytes[nPos + 45]) * nBlock;
        landing.nLine = nLine++;
    }
    return landing;
}

// The slot's files, counting the fixed parts of records read (reads of 49 bytes), each of them
// taking nFixedReadUs microseconds more (a slow medium).
class CountingFile final : public ArchiveFile
{
public:
    CountingFile(std::unique_ptr<ArchiveFile> pFile, std::atomic<uint64_t>& nFixedReads,
                 std::atomic<int>& nFixedReadUs)
        : m_pFile(std::move(pFile)), m_nFixedReads(nFixedReads), m_nFixedReadUs(nFixedReadUs)
    {
    }
    bool Write(const void* pData, size_t nSize) override { return m_pFile->Write(pData, nSize); }
    size_t Read(void* pData, size_t nSize) override
    {
        CountFixedPart(nSize);
        return m_pFile->Read(pData, nSize);
    }
    size_t ReadUnbuffered(void* pData, size_t nSize) override
    {
        CountFixedPart(nSize);
        return m_pFile->ReadUnbuffered(pData, nSize);
    }
    const uint8_t* ReadInPlace(size_t nSize, size_t& nRead) override
    {
        return m_pFile->ReadInPlace(nSize, nRead);
    }
    uint64_t Skip(uint64_t nSize) override { return m_pFile->Skip(nSize); }
    bool Seek(uint64_t nOffset) override { return m_pFile->Seek(nOffset); }
    uint64_t GetPosition() const override { return m_pFile->GetPosition(); }
    uint64_t GetSize() const override { return m_pFile->GetSize(); }
    bool Flush() override { return m_pFile->Flush(); }
    bool Sync() override { return m_pFile->Sync(); }
    bool Close() override { return m_pFile->Close(); }
    int GetLastError() const override { return m_pFile->GetLastError(); }
    bool GetIdentity(ArchiveFileIdentity& identity) const override
    {
        return m_pFile->GetIdentity(identity);
    }

private:
    void CountFixedPart(size_t nSize)
    {
        if (nSize != ArchiveScanLineRecord::FIXED_SIZE)
            return;
        m_nFixedReads.fetch_add(1);
        if (m_nFixedReadUs.load() > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(m_nFixedReadUs.load()));
    }

    std::unique_ptr<ArchiveFile> m_pFile;
    std::atomic<uint64_t>& m_nFixedReads;
    std::atomic<int>& m_nFixedReadUs;
};

class ReplaySeekTest : public ReplayTest
{
protected:
    ReplaySeekTest()
    {
        m_reader.Stop();
        seeker.Start();
    }
    ~ReplaySeekTest() override { seeker.Stop(); }

    // The file to seek in (strFile), as it is now.
    void TakeFile()
    {
        m_bytes = ReadFileBytes(m_strFile);
        m_parsed = ParseArchive(m_bytes);
    }

    // Seeks to nPercent (clamped to 0 .. 100 as the reader does) and checks the landing against
    // reading the file (TakeFile) from its header: the bytes counted, the time reported, the
    // line shown.
    void SeekAndCompare(int nPercent)
    {
        SCOPED_TRACE("seek to " + std::to_string(nPercent) + " %");
        const std::vector<uint8_t>& bytes = m_bytes;
        const ParsedArchive& parsed = m_parsed;
        const Landing expected = ReadFromTheHeader(bytes, std::clamp(nPercent, 0, 100), m_landing);
        const size_t nTimes = m_console.HeadTimes().size();
        m_recorder.Clear();
        const size_t nLines = 0;

        ASSERT_TRUE(SeekAndWait(seeker, nPercent));

        const size_t nShown = expected.nLine >= 0 ? 1 : 0;
        const size_t nReported = (expected.nHead != 0 ? 1 : 0) + nShown;
        ASSERT_TRUE(WaitFor(
            [&]
            {
                return m_recorder.Count() == nLines + nShown &&
                       m_console.HeadTimes().size() == nTimes + nReported;
            }));
        EXPECT_EQ(seeker.GetReplayPosition(), expected.nPosition);
        const auto times = m_console.HeadTimes();
        if (expected.nHead != 0)
        {
            EXPECT_EQ(times[nTimes].first, expected.nHead);
            const auto* pTime = reinterpret_cast<const uint8_t*>(&times[nTimes].second);
            EXPECT_EQ(std::vector<uint8_t>(pTime, pTime + 14), expected.time);
        }
        m_landing = expected;
        if (expected.nLine >= 0)
        {
            const CapturedLine& line = parsed.lines[static_cast<size_t>(expected.nLine)];
            EXPECT_EQ(m_recorder.Lines().back(), line);
            // The reading after it starts from the line shown: its head and time.
            m_landing.nHead = line.nHead;
            m_landing.time = line.time;
        }
    }

    // Percentages that land on the first line, on the line in the middle and on the last line,
    // before and after, and beyond both ends.
    std::vector<int> Percentages()
    {
        std::vector<int> percents = {-20, 0, 1, 2, 49, 50, 51, 98, 99, 100, 150};
        const size_t nLines = m_parsed.lines.size();
        for (int nPercent = 0; nPercent <= 100; ++nPercent)
        {
            const int nLine = ReadFromTheHeader(m_bytes, nPercent, {}).nLine;
            if (nLine == 0 || nLine == static_cast<int>(nLines / 2) ||
                nLine + 1 == static_cast<int>(nLines))
                percents.push_back(nPercent);
        }
        return percents;
    }

    // Lines of both heads, nLines of them, 40 ms apart from 10:00:00: head 1 with nLos LOS,
    // head 2 with nLos or fewer (when bMixed: 1 .. nLos, drawn from nSeed).
    std::vector<PlannedLine> Lines(size_t nLines, uint32_t nLos, bool bMixed, uint32_t nSeed)
    {
        std::mt19937 random(nSeed);
        std::uniform_int_distribution<uint32_t> los(1, nLos);
        std::vector<PlannedLine> lines;
        for (size_t i = 0; i < nLines; ++i)
        {
            const int nHead = i % 3 == 2 ? 2 : 1;
            lines.push_back({nHead, nHead == 2 && bMixed ? los(random) : nLos,
                             TimeAfterTen(40 * static_cast<uint64_t>(i))});
        }
        return lines;
    }

    std::atomic<uint64_t> nFixedReads{0};
    std::atomic<int> nFixedReadUs{0};
    ArchiveStore countingStore{m_console,
                               [this](const std::string& strPath, const std::string& strMode,
                                      int& nError) -> std::unique_ptr<ArchiveFile>
                               {
                                   auto pFile = PosixArchiveFile::Open(strPath, strMode, nError);
                                   if (!pFile)
                                       return nullptr;
                                   return std::make_unique<CountingFile>(std::move(pFile),
                                                                         nFixedReads, nFixedReadUs);
                               }};
    // Learns the index only from what it reads: what a seek finds depends on the seeks before.
    ReplayReader seeker{
        m_log,      m_console,  countingStore,
        &m_fanOut1, &m_fanOut2, ReplayTiming{20, 2, TIME_SCALE, STEP_LOOKAHEAD_BYTES, false}};
    Landing m_landing;
    std::vector<uint8_t> m_bytes;
    ParsedArchive m_parsed;
};

} // namespace

// Files of records of one size, of mixed sizes, of records larger than the index's stride, and
// one cut inside its last record; seeks forwards into what no seek has read yet, backwards into
// what the index knows, and in a random order.
TEST_F(ReplaySeekTest, EverySeekLandsWhereReadingFromTheHeaderLands)
{
    struct Case
    {
        const char* pchName;
        size_t nLines;
        uint32_t nLos;
        uint32_t nPoints;
        bool bMixed;
        uint64_t nCut;      // bytes cut off the end
        bool bPartialFixed; // a record cut inside its fixed part follows
    };
    const Case cases[] = {{"equal records", 400, 30, 4, false, 0, false},
                          {"mixed sizes", 300, 200, 5, true, 0, false},
                          {"larger than the stride", 12, 2500, 5, false, 0, false},
                          {"cut inside the last record", 300, 200, 2, true, 7, false},
                          {"cut inside the last fixed part", 200, 40, 1, true, 0, true}};
    uint32_t nSeed = 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pchName);
        WriteLines(Lines(c.nLines, c.nLos, c.bMixed, nSeed), c.nPoints, 1000 * nSeed);
        ++nSeed;
        std::vector<uint8_t> bytes = ReadFileBytes(m_strFile);
        bytes.resize(bytes.size() - c.nCut);
        if (c.bPartialFixed)
        {
            // Head 2, 7 March 2013 14:05:09.123456789, and 3 of the 33 bytes after the time.
            const std::vector<uint8_t> part = HexBytes("54 3D DD 07 03 07 42 00 0E 00 05 09"
                                                       "15 CD 5B 07 03 00 00");
            bytes.insert(bytes.end(), part.begin(), part.end());
        }
        WriteFileBytes(m_strFile, bytes);
        TakeFile();
        seeker.SetReplayMode(OperationMode::Stopped, m_strFile);

        std::vector<int> percents = Percentages();
        std::sort(percents.begin(), percents.end());
        for (int nPercent : percents)
            SeekAndCompare(nPercent);
        std::reverse(percents.begin(), percents.end());
        for (int nPercent : percents)
            SeekAndCompare(nPercent);
        std::shuffle(percents.begin(), percents.end(), std::mt19937(nSeed));
        for (int nPercent : percents)
            SeekAndCompare(nPercent);
        ASSERT_FALSE(HasFatalFailure());
    }
}

// With the whole file in the index, a seek reads the fixed parts of at most a stride of records
// and of the record it lands on, wherever it points; reading from the header read every one.
TEST_F(ReplaySeekTest, ASeekReadsAStrideOfRecordsAtMost)
{
    const auto archived = WriteLines(Lines(600, 30, false, 5), 4);
    const uint64_t nRecord = 49 + 30 * ArchiveScanLineRecord::LosBlockSize(4);
    TakeFile();
    seeker.SetReplayMode(OperationMode::Stopped, m_strFile);
    SeekAndCompare(100); // the first seek reads the whole file: the index is complete
    const uint64_t nMost = ArchiveRecordIndex::STRIDE_BYTES / nRecord + 2;
    for (int nPercent : {100, 0, 37, 99, 1, 64})
    {
        const uint64_t nBefore = nFixedReads.load();
        SeekAndCompare(nPercent);
        // The line shown is read once more.
        EXPECT_LE(nFixedReads.load() - nBefore, nMost + 1) << nPercent;
    }
    EXPECT_EQ(archived.size(), 600u);
}

// The index is kept for the file it was learnt on, also when the file is opened again (a seek
// after the end of a replay), and forgotten for a file of the same name that changed.
TEST_F(ReplaySeekTest, TheIndexIsKeptOnlyForTheSameFile)
{
    WriteLines(Lines(300, 30, true, 8), 3);
    TakeFile();
    seeker.SetReplayMode(OperationMode::Started, m_strFile);
    ASSERT_TRUE(WaitFor([&] { return m_console.FinishedReplays().size() == 1; }));
    seeker.SetReplayMode(OperationMode::Stopped, m_strFile);
    {
        SemaphoreLock lock(countingStore.GetArchiveLock());
        EXPECT_FALSE(countingStore.HasReplayFile()); // closed at its end
    }
    const uint64_t nBefore = nFixedReads.load();
    SeekAndCompare(90);
    const uint64_t nRecord = 49 + 30 * ArchiveScanLineRecord::LosBlockSize(3);
    EXPECT_LE(nFixedReads.load() - nBefore, ArchiveRecordIndex::STRIDE_BYTES / nRecord + 3);

    // Another file under the same name, with records of another size.
    const std::string strFirst = m_strFile;
    WriteLines(Lines(200, 70, true, 9), 3, 4242);
    ASSERT_NE(m_strFile, strFirst);
    std::filesystem::rename(m_strFile, strFirst);
    m_strFile = strFirst;
    TakeFile();
    for (int nPercent : {90, 40, 95})
        SeekAndCompare(nPercent);
}

// A thread that learns the index while it waits lands the same way, and learns the whole file.
TEST_F(ReplaySeekTest, TheIndexLearntWhileWaitingLandsTheSame)
{
    ReplayReader learner(m_log, m_console, countingStore, &m_fanOut1, &m_fanOut2,
                         ReplayTiming{20, 2, TIME_SCALE});
    seeker.Stop();
    ASSERT_TRUE(learner.Start());
    WriteLines(Lines(500, 200, true, 11), 5);
    learner.SetReplayMode(OperationMode::Stopped, m_strFile);
    learner.SeekReplay(0);
    ASSERT_TRUE(WaitFor([&] { return learner.IsFileIndexed(); }));
    const std::vector<uint8_t> bytes = ReadFileBytes(m_strFile);
    const ParsedArchive parsed = ParseArchive(bytes);
    for (int nPercent : {100, 3, 71, 50})
    {
        SCOPED_TRACE(nPercent);
        const Landing expected = ReadFromTheHeader(bytes, nPercent, {});
        const size_t nLines = m_recorder.Count();
        const uint64_t nBefore = nFixedReads.load();
        learner.SeekReplay(nPercent);
        ASSERT_TRUE(WaitFor([&] { return m_recorder.Count() == nLines + 1; }));
        EXPECT_EQ(learner.GetReplayPosition(), expected.nPosition);
        EXPECT_EQ(m_recorder.Lines().back(), parsed.lines[static_cast<size_t>(expected.nLine)]);
        const uint64_t nRecord = 49 + 200 * ArchiveScanLineRecord::LosBlockSize(5);
        EXPECT_LE(nFixedReads.load() - nBefore, ArchiveRecordIndex::STRIDE_BYTES / nRecord + 3);
    }
    learner.Stop();
}

// The seek is done by the replay thread: the call returns at once, also while another thread
// holds the archive lock that the file work needs, and what the panel reads meanwhile is a
// reader positioned in the file, at the seek's target.
TEST_F(ReplaySeekTest, TheCallReturnsAtOnceWhileTheArchiveLockIsHeld)
{
    const auto archived = WriteLines(Lines(100, 30, false, 3), 4);
    TakeFile();
    seeker.SetReplayMode(OperationMode::Started, m_strFile);
    ASSERT_TRUE(WaitFor([&] { return m_console.FinishedReplays().size() == 1; }));
    seeker.SetReplayMode(OperationMode::Stopped, m_strFile);
    ASSERT_TRUE(seeker.IsReplayIdle());
    const Landing expected = ReadFromTheHeader(m_bytes, 50, {});
    m_recorder.Clear();

    std::atomic<bool> bReturned{false};
    std::thread ui;
    {
        SemaphoreLock lock(countingStore.GetArchiveLock());
        ui = std::thread(
            [&]
            {
                seeker.SeekReplay(50);
                bReturned.store(true);
            });
        EXPECT_TRUE(WaitFor([&] { return bReturned.load(); }, std::chrono::seconds(2)));
        EXPECT_FALSE(seeker.IsReplayIdle()); // RESUME is offered
        EXPECT_EQ(seeker.GetReplayPosition(), (m_bytes.size() * 50 + 99) / 100);
        EXPECT_NE(seeker.GetCompletedSeeks(), seeker.GetSeekRequests());
    }
    ui.join();
    ASSERT_TRUE(WaitFor([&] { return seeker.GetCompletedSeeks() == seeker.GetSeekRequests(); }));
    EXPECT_EQ(seeker.GetReplayPosition(), expected.nPosition);
    EXPECT_FALSE(seeker.IsReplayIdle());
    ASSERT_EQ(m_recorder.Count(), 1u);
    EXPECT_EQ(m_recorder.Lines()[0], archived[static_cast<size_t>(expected.nLine)]);
}

// Seeks asked for before the thread gets to them are done as the last one; START and Live drop
// a seek not done yet, and a seek asked for in Live opens no file.
TEST_F(ReplaySeekTest, SeeksNotDoneYetAreDoneAsTheLastOrDropped)
{
    const auto archived = WriteLines(Lines(60, 30, false, 4), 4);
    TakeFile();
    const Landing expected = ReadFromTheHeader(m_bytes, 50, {});
    struct Case
    {
        const char* pchName;
        std::vector<std::optional<OperationMode>> modes; // none: the seeks
        size_t nLines;                                   // shown in all, once the thread runs
        bool bFileOpen;                                  // in the slot afterwards
    };
    constexpr std::optional<OperationMode> SEEKS;
    const Case cases[] = {
        {"three seeks", {OperationMode::Stopped, SEEKS}, 1, true},
        {"START after them", {OperationMode::Stopped, SEEKS, OperationMode::Started}, 60, false},
        {"Live after them", {OperationMode::Stopped, SEEKS, OperationMode::Live}, 0, false},
        {"in Live", {OperationMode::Live, SEEKS}, 0, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pchName);
        ArchiveStore slot(m_console);
        ReplayReader late(m_log, m_console, slot, &m_fanOut1, &m_fanOut2,
                          ReplayTiming{20, 2, TIME_SCALE});
        late.SetReplaySpeed(ReplaySpeed::Max);
        m_recorder.Clear();
        const size_t nEnds = m_console.FinishedReplays().size();
        for (const std::optional<OperationMode>& mode : c.modes)
        {
            if (mode)
            {
                late.SetReplayMode(*mode, m_strFile);
                continue;
            }
            for (int nPercent : {10, 90, 50})
                late.SeekReplay(nPercent);
        }
        ASSERT_TRUE(late.Start());
        ASSERT_TRUE(WaitFor([&] { return late.GetCompletedSeeks() == late.GetSeekRequests(); }));
        if (c.nLines == 60)
        {
            ASSERT_TRUE(WaitFor([&] { return m_console.FinishedReplays().size() == nEnds + 1; }));
            EXPECT_EQ(m_recorder.Lines(), archived); // from the first line, no landing first
        }
        else
        {
            EXPECT_FALSE(WaitFor([&] { return m_recorder.Count() > c.nLines; },
                                 std::chrono::milliseconds(50)));
            ASSERT_EQ(m_recorder.Count(), c.nLines);
        }
        if (c.nLines == 1)
        {
            EXPECT_EQ(m_recorder.Lines()[0], archived[static_cast<size_t>(expected.nLine)]);
            EXPECT_EQ(late.GetReplayPosition(), expected.nPosition);
        }
        {
            SemaphoreLock lock(slot.GetArchiveLock());
            EXPECT_EQ(slot.HasReplayFile(), c.bFileOpen);
        }
        late.Stop();
    }
}

// A seek whose file is gone leaves the reader idle as it was: after the end of a replay the
// panel is told the replay has ended, so that it offers START again, not RESUME.
TEST_F(ReplaySeekTest, ASeekWhoseFileIsGoneLeavesTheReplayEnded)
{
    WriteLines(Lines(20, 30, false, 6), 4);
    seeker.SetReplayMode(OperationMode::Started, m_strFile);
    ASSERT_TRUE(WaitFor([&] { return m_console.FinishedReplays().size() == 1; }));
    seeker.SetReplayMode(OperationMode::Stopped, m_strFile);
    ASSERT_TRUE(seeker.IsReplayIdle());
    std::filesystem::remove(m_strFile);
    seeker.SeekReplay(50);
    ASSERT_TRUE(WaitFor([&] { return seeker.GetCompletedSeeks() == seeker.GetSeekRequests(); }));
    EXPECT_TRUE(seeker.IsReplayIdle());
    EXPECT_EQ(seeker.GetReplayPosition(), 0u);
    EXPECT_EQ(m_console.FinishedReplays(), (std::vector<uint64_t>{1, 1}));
}

// A first seek reads a fixed part per record up to its target: on a slow medium that takes
// long, but it reads them from a file of its own, without the archive lock, so that START and
// Live (and archiving) never wait for it; START drops the seek and plays from the first line.
TEST_F(ReplaySeekTest, ALongFirstSeekLeavesTheArchiveLockFree)
{
    const auto archived = WriteLines(Lines(400, 6, false, 12), 2);
    seeker.SetReplayMode(OperationMode::Stopped, m_strFile);
    nFixedReadUs.store(300); // 400 records: 120 ms at least to the end
    const uint64_t nBefore = nFixedReads.load();
    const auto start = std::chrono::steady_clock::now();
    seeker.SeekReplay(100);
    ASSERT_TRUE(WaitFor([&] { return nFixedReads.load() > nBefore + 40; }));
    std::chrono::steady_clock::duration longest{};
    for (int i = 0; i < 5; ++i)
    {
        const auto asked = std::chrono::steady_clock::now();
        SemaphoreLock lock(countingStore.GetArchiveLock());
        longest = std::max(longest, std::chrono::steady_clock::now() - asked);
    }
    EXPECT_LT(longest, std::chrono::milliseconds(10));
    EXPECT_NE(seeker.GetCompletedSeeks(), seeker.GetSeekRequests()); // still under way
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));

    nFixedReadUs.store(0);
    seeker.SetReplaySpeed(ReplaySpeed::Max);
    m_recorder.Clear();
    seeker.SetReplayMode(OperationMode::Started, m_strFile);
    ASSERT_TRUE(WaitFor([&] { return m_console.FinishedReplays().size() == 1; }));
    EXPECT_EQ(seeker.GetCompletedSeeks(), seeker.GetSeekRequests());
    EXPECT_EQ(m_recorder.Lines(), archived);
}
