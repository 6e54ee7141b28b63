#pragma once
// The pace of a replay: when each replayed scan line is due, from the time stamps of the file's
// lines, at the speed the operator chose. The replay has one time line, anchored at the wall
// time its first line was due; a line is due where its stamp lies on that line (the recorded
// time divided by the speed), so that the pace does not drift with the time the display takes,
// and a head's lines stored after the other head's packet of the same period are not waited for
// twice. A head whose clock differs from the line keeps the difference. A gap in a head's
// recording longer than MAX_PACED_GAP_S, or its time stamp going backwards, is not waited out:
// that head's next line is due at once and the head goes on from there, the other head keeps
// its pace. At Max every line is due at once.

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

    // Recorded seconds between two lines of a head beyond which its recording is taken as
    // interrupted.
    static constexpr double MAX_PACED_GAP_S = 3.0;
    // A replay more than this many (scaled) seconds behind its pace starts the pace again
    // rather than showing the lines it missed at full speed.
    static constexpr double MAX_LATE_S = 1.0;
    // Recorded seconds by which a head's clock may differ from the other head's time line and
    // still be taken as agreeing with it (as far as a head's own interval is still waited out):
    // a head's first line, or its first after a gap, joins that line when it lies within this of
    // it, and otherwise starts a time line of its own at once.
    static constexpr double MAX_HEAD_SKEW_S = MAX_PACED_GAP_S;

    // fTimeScale: wall seconds per recorded second at 1x (1.0 in the console; tests make a file
    // of N seconds play in N x fTimeScale seconds).
    explicit ReplayPacer(double fTimeScale = 1.0) : m_fTimeScale(fTimeScale) {}

    // Forgets the time line: the next line is due at once and starts it again (start, resume,
    // seek, step).
    void Restart();

    // When the line of head nHead (1 or 2; any other number counts as head 2) recorded at
    // fRecordedSeconds is due, at the given speed and wall time now. A speed other than the
    // one before goes on from now at the new speed. Asked again for the same line before it is
    // shown, the answer stays the same.
    Clock::time_point GetDueTime(int nHead, double fRecordedSeconds, ReplaySpeed eSpeed,
                                 Clock::time_point now);

    // The line was shown; it was due at due.
    void LineShown(int nHead, double fRecordedSeconds, Clock::time_point due);

    // Seconds of a replayed record's time stamp (full year, month 1..12, as the file holds it)
    // since a fixed day; any stamp gives a finite value.
    static double RecordedSeconds(const TimeStamp& replayedTime);

private:
    // The lines of both heads arrive in the file in packets of one head, so each head's stamps
    // step back at every change of head; each head is paced on its own time line, which is the
    // replay's one shifted by the difference between its clock and that line.
    struct HeadLine
    {
        bool bPlaced = false;      // on a time line since the start
        double fOffset = 0.0;      // recorded seconds of its clock ahead of the replay's line
        bool bShown = false;       // a line of it was shown since the start
        double fLastSeconds = 0.0; // its last line shown
    };

    static int HeadIndex(int nHead) { return nHead == 1 ? 0 : 1; }
    // Recorded seconds of the replay's time line at wall time t, and the wall time of a point
    // of it.
    double LineSecondsAt(Clock::time_point t) const;
    Clock::time_point DueOnLine(double fLineSeconds) const;
    void PlaceHead(HeadLine& head, const HeadLine& other, double fRecordedSeconds,
                   Clock::time_point now) const;

    const double m_fTimeScale;
    bool m_bStarted = false;
    uint32_t m_nFactor = 0;     // of the speed the line runs at
    Clock::time_point m_anchor; // wall time of the line's point m_fAnchorSeconds
    double m_fAnchorSeconds = 0.0;
    Clock::time_point m_latestDue; // the latest due time of a line shown
    HeadLine m_heads[2];
};
