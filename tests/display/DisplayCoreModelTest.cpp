// The display's images compared, after every operation of a seeded random sequence, with a plain
// model that keeps them as flat arrays and moves every cell for each waterfall line.

#include "DisplayTestSupport.h"
#include "ScanLineMaker.h"

#include "display/DisplayCore.h"
#include "protocol/TimeStamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <random>
#include <vector>

namespace
{

// The images as flat arrays of the full capacity's first cells, written as the intake defines it.
bool IsWaterfall(std::optional<GraphType> type)
{
    // An empty type compares unequal to both, so a display without a type is not treated as a
    // waterfall.
    return type == GraphType::Range || type == GraphType::Intensity;
}

// Both images are row-major with m_nWidth as the stride, so cell (r, c) is at r * m_nWidth + c and
// a change of width invalidates every index. In a waterfall, row 0 is the newest line. -999 and 0
// mark cells without a point.
struct FlatImages
{
    // Indices are not checked against this bound: width times height has to stay within it, which
    // the test's placements of at most 14 by 12 do.
    static constexpr uint32_t CELLS = 4096;
    std::vector<float> m_fRange = std::vector<float>(CELLS, -999.0f);
    std::vector<uint16_t> m_nIntensity = std::vector<uint16_t>(CELLS, 0);
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    // Last row that a profile clears or draws, one short of the bottom: a height of 5 gives 3. A
    // waterfall's shift does reach the bottom row.
    uint32_t m_nLastRow = 0;
    // The limits start inverted so that the first azimuth sets both. Afterwards they only widen;
    // neither ClearAll nor Resize resets them.
    float m_fMinAz = FLT_MAX;
    float m_fMaxAz = -FLT_MAX;

    void ClearRow(uint32_t nRow)
    {
        for (uint32_t c = 0; c < m_nWidth; ++c)
        {
            m_fRange[nRow * m_nWidth + c] = -999.0f;
            m_nIntensity[nRow * m_nWidth + c] = 0;
        }
    }
    void ClearAll()
    {
        std::fill(m_fRange.begin(), m_fRange.end(), -999.0f);
        std::fill(m_nIntensity.begin(), m_nIntensity.end(), uint16_t{0});
    }
    // A new size: a waterfall keeps its first rows, every written cell moved to the column of
    // its share of the width (column c of w at c / (w - 1), truncated; a later column wins);
    // anything else starts empty.
    void Resize(uint32_t nNewWidth, uint32_t nNewHeight, std::optional<GraphType> type)
    {
        // Fresh arrays are needed because the stride changes: moving in place could overwrite
        // cells that are still to be read.
        std::vector<float> fNewRange(CELLS, -999.0f);
        std::vector<uint16_t> nNewIntensity(CELLS, 0);
        if (IsWaterfall(type) && m_nWidth > 0)
            for (uint32_t r = 0; r < std::min(m_nHeight, nNewHeight); ++r)
                for (uint32_t c = 0; c < m_nWidth; ++c)
                {
                    // Going from 5 columns to 3, columns 0 to 4 land on 0, 0, 1, 1 and 2. A single
                    // old column goes to 0, which also avoids dividing by zero.
                    const uint32_t k = m_nWidth > 1 ? c * (nNewWidth - 1) / (m_nWidth - 1) : 0;
                    // Empty cells are skipped so that they cannot erase a written neighbour merged
                    // into the same column.
                    if (m_fRange[r * m_nWidth + c] != -999.0f)
                        fNewRange[r * nNewWidth + k] = m_fRange[r * m_nWidth + c];
                    if (m_nIntensity[r * m_nWidth + c] != 0)
                        nNewIntensity[r * nNewWidth + k] = m_nIntensity[r * m_nWidth + c];
                }
        m_fRange = fNewRange;
        m_nIntensity = nNewIntensity;
        m_nWidth = nNewWidth;
        m_nHeight = nNewHeight;
        // Heights 0 and 1 would wrap around in the unsigned subtraction.
        m_nLastRow = m_nHeight >= 2 ? m_nHeight - 2 : 0;
    }
    // Halving truncates, so sizes 0 and 1 fill one cell, 2 and 3 fill 3 x 3, and 4 and 5 fill 5 x
    // 5. The signed 64-bit coordinates let squares hang over the top or left edge and be clipped.
    // Later points overwrite earlier ones.
    void Square(const GraphSettings& s, int64_t y, int64_t c, float fValue, uint16_t n)
    {
        const int64_t h = s.nProfilePointSize / 2;
        for (int64_t r = y - h; r <= y + h; ++r)
            for (int64_t k = c - h; k <= c + h; ++k)
                if (r >= 0 && r <= m_nLastRow && k >= 0 && k < m_nWidth)
                {
                    m_fRange[r * m_nWidth + k] = fValue;
                    m_nIntensity[r * m_nWidth + k] = n;
                }
    }

