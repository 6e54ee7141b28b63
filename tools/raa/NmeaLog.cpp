/*
 * Turns a log of NMEA 0183 sentences into two lists sorted by time, positions and headings, and
 * interpolates between their entries for a given instant. Parse passes each line to a
 * SentenceReader, which checks and splits it and counts the days. Times stay a day index plus a
 * time of day until the whole log is read, because a date found late can also date the sentences
 * before it. Resolve then turns them into nanoseconds since 1970, and SortAndMerge orders each
 * list. Problem says which list is empty; with either one empty, At has no answer.
 */
#include "tools/raa/NmeaLog.h"

#include "tools/raa/Units.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <map>
#include <string_view>

namespace
{

// A time of day that falls by more than this from one timed sentence to the next has passed
// midnight.
constexpr int64_t ROLLOVER_DROP_NS = NS_PER_DAY / 2;
constexpr double MINUTES_PER_DEGREE = 60.0;
constexpr double FULL_TURN_DEG = 360.0;

// When a sentence was taken: the day, counted from the log's first day (moved on at midnight
// or at a new date), and the time of day.
struct LogTime
{
    uint32_t nDayIndex = 0;
    int64_t nTimeOfDayNs = 0;
};

struct RawPosition
{
    LogTime time;
    double dLatDeg;
    double dLonDeg;
};

struct RawHeading
{
    LogTime time;
    double dDeg;
    bool bTrueHeading; // HDT, else a course
};

// Empty fields are kept so that field numbers hold: "GPGGA,,5" gives three, the second empty. An
// empty body still gives one field, so the result has a front. The views point into the caller's
// text.
std::vector<std::string_view> SplitFields(std::string_view body)
{
    std::vector<std::string_view> fields;
    size_t nStart = 0;
    for (;;)
    {
        const size_t nComma = body.find(',', nStart);
        // Without a further comma the count is still larger than what remains, so substr takes the
        // rest.
        fields.push_back(body.substr(nStart, nComma - nStart));
        if (nComma == std::string_view::npos)
        {
            return fields;
        }
        nStart = nComma + 1;
    }
}

// The whole text must be a number: "12x" is refused, not read as 12. from_chars ignores the locale
// but accepts "inf" and "nan", which the finite test drops.
std::optional<double> ParseNumber(std::string_view text)
{
    double dValue = 0.0;
    const auto [pchStop, ec] = std::from_chars(text.data(), text.data() + text.size(), dValue);
    if (text.empty() || ec != std::errc() || pchStop != text.data() + text.size() ||
        !std::isfinite(dValue))
    {
        return std::nullopt;
    }
    return dValue;
}

// For an unsigned value from_chars accepts no sign and reports overflow as an error, so "-1" and
// overlong numbers give nullopt.
std::optional<unsigned> ParseDigits(std::string_view text)
{
    unsigned nValue = 0;
    const auto [pchStop, ec] = std::from_chars(text.data(), text.data() + text.size(), nValue);
    if (text.empty() || ec != std::errc() || pchStop != text.data() + text.size())
    {
        return std::nullopt;
    }
    return nValue;
}

// "hhmmss" with an optional fraction, to nanoseconds of the day.
std::optional<int64_t> ParseTimeOfDay(std::string_view text)
{
    if (text.size() < 6)
    {
        return std::nullopt;
    }
    const std::optional<unsigned> nHour = ParseDigits(text.substr(0, 2));
    const std::optional<unsigned> nMinute = ParseDigits(text.substr(2, 2));
    const std::optional<unsigned> nSecond = ParseDigits(text.substr(4, 2));
    // Second 60 is let through for leap seconds; 23:59:60 becomes 86400 s, the same instant as the
    // next day's midnight.
    if (!nHour || !nMinute || !nSecond || *nHour > 23 || *nMinute > 59 || *nSecond > 60)
    {
        return std::nullopt;
    }
    int64_t nFractionNs = 0;
    if (text.size() > 6)
    {
        if (text[6] != '.')
        {
            return std::nullopt;
        }
        int64_t nScale = NS_PER_SECOND;
        for (const char ch : text.substr(7))
        {
            if (ch < '0' || ch > '9')
            {
                return std::nullopt;
            }
            // Each digit weighs a tenth of the one before: ".25" adds 200000000 and 50000000 ns.
            // From the tenth digit on the weight is 0, so finer digits are checked but cut off.
            nScale /= 10;
            nFractionNs += (ch - '0') * nScale;
        }
    }
    // "123519" gives (12 * 60 + 35) * 60 + 19 = 45319 s.
    return ((*nHour * 60 + *nMinute) * 60 + static_cast<int64_t>(*nSecond)) * NS_PER_SECOND +
           nFractionNs;
}

// "ddmm.mmmm" (or "dddmm.mmmm") with its hemisphere letter.
std::optional<double> ParseAngle(std::string_view value, std::string_view hemisphere,
                                 char chPositive, char chNegative, double dLimit)
{
    // A signed value is refused, as the hemisphere letter alone carries the sign.
    const std::optional<double> dRaw = ParseNumber(value);
    if (!dRaw || *dRaw < 0.0 || hemisphere.size() != 1 ||
        (hemisphere[0] != chPositive && hemisphere[0] != chNegative))
    {
        return std::nullopt;
    }
    // Degrees are what stands above the hundreds: 4807.038 splits into 48 degrees and 7.038
    // minutes, together 48.1173 degrees.
    const double dDegrees = std::floor(*dRaw / 100.0);
    const double dMinutes = *dRaw - dDegrees * 100.0;
    const double dAngle = dDegrees + dMinutes / MINUTES_PER_DEGREE;
    // Refuses 4875.0, whose minutes run past 59, and 9000.001 as a latitude, just over the limit
    // of 90.
    if (dMinutes >= MINUTES_PER_DEGREE || dAngle > dLimit)
    {
        return std::nullopt;
    }
    return hemisphere[0] == chNegative ? -dAngle : dAngle;
}

std::optional<int64_t> DaysOf(unsigned nYear, unsigned nMonth, unsigned nDay)
{
    using namespace std::chrono;
    const year_month_day date{year{static_cast<int>(nYear)}, month{nMonth}, day{nDay}};
    // Refuses dates the calendar lacks, such as 31 February; a valid one becomes days since 1970,
    // so 1 January 2000 gives 10957.
    if (!date.ok())
    {
        return std::nullopt;
    }
    return sys_days(date).time_since_epoch().count();
}

// RMC's "ddmmyy" (years 1980 to 2079: GNSS time began in 1980).
std::optional<int64_t> ParseRmcDate(std::string_view text)
{
    if (text.size() != 6)
    {
        return std::nullopt;
    }
    const std::optional<unsigned> nDay = ParseDigits(text.substr(0, 2));
    const std::optional<unsigned> nMonth = ParseDigits(text.substr(2, 2));
    const std::optional<unsigned> nYear = ParseDigits(text.substr(4, 2));
    if (!nDay || !nMonth || !nYear)
    {
        return std::nullopt;
    }
    return DaysOf(*nYear < 80 ? 2000 + *nYear : 1900 + *nYear, *nMonth, *nDay);
}

std::optional<double> ParseHeading(std::string_view text)
{
    const std::optional<double> dDeg = ParseNumber(text);
    if (!dDeg || *dDeg < 0.0 || *dDeg > FULL_TURN_DEG)
    {
        return std::nullopt;
    }
    // 360 is accepted and becomes 0, so a stored heading lies from 0 up to but not including 360.
    return std::fmod(*dDeg, FULL_TURN_DEG);
}

int HexValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    return -1;
}

