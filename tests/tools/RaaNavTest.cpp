// Lines in the world: the NMEA 0183 navigation log, the map projection with its meridian
// convergence, and the export placed by both.
#include "RaaTestSupport.h"
#include "tools/raa/MapProjection.h"
#include "tools/raa/NavPlacement.h"
#include "tools/raa/NmeaLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace
{

namespace fs = std::filesystem;
using namespace raatest;

constexpr double DEG = std::numbers::pi / 180.0;
constexpr int64_t SECOND_NS = 1000000000;

// A sentence with its checksum: "$" body "*" XOR of the body's characters in hex.
std::string Sentence(const std::string& strBody)
{
    unsigned nSum = 0;
    for (const char ch : strBody)
        nSum ^= static_cast<unsigned char>(ch);
    char pchSum[8];
    std::snprintf(pchSum, sizeof(pchSum), "*%02X", nSum);
    return "$" + strBody + pchSum + "\r\n";
}

// "ddmm.mmmmmm,N" or "dddmm.mmmmmm,E" of an angle.
std::string Angle(double dDeg, bool bLatitude)
{
    const double dAbs = std::fabs(dDeg);
    const int nDegrees = static_cast<int>(dAbs);
    char pchText[32];
    std::snprintf(pchText, sizeof(pchText), bLatitude ? "%02d%09.6f,%c" : "%03d%09.6f,%c", nDegrees,
                  (dAbs - nDegrees) * 60.0,
                  bLatitude ? (dDeg < 0 ? 'S' : 'N') : (dDeg < 0 ? 'W' : 'E'));
    return pchText;
}

std::string Gga(const std::string& strTime, double dLat, double dLon, int nQuality = 1)
{
    return Sentence("GPGGA," + strTime + "," + Angle(dLat, true) + "," + Angle(dLon, false) + "," +
                    std::to_string(nQuality) + ",08,0.9,10.0,M,40.0,M,,");
}

std::string Rmc(const std::string& strTime, const std::string& strDate, double dLat, double dLon,
                const std::string& strCourse, char chStatus = 'A')
{
    return Sentence("GPRMC," + strTime + "," + chStatus + "," + Angle(dLat, true) + "," +
                    Angle(dLon, false) + ",5.0," + strCourse + "," + strDate + ",,,A");
}

std::string Hdt(double dHeading)
{
    char pchHeading[16];
    std::snprintf(pchHeading, sizeof(pchHeading), "%.2f", dHeading);
    return Sentence(std::string("HEHDT,") + pchHeading + ",T");
}

NmeaLog ParseLog(const std::string& strText, int64_t nFirstDay = 0)
{
    std::istringstream stream(strText);
    return NmeaLog::Parse(stream, nFirstDay);
}

int64_t DayOf(int nYear, int nMonth, int nDay)
{
    return StampNs(nYear, nMonth, nDay, 0, 0, 0, 0) / (86400 * SECOND_NS);
}

TEST(RaaNmeaLogTest, PositionsAndHeadingsAreInterpolatedAtAnyTimeInside)
{
    const NmeaLog log = ParseLog(Rmc("120000.00", "140326", 60.0, 5.0, "") + Hdt(350.0) +
                                 Gga("120001.00", 60.0001, 5.0002) + Hdt(10.0) +
                                 Gga("120002.50", 60.0004, 5.0002) + Hdt(20.0));
    ASSERT_EQ(log.Problem(), "");
    EXPECT_EQ(log.GetHeadingSource(), NmeaLog::HeadingSource::TrueHeading);
    const int64_t nNoon = StampNs(2026, 3, 14, 12, 0, 0, 0);
    struct Case
    {
        int64_t nAtNs;
        double dLat, dLon, dHeading;
    };
    const Case cases[] = {
        {nNoon, 60.0, 5.0, 350.0},
        // Halfway, and across north the short way.
        {nNoon + SECOND_NS / 2, 60.00005, 5.0001, 0.0},
        {nNoon + SECOND_NS * 3 / 4, 60.000075, 5.00015, 5.0},
        {nNoon + SECOND_NS * 7 / 4, 60.00025, 5.0002, 15.0},
        {nNoon + SECOND_NS * 5 / 2, 60.0004, 5.0002, 20.0},
    };
    for (const Case& c : cases)
    {
        const std::optional<NmeaLog::Sample> sample = log.At(c.nAtNs);
        ASSERT_TRUE(sample) << c.nAtNs - nNoon;
        EXPECT_NEAR(sample->dLatDeg, c.dLat, 1e-9) << c.nAtNs - nNoon;
        EXPECT_NEAR(sample->dLonDeg, c.dLon, 1e-9) << c.nAtNs - nNoon;
        EXPECT_NEAR(std::remainder(sample->dHeadingDeg - c.dHeading, 360.0), 0.0, 1e-9)
            << c.nAtNs - nNoon;
    }
    // Outside the log's span, nothing.
    EXPECT_FALSE(log.At(nNoon - 1));
    EXPECT_FALSE(log.At(nNoon + SECOND_NS * 5 / 2 + 1));
}

// The checksum decides: a wrong one is not used, a missing one is; so are fixes that say they
// are none. A log that leaves no fix cannot place anything and says why.
TEST(RaaNmeaLogTest, OnlyUsableFixesCount)
{
    std::string strWrongSum = Gga("120000.00", 60.0, 5.0);
    strWrongSum[strWrongSum.size() - 3] = strWrongSum[strWrongSum.size() - 3] == '0' ? '1' : '0';
    std::string strNoSum = Gga("120001.00", 61.0, 5.0);
    strNoSum.erase(strNoSum.find('*'), 3);
    const std::string strHeading = Hdt(45.0);
    struct Case
    {
        const char* pchName;
        std::string strLog;
        const char* pchProblem; // "" when usable
    };
    const Case cases[] = {
        {"a wrong checksum", strWrongSum + strHeading,
         "no usable position fix (2 sentences, 1 with a wrong checksum, 0 GGA of quality 0"},
        {"quality 0", Gga("120000.00", 60.0, 5.0, 0) + strHeading,
         "no usable position fix (2 sentences, 0 with a wrong checksum, 1 GGA of quality 0"},
        {"status V", Rmc("120000.00", "140326", 60.0, 5.0, "45.0", 'V'),
         "no usable position fix (1 sentences, 0 with a wrong checksum, 1 GGA of quality 0"},
        {"nothing of NMEA", "hello\nworld\n", "no usable position fix (0 sentences"},
        {"no heading", Gga("120000.00", 60.0, 5.0), "no heading"},
        {"no checksum", strNoSum + strHeading, ""},
        {"a logger's time before the sentence",
         "2026-03-14T12:00:00.1 " + Gga("120000.00", 60.0, 5.0) + strHeading, ""},
    };
    for (const Case& c : cases)
    {
        const NmeaLog log = ParseLog(c.strLog);
        EXPECT_EQ(log.Problem().substr(0, std::strlen(c.pchProblem)), c.pchProblem) << c.pchName;
        EXPECT_EQ(log.Problem().empty(), *c.pchProblem == '\0')
            << c.pchName << ": " << log.Problem();
    }
    // The fix with the wrong checksum is not used beside a good one.
    const NmeaLog both = ParseLog(strWrongSum + strNoSum + strHeading, DayOf(2026, 3, 14));
    ASSERT_EQ(both.Problem(), "");
    EXPECT_EQ(both.First().dLatDeg, 61.0);
    EXPECT_EQ(both.GetCounts().nBadChecksums, 1u);
}

// Without HDT, the course over ground of RMC (and VTG) is the heading; HDT wins when the log
// has it.
TEST(RaaNmeaLogTest, TheHeadingIsHdtElseTheCourse)
{
    const std::string strFixes = Rmc("120000.00", "140326", 60.0, 5.0, "80.0") +
                                 Sentence("GPVTG,82.0,T,80.0,M,5.0,N,9.3,K,A") +
                                 Rmc("120001.00", "140326", 60.0, 5.0, "84.0");
    const int64_t nNoon = StampNs(2026, 3, 14, 12, 0, 0, 0);
    const NmeaLog course = ParseLog(strFixes);
    ASSERT_EQ(course.Problem(), "");
    EXPECT_EQ(course.GetHeadingSource(), NmeaLog::HeadingSource::Course);
    // The VTG takes the time of the RMC before it, which it replaces there.
    EXPECT_NEAR(course.At(nNoon)->dHeadingDeg, 82.0, 1e-9);
    EXPECT_NEAR(course.At(nNoon + SECOND_NS / 2)->dHeadingDeg, 83.0, 1e-9);
    const NmeaLog gyro = ParseLog(Hdt(1.0) + strFixes + Hdt(200.0));
    EXPECT_EQ(gyro.GetHeadingSource(), NmeaLog::HeadingSource::TrueHeading);
    EXPECT_NEAR(gyro.At(nNoon + SECOND_NS)->dHeadingDeg, 200.0, 1e-9);
    // The HDT before any time has none, and is not used.
    EXPECT_FALSE(gyro.At(nNoon));
}

// GGA has only a time of day: the date comes from RMC or ZDA, else from the first scan line;
// midnight moves it on.
TEST(RaaNmeaLogTest, TheDateComesFromTheLogOrTheFirstScanLine)
{
    const std::string strMidnight =
        Gga("235959.00", 60.0, 5.0) + Hdt(0.0) + Gga("000001.00", 60.0, 5.0) + Hdt(0.0);
    struct Case
    {
        const char* pchName;
        std::string strLog;
        int64_t nFirstDay;
        int64_t nFirstNs;
    };
    const Case cases[] = {
        {"no date: the first scan line's", strMidnight, DayOf(2026, 3, 14),
         StampNs(2026, 3, 14, 23, 59, 59, 0)},
        {"ZDA", Sentence("GPZDA,235958.50,14,03,2026,00,00") + strMidnight, DayOf(2000, 1, 1),
         StampNs(2026, 3, 14, 23, 59, 59, 0)},
        {"RMC after midnight", strMidnight + Rmc("000002.00", "150326", 60.0, 5.0, ""),
         DayOf(2000, 1, 1), StampNs(2026, 3, 14, 23, 59, 59, 0)},
    };
    for (const Case& c : cases)
    {
        const NmeaLog log = ParseLog(c.strLog, c.nFirstDay);
        ASSERT_EQ(log.Problem(), "") << c.pchName;
        EXPECT_TRUE(log.At(c.nFirstNs)) << c.pchName;
        // Across midnight, two seconds apart.
        EXPECT_TRUE(log.At(c.nFirstNs + SECOND_NS)) << c.pchName;
        EXPECT_TRUE(log.At(c.nFirstNs + 2 * SECOND_NS)) << c.pchName;
        EXPECT_FALSE(log.At(c.nFirstNs - SECOND_NS)) << c.pchName;
    }
}

// A receiver that lost its fix for a while: nothing is made up across the gap.
TEST(RaaNmeaLogTest, NothingIsInterpolatedAcrossAGap)
{
    const NmeaLog log = ParseLog(Rmc("120000.00", "140326", 60.0, 5.0, "10.0") +
                                 Rmc("120010.00", "140326", 60.0, 5.0, "10.0") +
                                 Rmc("120020.01", "140326", 60.0, 5.0, "10.0"));
    const int64_t nNoon = StampNs(2026, 3, 14, 12, 0, 0, 0);
    EXPECT_TRUE(log.At(nNoon + 5 * SECOND_NS));                    // 10 s apart
    EXPECT_FALSE(log.At(nNoon + 15 * SECOND_NS));                  // 10.01 s apart
    EXPECT_TRUE(log.At(nNoon + 20 * SECOND_NS + SECOND_NS / 100)); // at a fix
}

TEST(RaaMapProjectionTest, TheUtmZoneIsThatOfThePositionWithTheGridsExceptions)
{
    struct Case
    {
        double dLat, dLon;
        const char* pchCrs;
    };
    const Case cases[] = {
        {50.0, 5.0, "EPSG:32631"},   {50.0, 6.0, "EPSG:32632"},   {60.0, 5.0, "EPSG:32632"},
        {60.0, 2.9, "EPSG:32631"},   {78.0, 15.0, "EPSG:32633"},  {78.0, 8.9, "EPSG:32631"},
        {-33.9, 18.4, "EPSG:32734"}, {10.0, 180.0, "EPSG:32660"}, {10.0, -180.0, "EPSG:32601"},
        {-0.5, -70.0, "EPSG:32719"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapProjection::UtmCrs(c.dLat, c.dLon), c.pchCrs) << c.dLat << " " << c.dLon;
}

// On the central meridian the grid is true north at the scale factor 0.9996; off it, north on
// the ground is turned by the meridian convergence (atan(tan(dlon) sin(lat)) on a sphere), west
// of grid north east of the meridian, and the map stays conformal.
TEST(RaaMapProjectionTest, TheGridsLocalMapHasItsConvergenceAndScale)
{
    std::string strError;
    const auto pUtm = MapProjection::Create("", 0.0, 3.0, strError);
    ASSERT_TRUE(pUtm) << strError;
    EXPECT_EQ(pUtm->Crs(), "EPSG:32631");
    EXPECT_EQ(pUtm->Name(), "WGS 84 / UTM zone 31N");
    EXPECT_EQ(pUtm->Wkt().rfind("PROJCS[\"WGS 84 / UTM zone 31N\"", 0), 0u) << pUtm->Wkt();
    EXPECT_EQ(pUtm->Wkt().find('\n'), std::string::npos) << pUtm->Wkt();
    const auto origin = pUtm->Project(0.0, 3.0);
    ASSERT_TRUE(origin);
    EXPECT_NEAR(origin->dX, 500000.0, 1e-6);
    EXPECT_NEAR(origin->dY, 0.0, 1e-6);
    EXPECT_NEAR(origin->dJacobian[0][0], 0.9996, 1e-9);
    EXPECT_NEAR(origin->dJacobian[1][1], 0.9996, 1e-9);
    EXPECT_NEAR(origin->dJacobian[0][1], 0.0, 1e-9);
    EXPECT_NEAR(origin->dJacobian[1][0], 0.0, 1e-9);

    for (const double dLon : {6.0, 0.5})
    {
        const auto point = pUtm->Project(60.0, dLon);
        ASSERT_TRUE(point);
        const double dConvergence =
            std::atan(std::tan((dLon - 3.0) * DEG) * std::sin(60.0 * DEG)) / DEG;
        // The grid direction of a metre north and of a metre east, clockwise from grid north.
        const double dNorth = std::atan2(point->dJacobian[0][1], point->dJacobian[1][1]) / DEG;
        const double dEast = std::atan2(point->dJacobian[0][0], point->dJacobian[1][0]) / DEG;
        EXPECT_NEAR(dNorth, -dConvergence, 0.005) << dLon;
        EXPECT_NEAR(dEast - dNorth, 90.0, 1e-6) << dLon;
        EXPECT_NEAR(std::hypot(point->dJacobian[0][0], point->dJacobian[1][0]),
                    std::hypot(point->dJacobian[0][1], point->dJacobian[1][1]), 1e-9)
            << dLon;
    }

    // A geographic CRS: longitude, latitude, degrees per ground metre.
    const auto pGeographic = MapProjection::Create("EPSG:4326", 60.0, 5.0, strError);
    ASSERT_TRUE(pGeographic) << strError;
    EXPECT_TRUE(pGeographic->IsAngular());
    const auto geographic = pGeographic->Project(60.0, 5.0);
    ASSERT_TRUE(geographic);
    EXPECT_NEAR(geographic->dX, 5.0, 1e-12);
    EXPECT_NEAR(geographic->dY, 60.0, 1e-12);
    // About 55.8 km per degree of longitude and 111.4 km per degree of latitude at 60 N.
    EXPECT_NEAR(1.0 / geographic->dJacobian[0][0], 55800.0, 100.0);
    EXPECT_NEAR(1.0 / geographic->dJacobian[1][1], 111400.0, 100.0);

    EXPECT_FALSE(MapProjection::Create("EPSG:999999", 60.0, 5.0, strError));
    EXPECT_NE(strError.find("EPSG:999999"), std::string::npos) << strError;
    // Earth-centred, earth-fixed: no map.
    EXPECT_FALSE(MapProjection::Create("EPSG:4978", 60.0, 5.0, strError));
    EXPECT_NE(strError.find("neither a projected nor a geographic"), std::string::npos) << strError;
}

// Where a point should land, found another way than the placement's: its offset from the
// reference point laid out on the ground (east, north) as a latitude and longitude of its own,
// then projected.
Vector3 ExpectedGridPoint(const MapProjection& projection, double dLat, double dLon,
                          double dHeading, const Vector3& vessel)
{
    const double dEast = vessel.x * std::sin(dHeading * DEG) + vessel.y * std::cos(dHeading * DEG);
    const double dNorth = vessel.x * std::cos(dHeading * DEG) - vessel.y * std::sin(dHeading * DEG);
    const double a = 6378137.0;
    const double e2 = (1.0 / 298.257223563) * (2.0 - 1.0 / 298.257223563);
    const double w = std::sqrt(1.0 - e2 * std::sin(dLat * DEG) * std::sin(dLat * DEG));
    const double dMeridian = a * (1.0 - e2) / (w * w * w);
    const double dParallel = a / w * std::cos(dLat * DEG);
    const auto point =
        projection.Project(dLat + dNorth / dMeridian / DEG, dLon + dEast / dParallel / DEG);
    EXPECT_TRUE(point);
    return {point->dX, point->dY, -vessel.z};
}

// The lever arm and the fan are laid out along the true heading on the ground, so a grid whose
// north is not true north (lon 6 in zone 31: 2.6 degrees) still gets every point where it is.
TEST(RaaNavPlacementTest, PointsLandWhereTheirOffsetOnTheGroundPutsThem)
{
    for (const double dHeading : {0.0, 30.0, 90.0, 245.0})
    {
        const std::string strLog = Gga("120000.00", 60.0, 6.0) + Hdt(dHeading) +
                                   Gga("120001.00", 60.0, 6.0) + Hdt(dHeading);
        std::string strError;
        auto pProjection = MapProjection::Create("EPSG:32631", 60.0, 6.0, strError);
        ASSERT_TRUE(pProjection) << strError;
        auto pCheck = MapProjection::Create("EPSG:32631", 60.0, 6.0, strError);
        Mount mount;
        mount.lever = {2.0, 1.0, 3.0};
        NavPlacement placement(ParseLog(strLog, DayOf(2026, 3, 14)), std::move(pProjection), mount,
                               "log");
        const std::optional<LinePose> pose =
            placement.PoseAt(1, StampNs(2026, 3, 14, 12, 0, 0, 500000000));
        ASSERT_TRUE(pose);
        // Head x cross-track (starboard), y down the window normal, z forward-track.
        const Vector3 placed = pose->Place(1.0f, 10.0f, 0.5f);
        const Vector3 expected = ExpectedGridPoint(*pCheck, 60.0, 6.0, dHeading, {2.5, 2.0, 13.0});
        EXPECT_NEAR(placed.x, expected.x, 1e-3) << dHeading;
        EXPECT_NEAR(placed.y, expected.y, 1e-3) << dHeading;
        EXPECT_NEAR(placed.z, -13.0, 1e-9) << dHeading;
        EXPECT_FALSE(placement.PoseAt(1, StampNs(2026, 3, 14, 12, 0, 2, 0)));
    }
}

class RaaNavExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fs::exists(RaaProgram()))
            GTEST_SKIP() << RaaProgram() << " is not built";
        m_file = WriteSmallArchive(m_maker);
        m_nav = m_maker.m_data.Path() / "track.nmea";
    }

    void WriteLog(const std::string& strText)
    {
        std::ofstream stream(m_nav, std::ios::binary);
        stream << strText;
    }

    // A vessel standing at 60 N 6 E heading east, with fixes from HHMMSS.00 for nSeconds, the
    // first on the day given.
    static std::string StandingLog(int nHour, int nMinute, int nSecond, int nSeconds,
                                   const std::string& strDate)
    {
        std::string strLog;
        for (int i = 0; i < nSeconds; ++i)
        {
            const int nOfDay = ((nHour * 60 + nMinute) * 60 + nSecond + i) % 86400;
            char pchTime[16];
            std::snprintf(pchTime, sizeof(pchTime), "%02d%02d%02d.00", nOfDay / 3600,
                          nOfDay / 60 % 60, nOfDay % 60);
            strLog +=
                (i == 0 ? Rmc(pchTime, strDate, 60.0, 6.0, "90.0") : Gga(pchTime, 60.0, 6.0)) +
                Hdt(90.0);
        }
        return strLog;
    }

    ArchiveMaker m_maker;
    fs::path m_file;
    fs::path m_nav;
};

