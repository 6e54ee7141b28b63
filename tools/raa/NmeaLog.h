#pragma once
// A navigation log of NMEA 0183 sentences, as a GNSS receiver and a gyro write it during a
// survey: positions from GGA (fix quality above 0) and RMC (status A), true headings from HDT,
// or, when the log has no HDT, the course over ground of RMC and VTG. Interpolated at any time
// inside the log.
//
// Times: GGA and RMC carry the time of day (UTC), RMC and ZDA the date. A sentence without a
// time (HDT, VTG) takes the time of the last timed sentence before it. A log with no date at
// all is taken to begin on a given day (the first scan line's). A time of day that falls by more
// than half a day from one timed sentence to the next is the next day. A sentence whose checksum
// is wrong is not used; one without a checksum is.
//
// Positions are WGS 84 latitude and longitude (the datum of GNSS receivers' NMEA output).

#include "tools/raa/Units.h"

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

class NmeaLog
{
public:
    // Fixes further apart than this leave the time between them unknown (the logger stopped,
    // the receiver lost its fix): nothing is interpolated across such a gap.
    static constexpr int64_t MAX_GAP_NS = 10 * NS_PER_SECOND;

    enum class HeadingSource
    {
        TrueHeading, // HDT
        Course       // course over ground (RMC, VTG)
    };

    struct Sample
    {
        double dLatDeg = 0.0;
        double dLonDeg = 0.0;
        double dHeadingDeg = 0.0; // clockwise from true north, 0..360
    };

    // What the log held, for messages.
    struct Counts
    {
        uint64_t nSentences = 0;
        uint64_t nBadChecksums = 0;
        uint64_t nPositions = 0;
        uint64_t nHeadings = 0;
        uint64_t nCourses = 0;
        uint64_t nNoFix = 0; // GGA of quality 0, RMC of status V
    };

    // Reads the sentences of stream. nFirstDay: the day (days since 1970) a log without dates
    // begins on.
    static NmeaLog Parse(std::istream& stream, int64_t nFirstDay);

    // An error text when the log cannot place anything (no usable position fix, no heading);
    // empty when it can.
    std::string Problem() const;

    // Position and heading at nUtcNs (nanoseconds since 1970 UTC), interpolated between the
    // fixes around it; nullopt outside the log's time span or inside a gap.
    std::optional<Sample> At(int64_t nUtcNs) const;

    HeadingSource GetHeadingSource() const { return m_eHeadingSource; }
    const Counts& GetCounts() const { return m_counts; }
    // The first position fix (the one that chooses the UTM zone); the log must have one.
    Sample First() const;

private:
    struct Position
    {
        int64_t nUtcNs;
        double dLatDeg;
        double dLonDeg;
    };
    struct Heading
    {
        int64_t nUtcNs;
        double dDeg;
    };

    std::vector<Position> m_positions; // in time order, one per time
    std::vector<Heading> m_headings;   // of m_eHeadingSource, in time order, one per time
    HeadingSource m_eHeadingSource = HeadingSource::TrueHeading;
    Counts m_counts;
};