// Reads sentences one after the other, keeping the day count.
class SentenceReader
{
public:
    // The sentence in line (after anything a logger put before its "$"); false when there is
    // none or its checksum is wrong.
    bool Take(const std::string& strLine, NmeaLog::Counts& counts)
    {
        const size_t nStart = strLine.find('$');
        if (nStart == std::string::npos)
        {
            return false;
        }
        std::string_view sentence(strLine);
        sentence.remove_prefix(nStart + 1);
        // getline leaves the carriage return of a CRLF file in place; kept, it would make the
        // checksum three characters long and the sentence a bad one.
        while (!sentence.empty() && (sentence.back() == '\r' || sentence.back() == ' '))
        {
            sentence.remove_suffix(1);
        }
        // Counted before the checksum is tested, so the total includes the sentences with a wrong
        // one.
        ++counts.nSentences;
        const size_t nStar = sentence.find('*');
        // The checksum is optional here: a sentence without "*" goes on as it is.
        if (nStar != std::string_view::npos)
        {
            unsigned nSum = 0;
            for (const char ch : sentence.substr(0, nStar))
            {
                // The sum is the exclusive or of the characters between "$" and "*": for "AB",
                // 0x41 and 0x42 give 0x03, so "$AB*03" passes.
                nSum ^= static_cast<unsigned char>(ch);
            }
            const std::string_view check = sentence.substr(nStar + 1);
            if (check.size() != 2 || HexValue(check[0]) < 0 || HexValue(check[1]) < 0 ||
                static_cast<unsigned>(HexValue(check[0]) * 16 + HexValue(check[1])) != nSum)
            {
                ++counts.nBadChecksums;
                return false;
            }
            sentence = sentence.substr(0, nStar);
        }
        m_fields = SplitFields(sentence);
        // Two characters of talker and three of type, so "GPGGA" and "GNGGA" both count as GGA.
        // Type relies on this length when it cuts off the first two.
        return m_fields.front().size() == 5;
    }

