/*
 * Converts WGS 84 positions to the coordinates of a map grid, with the grid's local linear map at
 * each point. PROJ is opened with dlopen on first use, and its functions are called through one
 * table of pointers that lasts as long as the process. Create settles the CRS, checks its kind and
 * unit, builds the transformation and tries it at the given position, so a projection it hands out
 * has worked at least once. Project then runs that transformation five times per point: once for
 * the coordinates, four times for the differences that make up the Jacobian.
 */
#include "tools/raa/MapProjection.h"

#include "tools/raa/Units.h"

#include <dlfcn.h>
#include <proj.h>

#include <algorithm>
#include <cmath>

namespace
{

// WGS 84, the datum of the positions.
constexpr double WGS84_A = 6378137.0;
constexpr double WGS84_F = 1.0 / 298.257223563;
// First eccentricity squared, f * (2 - f), about 0.00669438; both radii of curvature in Project
// depend on it.
constexpr double WGS84_E2 = WGS84_F * (2.0 - WGS84_F);
// The step of the differences that give the grid's local linear map: about a metre, small
// against the curvature of any grid, large against the rounding of the coordinates.
constexpr double JACOBIAN_STEP_DEG = 1e-5;
// The zone number is added to these bases: zone 31 gives 32631 in the north and 32731 in the
// south.
constexpr int UTM_NORTH_EPSG = 32600;
constexpr int UTM_SOUTH_EPSG = 32700;
constexpr double UTM_ZONE_WIDTH_DEG = 6.0;
constexpr int UTM_ZONES = 60;

// PROJ is loaded when a projection is first made: with its 40 libraries (network, database,
// image formats) it would double the memory of every run of the tool, also of those that place
// nothing.
struct ProjLibrary
{
    // decltype takes each signature from proj.h without evaluating the function, so naming it here
    // creates no link-time reference to PROJ.
    decltype(&proj_context_create) context_create = nullptr;
    decltype(&proj_context_destroy) context_destroy = nullptr;
    decltype(&proj_log_level) log_level = nullptr;
    decltype(&proj_context_set_enable_network) context_set_enable_network = nullptr;
    decltype(&proj_context_errno) context_errno = nullptr;
    decltype(&proj_context_errno_string) context_errno_string = nullptr;
    decltype(&proj_create) create = nullptr;
    decltype(&proj_create_crs_to_crs) create_crs_to_crs = nullptr;
    decltype(&proj_normalize_for_visualization) normalize_for_visualization = nullptr;
    decltype(&proj_destroy) destroy = nullptr;
    decltype(&proj_get_type) get_type = nullptr;
    decltype(&proj_get_name) get_name = nullptr;
    decltype(&proj_as_wkt) as_wkt = nullptr;
    decltype(&proj_trans) trans = nullptr;
    decltype(&proj_crs_get_coordinate_system) crs_get_coordinate_system = nullptr;
    decltype(&proj_cs_get_axis_info) cs_get_axis_info = nullptr;
    std::string strError; // why it could not be loaded; empty when it was
};

// The cast takes its type from the member passed in, so the string must name the same function as
// that member; nothing else ties the two together.
template <typename Function> bool Bind(void* pLibrary, const char* pchName, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(pLibrary, pchName));
    return function != nullptr;
}