    // Works in three stages whose order matters: widen the azimuth limits over the whole line,
    // shift or clear the rows, then draw. Columns are scaled by the final limits, so drawing
    // cannot start before every LOS has been looked at.
    void Add(const NRScanLineData& data, const GraphSettings& s, bool bXY)
    {
        uint32_t L = 0, P = 0;
        data.GetScanLineDims(L, P);
        const auto passes = [&](uint16_t n)
        { return s.bEnableIntensityFilter == 0 || n >= s.nIntensityFilter; };
        TimeStamp t;
        float a, r, x, yv;
        uint16_t n;
        const uint32_t nPer = s.nProfilePointsPerLos;
        const std::optional<GraphType> type = s.eGraphType;
        const bool bWaterfall = IsWaterfall(type);
        if (nPer > 0)
            for (uint32_t l = 0; l < L; ++l)
            {
                if (bWaterfall)
                {
                    // A range waterfall widens the limits even with points the intensity filter
                    // rejects, although the drawing stage below skips them. An intensity waterfall
                    // counts only points that pass.
                    if (P > 0 && data.GetLosStrongestPoint(l, t, a, r, n) &&
                        (type == GraphType::Range || passes(n)))
                    {
                        m_fMinAz = std::min(m_fMinAz, a);
                        m_fMaxAz = std::max(m_fMaxAz, a);
                    }
                }
                else if (type == GraphType::Profile)
                    for (uint32_t p = 0; p < nPer; ++p)
                        if (data.GetLosPoint(l, p, a, r, n, x, yv) && passes(n))
                        {
                            m_fMinAz = std::min(m_fMinAz, a);
                            m_fMaxAz = std::max(m_fMaxAz, a);
                        }
            }
        // Checked after the limits, which therefore grow even while there is no area to draw in.
        if (m_nWidth == 0 || m_nHeight < 2)
            return;
        if (bWaterfall)
        {
            // Runs from the end so that each cell is copied before it is overwritten; the other
            // way round, row 0 would be smeared over all rows. With width 3 and height 4, k goes
            // from 8 down to 0, the first move being 8 to 11, and the old bottom row drops out.
            for (uint32_t k = m_nWidth * m_nHeight - m_nWidth; k-- > 0;)
            {
                m_fRange[k + m_nWidth] = m_fRange[k];
                m_nIntensity[k + m_nWidth] = m_nIntensity[k];
            }
            ClearRow(0);
        }
        else if (type == GraphType::Profile)
        {
            // A profile shows one line at a time, so its rows are emptied first. The bottom row
            // keeps whatever an earlier waterfall left there.
            for (uint32_t row = 0; row <= m_nLastRow; ++row)
                ClearRow(row);
        }
        else
            return;
        // Comes after the shift, so a line with no points per LOS still advances a waterfall by
        // one blank row.
        if (nPer == 0)
            return;
        const float fSpan = m_fMaxAz - m_fMinAz;
        const float fGraphSpan = s.fGraphRight - s.fGraphLeft;
        for (uint32_t l = 0; l < L; ++l)
        {
            if (bWaterfall && !bXY)
            {
                if (P == 0 || !data.GetLosStrongestPoint(l, t, a, r, n) || !passes(n))
                    continue;
                int64_t c = 0;
                // With limits -10 and 10 and width 11, azimuth 5 gives 0.75 * 10 = 7.5, so column
                // 7. Equal limits put everything in column 0. The first stage has already included
                // this azimuth, which keeps the column inside the row.
                if (fSpan != 0.0f)
                    c = static_cast<int64_t>(((a - m_fMinAz) / fSpan) *
                                             static_cast<float>(m_nWidth - 1));
                if (type == GraphType::Range)
                    m_fRange[c] = r;
                else
                    m_nIntensity[c] = n;
            }
            else if (bWaterfall)
            {
                if (!data.GetLosPoint(l, 0, a, r, n, x, yv) || !passes(n) ||
                    !(s.fGraphLeft <= x && x <= s.fGraphRight))
                    continue;
                int64_t c = 0;
                // For a window of -5 to 5 and width 10, x = -5 gives -0.5, which truncates towards
                // zero to column 0, and x = 5 gives 9.5, column 9. Both edges stay inside the row
                // without clipping.
                if (fGraphSpan != 0.0f)
                    c = static_cast<int64_t>(((x - s.fGraphLeft) / fGraphSpan) *
                                                 static_cast<float>(m_nWidth) -
                                             1.0f + 0.5f);
                if (type == GraphType::Range)
                    m_fRange[c] = yv;
                else
                    m_nIntensity[c] = n;
            }
            else
            {
                for (uint32_t p = 0; p < nPer; ++p)
                {
                    if (!data.GetLosPoint(l, p, a, r, n, x, yv) || !passes(n))
                        continue;
                    const float fRowSpan = static_cast<float>(m_nLastRow);
                    const float fRangeSpan = s.fMaxGraphRange - s.fMinGraphRange;
                    const float v = bXY ? yv : r;
                    if (!(s.fMinGraphRange <= v && v <= s.fMaxGraphRange))
                        continue;
                    if (bXY && !(s.fGraphLeft <= x && x <= s.fGraphRight))
                        continue;
                    int64_t y = 0;
                    // With a window of 0 to 10 and m_nLastRow 8, a value of 5 falls in row 4 and
                    // 10 in row 8. A window of no height uses row 0.
                    if (fRangeSpan != 0.0f)
                        y = static_cast<int64_t>(((v - s.fMinGraphRange) / fRangeSpan) * fRowSpan);
                    int64_t c = 0;
                    // The column follows the LOS index, not its azimuth: with 4 LOS and width 10,
                    // index 1 goes to column 2 and index 3 to column 7.
                    if (!bXY)
                        c = static_cast<int64_t>((l * 1.0 / L) * m_nWidth);
                    else if (fGraphSpan != 0.0f)
                        c = static_cast<int64_t>(((x - s.fGraphLeft) / fGraphSpan) *
                                                 static_cast<float>(m_nWidth));
                    // An x exactly on the right edge gives column m_nWidth, one past the end; the
                    // clipping in Square keeps only the part of the square that is inside.
                    Square(s, y, c, v, n);
                }
            }
        }
    }
};

} // namespace

