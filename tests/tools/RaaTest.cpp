// The archive tool, run as a separate process on files the archive writer wrote.
#include "RaaTestSupport.h"

#include "archive/ArchiveFileReader.h"

#include <assimp/cimport.h>
#include <assimp/mesh.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>

namespace
{

namespace fs = std::filesystem;
using namespace raatest;

// Number of bytes before the first record, so record n (from 0) starts at 923 + n * RECORD_SIZE.
// The damaged files below and the offsets in their expected messages rest on this.
constexpr size_t HEADER_SIZE = 923;

// gtest builds a new fixture for each test, so each one has its own ArchiveMaker and writes its
// archives and exports into that maker's m_data folder.
class RaaTest : public ::testing::Test
{
protected:
    // Skipping here, before the test body runs, reports a build without the tool as skipped
    // instead of failing every test on exit codes.
    void SetUp() override
    {
        if (!fs::exists(RaaProgram()))
            GTEST_SKIP() << RaaProgram() << " is not built";
    }

    // The change, when given, runs once on each of the five scan lines before it is archived, so
    // altered points go through the real writer and both the tool and the replay read them back
    // from the file.
    fs::path WriteSmallFile(const std::function<void(NRScanLineData&)>& change = {})
    {
        return WriteSmallArchive(m_maker, change);
    }

