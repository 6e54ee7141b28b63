// Lines of both heads, drawn from a seeded generator with the edge values of every field, go
// through the archive writer into a file, come back through the file reader, and are replayed
// into both displays: every field of every line comes back bit for bit, in the order sent.

#include "ReplayFixture.h"
#include "archive/ArchiveFileReader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>

namespace
{

// A line as bits: head, the 14 stored time bytes, L, P, and per LOS the angles, both offsets,
// the time offset, the ranges, the intensities and the coordinates of every point.
struct LineBits
{
    int nHead = 0;
    std::vector<uint8_t> time;
    uint32_t nLos = 0;
    uint32_t nPoints = 0;
    std::vector<uint32_t> words;
    bool operator==(const LineBits&) const = default;
};

LineBits Bits(int nHead, const NRScanLineData& line, const std::vector<uint8_t>& time)
{
    LineBits bits;
    bits.nHead = nHead;
    bits.time = time;
    line.GetScanLineDims(bits.nLos, bits.nPoints);
    for (uint32_t l = 0; l < bits.nLos; ++l)
    {
        float fAz = 0, fEl = 0, fTimeOffset = 0, fAzOffset = 0, fElOffset = 0;
        float ranges[MAX_POINTS_PER_LOS] = {};
        uint16_t intensities[MAX_POINTS_PER_LOS] = {};
        line.GetLosRecord(l, fAz, fEl, ranges, intensities, fTimeOffset, &fAzOffset, &fElOffset);
        for (float f : {fAz, fEl, fAzOffset, fElOffset, fTimeOffset})
            bits.words.push_back(std::bit_cast<uint32_t>(f));
        for (uint32_t p = 0; p < bits.nPoints; ++p)
        {
            float fX = 0, fY = 0, fZ = 0;
            line.GetLosPointXYZ(l, p, fX, fY, fZ);
            for (float f : {ranges[p], fX, fY, fZ})
                bits.words.push_back(std::bit_cast<uint32_t>(f));
            bits.words.push_back(intensities[p]);
        }
    }
    return bits;
}

// "" when equal, otherwise where the first difference is.
std::string Difference(const std::vector<LineBits>& got, const std::vector<LineBits>& sent)
{
    std::ostringstream text;
    if (got.size() != sent.size())
        text << got.size() << " lines instead of " << sent.size() << "; ";
    for (size_t i = 0; i < std::min(got.size(), sent.size()); ++i)
    {
        const LineBits& a = got[i];
        const LineBits& b = sent[i];
        if (a.nHead != b.nHead || a.time != b.time || a.nLos != b.nLos || a.nPoints != b.nPoints)
            return text.str() + "line " + std::to_string(i) + ": head, time or dimensions";
        const auto it = std::mismatch(a.words.begin(), a.words.end(), b.words.begin());
        if (it.first != a.words.end())
        {
            text << "line " << i << ", word " << (it.first - a.words.begin()) << ": " << std::hex
                 << *it.first << " instead of " << *it.second;
            return text.str();
        }
    }
    return text.str();
}

// Values from the generator, and now and then the edges of the field: signed zeros, the
// smallest and largest floats, infinities and a NaN with a payload.
class Values
{
public:
    explicit Values(uint32_t nSeed) : m_random(nSeed) {}

    float Float(float fLow, float fHigh)
    {
        static const float EDGES[] = {0.0f,
                                      -0.0f,
                                      std::numeric_limits<float>::denorm_min(),
                                      std::numeric_limits<float>::min(),
                                      std::numeric_limits<float>::max(),
                                      -std::numeric_limits<float>::max(),
                                      std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(),
                                      std::bit_cast<float>(0x7FC01234u)};
        if (m_random() % 8 == 0)
            return EDGES[m_random() % std::size(EDGES)];
        return std::uniform_real_distribution<float>(fLow, fHigh)(m_random);
    }
    uint16_t Intensity()
    {
        static const uint16_t EDGES[] = {0, 1, 27000, 65535};
        if (m_random() % 8 == 0)
            return EDGES[m_random() % std::size(EDGES)];
        return static_cast<uint16_t>(m_random());
    }
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(m_random() % n); }

private:
    std::mt19937 m_random;
};

// Dates and times at the edges the writer still takes: the first and the last valid year (in
// the head's form and as a full year), a leap day, the last day of a leap year, a leap second,
// the first and the last nanosecond.
TimeStamp EdgeTime(uint32_t n)
{
    struct Edge
    {
        int nYear, nMonth, nDay, nHour, nMinute, nSecond;
        uint32_t nNanoSec;
        bool bFullYear;
    };
    static const Edge EDGES[] = {{1970, 1, 1, 0, 0, 0, 0, false},
                                 {2000, 2, 29, 12, 30, 15, 999999999, false},
                                 {2024, 12, 31, 23, 59, 60, 500000000, false},
                                 {2899, 6, 15, 8, 0, 1, 1, false},
                                 {9999, 12, 31, 23, 59, 59, 999999999, true},
                                 {2026, 8, 9, 10, 0, 0, 123456789, true}};
    const Edge& e = EDGES[n % std::size(EDGES)];
    TimeStamp time;
    time.SetFromCalendar(e.nYear, e.nMonth, e.nDay, e.nHour, e.nMinute, 0, 0);
    time.nSecond = static_cast<uint8_t>(e.nSecond);
    time.nNanoSec = e.nNanoSec;
    if (e.bFullYear)
        time.nYear = static_cast<uint16_t>(e.nYear);
    return time;
}

