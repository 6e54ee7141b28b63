#include "tools/raa/NavPlacement.h"

NavPlacement::NavPlacement(NmeaLog log, std::unique_ptr<MapProjection> pProjection,
                           const Mount& mount, std::string strLogName)
    : m_log(std::move(log)), m_pProjection(std::move(pProjection)), m_mount(mount),
      m_headToVessel(mount.HeadToVessel()), m_strLogName(std::move(strLogName))
{
}

std::optional<LinePose> NavPlacement::PoseAt(int /*nHead*/, int64_t nUtcNs)
{
    const std::optional<NmeaLog::Sample> sample = m_log.At(nUtcNs);
    if (!sample)
    {
        return std::nullopt;
    }
    const std::optional<MapProjection::GridPoint> grid =
        m_pProjection->Project(sample->dLatDeg, sample->dLonDeg);
    if (!grid)
    {
        return std::nullopt;
    }
    // The offsets from the reference point are laid out east, north and up on the ground, then
    // taken onto the grid by its local linear map (turned by the meridian convergence, scaled
    // by the grid's scale factor); heights stay metres.
    Matrix3 groundToGrid;
    groundToGrid.m[0][0] = grid->dJacobian[0][0];
    groundToGrid.m[0][1] = grid->dJacobian[0][1];
    groundToGrid.m[1][0] = grid->dJacobian[1][0];
    groundToGrid.m[1][1] = grid->dJacobian[1][1];
    const Matrix3 vesselToGrid = groundToGrid * VesselToEastNorthUp(sample->dHeadingDeg);
    LinePose pose;
    pose.rotation = vesselToGrid * m_headToVessel;
    const Vector3 lever = vesselToGrid * m_mount.lever;
    pose.origin = {grid->dX + lever.x, grid->dY + lever.y, lever.z};
    return pose;
}

std::string NavPlacement::Describe() const
{
    const bool bAngular = m_pProjection->IsAngular();
    const char* pchHeading = m_log.GetHeadingSource() == NmeaLog::HeadingSource::TrueHeading
                                 ? "true heading (HDT)"
                                 : "course over ground (RMC, VTG)";
    return std::string(bAngular ? "x longitude, y latitude (degrees)"
                                : "x easting, y northing (metres)") +
           " in " + m_pProjection->Crs() + " (" + m_pProjection->Name() +
           "), z up (metres) from the vessel's reference point; position and " + pchHeading +
           " from " + m_strLogName + ", interpolated at each scan line's time";
}