// The small archive runs from 23:59:58.25 to 00:00:00.75; a log from 23:59:58 to 00:00:00 leaves
// the last line out, and says so. The UTM zone of 60 N 6 E is 32 (the Norwegian exception), whose
// meridian is east of the vessel: grid north is turned the other way.
TEST_F(RaaNavExportTest, TheCsvPointsAreTheHeadPointsInTheWorld)
{
    WriteLog(StandingLog(23, 59, 58, 3, "140326"));
    const ToolRun head = RunRaa("export " + Quoted(m_file) + " --format csv");
    ASSERT_EQ(head.nExitCode, 0);
    std::string strHeader;
    const std::vector<ExportedPoint> headPoints = ParseCsv(head.strOutput, strHeader);

    // The default grid, and a geographic CRS (degrees, a millimetre being about 1e-8 of them).
    struct Case
    {
        const char* pchCrsOption;
        const char* pchCrs;
        double dTolerance;
    };
    for (const Case& c :
         {Case{"", "EPSG:32632", 1e-3}, Case{" --crs EPSG:4326", "EPSG:4326", 2e-8}})
    {
        const ToolRun run = RunRaa("export " + Quoted(m_file) + " --format csv --nav " +
                                       Quoted(m_nav) + " --mount 2,1,3,0,0,0" + c.pchCrsOption,
                                   true);
        ASSERT_EQ(run.nExitCode, 0) << run.strError;
        EXPECT_NE(run.strError.find("1 scan lines outside the time span of " + m_nav.string()),
                  std::string::npos)
            << run.strError;
        std::string strError;
        const auto pCheck = MapProjection::Create(c.pchCrs, 60.0, 6.0, strError);
        ASSERT_TRUE(pCheck) << strError;
        std::istringstream rows(run.strOutput);
        std::string strRow;
        std::getline(rows, strRow);
        EXPECT_EQ(strRow, "x,y,z,intensity,head,time_utc,los,point,range");
        size_t nPlaced = 0;
        for (const ExportedPoint& point : headPoints)
        {
            if (point.nTimeNs == StampNs(2026, 3, 15, 0, 0, 0, 750000000))
                continue;
            ASSERT_TRUE(std::getline(rows, strRow));
            const std::vector<double> fields = CsvNumbers(strRow);
            ASSERT_EQ(fields.size(), 9u) << strRow;
            const Vector3 expected = ExpectedGridPoint(
                *pCheck, 60.0, 6.0, 90.0, {2.0 + point.fZ, 1.0 + point.fX, 3.0 + point.fY});
            EXPECT_NEAR(fields[0], expected.x, c.dTolerance) << c.pchCrs << ": " << strRow;
            EXPECT_NEAR(fields[1], expected.y, c.dTolerance) << c.pchCrs << ": " << strRow;
            // Heights in metres, to the micrometre, whatever the map's unit.
            EXPECT_NEAR(fields[2], expected.z, 1e-5) << strRow;
            EXPECT_LE(CsvField(strRow, 2).size() - CsvField(strRow, 2).find('.'), 7u) << strRow;
            EXPECT_EQ(CsvTimeNs(CsvField(strRow, 5)), point.nTimeNs);
            ++nPlaced;
        }
        EXPECT_EQ(nPlaced, 4u * SMALL_LOS * SMALL_POINTS);
        EXPECT_FALSE(std::getline(rows, strRow)) << strRow;
    }
}