// The table is filled once, on the first call, and a failure is kept as well: later calls do not
// try again. The pointers may be null while strError is set, so Create tests strError before it
// calls through any of them.
const ProjLibrary& ProjApi()
{
    static const ProjLibrary library = []
    {
        ProjLibrary api;
        // Kept loaded for the life of the process.
        void* pLibrary = ::dlopen(NERIO_PROJ_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (pLibrary == nullptr)
        {
            const char* pchError = ::dlerror();
            api.strError = std::string("PROJ cannot be loaded: ") +
                           (pchError != nullptr ? pchError : NERIO_PROJ_LIBRARY);
            return api;
        }
        // The chain stops at the first name not found and leaves the later pointers null, so one
        // missing function makes the whole table unusable.
        const bool bBound =
            Bind(pLibrary, "proj_context_create", api.context_create) &&
            Bind(pLibrary, "proj_context_destroy", api.context_destroy) &&
            Bind(pLibrary, "proj_log_level", api.log_level) &&
            Bind(pLibrary, "proj_context_set_enable_network", api.context_set_enable_network) &&
            Bind(pLibrary, "proj_context_errno", api.context_errno) &&
            Bind(pLibrary, "proj_context_errno_string", api.context_errno_string) &&
            Bind(pLibrary, "proj_create", api.create) &&
            Bind(pLibrary, "proj_create_crs_to_crs", api.create_crs_to_crs) &&
            Bind(pLibrary, "proj_normalize_for_visualization", api.normalize_for_visualization) &&
            Bind(pLibrary, "proj_destroy", api.destroy) &&
            Bind(pLibrary, "proj_get_type", api.get_type) &&
            Bind(pLibrary, "proj_get_name", api.get_name) &&
            Bind(pLibrary, "proj_as_wkt", api.as_wkt) && Bind(pLibrary, "proj_trans", api.trans) &&
            Bind(pLibrary, "proj_crs_get_coordinate_system", api.crs_get_coordinate_system) &&
            Bind(pLibrary, "proj_cs_get_axis_info", api.cs_get_axis_info);
        if (!bBound)
        {
            api.strError = std::string("PROJ lacks a function: ") + NERIO_PROJ_LIBRARY;
        }
        return api;
    }();
    return library;
}

int UtmZone(double dLatDeg, double dLonDeg)
{
    // The exceptions of the grid: southern Norway in 32V, Svalbard in 31X, 33X, 35X and 37X.
    if (dLatDeg >= 56.0 && dLatDeg < 64.0 && dLonDeg >= 3.0 && dLonDeg < 12.0)
    {
        // At latitude 60, longitude 5 the plain rule below would give zone 31; this band gives 32.
        return 32;
    }
    if (dLatDeg >= 72.0 && dLatDeg < 84.0 && dLonDeg >= 0.0 && dLonDeg < 42.0)
    {
        // Zones 32, 34 and 36 do not occur in this band: at latitude 78, longitude 10 the plain
        // rule would give 32, here it is 33.
        return dLonDeg < 9.0 ? 31 : dLonDeg < 21.0 ? 33 : dLonDeg < 33.0 ? 35 : 37;
    }
    // Zones count eastward from 180 degrees west: longitude 4.5 gives 184.5 / 6 = 30.75, floor 30,
    // zone 31.
    const int nZone = static_cast<int>(std::floor((dLonDeg + 180.0) / UTM_ZONE_WIDTH_DEG)) + 1;
    // Longitude 180 comes out as 61 and is brought back to 60.
    return std::min(std::max(nZone, 1), UTM_ZONES);
}

// Reads the last error kept in the context, so it has to run while the context lives and before
// another PROJ call on it. The text is copied into the returned string.
std::string ProjError(PJ_CONTEXT* pContext)
{
    const char* pchError =
        ProjApi().context_errno_string(pContext, ProjApi().context_errno(pContext));
    return pchError != nullptr ? pchError : "unknown error";
}

} // namespace

struct MapProjection::Proj
{
    PJ_CONTEXT* pContext = nullptr;
    PJ* pCrs = nullptr;
    PJ* pFromWgs84 = nullptr; // longitude, latitude to x, y

    // The objects go before the context they were made in. Create makes the context first, so
    // without one there is nothing else to release, and the function table is left alone.
    ~Proj()
    {
        if (pContext != nullptr)
        {
            ProjApi().destroy(pFromWgs84);
            ProjApi().destroy(pCrs);
            ProjApi().context_destroy(pContext);
        }
    }
};

// Defined here because the unique_ptr needs the complete Proj type to delete it.
MapProjection::~MapProjection() = default;

std::string MapProjection::UtmCrs(double dLatDeg, double dLonDeg)
{
    const int nEpsg =
        (dLatDeg >= 0.0 ? UTM_NORTH_EPSG : UTM_SOUTH_EPSG) + UtmZone(dLatDeg, dLonDeg);
    return "EPSG:" + std::to_string(nEpsg);
}

