#pragma once
// Shared pieces of the display tests: settings with readable defaults, a presenter and an
// axis-label sink that record what they receive.

#include "display/AxisLabelSink.h"
#include "display/DisplayCore.h"
#include "display/DisplayFrame.h"
#include "display/FramePresenter.h"
#include "tests/support/GraphNames.h"

#include <optional>
#include <vector>

// Range window 0 .. 10 m, intensities 0 .. 1000, X window -5 .. +5 m, one point per LOS, gray.
inline GraphSettings TestSettings(std::optional<GraphType> eGraphType,
                                  GraphColor eGraphColor = GraphColor::Gray)
{
    GraphSettings settings;
    settings.eGraphType = eGraphType;
    settings.eGraphAlignment = GraphAlignment::Horizontal;
    settings.eGraphColor = eGraphColor;
    settings.nProfilePointSize = 0;
    settings.fMinGraphRange = 0.0f;
    settings.fMaxGraphRange = 10.0f;
    settings.nMinIntensity = 0;
    settings.nMaxIntensity = 1000;
    settings.fGraphLeft = -5.0f;
    settings.fGraphRight = 5.0f;
    settings.bEnableIntensityFilter = 0;
    settings.nIntensityFilter = 0;
    settings.nProfilePointsPerLos = 1;
    return settings;
}

class RecordingPresenter : public FramePresenter
{
public:
    void PresentFrame(const DisplayFrame& frame) override
    {
        ++m_nFrames;
        m_lastFrame.CopyFrom(frame);
    }
    int m_nFrames = 0;
    DisplayFrame m_lastFrame;
};

class RecordingAxisLabels : public AxisLabelSink
{
public:
    struct Call
    {
        int nHead;
        float fLeft, fRight, fUpper, fLower;
    };
    void SetAxisLabels(int nHead, float fLeft, float fRight, float fUpper, float fLower) override
    {
        m_calls.push_back({nHead, fLeft, fRight, fUpper, fLower});
    }
    std::vector<Call> m_calls;
};

// Paints the whole of the display's current frame, so that a test sees which pixels a drawing
// leaves as they were. The display hands its frame out read-only; the frame itself is not const.
inline void PaintFrame(DisplayCore& core, uint32_t nPixel)
{
    const_cast<DisplayFrame&>(core.GetFrame()).Fill(nPixel);
}

// A display with a drawing area of nWidth x nHeight cells (window two pixels larger each way,
// borders 1 x 1), the given settings applied, the graph cleared.
inline void PlaceAndSet(DisplayCore& core, uint32_t nWidth, uint32_t nHeight,
                        const GraphSettings& settings)
{
    core.ApplyGraphSettings(settings);
    core.PositionGraph(0, 0, static_cast<int32_t>(nWidth + 2), static_cast<int32_t>(nHeight + 2),
                       true);
}