// Each step applies one random operation to the display and to the model, then compares limits and
// cells exactly. The model's float arithmetic must therefore keep its order and types, as a
// differently rounded column would fail the test.
TEST(DisplayCoreModel, RandomSequencesMatchAFlatImageModel)
{
    // The fixed seed makes a failing run and step repeatable with the same standard library.
    std::mt19937 rng(20261218);
    const auto uniform = [&](float lo, float hi)
    { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    const auto pick = [&](int lo, int hi)
    { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    // Cells compared while they held a point: the sequences must have drawn something.
    uint64_t nDrawnCells = 0;
    for (int nRun = 0; nRun < 20; ++nRun)
    {
        DisplayCore core(1);
        FlatImages model;
        GraphSettings s = TestSettings(GraphType::Range);
        bool bXY = false;
        core.ApplyGraphSettings(s);
        for (int nStep = 0; nStep < 200; ++nStep)
        {
            // On average 18 of 20 steps add a scan line, so images fill up between placements and
            // setting changes.
            const int nOp = pick(0, 19);
            if (nOp == 0)
            {
                // New placement; a waterfall's rows follow the new width.
                const int w = pick(0, 14);
                const int h = pick(0, 12);
                const bool bRedraw = pick(0, 3) == 0;
                core.PositionGraph(0, 0, w, h, bRedraw);
                // The size is taken from the display, so the model checks the contents after a
                // placement, not the size calculation. An unchanged size keeps the image.
                if (core.GetDrawWidth() != model.m_nWidth ||
                    core.GetDrawHeight() != model.m_nHeight)
                    model.Resize(core.GetDrawWidth(), core.GetDrawHeight(), s.eGraphType);
                if (bRedraw)
                    model.ClearAll();
            }
            else if (nOp == 1)
            {
                const std::optional<GraphType> types[] = {GraphType::Range, GraphType::Intensity,
                                                          GraphType::Profile, std::nullopt};
                s.eGraphType = types[pick(0, 3)];
                s.nProfilePointSize = static_cast<uint8_t>(pick(0, 5));
                s.nProfilePointsPerLos = static_cast<uint8_t>(pick(0, 5));
                s.bEnableIntensityFilter = static_cast<uint8_t>(pick(0, 1));
                s.nIntensityFilter = static_cast<uint16_t>(pick(0, 600));
                // Both limits are sometimes 4, which exercises the window of no height.
                s.fMinGraphRange = pick(0, 5) == 0 ? 4.0f : 0.0f;
                s.fMaxGraphRange = pick(0, 5) == 0 ? 4.0f : 10.0f;
                bXY = pick(0, 1) == 1;
                core.SetGraphXY(bXY);
                // The two ways of setting differ in the image: applying keeps the cells, even
                // under a new type, while the other empties them.
                if (pick(0, 1) == 0)
                    core.ApplyGraphSettings(s);
                else
                {
                    core.SetGraphSettings(s);
                    model.ClearAll();
                }
            }
            else
            {
                const uint8_t nPoints = static_cast<uint8_t>(pick(0, 5));
                std::vector<LosPoints> los(static_cast<size_t>(pick(0, 9)));
                for (LosPoints& one : los)
                {
                    // The repeated value produces ties between LOS.
                    one.fValue = pick(0, 4) == 0 ? 3.0f : uniform(-20.0f, 20.0f);
                    for (int p = 0; p < 5; ++p)
                    {
                        // Ranges reach past both ends of the 0 to 10 window, so rejection is
                        // exercised too.
                        one.ranges.push_back(uniform(-1.0f, 11.0f));
                        one.intensities.push_back(static_cast<uint16_t>(pick(0, 1200)));
                    }
                }
                const auto pLine = MakeScanLine(nPoints, los);
                core.DisplayScanLine(0, pLine.get(), false);
                model.Add(*pLine, s, bXY);
            }
            ASSERT_EQ(core.GetMinAz(), model.m_fMinAz) << nRun << " " << nStep;
            ASSERT_EQ(core.GetMaxAz(), model.m_fMaxAz) << nRun << " " << nStep;
            for (uint32_t r = 0; r < model.m_nHeight; ++r)
                for (uint32_t c = 0; c < model.m_nWidth; ++c)
                {
                    ASSERT_EQ(core.GetRangeCell(r, c), model.m_fRange[r * model.m_nWidth + c])
                        << "run " << nRun << " step " << nStep << " op " << nOp << " cell " << r
                        << "," << c << " type "
                        << (s.eGraphType ? support::ToName(*s.eGraphType) : "none");
                    ASSERT_EQ(core.GetIntensityCell(r, c),
                              model.m_nIntensity[r * model.m_nWidth + c])
                        << "run " << nRun << " step " << nStep << " cell " << r << "," << c;
                    // Counted after every step, so a point that stays in the image counts
                    // repeatedly.
                    if (model.m_nIntensity[r * model.m_nWidth + c] != 0)
                        ++nDrawnCells;
                }
        }
    }
    // Guards against a pass in which both sides merely agreed on empty images.
    EXPECT_GT(nDrawnCells, 1000u);
}