// A georeferenced LAS file says so: the WKT bit and the CRS as WKT in a LASF_Projection record;
// the PLY names the CRS in its header.
TEST_F(RaaNavExportTest, TheFilesNameTheirCoordinateReferenceSystem)
{
    WriteLog(StandingLog(23, 59, 58, 4, "140326"));
    const fs::path las = m_maker.m_data.Path() / "out.las";
    const ToolRun run = RunRaa("export " + Quoted(m_file) + " --format las --nav " + Quoted(m_nav) +
                                   " --crs EPSG:25832 -o " + Quoted(las),
                               true);
    ASSERT_EQ(run.nExitCode, 0) << run.strError;
    const std::string strLas = ReadText(las);
    EXPECT_EQ(static_cast<uint8_t>(strLas[6]) & 0x10, 0x10);
    // The second record, after the 375-byte header and the text description.
    const size_t nText = 375 + 54 + static_cast<uint8_t>(strLas[375 + 20]) +
                         256 * static_cast<uint8_t>(strLas[375 + 21]);
    EXPECT_EQ(strLas.substr(nText + 2, 16), std::string("LASF_Projection") + '\0');
    EXPECT_EQ(static_cast<uint8_t>(strLas[nText + 18]) +
                  256 * static_cast<uint8_t>(strLas[nText + 19]),
              2112);
    const std::string strWktStart = "PROJCS[\"ETRS89 / UTM zone 32N\",GEOGCS[";
    EXPECT_EQ(strLas.substr(nText + 54, strWktStart.size()), strWktStart);
    EXPECT_NE(
        strLas.find("x easting, y northing (metres) in EPSG:25832 (ETRS89 / UTM zone 32N), z up"),
        std::string::npos);

    const ToolRun ply = RunRaa("export " + Quoted(m_file) + " --format ply --nav " + Quoted(m_nav));
    ASSERT_EQ(ply.nExitCode, 0);
    EXPECT_NE(ply.strOutput.find("\ncomment crs: EPSG:32632\n"), std::string::npos);
    EXPECT_NE(ply.strOutput.find("\nproperty double x\n"), std::string::npos);
}

