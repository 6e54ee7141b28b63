#pragma once
// Where the exported points are put. A head measures in its own frame (x cross-track, y along the
// window normal, z forward-track, metres); a placement turns each scan line's points into a
// frame a point-cloud tool can show as a seabed:
//
//   - the head frame itself (no placement): every line of a head in one plane;
//   - a straight track (TrackPlacement): each line ahead of the first by time x speed;
//   - the world (NavPlacement, in NavPlacement.h): positions and headings of a navigation log,
//     projected to a map grid.
//
// The head is mounted on the vessel with a lever arm and three angles (Mount). The vessel frame
// is X forward, Y starboard, Z down (right-handed). At zero mount angles the head looks straight
// down with its forward-track axis forward: head z along vessel X, head x along vessel Y
// (starboard), head y (the window normal, the range direction) along vessel Z (down). The
// vessel is taken as level: the log has no roll or pitch.
//
// The placed frames have z up (depth is negative z), so that tools that show z up show the
// seabed below the vessel; z is measured from the point whose positions the log gives (the
// vessel's reference point), not from a vertical datum.

#include <cstdint>
#include <optional>
#include <string>

// A vector and a rotation in double precision.
struct Vector3
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

struct Matrix3
{
    double m[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};

    Vector3 operator*(const Vector3& v) const
    {
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
                m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
    Matrix3 operator*(const Matrix3& other) const;
};

// The head's mounting in the vessel frame: the lever arm from the vessel's reference point to
// the head (metres) and its attitude as roll about X (starboard down positive), pitch about Y
// (bow up positive), yaw about Z (bow to starboard positive), degrees, applied as yaw, then
// pitch, then roll (the order of an attitude sensor's angles).
struct Mount
{
    Vector3 lever;
    double dRollDeg = 0.0;
    double dPitchDeg = 0.0;
    double dYawDeg = 0.0;

    // Head frame to vessel frame: the attitude after the zero-angle axes above.
    Matrix3 HeadToVessel() const;
};

// "X,Y,Z,ROLL,PITCH,YAW" (six numbers); nullopt when malformed.
std::optional<Mount> ParseMount(const std::string& strText);

// Where one scan line's points go: placed = origin + rotation x head-frame point.
struct LinePose
{
    Vector3 origin;
    Matrix3 rotation;

    Vector3 Place(float fX, float fY, float fZ) const
    {
        const Vector3 v = rotation * Vector3{fX, fY, fZ};
        return {origin.x + v.x, origin.y + v.y, origin.z + v.z};
    }
};

class PointPlacement
{
public:
    virtual ~PointPlacement() = default;

    // The pose of a head's scan line taken at nUtcNs (nanoseconds since 1970 UTC); nullopt
    // when the line cannot be placed (outside the navigation log). Called for the scan lines in
    // file order, one call at a time (from any thread).
    virtual std::optional<LinePose> PoseAt(int nHead, int64_t nUtcNs) = 0;

    // The frame in words (axes, origin, units), for the files' headers.
    virtual std::string Describe() const = 0;
    // The coordinate reference system as OGC WKT 1, empty when the frame is a local one.
    virtual std::string Wkt() const { return {}; }
    // Its short name ("EPSG:32631"), empty for a local frame.
    virtual std::string CrsName() const { return {}; }
    // Whether x and y are degrees (a geographic CRS) rather than metres.
    virtual bool IsAngular() const { return false; }
};

// The head frame turned to a straight track: the vessel runs along y at a constant speed, each
// scan line ahead of the first one placed by (time - its time) x speed. x starboard, y forward
// along the track, z up, metres; the origin is the vessel's reference point at the first line.
// The same frame a navigation log gives for a vessel heading north, less the map.
class TrackPlacement final : public PointPlacement
{
public:
    TrackPlacement(double dSpeedMPerS, const Mount& mount);

    std::optional<LinePose> PoseAt(int nHead, int64_t nUtcNs) override;
    std::string Describe() const override;

private:
    double m_dSpeed;
    Mount m_mount;
    LinePose m_atStart; // the pose of the first line, before moving along the track
    std::optional<int64_t> m_nStartNs;
};

// Vessel frame (X forward, Y starboard, Z down) to a local level frame (x east, y north, z up)
// for a vessel heading dHeadingDeg clockwise from north.
Matrix3 VesselToEastNorthUp(double dHeadingDeg);
