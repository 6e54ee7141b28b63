#pragma once
// WGS 84 latitude and longitude to a coordinate reference system's grid, through PROJ: a UTM
// zone or any projected or geographic CRS PROJ knows ("EPSG:N"). Besides the grid coordinates
// of a point it gives the grid's local linear map from ground metres (east, north), so that an
// offset laid out on the ground around a point (a lever arm, a swath) lands on the grid turned by
// the meridian convergence and scaled by the grid's scale factor there.

#include <memory>
#include <optional>
#include <string>

class MapProjection
{
public:
    // strCrs empty: the UTM zone (WGS 84, north or south) of the position given (with the
    // zones of southern Norway and Svalbard). Null with the reason in strError when PROJ does
    // not know the CRS or it is neither projected nor geographic.
    static std::unique_ptr<MapProjection> Create(const std::string& strCrs, double dLatDeg,
                                                 double dLonDeg, std::string& strError);
    ~MapProjection();
    MapProjection(const MapProjection&) = delete;
    MapProjection& operator=(const MapProjection&) = delete;

    // The UTM zone's CRS of a position, "EPSG:326ZZ" (north) or "EPSG:327ZZ" (south).
    static std::string UtmCrs(double dLatDeg, double dLonDeg);

    struct GridPoint
    {
        double dX = 0.0; // easting (or longitude), in the CRS's unit
        double dY = 0.0; // northing (or latitude)
        // Grid units per ground metre: column 0 for a metre east, column 1 for a metre north.
        double dJacobian[2][2] = {};
    };
    // Not thread-safe: one call at a time (PROJ's objects are used by one thread at a time).
    std::optional<GridPoint> Project(double dLatDeg, double dLonDeg) const;

    // "EPSG:32631"; its name ("WGS 84 / UTM zone 31N"); its WKT 1 (as GDAL writes it).
    const std::string& Crs() const { return m_strCrs; }
    const std::string& Name() const { return m_strName; }
    const std::string& Wkt() const { return m_strWkt; }
    // Whether the grid's x and y are degrees (a geographic CRS).
    bool IsAngular() const { return m_bAngular; }

private:
    MapProjection() = default;

    struct Proj;
    std::unique_ptr<Proj> m_pProj;
    std::string m_strCrs;
    std::string m_strName;
    std::string m_strWkt;
    bool m_bAngular = false;
};