// The stamps are UTC unless the head clock is said to be in another zone: a log in UTC of a
// head clock two hours ahead places every line only with --utc-offset 2.
TEST_F(RaaNavExportTest, TheUtcOffsetBringsTheHeadClockToTheLogsTime)
{
    WriteLog(StandingLog(21, 59, 58, 4, "140326"));
    const ToolRun without =
        RunRaa("export " + Quoted(m_file) + " --format csv --nav " + Quoted(m_nav), true);
    EXPECT_EQ(without.nExitCode, 0);
    EXPECT_NE(without.strError.find("5 scan lines outside"), std::string::npos) << without.strError;
    EXPECT_EQ(without.strOutput, "x,y,z,intensity,head,time_utc,los,point,range\n");

    const ToolRun with = RunRaa(
        "export " + Quoted(m_file) + " --format csv --utc-offset 2 --nav " + Quoted(m_nav), true);
    EXPECT_EQ(with.nExitCode, 0);
    EXPECT_EQ(with.strError.find("outside"), std::string::npos) << with.strError;
    std::string strHeader;
    const std::vector<ExportedPoint> points = ParseCsv(with.strOutput, strHeader);
    ASSERT_EQ(points.size(), 5u * SMALL_LOS * SMALL_POINTS);
    EXPECT_EQ(points.front().nTimeNs, StampNs(2026, 3, 14, 21, 59, 58, 250000000));
}