    // Meaningful only after Take has returned true.
    std::string_view Type() const { return m_fields.front().substr(2); }
    // A field past the end reads as empty, so shorter forms of a sentence, such as an RMC without
    // a mode indicator, need no special case.
    std::string_view Field(size_t n) const
    {
        return n < m_fields.size() ? m_fields[n] : std::string_view();
    }

    // A timed sentence: moves the day on at midnight (or to nDate) and becomes the time of the
    // untimed sentences after it.
    LogTime Timed(int64_t nTimeOfDayNs, std::optional<int64_t> nDate)
    {
        // From 23:59:59 to 00:00:01 the time falls by 86398 s, more than half a day, so the next
        // day begins; a step back of a second stays on the same day. This comes before the date
        // test, or an RMC just after midnight would move the day on twice, once for its date and
        // once for the fall.
        if (m_bHaveTime && nTimeOfDayNs < m_last.nTimeOfDayNs - ROLLOVER_DROP_NS)
        {
            ++m_last.nDayIndex;
        }
        if (nDate)
        {
            const auto known = m_dates.find(m_last.nDayIndex);
            if (known == m_dates.end())
            {
                // The day may have been opened by an undated GGA; the first date seen on it is the
                // one it keeps.
                m_dates[m_last.nDayIndex] = *nDate;
            }
            else if (known->second != *nDate)
            {
                // A new day without a fall in the time of day: the log jumped.
                ++m_last.nDayIndex;
                // The index moves by one however many days the log skipped; the stored date
                // carries the real distance.
                m_dates[m_last.nDayIndex] = *nDate;
            }
        }
        m_last.nTimeOfDayNs = nTimeOfDayNs;
        m_bHaveTime = true;
        return m_last;
    }
    std::optional<LogTime> LastTime() const
    {
        return m_bHaveTime ? std::optional<LogTime>(m_last) : std::nullopt;
    }