    // Being static constants, these can be used inside the captureless lambdas that change scan
    // lines.
    static constexpr uint32_t LOS = SMALL_LOS;
    static constexpr uint32_t POINTS = SMALL_POINTS;
    // 49 + 4 * (20 + 6 * 3) = 201 bytes for one scan line of 4 LOS with 3 points each.
    static constexpr size_t RECORD_SIZE = SMALL_RECORD_SIZE;
    ArchiveMaker m_maker;
};

TEST_F(RaaTest, InfoGivesTheCountsAndTimesTheWriterWrote)
{
    const fs::path file = WriteSmallFile();
    // 923 + 5 * 201 = 1928 bytes. This stops the test at once if the layout changes, which would
    // also shift the offsets that BrokenFilesAreReported expects.
    ASSERT_EQ(fs::file_size(file), HEADER_SIZE + 5 * RECORD_SIZE);
    const ToolRun run = RunRaa("info " + Quoted(file));
    EXPECT_EQ(run.nExitCode, 0) << run.strOutput;
    // Each string ends with its newline, so a value with extra digits or text after it does not
    // match. The duration runs from 23:59:58.25 to 00:00:00.75 the next day, so 2.500 s also shows
    // that midnight is crossed correctly.
    for (const char* pchLine :
         {"  LOS per scan line: 4\n", "  points per LOS: 3\n",
          "  header counts: head 1 3, head 2 2\n", "  scan lines: head 1 3, head 2 2\n",
          "  LOS per record: 4 to 4\n", "  first time: 2026-03-14 23:59:58.250000000\n",
          "  last time: 2026-03-15 00:00:00.750000000\n", "  duration: 2.500 s\n", "  no faults\n"})
        EXPECT_NE(run.strOutput.find(pchLine), std::string::npos) << pchLine << run.strOutput;
    EXPECT_EQ(run.strOutput.find("FAULT"), std::string::npos) << run.strOutput;

    const ToolRun validate = RunRaa("validate " + Quoted(file));
    EXPECT_EQ(validate.nExitCode, 0);
    // The whole output is compared: a good file gives exactly one line and nothing else.
    EXPECT_EQ(validate.strOutput, file.string() + ": OK\n");
}

// Each broken file is reported by info and validate, with a non-zero exit status; a good file
// beside it is still reported as OK.
TEST_F(RaaTest, BrokenFilesAreReported)
{
    struct Case
    {
        const char* pchName;
        std::function<void(std::vector<uint8_t>&)> breakIt;
        const char* pchFault;
    };
    // The expected numbers follow from the 1928-byte file. Cutting 10 bytes leaves the fifth
    // record incomplete, and it starts at 923 + 4 * 201 = 1727. The second record starts at 923 +
    // 201 = 1124, and 0x1234 is 4660 in decimal. Writing 4 at byte 19 changes only head 1's header
    // count, while the records still hold 3 lines of head 1.
    const Case cases[] = {
        {"truncated", [](std::vector<uint8_t>& bytes) { bytes.resize(bytes.size() - 10); },
         "partial last record at offset 1727"},
        {"foreign id",
         [](std::vector<uint8_t>& bytes)
         { ArchiveBytes::PutU16(&bytes[HEADER_SIZE + RECORD_SIZE], 0x1234); },
         "unknown record id 4660 at offset 1124 (record 2)"},
        {"counts", [](std::vector<uint8_t>& bytes) { ArchiveBytes::PutU16(&bytes[19], 4); },
         "header counts (head 1 4, head 2 2) differ from the records (head 1 3, head 2 2)"},
        {"short header", [](std::vector<uint8_t>& bytes) { bytes.resize(500); },
         "file ends inside the header: 500 of 923 bytes"},
        {"not an archive", [](std::vector<uint8_t>& bytes) { bytes[0] = 'P'; },
         "not an archive file"},
    };
    const fs::path good = WriteSmallFile();
    const std::vector<uint8_t> goodBytes = ReadFileBytes(good);
    for (const Case& c : cases)
    {
        // A fresh copy for every case, so that each file carries one kind of damage and the faults
        // do not add up.
        std::vector<uint8_t> bytes = goodBytes;
        c.breakIt(bytes);
        // Some case names contain spaces, so the path must go through Quoted to reach the tool as
        // one argument.
        const fs::path broken = m_maker.m_data.Path() / (std::string(c.pchName) + ".raa");
        WriteFileBytes(broken, bytes);

        const ToolRun info = RunRaa("info " + Quoted(broken));
        EXPECT_EQ(info.nExitCode, 1) << c.pchName;
        EXPECT_NE(info.strOutput.find(std::string("FAULT: ") + c.pchFault), std::string::npos)
            << c.pchName << "\n"
            << info.strOutput;

        // The good file comes first and one broken file is enough for status 1. The first output
        // line must still be the good file's OK, so the verdicts are per file and in the order
        // given.
        const ToolRun validate = RunRaa("validate " + Quoted(good) + " " + Quoted(broken));
        EXPECT_EQ(validate.nExitCode, 1) << c.pchName;
        EXPECT_EQ(validate.strOutput.substr(0, validate.strOutput.find('\n') + 1),
                  good.string() + ": OK\n");
        EXPECT_NE(validate.strOutput.find(broken.string() + ": " + c.pchFault), std::string::npos)
            << validate.strOutput;
    }
}

// Point 1 of every LOS has no return: left out. Everything else equals, value for value, what
// the replay hands to the displays.
TEST_F(RaaTest, CsvExportEqualsTheReplayedPoints)
{
    const fs::path file = WriteSmallFile(
        [](NRScanLineData& line)
        {
            // Each record is read whole, changed at point 1 and put back with the same angles and
            // offsets, so the other points keep the values the writer would have stored anyway.
            for (uint32_t l = 0; l < LOS; ++l)
            {
                float fAz = 0, fEl = 0, fTimeOffset = 0, fAzOffset = 0, fElOffset = 0;
                float ranges[MAX_POINTS_PER_LOS] = {};
                uint16_t intensities[MAX_POINTS_PER_LOS] = {};
                line.GetLosRecord(l, fAz, fEl, ranges, intensities, fTimeOffset, &fAzOffset,
                                  &fElOffset);
                ranges[1] = -0.0125f; // a raw range of 0 less the in-scanner path
                intensities[1] = 0;
                line.PutLosRecord(l, fAz, fEl, ranges, intensities, fTimeOffset, &fAzOffset,
                                  &fElOffset);
            }
        });
    ReplayedPoints replay;
    std::vector<ExportedPoint> expected;
    // The replay delivers points without a return too, so they are taken out here with the same
    // IsNoReturn rule, using range and intensity together.
    for (const ExportedPoint& point : replay.Replay(file.string()))
        if (!ArchiveFileReader::IsNoReturn(point.fRange, point.nIntensity))
            expected.push_back(point);
    // 5 scan lines * 4 LOS * 2 remaining points = 40. Without this check, a replay that delivered
    // nothing could be compared with an equally empty export.
    ASSERT_EQ(expected.size(), 5u * LOS * (POINTS - 1));

    const ToolRun run = RunRaa("export " + Quoted(file) + " --format csv");
    ASSERT_EQ(run.nExitCode, 0);
    std::string strHeader;
    // Point-cloud tools take x, y, z from the first three columns and need every field to be a
    // number: the time as seconds since 1970 (UTC), not as text.
    const std::vector<ExportedPoint> exported = ParseCsv(run.strOutput, strHeader);
    EXPECT_EQ(strHeader, "x,y,z,intensity,head,time_utc,los,point,range");
    // Compares order as well as values, and floats exactly: the CSV must print enough digits for
    // each float to read back unchanged.
    EXPECT_EQ(exported, expected);
    // Checks the text itself, since CsvTimeNs pads a short fraction with zeros and would accept
    // fewer than nine digits. The fields are head 1, the time, LOS 0 and point 0.
    EXPECT_NE(run.strOutput.find(",1,1773532798.250000000,0,0,"), std::string::npos)
        << run.strOutput.substr(0, 400);

    // Filters: a head, a time window over midnight, an intensity floor.
    const fs::path out = m_maker.m_data.Path() / "filtered.csv";
    ASSERT_EQ(RunRaa("export " + Quoted(file) +
                     " --format csv --head 1 --from 23:59:59 --to 00:00:00 --min-intensity 9000 "
                     "-o " +
                     Quoted(out))
                  .nExitCode,
              0);
    std::ifstream stream(out);
    const std::string strFiltered((std::istreambuf_iterator<char>(stream)), {});
    std::vector<ExportedPoint> filteredExpected;
    // Only a lower time bound is needed: the last line, at 00:00:00.75, belongs to the result
    // because --to 00:00:00 takes in that whole second. Of head 1's three lines, the one at
    // 23:59:58.25 drops out.
    for (const ExportedPoint& point : expected)
        if (point.nHead == 1 && point.nTimeNs >= StampNs(2026, 3, 14, 23, 59, 59, 0) &&
            point.nIntensity >= 9000)
            filteredExpected.push_back(point);
    // Two empty lists would compare equal, so at least one point must pass the filter for the next
    // check to mean anything.
    ASSERT_FALSE(filteredExpected.empty());
    EXPECT_EQ(ParseCsv(strFiltered, strHeader), filteredExpected);
}

// The PLY file is read by a point-cloud library: as many vertices as points exported, with the
// coordinates of the CSV export.
TEST_F(RaaTest, PlyExportOpensInAPointCloudReader)
{
    const fs::path file = WriteSmallFile();
    const ToolRun csv = RunRaa("export " + Quoted(file) + " --format csv");
    std::string strHeader;
    const std::vector<ExportedPoint> points = ParseCsv(csv.strOutput, strHeader);
    // 5 * 4 * 3 = 60: no point was changed in this archive, so none may be left out.
    ASSERT_EQ(points.size(), 5u * LOS * POINTS);

    // A pipe cannot be rewound, so the vertex count in the header has to be right without going
    // back to fill it in. In that run the shell returns the status of cat, which leaves the import
    // and the vertex checks to judge what raa wrote.
    for (const bool bPipe : {false, true})
    {
        const fs::path ply = m_maker.m_data.Path() / (bPipe ? "piped.ply" : "file.ply");
        const std::string strCommand = "export " + Quoted(file) + " --format ply" +
                                       (bPipe ? " | cat > " : " -o ") + Quoted(ply);
        ASSERT_EQ(RunRaa(strCommand).nExitCode, 0);
        // Flags of 0 ask for no post-processing, so vertices are neither joined nor reordered and
        // index i still means the i-th exported point.
        const aiScene* pScene = aiImportFile(ply.c_str(), 0);
        ASSERT_NE(pScene, nullptr) << aiGetErrorString();
        ASSERT_EQ(pScene->mNumMeshes, 1u);
        const aiMesh* pMesh = pScene->mMeshes[0];
        EXPECT_EQ(pMesh->mNumVertices, points.size()) << (bPipe ? "pipe" : "file");
        // Bounded by both counts, because the EXPECT above does not stop the test when they
        // differ.
        for (size_t i = 0; i < points.size() && i < pMesh->mNumVertices; ++i)
        {
            EXPECT_EQ(pMesh->mVertices[i].x, points[i].fX) << i;
            EXPECT_EQ(pMesh->mVertices[i].y, points[i].fY) << i;
            EXPECT_EQ(pMesh->mVertices[i].z, points[i].fZ) << i;
        }
        // The meshes belong to the scene, so pMesh must not be used after this.
        aiReleaseImport(pScene);
    }
}

// A PLY's vertex times count from the first scan line's whole second, which the header names:
// a viewer that keeps its fields in single precision still tells the lines apart (seconds since
// 1970 in a float come in steps of 128 s). The second is UTC, with the head clock's zone taken
// off.
TEST_F(RaaTest, PlyTimesCountFromTheFirstScanLinesSecond)
{
    const fs::path file = WriteSmallFile();
    const ToolRun csv = RunRaa("export " + Quoted(file) + " --format csv");
    std::string strHeader;
    const std::vector<ExportedPoint> points = ParseCsv(csv.strOutput, strHeader);
    ASSERT_EQ(points.size(), 5u * LOS * POINTS);
    struct Case
    {
        const char* pchOptions;
        int64_t nUtcOffsetNs;
        const char* pchComment;
    };
    // With a zone of +2 h the reference second moves back by 7200 s: 1773532798 - 7200 =
    // 1773525598, or 21:59:58 UTC.
    const Case cases[] = {
        {"", 0,
         "comment time: seconds since 2026-03-14 23:59:58 UTC (1773532798 s since 1970-01-01 "
         "00:00:00 UTC, the first scan line's second) of each scan line; its stamp taken as "
         "UTC\n"},
        {" --utc-offset 2", 2 * 3600 * int64_t{1000000000},
         "comment time: seconds since 2026-03-14 21:59:58 UTC (1773525598 s since 1970-01-01 "
         "00:00:00 UTC, the first scan line's second) of each scan line; its stamp taken as "
         "UTC+2 h (the head clock's zone)\n"},
    };
    for (const Case& c : cases)
    {
        const ToolRun ply = RunRaa("export " + Quoted(file) + " --format ply" + c.pchOptions);
        ASSERT_EQ(ply.nExitCode, 0) << c.pchOptions;
        // The header is text up to and including this line; the binary vertices start right after
        // it.
        const size_t nEnd = ply.strOutput.find("end_header\n");
        ASSERT_NE(nEnd, std::string::npos);
        EXPECT_NE(ply.strOutput.substr(0, nEnd).find(c.pchComment), std::string::npos)
            << ply.strOutput.substr(0, nEnd);
        // Head-frame vertices: x, y, z as floats, intensity, head, time as a double.
        constexpr size_t VERTEX = 12 + 2 + 1 + 8;
        const size_t nBody = nEnd + std::strlen("end_header\n");
        ASSERT_EQ(ply.strOutput.size() - nBody, points.size() * VERTEX);
        // The zone is taken off both the stamp and the reference second, so it cancels out: in
        // both cases the lines are at 0.25, 0.3, 1.25, 1.3 and 2.75 s.
        const int64_t nEpochNs = StampNs(2026, 3, 14, 23, 59, 58, 0) - c.nUtcOffsetNs;
        std::vector<float> lineTimes;
        for (size_t i = 0; i < points.size(); ++i)
        {
            double dTime = 0.0;
            // Copied rather than read through a pointer, since a double at byte 15 of a 23-byte
            // vertex is generally not aligned.
            std::memcpy(&dTime, ply.strOutput.data() + nBody + i * VERTEX + 15, sizeof(dTime));
            const double dExpected =
                static_cast<double>(points[i].nTimeNs - c.nUtcOffsetNs - nEpochNs) / 1e9;
            EXPECT_NEAR(dTime, dExpected, 1e-9) << c.pchOptions << " vertex " << i;
            EXPECT_NEAR(static_cast<float>(dTime), dExpected, 1e-6) << c.pchOptions;
            // Adds a time only when it differs from the previous vertex's, which counts scan lines
            // as long as the vertices of one line stay together. Five entries then mean that all
            // five lines remain distinct as floats.
            if (lineTimes.empty() || lineTimes.back() != static_cast<float>(dTime))
                lineTimes.push_back(static_cast<float>(dTime));
        }
        EXPECT_EQ(lineTimes.size(), 5u) << c.pchOptions;
    }
}

// Scan lines are rebuilt and formatted on several threads: the output must not depend on how
// many, nor on whether it is a file or a pipe.
TEST_F(RaaTest, ExportIsTheSameWhateverTheThreadCount)
{
    const fs::path file = WriteSmallFile();
    for (const char* pchFormat : {"csv", "ply", "las"})
    {
        const std::string strExport = "export " + Quoted(file) + " --format " + pchFormat;
        // The single-threaded run is the reference that the other runs must match byte for byte.
        const ToolRun single = RunRaa(strExport + " -j 1");
        ASSERT_EQ(single.nExitCode, 0) << pchFormat;
        ASSERT_GT(single.strOutput.size(), 5u * LOS * POINTS) << pchFormat;
        // 16 is more threads than the file has scan lines, so some of them find nothing to do.
        for (const char* pchThreads : {"2", "3", "16"})
        {
            const ToolRun run = RunRaa(strExport + " -j " + pchThreads);
            EXPECT_EQ(run.nExitCode, 0) << pchFormat << " " << pchThreads;
            EXPECT_EQ(run.strOutput, single.strOutput) << pchFormat << " " << pchThreads;
        }
        const fs::path out = m_maker.m_data.Path() / (std::string("out.") + pchFormat);
        ASSERT_EQ(RunRaa(strExport + " -j 2 -o " + Quoted(out)).nExitCode, 0);
        std::ifstream stream(out, std::ios::binary);
        const std::string strFile((std::istreambuf_iterator<char>(stream)), {});
        EXPECT_EQ(strFile, single.strOutput) << pchFormat;
    }
    // Scan lines left out by the filter are skipped by whichever thread reads next; the rows of
    // those taken keep their order.
    const std::string strFiltered =
        "export " + Quoted(file) +
        " --format csv --head 1 --from 23:59:59 --to 00:00:00 --min-intensity 9000";
    const ToolRun single = RunRaa(strFiltered + " -j 1");
    ASSERT_EQ(single.nExitCode, 0);
    // 2026-03-14 23:59:59.25 and 2026-03-15 00:00:00.75 of head 1 only.
    ASSERT_NE(single.strOutput.find(",1,1773532799.250000000,"), std::string::npos)
        << single.strOutput;
    ASSERT_NE(single.strOutput.find(",1,1773532800.750000000,"), std::string::npos)
        << single.strOutput;
    // The time is followed by its decimal point, so this finds a row of either head from the
    // second before the window.
    EXPECT_EQ(single.strOutput.find(",1773532798."), std::string::npos);
    // Matches head 2 followed by the start of a time field; the digits after the comma keep an
    // intensity or a LOS of 2 from matching.
    EXPECT_EQ(single.strOutput.find(",2,17735"), std::string::npos);
    for (const char* pchThreads : {"2", "3", "16"})
        EXPECT_EQ(RunRaa(strFiltered + " -j " + pchThreads).strOutput, single.strOutput)
            << pchThreads;
}

// A point whose range (and so its coordinates) is not a number has no place in a point cloud:
// left out of every format, as if the head had seen nothing there, keeping its return number.
TEST_F(RaaTest, PointsWithoutCoordinatesAreLeftOut)
{
    const fs::path file = WriteSmallFile(
        [](NRScanLineData& line)
        {
            for (uint32_t l = 0; l < LOS; ++l)
            {
                float fAz = 0, fEl = 0, fTimeOffset = 0, fAzOffset = 0, fElOffset = 0;
                float ranges[MAX_POINTS_PER_LOS] = {};
                uint16_t intensities[MAX_POINTS_PER_LOS] = {};
                line.GetLosRecord(l, fAz, fEl, ranges, intensities, fTimeOffset, &fAzOffset,
                                  &fElOffset);
                ranges[0] = std::numeric_limits<float>::quiet_NaN();
                // A non-zero intensity, so that the point cannot be dropped for having no return
                // and only its range can be the reason.
                intensities[0] = 100;
                line.PutLosRecord(l, fAz, fEl, ranges, intensities, fTimeOffset, &fAzOffset,
                                  &fElOffset);
            }
        });
    const ToolRun csv = RunRaa("export " + Quoted(file) + " --format csv");
    ASSERT_EQ(csv.nExitCode, 0);
    std::string strHeader;
    const std::vector<ExportedPoint> points = ParseCsv(csv.strOutput, strHeader);
    EXPECT_EQ(points.size(), 5u * LOS * (POINTS - 1));
    EXPECT_EQ(csv.strOutput.find("nan"), std::string::npos);
    // The remaining points keep numbers 1 and 2; renumbering them from 0 would fail here.
    for (const ExportedPoint& point : points)
        EXPECT_NE(point.nPoint, 0u);

    const ToolRun las = RunRaa("export " + Quoted(file) + " --format las");
    ASSERT_EQ(las.nExitCode, 0);
    // The LAS fields below are read at fixed positions in the header, so the output must be longer
    // than its 375 bytes.
    ASSERT_GT(las.strOutput.size(), 375u);
    uint64_t nCount = 0;
    double dScale = 0.0;
    // The 64-bit number of point records in the LAS header, which must agree with the CSV's 40
    // rows.
    std::memcpy(&nCount, las.strOutput.data() + 247, sizeof(nCount));
    // The x scale factor. A NaN let into the extent would spoil the scale derived from it.
    std::memcpy(&dScale, las.strOutput.data() + 131, sizeof(dScale));
    EXPECT_EQ(nCount, points.size());
    // The extent of the numbers only: a fine scale.
    EXPECT_LE(dScale, 1e-6);
    // Points 1 and 2 are the LOS's second and third returns.
    EXPECT_EQ(static_cast<uint8_t>(las.strOutput[las.strOutput.size() - 30 + 14]), 0x33);
}

TEST_F(RaaTest, CommandLineErrorsNameTheOptionAndExitWithTwo)
{
    const fs::path file = WriteSmallFile();
    struct Case
    {
        std::string strArguments;
        const char* pchNamed;
    };
    // Each message must name the option at fault, by its long name even when the short one was
    // typed: -j 0 is reported as --threads. --mount is refused with three values beside --speed,
    // and also with six values when neither --speed nor --nav is given.
    const Case cases[] = {
        {"export " + Quoted(file) + " --format xyz", "--format"},
        {"export " + Quoted(file) + " --format csv --head 3", "--head"},
        {"export " + Quoted(file) + " --format csv --from 25:00:00", "--from"},
        {"export " + Quoted(file) + " --format csv --min-intensity lots", "--min-intensity"},
        {"info " + Quoted(file) + " --bogus", "--bogus"},
        {"validate", "FILE"},
        {"export " + Quoted(file) + " --format csv -j 0", "--threads"},
        {"export " + Quoted(file) + " --format csv --speed 0", "--speed"},
        {"export " + Quoted(file) + " --format csv --speed fast", "--speed"},
        {"export " + Quoted(file) + " --format csv --speed 2 --mount 1,2,3", "--mount"},
        {"export " + Quoted(file) + " --format csv --mount 0,0,0,0,0,0", "--mount"},
        {"export " + Quoted(file) + " --format csv --crs EPSG:32631", "--crs"},
        {"export " + Quoted(file) + " --format csv --speed 2 --nav " + Quoted(file), "--nav"},
        {"export " + Quoted(file) + " --format csv --utc-offset 15", "--utc-offset"},
    };
    for (const Case& c : cases)
    {
        // RunRaa does not put standard error in strOutput, so the command is run directly here.
        // The order of the redirections matters: standard error first takes over the pipe, then
        // standard output alone is thrown away.
        const std::string strCommand =
            RaaProgram().string() + " " + c.strArguments + " 2>&1 >/dev/null";
        std::FILE* pPipe = ::popen(strCommand.c_str(), "r");
        ASSERT_NE(pPipe, nullptr);
        char pchBuffer[1024] = {};
        const size_t nRead = std::fread(pchBuffer, 1, sizeof(pchBuffer) - 1, pPipe);
        const int nStatus = ::pclose(pPipe);
        const std::string strError(pchBuffer, nRead);
        EXPECT_EQ(WEXITSTATUS(nStatus), 2) << c.strArguments;
        EXPECT_NE(strError.find(c.pchNamed), std::string::npos) << strError;
        // Exactly one line starting with the program's name, so a usage text printed after the
        // error would fail.
        EXPECT_EQ(std::count(strError.begin(), strError.end(), '\n'), 1) << strError;
        EXPECT_EQ(strError.rfind("raa: ", 0), 0u) << strError;
    }
    EXPECT_EQ(RunRaa("--version").strOutput, std::string("raa ") + NERIO_VERSION + "\n");
    // Help that was asked for is not an error: it exits with 0 and goes to standard output, the
    // only stream RunRaa captures here.
    const ToolRun help = RunRaa("export --help");
    EXPECT_EQ(help.nExitCode, 0);
    EXPECT_NE(help.strOutput.find("--min-intensity"), std::string::npos);
}

} // namespace
