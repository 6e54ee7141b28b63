/*
 * Builds the rotations and offsets that carry points from a head's own axes to a level ground
 * frame, and reads the mounting from text. Rotations compose right to left: head to vessel, then
 * vessel to ground. The straight track forms that product once in its constructor, so a scan line
 * costs only a shift along y. Its first PoseAt call fixes the time origin, so the order of calls
 * matters.
 */
#include "tools/raa/PointPlacement.h"

#include "tools/raa/Units.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{

constexpr size_t MOUNT_FIELDS = 6;

Matrix3 RotationX(double dDeg)
{
    const double c = std::cos(dDeg * RADIANS_PER_DEGREE);
    const double s = std::sin(dDeg * RADIANS_PER_DEGREE);
    // Starts as the identity, so the turning axis's row and column need no writing.
    Matrix3 r;
    r.m[1][1] = c;
    r.m[1][2] = -s;
    r.m[2][1] = s;
    r.m[2][2] = c;
    return r;
}

Matrix3 RotationY(double dDeg)
{
    const double c = std::cos(dDeg * RADIANS_PER_DEGREE);
    const double s = std::sin(dDeg * RADIANS_PER_DEGREE);
    Matrix3 r;
    r.m[0][0] = c;
    r.m[0][2] = s;
    // Z points down, so this minus makes positive pitch lift the bow: at 90 degrees, forward (1,
    // 0, 0) becomes (0, 0, -1).
    r.m[2][0] = -s;
    r.m[2][2] = c;
    return r;
}

Matrix3 RotationZ(double dDeg)
{
    const double c = std::cos(dDeg * RADIANS_PER_DEGREE);
    const double s = std::sin(dDeg * RADIANS_PER_DEGREE);
    Matrix3 r;
    r.m[0][0] = c;
    r.m[0][1] = -s;
    r.m[1][0] = s;
    r.m[1][1] = c;
    return r;
}

} // namespace

Matrix3 Matrix3::operator*(const Matrix3& other) const
{
    Matrix3 product;
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
        {
            product.m[i][j] =
                m[i][0] * other.m[0][j] + m[i][1] * other.m[1][j] + m[i][2] * other.m[2][j];
        }
    }
    return product;
}

Matrix3 Mount::HeadToVessel() const
{
    // Columns: where the head's x (cross-track), y (window normal) and z (forward-track) point
    // at zero angles: starboard, down, forward.
    Matrix3 axes;
    // The default is the identity, so its diagonal must be cleared too.
    axes.m[0][0] = 0.0;
    axes.m[0][2] = 1.0;
    axes.m[1][0] = 1.0;
    axes.m[1][1] = 0.0;
    axes.m[2][1] = 1.0;
    axes.m[2][2] = 0.0;
    return RotationZ(dYawDeg) * RotationY(dPitchDeg) * RotationX(dRollDeg) * axes;
}

std::optional<Mount> ParseMount(const std::string& strText)
{
    std::vector<double> values;
    const char* pch = strText.data();
    const char* const pchEnd = pch + strText.size();
    while (values.size() < MOUNT_FIELDS)
    {
        double dValue = 0.0;
        const auto [pchStop, ec] = std::from_chars(pch, pchEnd, dValue);
        // from_chars accepts "inf" and "nan", hence the finite check; it skips no leading blanks,
        // so "1, 2" fails.
        if (ec != std::errc() || !std::isfinite(dValue))
        {
            return std::nullopt;
        }
        values.push_back(dValue);
        pch = pchStop;
        if (values.size() < MOUNT_FIELDS)
        {
            if (pch == pchEnd || *pch != ',')
            {
                return std::nullopt;
            }
            ++pch;
        }
    }
    // Anything after the sixth number, even a comma or a blank, rejects the whole text.
    if (pch != pchEnd)
    {
        return std::nullopt;
    }
    Mount mount;
    mount.lever = {values[0], values[1], values[2]};
    mount.dRollDeg = values[3];
    mount.dPitchDeg = values[4];
    mount.dYawDeg = values[5];
    return mount;
}

// At heading 90, forward becomes (1, 0, 0), east, and starboard (0, -1, 0), south.
Matrix3 VesselToEastNorthUp(double dHeadingDeg)
{
    const double s = std::sin(dHeadingDeg * RADIANS_PER_DEGREE);
    const double c = std::cos(dHeadingDeg * RADIANS_PER_DEGREE);
    Matrix3 r;
    // Columns: forward, starboard and down on the ground.
    r.m[0][0] = s;
    r.m[0][1] = c;
    r.m[1][0] = c;
    r.m[1][1] = -s;
    r.m[2][2] = -1.0;
    return r;
}

TrackPlacement::TrackPlacement(double dSpeedMPerS, const Mount& mount)
    : m_dSpeed(dSpeedMPerS), m_mount(mount)
{
    const Matrix3 toGround = VesselToEastNorthUp(0.0);
    m_atStart.rotation = toGround * m_mount.HeadToVessel();
    // The lever is already in vessel axes, so the mount angles must not turn it: (2, 1, 3) becomes
    // (1, 2, -3).
    m_atStart.origin = toGround * m_mount.lever;
}

std::optional<LinePose> TrackPlacement::PoseAt(int /*nHead*/, int64_t nUtcNs)
{
    // All heads share this start, which keeps their lines aligned in time.
    if (!m_nStartNs)
    {
        m_nStartNs = nUtcNs;
    }
    LinePose pose = m_atStart;
    // Subtracting as integers first keeps nanoseconds that a double of the full stamp would lose.
    // 2.5 s at 2 m/s gives 5 m; an earlier stamp gives a negative shift.
    pose.origin.y +=
        static_cast<double>(nUtcNs - *m_nStartNs) / static_cast<double>(NS_PER_SECOND) * m_dSpeed;
    return pose;
}

std::string TrackPlacement::Describe() const
{
    char pchText[160];
    std::snprintf(pchText, sizeof(pchText),
                  "straight track at %g m/s: x starboard, y forward along the track, z up "
                  "(metres) from the vessel's reference point at the first scan line",
                  m_dSpeed);
    return pchText;
}