// A log that cannot place anything, or a CRS PROJ does not know: no output at all.
TEST_F(RaaNavExportTest, AnUnusableLogOrCrsWritesNothing)
{
    const fs::path out = m_maker.m_data.Path() / "out.las";
    struct Case
    {
        const char* pchName;
        std::string strLog;
        std::string strOptions;
        int nExit;
        std::string strMessage;
    };
    const Case cases[] = {
        {"no fix", Gga("235958.00", 60.0, 6.0, 0) + Hdt(90.0), "", 1,
         m_nav.string() + ": no usable position fix"},
        {"no heading", Gga("235958.00", 60.0, 6.0), "", 1, m_nav.string() + ": no heading"},
        {"an unknown CRS", StandingLog(23, 59, 58, 3, "140326"), " --crs EPSG:999999", 2,
         "--crs: unknown coordinate reference system EPSG:999999"},
        // Feet on the map and metres in height would not go together.
        {"a CRS in feet", StandingLog(23, 59, 58, 3, "140326"), " --crs EPSG:2263", 2,
         "--crs: EPSG:2263 measures in US survey foot: only metres (or degrees) are taken"},
    };
    for (const Case& c : cases)
    {
        WriteLog(c.strLog);
        const ToolRun run = RunRaa("export " + Quoted(m_file) + " --format las --nav " +
                                       Quoted(m_nav) + c.strOptions + " -o " + Quoted(out),
                                   true);
        EXPECT_EQ(run.nExitCode, c.nExit) << c.pchName << ": " << run.strError;
        EXPECT_NE(run.strError.find(c.strMessage), std::string::npos)
            << c.pchName << ": " << run.strError;
        EXPECT_FALSE(fs::exists(out)) << c.pchName;
    }
}

