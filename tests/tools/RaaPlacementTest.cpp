// Where the export puts the points: the head's mounting on the vessel, and a straight track.
#include "RaaTestSupport.h"
#include "tools/raa/PointPlacement.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

namespace fs = std::filesystem;
using namespace raatest;

constexpr double EXACT = 1e-12;

void ExpectNear(const Vector3& actual, const Vector3& expected, double dTolerance,
                const std::string& strWhat)
{
    EXPECT_NEAR(actual.x, expected.x, dTolerance) << strWhat;
    EXPECT_NEAR(actual.y, expected.y, dTolerance) << strWhat;
    EXPECT_NEAR(actual.z, expected.z, dTolerance) << strWhat;
}

// The vessel frame is X forward, Y starboard, Z down. At zero angles the head looks straight
// down (its window normal, y, along Z) with its forward-track axis (z) forward and its
// cross-track axis (x) to starboard; each angle turns it as an attitude sensor's would.
TEST(RaaPlacementTest, TheMountTurnsTheHeadAsTheVesselFrameSays)
{
    struct Case
    {
        const char* pchName;
        double dRoll;
        double dPitch;
        double dYaw;
        Vector3 head;
        Vector3 vessel;
    };
    const Case cases[] = {
        {"zero: the range axis looks down", 0, 0, 0, {0, 1, 0}, {0, 0, 1}},
        {"zero: forward-track is forward", 0, 0, 0, {0, 0, 1}, {1, 0, 0}},
        {"zero: cross-track is starboard", 0, 0, 0, {1, 0, 0}, {0, 1, 0}},
        // Starboard down: the look turns to port, as a heeling keel does.
        {"roll 90 starboard down", 90, 0, 0, {0, 1, 0}, {0, -1, 0}},
        {"roll 30 starboard down", 30, 0, 0, {0, 1, 0}, {0, -0.5, std::sqrt(3.0) / 2}},
        // Bow up: the look turns forward.
        {"pitch 90 bow up", 0, 90, 0, {0, 1, 0}, {1, 0, 0}},
        {"pitch 90 bow up, forward-track", 0, 90, 0, {0, 0, 1}, {0, 0, -1}},
        // To starboard: forward-track turns to starboard.
        {"yaw 90 to starboard", 0, 0, 90, {0, 0, 1}, {0, 1, 0}},
        // Yaw first, then pitch, then roll: roll about the head's own forward axis.
        {"yaw 90 then roll 90", 90, 0, 90, {0, 1, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases)
    {
        Mount mount;
        mount.dRollDeg = c.dRoll;
        mount.dPitchDeg = c.dPitch;
        mount.dYawDeg = c.dYaw;
        ExpectNear(mount.HeadToVessel() * c.head, c.vessel, EXACT, c.pchName);
    }
}

TEST(RaaPlacementTest, AMountIsSixNumbers)
{
    const std::optional<Mount> mount = ParseMount("1.5,-2,0.25,1,-2,180");
    ASSERT_TRUE(mount);
    EXPECT_EQ(mount->lever.x, 1.5);
    EXPECT_EQ(mount->lever.y, -2.0);
    EXPECT_EQ(mount->lever.z, 0.25);
    EXPECT_EQ(mount->dRollDeg, 1.0);
    EXPECT_EQ(mount->dPitchDeg, -2.0);
    EXPECT_EQ(mount->dYawDeg, 180.0);
    for (const char* pchBad : {"", "1,2,3,4,5", "1,2,3,4,5,6,7", "1,2,3,4,5,x", "1,,3,4,5,6",
                               "1,2,3,4,5,6,", " 1,2,3,4,5,6", "1,2,3,4,5,nan"})
        EXPECT_FALSE(ParseMount(pchBad)) << pchBad;
}

// The track frame: x starboard, y forward along the track, z up, from the reference point at
// the first scan line; each later line (time - first time) x speed further along y.
TEST(RaaPlacementTest, ATrackPlacesEachLineAheadByTimeTimesSpeed)
{
    Mount mount;
    mount.lever = {1.0, 0.5, 2.0}; // forward, starboard, down
    TrackPlacement track(2.0, mount);
    const int64_t nStart = StampNs(2026, 3, 14, 12, 0, 0, 0);
    const std::optional<LinePose> first = track.PoseAt(1, nStart);
    const std::optional<LinePose> later = track.PoseAt(2, nStart + 1500000000);
    const std::optional<LinePose> earlier = track.PoseAt(1, nStart - 250000000);
    ASSERT_TRUE(first && later && earlier);
    // A point 10 m straight down the window normal, 1 m to starboard.
    ExpectNear(first->Place(1.0f, 10.0f, 0.0f), {1.5, 1.0, -12.0}, EXACT, "first");
    ExpectNear(later->Place(1.0f, 10.0f, 0.0f), {1.5, 4.0, -12.0}, EXACT, "1.5 s later");
    ExpectNear(earlier->Place(1.0f, 10.0f, 0.0f), {1.5, 0.5, -12.0}, EXACT, "0.25 s earlier");
    // Forward-track ahead of the line.
    ExpectNear(later->Place(0.0f, 0.0f, 3.0f), {0.5, 7.0, -2.0}, EXACT, "forward-track");
}

class RaaTrackExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fs::exists(RaaProgram()))
            GTEST_SKIP() << RaaProgram() << " is not built";
        m_file = WriteSmallArchive(m_maker);
    }

    ArchiveMaker m_maker;
    fs::path m_file;
};

