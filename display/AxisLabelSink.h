#pragma once
// Where a display reports the axis labels of its graph whenever its graph settings change. The
// main window implements it; the call comes on the thread that applies the settings (the
// user-interface thread) while it holds the display's lock.

#include <cstdint>

class AxisLabelSink
{
public:
    virtual ~AxisLabelSink() = default;

    // Head 1 or 2; cross-track window ends and range axis ends in metres. An upper or lower
    // value of -999.0 means the graph has no range axis: the range labels stay as they are.
    virtual void SetAxisLabels(int nHead, float fLeft, float fRight, float fUpper,
                               float fLower) = 0;
};
