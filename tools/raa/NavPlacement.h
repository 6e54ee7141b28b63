#pragma once
// Scan lines placed in the world: the vessel's position and true heading from a navigation log,
// interpolated at each scan line's time, the head's mounting laid out on the ground around the
// position along the heading, and all of it on a map grid. x easting, y northing in the grid's
// unit (metres, or degrees of longitude and latitude for a geographic CRS), z up in metres from
// the vessel's reference point.

#include "tools/raa/MapProjection.h"
#include "tools/raa/NmeaLog.h"
#include "tools/raa/PointPlacement.h"

#include <memory>

class NavPlacement final : public PointPlacement
{
public:
    NavPlacement(NmeaLog log, std::unique_ptr<MapProjection> pProjection, const Mount& mount,
                 std::string strLogName);

    std::optional<LinePose> PoseAt(int nHead, int64_t nUtcNs) override;
    std::string Describe() const override;
    std::string Wkt() const override { return m_pProjection->Wkt(); }
    std::string CrsName() const override { return m_pProjection->Crs(); }
    bool IsAngular() const override { return m_pProjection->IsAngular(); }

private:
    NmeaLog m_log;
    std::unique_ptr<MapProjection> m_pProjection;
    Mount m_mount;
    Matrix3 m_headToVessel;
    std::string m_strLogName;
};