// Through the program: every point of the track export is its head-frame point turned down
// and moved along the track, lines across midnight included; the rest of the row is the same.
TEST_F(RaaTrackExportTest, TheCsvPointsAreTheHeadPointsAlongTheTrack)
{
    const ToolRun head = RunRaa("export " + Quoted(m_file) + " --format csv");
    ASSERT_EQ(head.nExitCode, 0);
    std::string strHeader;
    const std::vector<ExportedPoint> headPoints = ParseCsv(head.strOutput, strHeader);
    ASSERT_EQ(headPoints.size(), 5u * SMALL_LOS * SMALL_POINTS);
    const int64_t nFirstNs = StampNs(2026, 3, 14, 23, 59, 58, 250000000);

    for (const char* pchMount : {"", " --mount 1,2,3,0,0,0"})
    {
        const bool bMount = *pchMount != '\0';
        const ToolRun run =
            RunRaa("export " + Quoted(m_file) + " --format csv --speed 2.5" + pchMount);
        ASSERT_EQ(run.nExitCode, 0) << pchMount;
        std::istringstream rows(run.strOutput);
        std::string strRow;
        std::getline(rows, strRow);
        EXPECT_EQ(strRow, "x,y,z,intensity,head,time_utc,los,point,range");
        for (const ExportedPoint& point : headPoints)
        {
            ASSERT_TRUE(std::getline(rows, strRow));
            const std::vector<double> fields = CsvNumbers(strRow);
            ASSERT_EQ(fields.size(), 9u) << strRow;
            const double dAlong = static_cast<double>(point.nTimeNs - nFirstNs) / 1e9 * 2.5;
            // Written to the micrometre.
            EXPECT_NEAR(fields[0], point.fX + (bMount ? 2.0 : 0.0), 1e-6) << strRow;
            EXPECT_NEAR(fields[1], point.fZ + dAlong + (bMount ? 1.0 : 0.0), 1e-6) << strRow;
            EXPECT_NEAR(fields[2], -point.fY - (bMount ? 3.0 : 0.0), 1e-6) << strRow;
            EXPECT_EQ(fields[3], point.nIntensity);
            EXPECT_EQ(fields[4], point.nHead);
            EXPECT_EQ(CsvTimeNs(CsvField(strRow, 5)), point.nTimeNs);
            EXPECT_EQ(fields[6], point.nLos);
            EXPECT_EQ(fields[7], point.nPoint);
            EXPECT_EQ(static_cast<float>(fields[8]), point.fRange);
        }
        EXPECT_FALSE(std::getline(rows, strRow)) << strRow;
    }
}

// A PLY of placed points holds them as doubles (a float cannot keep a grid coordinate to the
// millimetre) and says in its header what they are.
TEST_F(RaaTrackExportTest, ThePlyHeaderTellsTheFrameUnitsAndTime)
{
    const ToolRun ply = RunRaa("export " + Quoted(m_file) + " --format ply --speed 2.5");
    ASSERT_EQ(ply.nExitCode, 0);
    const std::string strHeader = ply.strOutput.substr(0, ply.strOutput.find("end_header\n"));
    for (const char* pchLine :
         {"\ncomment frame: straight track at 2.5 m/s: x starboard, y forward along the track, z "
          "up (metres)",
          "\ncomment time: seconds since 2026-03-14 23:59:58 UTC (", "\nproperty double x\n",
          "\nproperty double y\n", "\nproperty double z\n", "\nelement vertex "})
        EXPECT_NE(strHeader.find(pchLine), std::string::npos) << pchLine << "\n" << strHeader;
    const ToolRun headFrame = RunRaa("export " + Quoted(m_file) + " --format ply");
    ASSERT_EQ(headFrame.nExitCode, 0);
    EXPECT_NE(headFrame.strOutput.find("\nproperty float x\n"), std::string::npos);
    EXPECT_NE(headFrame.strOutput.find("\ncomment frame: x cross-track, y along the window normal"),
              std::string::npos);
    // 24 bytes of coordinates, 2 of intensity, 1 of head, 8 of time per vertex.
    const size_t nBody = ply.strOutput.size() - strHeader.size() - std::strlen("end_header\n");
    EXPECT_EQ(nBody, 5u * SMALL_LOS * SMALL_POINTS * 35);
}

} // namespace
