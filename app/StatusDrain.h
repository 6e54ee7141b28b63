#pragma once
// The status window's drain, free of any toolkit: on each tick of the window's timer it moves
// the pending messages of the status log into the window's list of coloured lines, at most
// MESSAGES_PER_DRAIN a tick, so that a burst never keeps the window from its input. The list
// holds at most 1024 lines (the oldest falls out first), FileOnly messages are not shown, and the
// view is scrolled so that the newest lines stay in sight.
//
// The window implements StatusListTarget over its list widget and calls Drain from its 250 ms
// timer.

#include <cstdint>
#include <string_view>

class StatusLog;

// The window's list as the drain sees it.
class StatusListTarget
{
public:
    virtual ~StatusListTarget() = default;

    virtual int GetLineCount() const = 0;
    virtual void DeleteFirstLine() = 0;
    // Appends a line in colour nColor (0x00BBGGRR); the new index, or negative when refused.
    virtual int AddLine(std::string_view strText, uint32_t nColor) = 0;
    // Scrolls so that line nLine is the top line.
    virtual void SetTopLine(int nLine) = 0;
    virtual void SetHorizontalExtent(int nPixels) = 0;
};

class StatusDrain
{
public:
    static constexpr int DRAIN_INTERVAL_MS = 250;
    static constexpr int MAX_LINES = 1024;
    // Lines kept in view below the top line after a drain.
    static constexpr int VISIBLE_TAIL = 5;
    static constexpr int HORIZONTAL_EXTENT_PX = 500;
    // Messages moved per tick: 256 a second at the 250 ms tick, far more than the console and
    // the heads' limited messages write; the rest wait for the next tick.
    static constexpr int MESSAGES_PER_DRAIN = 64;

    // pLog may be null (the log could not be created): then Drain does nothing.
    explicit StatusDrain(StatusLog* pLog, int nMaxLines = MAX_LINES,
                         int nMessagesPerDrain = MESSAGES_PER_DRAIN);

    // One timer tick: first the log's summaries of suppressed head messages, then up to the
    // per-tick bound of messages. Returns the number taken from the log (shown or not).
    int Drain(StatusListTarget& list);

private:
    StatusLog* m_pLog;
    int m_nMaxLines;
    int m_nMessagesPerDrain;
};
