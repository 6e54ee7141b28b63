#pragma once
// The pace of a replay: when each replayed scan line is due, from the time stamps of the file's
// lines, at the speed the operator chose. Each line is due the recorded interval after the line
// before it (divided by the speed), counted from when that line was due, so that the pace does
// not drift with the time the display takes. A gap in the recording longer than
// MAX_PACED_GAP_S, or a time stamp going backwards, is skipped: the line after it is due at
// once. At Max every line is due at once.

#include "protocol/TimeStamp.h"

#include <chrono>
#include <cstdint>

// The operator's replay speeds; the value of a paced speed is its factor. One byte, so that it
// can be kept with the settings; 0 is no speed, so that a zero byte (a record that never held
// one) reads as no choice and the default applies.
enum class ReplaySpeed : uint8_t
{
    X1 = 1,
    X2 = 2,
    X5 = 5,
    X10 = 10,
    Max = 255, // unpaced: as fast as the displays take the lines
};

inline constexpr ReplaySpeed DEFAULT_REPLAY_SPEED = ReplaySpeed::X1;

// The factor of a speed (0 for Max).
inline constexpr uint32_t ReplaySpeedFactor(ReplaySpeed eSpeed)
{
    return eSpeed == ReplaySpeed::Max ? 0 : static_cast<uint32_t>(eSpeed);
}

// Whether a byte is one of the speeds above (for settings read from a file).
bool IsReplaySpeed(uint8_t nValue);

class ReplayPacer
{
public:
    using Clock = std::chrono::steady_clock;

    // Recorded seconds between two lines beyond which the recording is taken as interrupted.
    static constexpr double MAX_PACED_GAP_S = 3.0;
    // A replay more than this many (scaled) seconds behind its pace starts the pace again
    // rather than showing the lines it missed at full speed.
    static constexpr double MAX_LATE_S = 1.0;

    // fTimeScale: wall seconds per recorded second at 1x (1.0 in the console; tests make a file
    // of N seconds play in N x fTimeScale seconds).
    explicit ReplayPacer(double fTimeScale = 1.0) : m_fTimeScale(fTimeScale) {}

    // Forgets the line before: the next line is due at once (start, resume, seek, step).
    void Restart() { m_bHasPrevious = false; }

    // When a line recorded at fRecordedSeconds is due, at the given speed and wall time now.
    Clock::time_point GetDueTime(double fRecordedSeconds, ReplaySpeed eSpeed,
                                 Clock::time_point now) const;

    // The line was shown; it was due at due.
    void LineShown(double fRecordedSeconds, Clock::time_point due);

    // Seconds of a replayed record's time stamp (full year, month 1..12, as the file holds it)
    // since a fixed day; any stamp gives a finite value.
    static double RecordedSeconds(const TimeStamp& replayedTime);

private:
    const double m_fTimeScale;
    bool m_bHasPrevious = false;
    double m_fPreviousSeconds = 0.0;
    Clock::time_point m_previousDue;
};
