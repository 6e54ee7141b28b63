#pragma once
// Where the replay reader hands the scan lines it plays back for one head: the head's scan-line
// fan-out, the one its live channel hands its decoded lines to. While a replay shows, the live
// channel holds its own lines back, and the fan-out passes a replayed line on to the head's
// clock and display as it does a live one. The reader is built beside the channels, not above
// them, and knows the fan-out only through this interface.

class NRScanLineData;

class ReplayedLineSink
{
public:
    virtual ~ReplayedLineSink() = default;

    // Replay on: the head's live lines are no longer decoded or shown (their packets are still
    // read and acknowledged).
    virtual void SetReplay(bool bReplay) = 0;
    // One replayed line: the head's clock and its display, as a live line.
    virtual void ShowReplayedScanLine(NRScanLineData& scanLine) = 0;
    // A redraw of the display without a new line, so that it shows the last lines handed to it.
    virtual void RedrawDisplay() = 0;
};