// The position serves twice: it picks the UTM zone when strCrs is empty, and it is the trial point
// at the end. Each early return drops pProjection, whose Proj releases whatever PROJ objects were
// stored by then.
std::unique_ptr<MapProjection> MapProjection::Create(const std::string& strCrs, double dLatDeg,
                                                     double dLonDeg, std::string& strError)
{
    if (!ProjApi().strError.empty())
    {
        strError = ProjApi().strError;
        return nullptr;
    }
    std::unique_ptr<MapProjection> pProjection(new MapProjection());
    pProjection->m_pProj = std::make_unique<Proj>();
    Proj& proj = *pProjection->m_pProj;
    proj.pContext = ProjApi().context_create();
    if (proj.pContext == nullptr)
    {
        strError = "PROJ cannot start";
        return nullptr;
    }
    // Everything from the local database: no grid is fetched, nothing is printed.
    ProjApi().log_level(proj.pContext, PJ_LOG_NONE);
    ProjApi().context_set_enable_network(proj.pContext, 0);
    pProjection->m_strCrs = strCrs.empty() ? UtmCrs(dLatDeg, dLonDeg) : strCrs;
    const std::string& strName = pProjection->m_strCrs;
    proj.pCrs = ProjApi().create(proj.pContext, strName.c_str());
    if (proj.pCrs == nullptr)
    {
        strError =
            "unknown coordinate reference system " + strName + ": " + ProjError(proj.pContext);
        return nullptr;
    }
    // Other kinds, such as geocentric or compound (map plus height) systems, are turned down
    // below.
    const PJ_TYPE eType = ProjApi().get_type(proj.pCrs);
    if (eType == PJ_TYPE_GEOGRAPHIC_2D_CRS || eType == PJ_TYPE_GEOGRAPHIC_3D_CRS)
    {
        pProjection->m_bAngular = true;
    }
    else if (eType != PJ_TYPE_PROJECTED_CRS)
    {
        strError = strName + " is neither a projected nor a geographic coordinate reference system";
        return nullptr;
    }
    // Metres or degrees on the map: with feet there, heights in metres would not match it.
    PJ* pAxes = ProjApi().crs_get_coordinate_system(proj.pContext, proj.pCrs);
    // Factor from the axis unit to the SI unit: 1 for metres, about 0.01745 (radians) for degrees,
    // 0.3048 for feet.
    double dUnit = 0.0;
    const char* pchUnit = nullptr;
    const bool bAxis = pAxes != nullptr &&
                       ProjApi().cs_get_axis_info(proj.pContext, pAxes, 0, nullptr, nullptr,
                                                  nullptr, &dUnit, &pchUnit, nullptr, nullptr) != 0;
    // Copied before pAxes is destroyed, since the unit's text belongs to that object.
    const std::string strUnit = bAxis && pchUnit != nullptr ? pchUnit : "an unknown unit";
    ProjApi().destroy(pAxes);
    const double dExpected = pProjection->m_bAngular ? RADIANS_PER_DEGREE : 1.0;
    // The tolerance is relative, so it is equally strict for 1 and for 0.01745; it only absorbs
    // rounding.
    if (!bAxis || std::fabs(dUnit - dExpected) > 1e-12 * dExpected)
    {
        strError = strName + " measures in " + strUnit + ": only metres (or degrees) are taken";
        return nullptr;
    }
    // EPSG:4326 itself puts latitude first, which is why the operation is normalised below.
    PJ* pOperation =
        ProjApi().create_crs_to_crs(proj.pContext, "EPSG:4326", strName.c_str(), nullptr);
    if (pOperation == nullptr)
    {
        strError = "no transformation from WGS 84 to " + strName + ": " + ProjError(proj.pContext);
        return nullptr;
    }
    // Longitude before latitude and easting before northing, whatever the CRS's axis order.
    proj.pFromWgs84 = ProjApi().normalize_for_visualization(proj.pContext, pOperation);
    // Normalising returns a new object, so the first one is released whether or not that
    // succeeded.
    ProjApi().destroy(pOperation);
    if (proj.pFromWgs84 == nullptr)
    {
        strError = "no transformation from WGS 84 to " + strName + ": " + ProjError(proj.pContext);
        return nullptr;
    }
    // On one line, as point-cloud files carry it.
    const char* const wktOptions[] = {"MULTILINE=NO", nullptr};
    const char* pchWkt = ProjApi().as_wkt(proj.pContext, proj.pCrs, PJ_WKT1_GDAL, wktOptions);
    if (pchWkt == nullptr)
    {
        strError = strName + " has no WKT 1 form";
        return nullptr;
    }
    // PROJ keeps ownership of the text, so a copy is stored.
    pProjection->m_strWkt = pchWkt;
    const char* pchName = ProjApi().get_name(proj.pCrs);
    pProjection->m_strName = pchName != nullptr ? pchName : strName;
    // Fails here once, with a reason, where Project could only return nothing for each point.
    if (!pProjection->Project(dLatDeg, dLonDeg))
    {
        strError = "the first fix is outside the area of " + strName;
        return nullptr;
    }
    return pProjection;
}