// A line of L LOS with P points of the values drawn, its coordinates computed, as a head's
// line reaches the writer (the geometry parameters valid, the ancillary values set).
std::unique_ptr<NRScanLineData> MakeLine(uint32_t nLos, uint32_t nPoints, const TimeStamp& time,
                                         Values& values)
{
    auto pLine = std::make_unique<NRScanLineData>();
    pLine->SetScanLineConfig(static_cast<uint16_t>(nLos), static_cast<uint8_t>(nPoints), 0.0f, 2.0f,
                             2.0f, 1.3 + values.Below(1000) / 10000.0);
    pLine->SetAncillaryData(static_cast<uint8_t>(values.Below(256)), values.Float(-5, 60),
                            values.Float(-2, 35), values.Float(0, 40), values.Float(0, 6000),
                            values.Float(0, 10), values.Float(10, 80));
    pLine->SetScanLineTimeStamp(time);
    for (uint32_t l = 0; l < nLos; ++l)
    {
        float ranges[MAX_POINTS_PER_LOS] = {};
        uint16_t intensities[MAX_POINTS_PER_LOS] = {};
        for (uint32_t p = 0; p < nPoints; ++p)
        {
            ranges[p] = values.Float(-1.0f, 120.0f);
            intensities[p] = values.Intensity();
        }
        const float fAzOffset = values.Float(-0.1f, 0.1f);
        pLine->PutLosRecord(l, values.Float(-89.9f, 89.9f), values.Float(-30.0f, 30.0f), ranges,
                            intensities, values.Float(-1.0f, 1.0f), &fAzOffset, nullptr);
        pLine->fForwardTrackElOffset[l] = values.Float(-0.1f, 0.1f);
    }
    ComputeXYZ(*pLine);
    return pLine;
}

// Every line shown by either display, as bits, in the order shown.
class BitsRecorder
{
public:
    class Intake final : public ScanLineIntake
    {
    public:
        Intake(BitsRecorder& recorder, int nHead) : m_recorder(recorder), m_nHead(nHead) {}
        void DisplayScanLine(uint16_t, const NRScanLineData* pData, bool) override
        {
            if (pData == nullptr)
                return;
            const uint8_t* pTime = pData->GetRawLineData();
            const LineBits bits =
                Bits(m_nHead, *pData, std::vector<uint8_t>(pTime, pTime + NR_TIME_STAMP_SIZE));
            std::lock_guard<std::mutex> guard(m_recorder.m_mutex);
            m_recorder.m_lines.push_back(bits);
        }

    private:
        BitsRecorder& m_recorder;
        int m_nHead;
    };

    std::vector<LineBits> Take()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return std::exchange(m_lines, {});
    }

    Intake display1{*this, 1};
    Intake display2{*this, 2};

private:
    std::mutex m_mutex;
    std::vector<LineBits> m_lines;
};

class ReplayRoundTripTest : public ::testing::Test
{
protected:
    ReplayRoundTripTest()
    {
        console.m_strDataFolder = data.Str();
        console.m_strJobFolder = "Job1";
        console.m_nFileTime = 0; // one file, whatever the stamps
        std::filesystem::create_directories(data.Path() / "Job1");
        replay.SetReplaySpeed(ReplaySpeed::Max);
        replay.Start();
    }
    ~ReplayRoundTripTest() override { replay.Stop(); }

    TempFolder data;
    RecordingLog log;
    FakeConsole console;
    CalibrationStore calibrations;
    ArchiveStore store{console};
    BitsRecorder recorder;
    Semaphore displayLock1;
    Semaphore displayLock2;
    ScanLineFanOut fanOut1{console, 1, &recorder.display1, &displayLock1};
    ScanLineFanOut fanOut2{console, 2, &recorder.display2, &displayLock2};
    ReplayReader replay{log, console, store, &fanOut1, &fanOut2, ReplayTiming{20, 2}};
};

} // namespace