// What PROJ's own command-line tools make of a straight track's positions (cs2cs for the grid
// coordinates, proj -V for the meridian convergence and the scale factor), computed once by
// data/nav/make-fixture and kept beside the log they come from.
struct NavFixture
{
    struct Row
    {
        double dSeconds = 0.0; // after the log's first fix, 2026-03-14 12:00:00 UTC
        double dEasting = 0.0;
        double dNorthing = 0.0;
        double dConvergenceDeg = 0.0; // grid north clockwise from true north
        double dScale = 0.0;
    };
    double dHeadingDeg = 0.0;
    std::vector<Row> rows;
};

NavFixture ReadNavFixture(const fs::path& path)
{
    NavFixture fixture;
    std::ifstream stream(path);
    EXPECT_TRUE(stream) << path;
    for (std::string strLine; std::getline(stream, strLine);)
    {
        std::istringstream fields(strLine);
        std::string strFirst;
        fields >> strFirst;
        // The CRS line names the default UTM zone for the reader: the coordinates show it.
        if (strFirst.empty() || strFirst[0] == '#' || strFirst == "crs")
            continue;
        if (strFirst == "heading")
            fields >> fixture.dHeadingDeg;
        else
        {
            NavFixture::Row row;
            double dLat = 0.0, dLon = 0.0;
            row.dSeconds = std::stod(strFirst);
            fields >> dLat >> dLon >> row.dEasting >> row.dNorthing >> row.dConvergenceDeg >>
                row.dScale;
            EXPECT_TRUE(fields) << path << ": " << strLine;
            fixture.rows.push_back(row);
        }
    }
    return fixture;
}