std::optional<MapProjection::GridPoint> MapProjection::Project(double dLatDeg, double dLonDeg) const
{
    // PROJ reports a point it cannot transform as infinite coordinates, hence the test for finite
    // values. Longitude goes in first, in the normalised order.
    auto forward = [this](double dLat, double dLon, double& dX, double& dY)
    {
        PJ_COORD in{};
        in.lpzt = {dLon, dLat, 0.0, 0.0};
        const PJ_COORD out = ProjApi().trans(m_pProj->pFromWgs84, PJ_FWD, in);
        dX = out.xy.x;
        dY = out.xy.y;
        return std::isfinite(dX) && std::isfinite(dY);
    };
    GridPoint point;
    double dXEast = 0.0, dYEast = 0.0, dXWest = 0.0, dYWest = 0.0;
    double dXNorth = 0.0, dYNorth = 0.0, dXSouth = 0.0, dYSouth = 0.0;
    // All five must succeed, so a position within one step of the edge of the transformation's
    // domain gives no result even if it could itself be transformed.
    if (!forward(dLatDeg, dLonDeg, point.dX, point.dY) ||
        !forward(dLatDeg, dLonDeg + JACOBIAN_STEP_DEG, dXEast, dYEast) ||
        !forward(dLatDeg, dLonDeg - JACOBIAN_STEP_DEG, dXWest, dYWest) ||
        !forward(dLatDeg + JACOBIAN_STEP_DEG, dLonDeg, dXNorth, dYNorth) ||
        !forward(dLatDeg - JACOBIAN_STEP_DEG, dLonDeg, dXSouth, dYSouth))
    {
        return std::nullopt;
    }
    // Ground metres of the steps on the ellipsoid: along the parallel (prime vertical radius
    // times cos latitude) and along the meridian (meridional radius).
    const double dSinLat = std::sin(dLatDeg * RADIANS_PER_DEGREE);
    // On the equator dW is 1, the parallel's radius is 6378137 m and the meridian's about 6335439
    // m.
    const double dW = std::sqrt(1.0 - WGS84_E2 * dSinLat * dSinLat);
    const double dMeridianRadius = WGS84_A * (1.0 - WGS84_E2) / (dW * dW * dW);
    const double dParallelRadius = WGS84_A / dW * std::cos(dLatDeg * RADIANS_PER_DEGREE);
    // Twice the step, because each difference runs from the minus side to the plus side: on the
    // equator about 2.226 m east and 2.211 m north.
    const double dStepRad = 2.0 * JACOBIAN_STEP_DEG * RADIANS_PER_DEGREE;
    const double dEastMetres = dStepRad * dParallelRadius;
    const double dNorthMetres = dStepRad * dMeridianRadius;
    // On a UTM zone's central meridian this comes to the scale factor 0.9996; for WGS 84 degrees
    // on the equator to about 0.00000898 degrees per metre.
    point.dJacobian[0][0] = (dXEast - dXWest) / dEastMetres;
    point.dJacobian[1][0] = (dYEast - dYWest) / dEastMetres;
    point.dJacobian[0][1] = (dXNorth - dXSouth) / dNorthMetres;
    point.dJacobian[1][1] = (dYNorth - dYSouth) / dNorthMetres;
    return point;
}