    // Nanoseconds since 1970 of a log time: its own day's date, else counted from the nearest
    // dated day, else from nFirstDay.
    int64_t Resolve(const LogTime& time, int64_t nFirstDay) const
    {
        // Stands only when the log has no date at all.
        int64_t nDay = nFirstDay + time.nDayIndex;
        auto after = m_dates.lower_bound(time.nDayIndex);
        if (after != m_dates.end())
        {
            // A dated day at or after this one is preferred, and the difference is 0 for the day's
            // own date. If day 3 has the date 20000, an undated day 2 gets 19999.
            nDay = after->second - (after->first - time.nDayIndex);
        }
        else if (!m_dates.empty())
        {
            // No dated day follows, so this is the last dated one, and the unsigned difference
            // cannot go below zero.
            const auto before = std::prev(after);
            nDay = before->second + (time.nDayIndex - before->first);
        }
        return nDay * NS_PER_DAY + time.nTimeOfDayNs;
    }

private:
    // Views into the line last given to Take, valid only while that string is unchanged; Parse is
    // done with them before it reads the next line.
    std::vector<std::string_view> m_fields;
    LogTime m_last;
    bool m_bHaveTime = false;
    std::map<uint32_t, int64_t> m_dates; // day index to days since 1970
};

// Sorts by time and keeps the last of equal times.
template <typename Fix> void SortAndMerge(std::vector<Fix>& fixes)
{
    // The sort has to be stable: equal times keep the order of the log, so the entry that survives
    // below is the one read last. A GGA and an RMC of the same instant thus leave one position.
    std::stable_sort(fixes.begin(), fixes.end(),
                     [](const Fix& a, const Fix& b) { return a.nUtcNs < b.nUtcNs; });
    std::vector<Fix> merged;
    merged.reserve(fixes.size());
    for (const Fix& fix : fixes)
    {
        if (!merged.empty() && merged.back().nUtcNs == fix.nUtcNs)
        {
            merged.back() = fix;
        }
        else
        {
            merged.push_back(fix);
        }
    }
    fixes = std::move(merged);
}

// The two fixes around nUtcNs (the same one twice at its exact time); nullopt outside or in a
// gap.
template <typename Fix>
std::optional<std::pair<const Fix*, const Fix*>> Around(const std::vector<Fix>& fixes,
                                                        int64_t nUtcNs)
{
    const auto after = std::lower_bound(fixes.begin(), fixes.end(), nUtcNs,
                                        [](const Fix& fix, int64_t t) { return fix.nUtcNs < t; });
    // Past the last fix nothing is extrapolated, nor before the first one further down.
    if (after == fixes.end())
    {
        return std::nullopt;
    }
    // An exact hit needs no neighbour, so the first fix and one at the edge of a gap still answer
    // for their own time.
    if (after->nUtcNs == nUtcNs)
    {
        return std::make_pair(&*after, &*after);
    }
    if (after == fixes.begin())
    {
        return std::nullopt;
    }
    const auto before = std::prev(after);
    if (after->nUtcNs - before->nUtcNs > NmeaLog::MAX_GAP_NS)
    {
        return std::nullopt;
    }
    // The pointers refer to the list's own elements and hold only while it is unchanged.
    return std::make_pair(&*before, &*after);
}

// Angle difference b - a brought into -180..180.
double TurnBetween(double a, double b)
{
    // fmod keeps the sign of the difference, so both corrections are needed: from 350 to 10 it
    // gives -340, which becomes a turn of 20.
    double d = std::fmod(b - a, FULL_TURN_DEG);
    if (d > FULL_TURN_DEG / 2)
        d -= FULL_TURN_DEG;
    if (d < -FULL_TURN_DEG / 2)
        d += FULL_TURN_DEG;
    return d;
}

// Brings an angle into the full turn that starts at dLow, the upper end excluded: with dLow -180,
// 190 becomes -170.
double Normalised(double dDeg, double dLow)
{
    double d = std::fmod(dDeg - dLow, FULL_TURN_DEG);
    if (d < 0.0)
        d += FULL_TURN_DEG;
    return d + dLow;
}

} // namespace