// P from 1 to 5, every count a scan-line record holds (a header of 0 or more than 5 points
// names no line the writer can write; the invalid-header tests read such files); L of 1, of
// the record's capacity and between; head 2's lines with as many LOS as head 1's or fewer.
TEST_F(ReplayRoundTripTest, EveryLineComesBackFieldForField)
{
    uint32_t nSeed = 2026;
    size_t nFiles = 0;
    for (uint32_t nPoints = 1; nPoints <= MAX_POINTS_PER_LOS; ++nPoints)
    {
        Values values(nSeed++);
        const uint32_t nCapacity = MAX_LOS_PER_SCAN_LINE;
        for (uint32_t nLos : {1u, nCapacity, 2 + values.Below(nCapacity - 2)})
        {
            SCOPED_TRACE(std::to_string(nLos) + " x " + std::to_string(nPoints));
            // Head 1 opens the file (the master's line comes first: nothing is held back).
            const size_t nCount = nLos == nCapacity ? 8 : 40;
            std::vector<std::pair<int, std::unique_ptr<NRScanLineData>>> lines;
            for (size_t i = 0; i < nCount; ++i)
            {
                const int nHead = i == 0 || values.Below(2) == 0 ? 1 : 2;
                const uint32_t nLosOfLine = nHead == 1   ? nLos
                                            : i % 3 == 0 ? nLos
                                            : i % 3 == 1 ? 1
                                                         : 1 + values.Below(nLos);
                lines.emplace_back(
                    nHead, MakeLine(nLosOfLine, nPoints, EdgeTime(values.Below(100)), values));
            }
            std::vector<LineBits> sent;
            uint16_t nRecords[2] = {0, 0};
            for (const auto& [nHead, pLine] : lines)
            {
                TimeStamp time;
                pLine->GetScanLineTimeStamp(time);
                sent.push_back(Bits(nHead, *pLine, ArchivedTimeBytes(time)));
                ++nRecords[nHead - 1];
            }

            std::string strFile;
            {
                ArchiveStore writerStore(console);
                ArchiveWriter writer(log, console, writerStore, calibrations,
                                     [](const std::string&, uint64_t& nBytes)
                                     {
                                         nBytes = 100000000000ull;
                                         return true;
                                     });
                writer.SetArchiveMaster(1);
                writer.SetArchive(true);
                for (const auto& [nHead, pLine] : lines)
                    writer.ArchiveScanLine(nHead, *pLine);
                strFile = NativePath(writer.GetArchiveFile(1));
                writer.SetArchive(false);
            }
            // One file each: the first one named after its stamp, the others after it.
            ASSERT_EQ(FilesIn(data.Path() / "Job1").size(), ++nFiles);

            // Through the file reader: the header, every record's fixed part, every line.
            ArchiveFileReader reader;
            ASSERT_EQ(reader.Open(strFile), ArchiveFileReader::OpenResult::Opened);
            EXPECT_EQ(reader.GetHeader().nPulsesPerCrossTrack, nLos);
            EXPECT_EQ(reader.GetHeader().nPulsesPerLOS, nPoints);
            EXPECT_EQ(reader.GetHeader().nScanLineCount1, nRecords[0]);
            EXPECT_EQ(reader.GetHeader().nScanLineCount2, nRecords[1]);
            std::vector<LineBits> read;
            ArchiveScanLineRecord record;
            auto pRead = std::make_unique<NRScanLineData>();
            for (const auto& [nHead, pLine] : lines)
            {
                ASSERT_EQ(reader.ReadRecordStart(record), ArchiveFileReader::ReadResult::Record);
                uint8_t gain = 0;
                float fAncillary[6] = {};
                pLine->GetAncillaryData(gain, fAncillary[0], fAncillary[1], fAncillary[2],
                                        fAncillary[3], fAncillary[4], fAncillary[5]);
                EXPECT_EQ(record.nRecordID, nHead == 1 ? 15699 : 15700);
                EXPECT_EQ(record.gain, gain);
                const float fRead[] = {record.fDigTemp_C,        record.CTD_temperature_C,
                                       record.CTD_salinity_psu,  record.CTD_pressure_dbar,
                                       record.startProcessing_m, record.endProcessing_m};
                for (int n = 0; n < 6; ++n)
                    EXPECT_EQ(std::bit_cast<uint32_t>(fRead[n]),
                              std::bit_cast<uint32_t>(fAncillary[n]));
                EXPECT_EQ(record.fIndex, static_cast<float>(pLine->GetRefractiveIndex()));
                ASSERT_EQ(reader.ReadScanLine(record, *pRead),
                          ArchiveFileReader::ReadResult::Record);
                const uint8_t* pTime = pRead->GetRawLineData();
                read.push_back(Bits(ArchiveScanLineRecord::HeadForRecordId(record.nRecordID),
                                    *pRead, std::vector<uint8_t>(pTime, pTime + 14)));
            }
            EXPECT_EQ(reader.ReadRecordStart(record), ArchiveFileReader::ReadResult::End);
            EXPECT_EQ(Difference(read, sent), "");

            // Replayed: to each line's head's display, in the order sent.
            const size_t nEnds = console.FinishedReplays().size();
            replay.SetReplayMode(OperationMode::Started, strFile);
            ASSERT_TRUE(WaitFor([&] { return console.FinishedReplays().size() == nEnds + 1; }));
            replay.SetReplayMode(OperationMode::Stopped, strFile);
            EXPECT_EQ(Difference(recorder.Take(), sent), "");
        }
    }
}