// The three places of the fixtures: near a zone's central meridian at low latitude, and far
// from it at high latitudes north and south, where the grid's north is 2.5 to 2.6 degrees off
// true north.
constexpr const char* NAV_FIXTURE_PLACES[] = {
    "low-latitude-near-meridian", "arctic-east-of-meridian", "southern-west-of-meridian"};

// A scan line's time in nanoseconds since 1970 from its seconds after the fixtures' first fix.
int64_t FixtureTimeNs(double dSeconds)
{
    return StampNs(2026, 3, 14, 12, 0, 0, 0) + std::llround(dSeconds * 1e9);
}

// Checked against PROJ's command-line tools, not against the projection the export itself
// uses: the head at the vessel's reference point (no lever arm, no angles) puts the point at
// nadir at the interpolated position's grid coordinates, at every place; a lever arm and the fan
// laid out on the ground along the true heading land turned by the meridian convergence and
// scaled by the scale factor there.
TEST_F(RaaNavExportTest, PlacedPointsAgreeWithProjsCommandLineTools)
{
    const fs::path fixtures = fs::path(NERIO_TEST_DATA_DIR) / "nav";
    const NavFixture first =
        ReadNavFixture(fixtures / (std::string(NAV_FIXTURE_PLACES[0]) + ".expected"));
    ASSERT_FALSE(first.rows.empty());
    // One archive for every place: the logs all run at the same times. LOS 0 of every line
    // looks straight down the window normal; the others fan out as the random line has them.
    std::vector<std::pair<int, TimeStamp>> lines;
    for (const NavFixture::Row& row : first.rows)
    {
        const int64_t nNs = FixtureTimeNs(row.dSeconds) - StampNs(2026, 3, 14, 12, 0, 0, 0);
        lines.emplace_back(1, MakeTime(2026, 3, 14, 12, 0, static_cast<int>(nNs / SECOND_NS),
                                       static_cast<uint32_t>(nNs % SECOND_NS)));
    }
    const fs::path archive = m_maker.Write(
        lines, 6, 2,
        [](NRScanLineData& line)
        {
            float fRanges[MAX_POINTS_PER_LOS] = {};
            uint16_t nIntensities[MAX_POINTS_PER_LOS] = {};
            float fAz = 0.0f, fEl = 0.0f, fTime = 0.0f;
            line.GetLosRecord(0, fAz, fEl, fRanges, nIntensities, fTime);
            const float fZero = 0.0f;
            line.PutLosRecord(0, 0.0f, 0.0f, fRanges, nIntensities, fTime, &fZero, &fZero);
        });
    const ToolRun head = RunRaa("export " + Quoted(archive) + " --format csv");
    ASSERT_EQ(head.nExitCode, 0);
    std::string strHeader;
    const std::vector<ExportedPoint> headPoints = ParseCsv(head.strOutput, strHeader);
    ASSERT_EQ(headPoints.size(), first.rows.size() * 6 * 2);
    size_t nNadir = 0;
    for (const ExportedPoint& point : headPoints)
    {
        if (point.nLos == 0)
        {
            EXPECT_EQ(point.fX, 0.0f);
            EXPECT_EQ(point.fZ, 0.0f);
            EXPECT_EQ(point.fY, point.fRange);
            ++nNadir;
        }
    }
    EXPECT_EQ(nNadir, first.rows.size() * 2);

    // Vessel frame: 6.5 m forward, 2.25 m to port, 3 m down.
    const Vector3 lever{6.5, -2.25, 3.0};
    for (const char* pchPlace : NAV_FIXTURE_PLACES)
    {
        const NavFixture fixture = ReadNavFixture(fixtures / (std::string(pchPlace) + ".expected"));
        ASSERT_EQ(fixture.rows.size(), first.rows.size()) << pchPlace;
        const fs::path log = fixtures / (std::string(pchPlace) + ".nmea");
        auto rowAt = [&](int64_t nTimeNs) -> const NavFixture::Row*
        {
            for (const NavFixture::Row& row : fixture.rows)
                if (FixtureTimeNs(row.dSeconds) == nTimeNs)
                    return &row;
            return nullptr;
        };
        for (const bool bLever : {false, true})
        {
            const ToolRun run =
                RunRaa("export " + Quoted(archive) + " --format csv --nav " + Quoted(log) +
                           (bLever ? " --mount 6.5,-2.25,3,0,0,0" : ""),
                       true);
            ASSERT_EQ(run.nExitCode, 0) << pchPlace << ": " << run.strError;
            // The rows as the CSV has them: x and y are doubles to the micrometre.
            std::vector<std::string> rows;
            std::istringstream text(run.strOutput);
            for (std::string strRow; std::getline(text, strRow);)
                rows.push_back(strRow);
            ASSERT_EQ(rows.size(), headPoints.size() + 1) << pchPlace;
            double dLargest = 0.0;
            for (size_t i = 0; i < headPoints.size(); ++i)
            {
                const ExportedPoint& point = headPoints[i];
                if (!bLever && point.nLos != 0)
                    continue;
                const std::string& strRow = rows[i + 1];
                const std::vector<double> fields = CsvNumbers(strRow);
                ASSERT_EQ(fields.size(), 9u) << strRow;
                ASSERT_EQ(CsvTimeNs(CsvField(strRow, 5)), point.nTimeNs) << strRow;
                ASSERT_EQ(fields[6], point.nLos) << strRow;
                ASSERT_EQ(fields[7], point.nPoint) << strRow;
                const NavFixture::Row* pRow = rowAt(point.nTimeNs);
                ASSERT_NE(pRow, nullptr) << pchPlace << " " << point.nTimeNs;
                // The point's offset from the reference point: forward, starboard, down.
                Vector3 vessel{point.fZ, point.fX, point.fY};
                if (bLever)
                    vessel = {vessel.x + lever.x, vessel.y + lever.y, vessel.z + lever.z};
                // On the ground, east and north, by the true heading; on the grid, turned by
                // the convergence (a true bearing b is the grid bearing b - convergence) and
                // scaled.
                const double h = fixture.dHeadingDeg * DEG;
                const double dEast = vessel.x * std::sin(h) + vessel.y * std::cos(h);
                const double dNorth = vessel.x * std::cos(h) - vessel.y * std::sin(h);
                const double g = pRow->dConvergenceDeg * DEG;
                const double dX =
                    pRow->dEasting + pRow->dScale * (dEast * std::cos(g) - dNorth * std::sin(g));
                const double dY =
                    pRow->dNorthing + pRow->dScale * (dEast * std::sin(g) + dNorth * std::cos(g));
                const char* pchCase = bLever ? " lever arm" : " nadir";
                EXPECT_NEAR(fields[0], dX, 1e-4) << pchPlace << pchCase << ": " << strRow;
                EXPECT_NEAR(fields[1], dY, 1e-4) << pchPlace << pchCase << ": " << strRow;
                EXPECT_NEAR(fields[2], -vessel.z, 1e-6) << pchPlace << pchCase << ": " << strRow;
                dLargest =
                    std::max({dLargest, std::fabs(fields[0] - dX), std::fabs(fields[1] - dY)});
            }
            char pchLargest[32];
            std::snprintf(pchLargest, sizeof(pchLargest), "%.2e", dLargest);
            RecordProperty(std::string(pchPlace) + (bLever ? "_lever_arm" : "_nadir") +
                               "_largest_m",
                           pchLargest);
        }
    }
}

} // namespace