// nFirstDay, in days since 1970, matters only for a log without dates. Lines that cannot be used
// are skipped, so parsing does not fail as a whole; the counts and Problem tell what came of it.
NmeaLog NmeaLog::Parse(std::istream& stream, int64_t nFirstDay)
{
    NmeaLog log;
    SentenceReader reader;
    std::vector<RawPosition> positions;
    std::vector<RawHeading> headings;
    for (std::string strLine; std::getline(stream, strLine);)
    {
        if (!reader.Take(strLine, log.m_counts))
        {
            continue;
        }
        const std::string_view type = reader.Type();
        if (type == "GGA" || type == "RMC")
        {
            const bool bGga = type == "GGA";
            const std::optional<int64_t> nTimeOfDay = ParseTimeOfDay(reader.Field(1));
            const std::optional<int64_t> nDate =
                bGga ? std::nullopt : ParseRmcDate(reader.Field(9));
            if (!nTimeOfDay)
            {
                continue;
            }
            // Done before the fix is judged, so a receiver without a fix still moves the clock and
            // the date on.
            const LogTime time = reader.Timed(*nTimeOfDay, nDate);
            // Only the start differs: in both sentences the hemisphere, the longitude and its
            // hemisphere follow the latitude.
            const size_t nLat = bGga ? 2 : 3;
            bool bFix = false;
            if (bGga)
            {
                // An unreadable quality counts as no fix, like quality 0.
                const std::optional<unsigned> nQuality = ParseDigits(reader.Field(6));
                bFix = nQuality && *nQuality > 0;
            }
            else
            {
                // Status A, and no mode indicator of "not valid" (NMEA 2.3 and later).
                bFix = reader.Field(2) == "A" && reader.Field(12) != "N";
            }
            if (!bFix)
            {
                ++log.m_counts.nNoFix;
                continue;
            }
            const std::optional<double> dLat =
                ParseAngle(reader.Field(nLat), reader.Field(nLat + 1), 'N', 'S', 90.0);
            const std::optional<double> dLon =
                ParseAngle(reader.Field(nLat + 2), reader.Field(nLat + 3), 'E', 'W', 180.0);
            if (!dLat || !dLon)
            {
                continue;
            }
            positions.push_back({time, *dLat, *dLon});
            ++log.m_counts.nPositions;
            if (!bGga)
            {
                // A missing course costs only the heading; the position has already been stored.
                if (const std::optional<double> dCourse = ParseHeading(reader.Field(8)))
                {
                    headings.push_back({time, *dCourse, false});
                    ++log.m_counts.nCourses;
                }
            }
        }
        else if (type == "ZDA")
        {
            const std::optional<int64_t> nTimeOfDay = ParseTimeOfDay(reader.Field(1));
            const std::optional<unsigned> nDay = ParseDigits(reader.Field(2));
            const std::optional<unsigned> nMonth = ParseDigits(reader.Field(3));
            const std::optional<unsigned> nYear = ParseDigits(reader.Field(4));
            if (nTimeOfDay && nDay && nMonth && nYear)
            {
                // An impossible date arrives as nullopt, and the sentence then still counts for
                // its time.
                reader.Timed(*nTimeOfDay, DaysOf(*nYear, *nMonth, *nDay));
            }
        }
        else if (type == "HDT" || type == "VTG")
        {
            const bool bHdt = type == "HDT";
            // These sentences carry no time of their own and take that of the last timed one;
            // before the first such sentence they are dropped.
            const std::optional<LogTime> time = reader.LastTime();
            // VTG: course true, "T", ...; its mode indicator (field 9) "N" is not valid.
            if (!time || reader.Field(2) != "T" || (!bHdt && reader.Field(9) == "N"))
            {
                continue;
            }
            if (const std::optional<double> dDeg = ParseHeading(reader.Field(1)))
            {
                headings.push_back({*time, *dDeg, bHdt});
                ++(bHdt ? log.m_counts.nHeadings : log.m_counts.nCourses);
            }
        }
    }

    for (const RawPosition& raw : positions)
    {
        log.m_positions.push_back({reader.Resolve(raw.time, nFirstDay), raw.dLatDeg, raw.dLonDeg});
    }
    SortAndMerge(log.m_positions);
    // A single usable HDT is enough to drop every course. The two are not mixed because a course
    // tells where the vessel moves, not where its bow points.
    log.m_eHeadingSource =
        log.m_counts.nHeadings > 0 ? HeadingSource::TrueHeading : HeadingSource::Course;
    const bool bTrue = log.m_eHeadingSource == HeadingSource::TrueHeading;
    for (const RawHeading& raw : headings)
    {
        if (raw.bTrueHeading == bTrue)
        {
            log.m_headings.push_back({reader.Resolve(raw.time, nFirstDay), raw.dDeg});
        }
    }
    SortAndMerge(log.m_headings);
    return log;
}

// An empty string means that both lists have entries; a missing position is reported before a
// missing heading.
std::string NmeaLog::Problem() const
{
    if (m_positions.empty())
    {
        return "no usable position fix (" + std::to_string(m_counts.nSentences) + " sentences, " +
               std::to_string(m_counts.nBadChecksums) + " with a wrong checksum, " +
               std::to_string(m_counts.nNoFix) + " GGA of quality 0 or RMC of status V)";
    }
    if (m_headings.empty())
    {
        return "no heading (no HDT, and no course over ground in RMC or VTG)";
    }
    return {};
}

std::optional<NmeaLog::Sample> NmeaLog::At(int64_t nUtcNs) const
{
    // Position and heading are bracketed separately, since their sentences may come at different
    // times and rates; hence the two fractions f and g. Both must be found.
    const auto position = Around(m_positions, nUtcNs);
    const auto heading = Around(m_headings, nUtcNs);
    if (!position || !heading)
    {
        return std::nullopt;
    }
    // At 10.5 s between fixes at 10 s and 12 s the fraction is 0.25. The differences are taken as
    // integers first, because nanoseconds since 1970 are too large for a double to hold exactly.
    // Equal ends, an exact hit, would divide by zero.
    auto fraction = [nUtcNs](int64_t nBefore, int64_t nAfter)
    {
        return nAfter == nBefore
                   ? 0.0
                   : static_cast<double>(nUtcNs - nBefore) / static_cast<double>(nAfter - nBefore);
    };
    const auto [pBefore, pAfter] = *position;
    const double f = fraction(pBefore->nUtcNs, pAfter->nUtcNs);
    Sample sample;
    sample.dLatDeg = pBefore->dLatDeg + f * (pAfter->dLatDeg - pBefore->dLatDeg);
    // The shorter way round, also across the antimeridian.
    sample.dLonDeg =
        Normalised(pBefore->dLonDeg + f * TurnBetween(pBefore->dLonDeg, pAfter->dLonDeg), -180.0);
    const auto [hBefore, hAfter] = *heading;
    // From 350 to 10 with g = 0.75 the heading is 350 + 15 = 365, normalised to 5.
    const double g = fraction(hBefore->nUtcNs, hAfter->nUtcNs);
    sample.dHeadingDeg =
        Normalised(hBefore->dDeg + g * TurnBetween(hBefore->dDeg, hAfter->dDeg), 0.0);
    return sample;
}

// The earliest position and the earliest heading, which need not share a time. An empty list
// leaves the Sample's defaults in place.
NmeaLog::Sample NmeaLog::First() const
{
    Sample sample;
    if (!m_positions.empty())
    {
        sample.dLatDeg = m_positions.front().dLatDeg;
        sample.dLonDeg = m_positions.front().dLonDeg;
    }
    if (!m_headings.empty())
    {
        sample.dHeadingDeg = m_headings.front().dDeg;
    }
    return sample;
}
