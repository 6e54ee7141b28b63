#include "display/DisplayCore.h"

#include "display/AxisLabelSink.h"
#include "display/ColorScale.h"
#include "display/FramePresenter.h"
#include "display/StrongestPoints.h"
#include "protocol/NRScanLineData.h"
#include "protocol/TimeStamp.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

// A computed row or column, truncated toward zero, or false when it is NaN or so far outside
// any image that it cannot be an index (the caller checks the image bounds).
bool TruncToIndex(double dValue, int64_t& nIndex)
{
    // NaN fails both comparisons and is rejected by the negation, and the limits keep the cast
    // within 64 bits. Truncation toward zero turns -0.7 into 0, so a position just below zero
    // still counts as index 0.
    if (!(dValue > -1.0e15 && dValue < 1.0e15))
        return false;
    nIndex = static_cast<int64_t>(dValue);
    return true;
}

// Guards the unsigned subtraction: a size of 100 with borders of 12 gives 88, while a size of 10
// gives 0 instead of wrapping to a huge number.
uint32_t ClampedSize(int32_t nSize, uint32_t nBorders)
{
    return nSize > 0 && static_cast<uint32_t>(nSize) > nBorders
               ? static_cast<uint32_t>(nSize) - nBorders
               : 0;
}

} // namespace

DisplayCore::DisplayCore(uint8_t nHead, uint32_t nBorderWidth, uint32_t nBorderHeight)
    : m_nHead(nHead), m_nBorderWidth(nBorderWidth), m_nBorderHeight(nBorderHeight),
      m_fRangeImage(new float[IMAGE_CELLS]), m_nIntensityImage(new uint16_t[IMAGE_CELLS]),
      m_fMinAz(FLT_MAX), m_fMaxAz(-FLT_MAX)
{
    std::fill_n(m_fRangeImage.get(), IMAGE_CELLS, EMPTY_RANGE);
    std::fill_n(m_nIntensityImage.get(), IMAGE_CELLS, uint16_t{0});
    m_profileSquares.reserve(MAX_PROFILE_SQUARES);
    m_fLosAngle.resize(MAX_LOS_PER_SCAN_LINE);
    m_fLosRange.resize(MAX_LOS_PER_SCAN_LINE);
    m_nLosColumn.resize(MAX_LOS_PER_SCAN_LINE);
    m_nLosIntensity.resize(MAX_LOS_PER_SCAN_LINE);
    m_nLosChosen.resize(MAX_LOS_PER_SCAN_LINE);
    m_nPointRow.resize(size_t{MAX_LOS_PER_SCAN_LINE} * MAX_POINTS_PER_LOS);
    m_nPointColumn.resize(size_t{MAX_LOS_PER_SCAN_LINE} * MAX_POINTS_PER_LOS);
}

DisplayCore::~DisplayCore() = default;

// ---- intake

void DisplayCore::DisplayScanLine(uint16_t /*nIndex*/, const NRScanLineData* pData, bool /*bLast*/)
{
    if (pData != nullptr)
        AddScanLine(*pData);
    if (!m_bRedrawDue.exchange(false) && pData != nullptr)
        return;
    if (!m_redrawRequest)
    {
        RedrawGraph();
        return;
    }
    // Posted once until drawn: the drawing takes every line taken in until then.
    if (!m_bRedrawRequested.exchange(true))
        m_redrawRequest();
}

void DisplayCore::DrawRequestedRedraw()
{
    if (m_bRedrawRequested.exchange(false))
        RedrawGraph();
}

namespace
{

// A point's row has no square: its range lies outside the window or the row is not a number.
constexpr int32_t NO_PROFILE_ROW = INT32_MIN;
// Rows this far out put no square in any image (images are far smaller, squares too), so a
// row is clamped to them before it becomes an integer.
constexpr float FAR_PROFILE_ROW = 1.0e6f;

// The profile row of a value (a range, or Y): the truncated ((value - fMin) / fSpan) * fRowSpan
// when fMin <= value <= fMax, nFirstRow for such a value when fSpan is 0 (equal limits),
// otherwise NO_PROFILE_ROW.
int32_t ProfileRowOf(float fValue, float fMin, float fMax, float fSpan, float fRowSpan,
                     int32_t nFirstRow)
{
    if (!(fMin <= fValue && fValue <= fMax))
        return NO_PROFILE_ROW;
    if (fSpan == 0.0f)
        return nFirstRow;
    const float fRow = ((fValue - fMin) / fSpan) * fRowSpan;
    if (fRow != fRow)
        return NO_PROFILE_ROW;
    return static_cast<int32_t>(std::clamp(fRow, -FAR_PROFILE_ROW, FAR_PROFILE_ROW));
}

// ProfileRowOf of each of nCount ranges (packed floats at pRanges) into pnRow, in one straight
// pass, on vectors where there are.
void ProfileRows(const uint8_t* pRanges, uint32_t nCount, float fMin, float fMax, float fSpan,
                 float fRowSpan, int32_t nFirstRow, int32_t* pnRow)
{
    uint32_t i = 0;
#if defined(__SSE2__)
    if (fSpan != 0.0f)
    {
        const __m128 min = _mm_set1_ps(fMin);
        const __m128 max = _mm_set1_ps(fMax);
        const __m128 span = _mm_set1_ps(fSpan);
        const __m128 rowSpan = _mm_set1_ps(fRowSpan);
        const __m128 far = _mm_set1_ps(FAR_PROFILE_ROW);
        const __m128 nearFar = _mm_set1_ps(-FAR_PROFILE_ROW);
        const __m128i none = _mm_set1_epi32(NO_PROFILE_ROW);
        for (; i + 4 <= nCount; i += 4)
        {
            const __m128 range = _mm_loadu_ps(reinterpret_cast<const float*>(pRanges + 4 * i));
            const __m128 rows = _mm_mul_ps(_mm_div_ps(_mm_sub_ps(range, min), span), rowSpan);
            // Comparisons with NaN are false, as in the scalar form.
            const __m128 inside =
                _mm_and_ps(_mm_and_ps(_mm_cmple_ps(min, range), _mm_cmple_ps(range, max)),
                           _mm_cmpord_ps(rows, rows));
            const __m128i rounded = _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(rows, far), nearFar));
            const __m128i mask = _mm_castps_si128(inside);
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(pnRow + i),
                _mm_or_si128(_mm_and_si128(mask, rounded), _mm_andnot_si128(mask, none)));
        }
    }
#endif
    for (; i < nCount; ++i)
    {
        float fRange;
        std::memcpy(&fRange, pRanges + 4 * size_t{i}, sizeof fRange);
        pnRow[i] = ProfileRowOf(fRange, fMin, fMax, fSpan, fRowSpan, nFirstRow);
    }
}

// An XY point's column has no square: its X lies outside the window, or the column is not a
// number.
constexpr int32_t NO_PROFILE_COLUMN = INT32_MIN;

// The XY profile column of an X: the truncated ((x - fLeft) / fXSpan) * width when
// fLeft <= x <= fRight, column 0 for such an x when fXSpan is 0, otherwise NO_PROFILE_COLUMN.
// Columns this far out put no square in any image: clamped as the rows are.
int32_t ProfileColumnOf(float fX, float fLeft, float fRight, float fXSpan, float fWidth)
{
    if (!(fLeft <= fX && fX <= fRight))
        return NO_PROFILE_COLUMN;
    if (fXSpan == 0.0f)
        return 0;
    const float fColumn = ((fX - fLeft) / fXSpan) * fWidth;
    if (fColumn != fColumn)
        return NO_PROFILE_COLUMN;
    return static_cast<int32_t>(std::clamp(fColumn, -FAR_PROFILE_ROW, FAR_PROFILE_ROW));
}

// ProfileColumnOf of each of nCount X values (packed floats at pXs) into pnColumn, in one
// straight pass, on vectors where there are.
void ProfileColumns(const uint8_t* pXs, uint32_t nCount, float fLeft, float fRight, float fXSpan,
                    float fWidth, int32_t* pnColumn)
{
    uint32_t i = 0;
#if defined(__SSE2__)
    if (fXSpan != 0.0f)
    {
        const __m128 left = _mm_set1_ps(fLeft);
        const __m128 right = _mm_set1_ps(fRight);
        const __m128 span = _mm_set1_ps(fXSpan);
        const __m128 width = _mm_set1_ps(fWidth);
        const __m128 far = _mm_set1_ps(FAR_PROFILE_ROW);
        const __m128 nearFar = _mm_set1_ps(-FAR_PROFILE_ROW);
        const __m128i none = _mm_set1_epi32(NO_PROFILE_COLUMN);
        for (; i + 4 <= nCount; i += 4)
        {
            const __m128 x = _mm_loadu_ps(reinterpret_cast<const float*>(pXs + 4 * i));
            const __m128 columns = _mm_mul_ps(_mm_div_ps(_mm_sub_ps(x, left), span), width);
            // Comparisons with NaN are false, as in the scalar form.
            const __m128 inside =
                _mm_and_ps(_mm_and_ps(_mm_cmple_ps(left, x), _mm_cmple_ps(x, right)),
                           _mm_cmpord_ps(columns, columns));
            const __m128i rounded = _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(columns, far), nearFar));
            const __m128i mask = _mm_castps_si128(inside);
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(pnColumn + i),
                _mm_or_si128(_mm_and_si128(mask, rounded), _mm_andnot_si128(mask, none)));
        }
    }
#endif
    for (; i < nCount; ++i)
    {
        float fX;
        std::memcpy(&fX, pXs + 4 * size_t{i}, sizeof fX);
        pnColumn[i] = ProfileColumnOf(fX, fLeft, fRight, fXSpan, fWidth);
    }
}

} // namespace

const float* DisplayCore::GatherStrongestPoints(const NRScanLineData& data, uint32_t nLos,
                                                uint32_t nPoints)
{
    // The record's own query, reading each LOS once and leaving the time stamp out: in-water
    // angle, and range and intensity of the first point with the highest intensity.
    const uint8_t* pIntensities = data.GetRawLineData() + data.nIntensityIndex;
    const bool bDirect =
        uint64_t{data.nIntensityIndex} + 2ull * nLos * nPoints <= uint64_t{MAX_RAW_SCAN_LINE_SIZE};
    float* pfAngle = m_fLosAngle.data();
    float* pfRange = m_fLosRange.data();
    uint16_t* pnIntensity = m_nLosIntensity.data();
    if (!bDirect)
    {
        TimeStamp lineTime; // the query reports it too; not needed here
        for (uint32_t l = 0; l < nLos; ++l)
            data.GetLosStrongestPoint(l, lineTime, pfAngle[l], pfRange[l], pnIntensity[l]);
        return pfAngle;
    }
    uint8_t* pnChosen = m_nLosChosen.data();
    FindStrongestPoints(pIntensities, nLos, nPoints, pnChosen, pnIntensity);
    // The record is packed: its fields are read through it, never through plain pointers.
    for (uint32_t l = 0; l < nLos; ++l)
    {
        pfAngle[l] = data.fCrossTrackAz[l];
        pfRange[l] = data.fComputedRange[l][pnChosen[l]];
    }
    return pfAngle;
}

void DisplayCore::AddScanLine(const NRScanLineData& data)
{
    ++m_nScanLinesTaken;
    uint32_t nLos = 0;
    uint32_t nPoints = 0;
    data.GetScanLineDims(nLos, nPoints);

    const std::optional<GraphType> type = m_settings.eGraphType;
    const uint32_t nPerLos = m_settings.nProfilePointsPerLos;
    const bool bFilter = m_settings.bEnableIntensityFilter != 0;
    const uint16_t nFilter = m_settings.nIntensityFilter;
    const auto passes = [&](uint16_t nIntensity) { return !bFilter || nIntensity >= nFilter; };
    const bool bWaterfall = type == GraphType::Range || type == GraphType::Intensity;
    // A LOS without points has no strongest point.
    const bool bTakesPoints = nPerLos > 0 && (type == GraphType::Profile || nPoints > 0);
    // Beyond the capacity every LOS is invalid: nothing to take.
    const uint32_t nValidLos = data.IsWithinCapacity() ? nLos : 0;

    const float* pfLosAngle = nullptr;
    float fAngle = 0.0f;
    float fRange = 0.0f;
    float fX = 0.0f;
    float fY = 0.0f;
    uint16_t nIntensity = 0;
    // Extremes of the cross-track angle. The range graph takes every strongest point; the
    // intensity and profile graphs only those that pass the intensity filter. The profile
    // widens while it draws, below.
    if (bTakesPoints && bWaterfall)
    {
        pfLosAngle = GatherStrongestPoints(data, nValidLos, nPoints);
        const float* pfAngle = pfLosAngle;
        const uint16_t* pnIntensity = m_nLosIntensity.data();
        float fMinAz = m_fMinAz;
        float fMaxAz = m_fMaxAz;
        for (uint32_t l = 0; l < nValidLos; ++l)
        {
            if (type == GraphType::Range || passes(pnIntensity[l]))
            {
                const float fAz = pfAngle[l];
                fMinAz = fAz < fMinAz ? fAz : fMinAz;
                fMaxAz = fAz > fMaxAz ? fAz : fMaxAz;
            }
        }
        m_fMinAz = fMinAz;
        m_fMaxAz = fMaxAz;
    }

    // An empty drawing area holds no cells.
    const bool bImage = m_nImageWidth != 0 && m_nImageRows >= 2;

    // Make room.
    if (bImage)
    {
        if (bWaterfall)
            MoveWaterfallDown();
        else if (type == GraphType::Profile)
            ClearProfile();
    }
    if (type == GraphType::Profile && bTakesPoints)
    {
        AddProfilePoints(data, nValidLos, std::min(nPerLos, nPoints), bImage);
        return;
    }
    if (!bImage || !bWaterfall || !bTakesPoints)
        return;

    const uint32_t nWidth = m_nImageWidth;
    const float fAzSpan = m_fMaxAz - m_fMinAz;
    const float fLeft = m_settings.fGraphLeft;
    const float fRight = m_settings.fGraphRight;
    float* pRangeRow0 = RangeRow(0);
    uint16_t* pIntensityRow0 = IntensityRow(0);

    if (!m_bGraphXY)
    {
        // The columns and their checks first, in one straight pass, then the writes. The
        // column of a LOS is its truncated position when that lies in 0 .. width - 1, which
        // for a position x is -1 < x < width (false for NaN); otherwise -1. All angles seen
        // so far equal: every angle that is a number goes to column 0.
        const float* pfAngle = pfLosAngle;
        int32_t* pnColumn = m_nLosColumn.data();
        const uint16_t* pnIntensity = m_nLosIntensity.data();
        const float fMinAz = m_fMinAz;
        const float fLastColumn = static_cast<float>(m_nImageWidth - 1);
        const float fWidth = static_cast<float>(nWidth);
        if (fAzSpan != 0.0f)
        {
            for (uint32_t l = 0; l < nValidLos; ++l)
            {
                const float fColumn = ((pfAngle[l] - fMinAz) / fAzSpan) * fLastColumn;
                // Without branches, so that the pass runs on vectors.
                const bool bWritten = (fColumn > -1.0f) & (fColumn < fWidth) &
                                      ((pnIntensity[l] >= nFilter) | !bFilter);
                const float fPosition = bWritten ? fColumn : -1.0f;
                pnColumn[l] = static_cast<int32_t>(fPosition);
            }
        }
        else
        {
            for (uint32_t l = 0; l < nValidLos; ++l)
                pnColumn[l] = pfAngle[l] == pfAngle[l] && passes(pnIntensity[l]) ? 0 : -1;
        }
        if (type == GraphType::Range)
        {
            const float* pfRange = m_fLosRange.data();
            for (uint32_t l = 0; l < nValidLos; ++l)
                if (pnColumn[l] >= 0)
                    pRangeRow0[pnColumn[l]] = pfRange[l];
        }
        else
        {
            for (uint32_t l = 0; l < nValidLos; ++l)
                if (pnColumn[l] >= 0)
                    pIntensityRow0[pnColumn[l]] = pnIntensity[l];
        }
        return;
    }
    // Point 0 of each LOS: its intensity was read with the strongest point.
    const uint8_t* pIntensities = data.GetRawLineData() + data.nIntensityIndex;
    const bool bDirect = uint64_t{data.nIntensityIndex} + 2ull * nValidLos * nPoints <=
                         uint64_t{MAX_RAW_SCAN_LINE_SIZE};
    for (uint32_t l = 0; l < nValidLos; ++l)
    {
        if (bDirect)
        {
            std::memcpy(&nIntensity, pIntensities + 2 * size_t{l} * nPoints, 2);
            fX = data.fX[l][0];
            fY = data.fY[l][0];
        }
        else if (!data.GetLosPoint(l, 0, fAngle, fRange, nIntensity, fX, fY))
            continue;
        if (!passes(nIntensity) || !(fLeft <= fX && fX <= fRight))
            continue;
        int64_t nColumn = 0;
        // Zero width of the X window: only X at its left end passes, column 0.
        if (m_fGraphSpan != 0.0f)
        {
            const float fColumn =
                ((fX - fLeft) / m_fGraphSpan) * static_cast<float>(nWidth) - 1.0f + 0.5f;
            if (!TruncToIndex(fColumn, nColumn))
                continue;
        }
        if (nColumn < 0 || nColumn >= static_cast<int64_t>(nWidth))
            continue;
        if (type == GraphType::Range)
            pRangeRow0[nColumn] = fY;
        else
            pIntensityRow0[nColumn] = nIntensity;
    }
}

namespace
{

// Fills a row of nCount cells of a profile square; three is the usual width, written without a
// loop (a loop this short costs more than its stores).
template <typename T> void FillSquareRow(T* pCells, uint32_t nCount, T value)
{
    if (nCount == 3)
    {
        pCells[0] = value;
        pCells[1] = value;
        pCells[2] = value;
        return;
    }
    for (uint32_t c = 0; c < nCount; ++c)
        pCells[c] = value;
}

} // namespace

inline void DisplayCore::PutProfileSquare(int64_t nRow, int64_t nColumn, float fValue,
                                          uint16_t nIntensity, uint32_t nSlot)
{
    const int64_t nHalf = m_settings.nProfilePointSize / 2;
    const int64_t nFirstRow = std::max<int64_t>(nRow - nHalf, m_nFirstRow);
    const int64_t nLastRow = std::min<int64_t>(nRow + nHalf, m_nLastRow);
    const int64_t nFirstColumn = std::max<int64_t>(nColumn - nHalf, 0);
    const int64_t nLastColumn = std::min<int64_t>(nColumn + nHalf, int64_t{m_nImageWidth} - 1);
    if (nFirstRow > nLastRow || nFirstColumn > nLastColumn)
        return;
    const size_t nWidth = m_nImageWidth;
    const uint32_t nColumns = static_cast<uint32_t>(nLastColumn - nFirstColumn + 1);
    float* pRange = m_fRangeImage.get() + nFirstColumn;
    uint16_t* pIntensity = m_nIntensityImage.get() + nFirstColumn;
    uint32_t nPhysical = PhysicalRow(static_cast<uint32_t>(nFirstRow));
    for (int64_t y = nFirstRow; y <= nLastRow; ++y)
    {
        FillSquareRow(pRange + nPhysical * nWidth, nColumns, fValue);
        FillSquareRow(pIntensity + nPhysical * nWidth, nColumns, nIntensity);
        if (++nPhysical == m_nImageRows)
            nPhysical = 0;
    }
    const ProfileSquare square{static_cast<uint32_t>(nFirstRow), static_cast<uint32_t>(nLastRow),
                               static_cast<uint32_t>(nFirstColumn),
                               static_cast<uint32_t>(nLastColumn)};
    ProfileSquare& open = m_openSquares[nSlot];
    if (m_bSquareOpen[nSlot])
    {
        // The same rows, and columns that overlap or touch: the union is one rectangle.
        if (open.nFirstRow == square.nFirstRow && open.nLastRow == square.nLastRow &&
            square.nFirstColumn <= open.nLastColumn + 1 &&
            open.nFirstColumn <= square.nLastColumn + 1)
        {
            open.nFirstColumn = std::min(open.nFirstColumn, square.nFirstColumn);
            open.nLastColumn = std::max(open.nLastColumn, square.nLastColumn);
            return;
        }
        if (m_profileSquares.size() < MAX_PROFILE_SQUARES)
            m_profileSquares.push_back(open);
        else
            m_bProfileCellsKnown = false;
    }
    open = square;
    m_bSquareOpen[nSlot] = true;
}

void DisplayCore::FlushProfileSquares()
{
    for (uint32_t nSlot = 0; nSlot < MAX_POINTS_PER_LOS; ++nSlot)
    {
        if (!m_bSquareOpen[nSlot])
            continue;
        if (m_profileSquares.size() < MAX_PROFILE_SQUARES)
            m_profileSquares.push_back(m_openSquares[nSlot]);
        else
            m_bProfileCellsKnown = false;
        m_bSquareOpen[nSlot] = false;
    }
}

void DisplayCore::AddProfilePoints(const NRScanLineData& data, uint32_t nLos, uint32_t nPoints,
                                   bool bImage)
{
    const bool bFilter = m_settings.bEnableIntensityFilter != 0;
    const uint16_t nFilter = m_settings.nIntensityFilter;
    const bool bXY = m_bGraphXY;
    const uint32_t nWidth = m_nImageWidth;
    const float fLeft = m_settings.fGraphLeft;
    const float fRight = m_settings.fGraphRight;
    const float fMinRange = m_settings.fMinGraphRange;
    const float fMaxRange = m_settings.fMaxGraphRange;
    const float fRowSpan = static_cast<float>(m_nLastRow - m_nFirstRow);
    const float fSpan = fMaxRange - fMinRange;
    const float fXSpan = fRight - fLeft;
    const float fWidth = static_cast<float>(nWidth);
    // Within the capacity the intensities of every LOS lie inside the raw area when the record
    // keeps its documented positions; otherwise each point goes through the checked query.
    const uint8_t* pIntensities = data.GetRawLineData() + data.nIntensityIndex;
    const uint32_t nStride = data.nPointsPerLos;
    const bool bDirect =
        uint64_t{data.nIntensityIndex} + 2ull * nLos * nStride <= uint64_t{MAX_RAW_SCAN_LINE_SIZE};

    // The rows (and the XY profile's columns) of every point, worked out for the whole line
    // first, in straight passes.
    const bool bPositions = bImage && bDirect;
    const int32_t* pnRow = m_nPointRow.data();
    const int32_t* pnColumn = m_nPointColumn.data();
    if (bPositions)
    {
        const uint32_t nCells = nLos * MAX_POINTS_PER_LOS;
        ProfileRows(reinterpret_cast<const uint8_t*>(bXY ? data.fY : data.fComputedRange), nCells,
                    fMinRange, fMaxRange, fSpan, fRowSpan, m_nFirstRow, m_nPointRow.data());
        if (bXY)
            ProfileColumns(reinterpret_cast<const uint8_t*>(data.fX), nCells, fLeft, fRight, fXSpan,
                           fWidth, m_nPointColumn.data());
    }

    const double dLos = static_cast<double>(nLos);
    const double dWidth = static_cast<double>(nWidth);
    float fMinAz = m_fMinAz;
    float fMaxAz = m_fMaxAz;
    for (uint32_t l = 0; l < nLos; ++l)
    {
        const float fAngle = data.fCrossTrackAz[l];
        // In the range profile every point of a LOS is in the LOS's column.
        int64_t nLosColumn = 0;
        const bool bLosColumn = bXY || TruncToIndex((l * 1.0 / dLos) * dWidth, nLosColumn);
        bool bTaken = false;
        for (uint32_t p = 0; p < nPoints; ++p)
        {
            uint16_t nIntensity = 0;
            if (bDirect)
                std::memcpy(&nIntensity, pIntensities + 2 * (size_t{l} * nStride + p), 2);
            if (bPositions)
            {
                if (bFilter && nIntensity < nFilter)
                    continue;
                bTaken = true;
                const size_t nCell = size_t{l} * MAX_POINTS_PER_LOS + p;
                const int32_t nRow = pnRow[nCell];
                if (nRow == NO_PROFILE_ROW)
                    continue;
                if (bXY)
                {
                    if (pnColumn[nCell] != NO_PROFILE_COLUMN)
                        PutProfileSquare(nRow, pnColumn[nCell], data.fY[l][p], nIntensity, p);
                }
                else if (bLosColumn)
                {
                    PutProfileSquare(nRow, nLosColumn, data.fComputedRange[l][p], nIntensity, p);
                }
                continue;
            }
            float fRange = 0.0f;
            float fX = 0.0f;
            float fY = 0.0f;
            if (bDirect)
            {
                if (bXY)
                {
                    fX = data.fX[l][p];
                    fY = data.fY[l][p];
                }
                else
                {
                    fRange = data.fComputedRange[l][p];
                }
            }
            else
            {
                float fPointAngle = 0.0f;
                data.GetLosPoint(l, p, fPointAngle, fRange, nIntensity, fX, fY);
            }
            if (bFilter && nIntensity < nFilter)
                continue;
            bTaken = true;
            if (!bImage)
                continue;
            const float fValue = bXY ? fY : fRange;
            const int32_t nRow =
                ProfileRowOf(fValue, fMinRange, fMaxRange, fSpan, fRowSpan, m_nFirstRow);
            if (nRow == NO_PROFILE_ROW)
                continue;
            if (bXY)
            {
                const int32_t nColumn = ProfileColumnOf(fX, fLeft, fRight, fXSpan, fWidth);
                if (nColumn != NO_PROFILE_COLUMN)
                    PutProfileSquare(nRow, nColumn, fY, nIntensity, p);
            }
            else if (bLosColumn)
            {
                PutProfileSquare(nRow, nLosColumn, fRange, nIntensity, p);
            }
        }
        // The LOS's angle widens the extremes once any of its points passed the filter.
        if (bTaken)
        {
            fMinAz = fAngle < fMinAz ? fAngle : fMinAz;
            fMaxAz = fAngle > fMaxAz ? fAngle : fMaxAz;
        }
    }
    m_fMinAz = fMinAz;
    m_fMaxAz = fMaxAz;
    FlushProfileSquares();
}

void DisplayCore::ClearImageRow(uint32_t nRow)
{
    if (nRow >= m_nImageRows)
        return;
    std::fill_n(RangeRow(nRow), m_nImageWidth, EMPTY_RANGE);
    std::fill_n(IntensityRow(nRow), m_nImageWidth, uint16_t{0});
}

// Moves the start of the ring instead of copying cells. With 400 rows and the top at 0, the top
// becomes 399, and the former row 0 is now reached as row 1.
void DisplayCore::MoveWaterfallDown()
{
    // The last row drops out and comes back, cleared, as row 0.
    m_nRingTop = m_nRingTop == 0 ? m_nImageRows - 1 : m_nRingTop - 1;
    // Has to follow the move, because row 0 is found through the new ring top.
    ClearImageRow(0);
    // The list of squares does not describe waterfall cells, so a later ClearProfile has to clear
    // whole rows.
    m_bProfileCellsKnown = false;
}

void DisplayCore::ClearProfile()
{
    if (!m_bProfileCellsKnown)
    {
        for (uint32_t nRow = 0; nRow <= m_nLastRow; ++nRow)
            ClearImageRow(nRow);
    }
    else
    {
        const size_t nWidth = m_nImageWidth;
        for (const ProfileSquare& square : m_profileSquares)
        {
            const uint32_t nColumns = square.nLastColumn - square.nFirstColumn + 1;
            float* pRange = m_fRangeImage.get() + square.nFirstColumn;
            uint16_t* pIntensity = m_nIntensityImage.get() + square.nFirstColumn;
            uint32_t nPhysical = PhysicalRow(square.nFirstRow);
            for (uint32_t nRow = square.nFirstRow; nRow <= square.nLastRow; ++nRow)
            {
                FillSquareRow(pRange + nPhysical * nWidth, nColumns, EMPTY_RANGE);
                FillSquareRow(pIntensity + nPhysical * nWidth, nColumns, uint16_t{0});
                if (++nPhysical == m_nImageRows)
                    nPhysical = 0;
            }
        }
    }
    m_profileSquares.clear();
    m_bProfileCellsKnown = true;
}

// Rotates both images until logical row 0 lies at the front of the memory. It works with the
// current width and row count, so PositionGraph must call it before storing new ones.
void DisplayCore::LinearizeImages()
{
    if (m_nRingTop != 0)
    {
        const size_t nCells = size_t{m_nImageWidth} * m_nImageRows;
        const size_t nShift = size_t{m_nImageWidth} * m_nRingTop;
        std::rotate(m_fRangeImage.get(), m_fRangeImage.get() + nShift,
                    m_fRangeImage.get() + nCells);
        std::rotate(m_nIntensityImage.get(), m_nIntensityImage.get() + nShift,
                    m_nIntensityImage.get() + nCells);
        m_nRingTop = 0;
    }
}

void DisplayCore::ResizeImages(uint32_t nWidth, uint32_t nRows)
{
    LinearizeImages();
    const uint32_t nOldWidth = m_nImageWidth;
    const uint32_t nOldRows = m_nImageRows;
    m_nImageWidth = static_cast<uint16_t>(nWidth);
    m_nImageRows = nRows;
    // A waterfall keeps its newest rows, each spread over the new width as the intake would have
    // placed its cells. A profile's rows stand for ranges at the old height: it starts again.
    const std::optional<GraphType> type = m_settings.eGraphType;
    const bool bWaterfall = type == GraphType::Range || type == GraphType::Intensity;
    const uint32_t nKept = bWaterfall && nOldWidth != 0 ? std::min(nOldRows, nRows) : 0;
    float* pRange = m_fRangeImage.get();
    uint16_t* pIntensity = m_nIntensityImage.get();
    if (nKept != 0 && nWidth != nOldWidth)
    {
        // Rows are rewritten in place: from the last when they widen and from the first when
        // they narrow, so that no row is overwritten before it has been read; each row is read
        // through a copy, since its new place overlaps its old one.
        std::vector<float> rangeRow(pRange, pRange + nOldWidth);
        std::vector<uint16_t> intensityRow(pIntensity, pIntensity + nOldWidth);
        const bool bWider = nWidth > nOldWidth;
        for (uint32_t i = 0; i < nKept; ++i)
        {
            const uint32_t nRow = bWider ? nKept - 1 - i : i;
            const size_t nOld = size_t{nRow} * nOldWidth;
            std::copy_n(pRange + nOld, nOldWidth, rangeRow.begin());
            std::copy_n(pIntensity + nOld, nOldWidth, intensityRow.begin());
            float* pNewRange = pRange + size_t{nRow} * nWidth;
            uint16_t* pNewIntensity = pIntensity + size_t{nRow} * nWidth;
            std::fill_n(pNewRange, nWidth, EMPTY_RANGE);
            std::fill_n(pNewIntensity, nWidth, uint16_t{0});
            // Column c of w columns stands for c / (w - 1) of the angle span: it goes where the
            // intake puts that angle at the new width, truncated as the intake truncates. A
            // later column wins a shared cell, as a later LOS does. A row of one column keeps
            // it at the left.
            for (uint32_t c = 0; c < nOldWidth; ++c)
            {
                const uint32_t nColumn =
                    nOldWidth > 1
                        ? static_cast<uint32_t>(uint64_t{c} * (nWidth - 1) / (nOldWidth - 1))
                        : 0;
                if (rangeRow[c] != EMPTY_RANGE)
                    pNewRange[nColumn] = rangeRow[c];
                if (intensityRow[c] != 0)
                    pNewIntensity[nColumn] = intensityRow[c];
            }
        }
    }
    const size_t nFirstCleared = size_t{nKept} * nWidth;
    const size_t nCells = size_t{nWidth} * nRows;
    std::fill(pRange + nFirstCleared, pRange + nCells, EMPTY_RANGE);
    std::fill(pIntensity + nFirstCleared, pIntensity + nCells, uint16_t{0});
    // Kept rows are cells no profile square lists.
    m_profileSquares.clear();
    m_bProfileCellsKnown = nKept == 0;
}

// One subtraction is enough because both the row and the ring top are below the row count; callers
// have to keep to that. With 400 rows and the top at 399, row 0 is physical row 399 and row 1 is
// physical row 0.
uint32_t DisplayCore::PhysicalRow(uint32_t nRow) const
{
    uint32_t nPhysical = nRow + m_nRingTop;
    if (nPhysical >= m_nImageRows)
        nPhysical -= m_nImageRows;
    return nPhysical;
}

float* DisplayCore::RangeRow(uint32_t nRow)
{
    return m_fRangeImage.get() + size_t{PhysicalRow(nRow)} * m_nImageWidth;
}

uint16_t* DisplayCore::IntensityRow(uint32_t nRow)
{
    return m_nIntensityImage.get() + size_t{PhysicalRow(nRow)} * m_nImageWidth;
}

const float* DisplayCore::RangeRow(uint32_t nRow) const
{
    return m_fRangeImage.get() + size_t{PhysicalRow(nRow)} * m_nImageWidth;
}

const uint16_t* DisplayCore::IntensityRow(uint32_t nRow) const
{
    return m_nIntensityImage.get() + size_t{PhysicalRow(nRow)} * m_nImageWidth;
}

// A position outside the image reads like an empty cell, so the caller cannot tell the two apart.
float DisplayCore::GetRangeCell(uint32_t nRow, uint32_t nColumn) const
{
    if (nRow >= m_nImageRows || nColumn >= m_nImageWidth)
        return EMPTY_RANGE;
    return RangeRow(nRow)[nColumn];
}

uint16_t DisplayCore::GetIntensityCell(uint32_t nRow, uint32_t nColumn) const
{
    if (nRow >= m_nImageRows || nColumn >= m_nImageWidth)
        return 0;
    return IntensityRow(nRow)[nColumn];
}

// ---- settings

void DisplayCore::ApplyGraphSettings(const GraphSettings& settings)
{
    m_settings = settings;
    m_fGraphSpan = m_settings.fGraphRight - m_settings.fGraphLeft;
    if (m_pAxisLabels == nullptr)
        return;
    if (!m_settings.eGraphType)
        return;
    switch (*m_settings.eGraphType)
    {
    case GraphType::Range:
    case GraphType::Intensity:
        m_pAxisLabels->SetAxisLabels(m_nHead, m_settings.fGraphLeft, m_settings.fGraphRight,
                                     NO_RANGE_AXIS, NO_RANGE_AXIS);
        break;
    case GraphType::Profile:
        m_pAxisLabels->SetAxisLabels(m_nHead, m_settings.fGraphLeft, m_settings.fGraphRight,
                                     m_settings.fMinGraphRange, m_settings.fMaxGraphRange);
        break;
    }
}

// Discards the waterfall or profile gathered so far, so that no cell taken under the old settings
// is drawn with the new ones.
void DisplayCore::SetGraphSettings(const GraphSettings& settings)
{
    ApplyGraphSettings(settings);
    RefreshGraph();
}

// Applying unchanged settings is not without effect: the axis labels are reported again and the
// graph is blanked.
void DisplayCore::ReapplyGraphSettings()
{
    const GraphSettings settings = m_settings;
    SetGraphSettings(settings);
}

// Further timer ticks are ignored from here on, but a redraw already requested stays pending until
// the next call of DisplayScanLine.
void DisplayCore::StopGraph()
{
    m_bTimerRedraw = false;
    ReapplyGraphSettings();
}

void DisplayCore::EnableTimerRedraw()
{
    m_bTimerRedraw = true;
}

// Only raises a flag; the drawing itself happens in DisplayScanLine. Scan lines arriving faster
// than the timer therefore share one redraw, and several ticks between two lines count as one.
void DisplayCore::OnTimer(uint32_t nTimerId)
{
    if (nTimerId == REDRAW_TIMER_ID && m_bTimerRedraw.load())
        m_bRedrawDue = true;
}

// ---- placement

void DisplayCore::PositionGraph(int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight,
                                bool bRedraw)
{
    m_nWindowX = nX;
    m_nWindowY = nY;
    m_nWindowWidth = nWidth > 0 ? static_cast<uint32_t>(nWidth) : 0;
    m_nWindowHeight = nHeight > 0 ? static_cast<uint32_t>(nHeight) : 0;

    uint32_t nDrawWidth = ClampedSize(nWidth, 2 * m_nBorderWidth);
    uint32_t nDrawHeight = ClampedSize(nHeight, 2 * m_nBorderHeight);
    nDrawWidth = std::min(nDrawWidth, MAX_DRAW_WIDTH);
    nDrawHeight = std::min(nDrawHeight, MAX_DRAW_HEIGHT);
    if (nDrawWidth > 0 && uint64_t{nDrawWidth} * nDrawHeight > IMAGE_CELLS)
        nDrawHeight = IMAGE_CELLS / nDrawWidth;
    if (nDrawWidth < 1 || nDrawHeight < 2)
    {
        nDrawWidth = 0;
        nDrawHeight = 0;
    }
    m_nDrawX = m_nBorderWidth;
    m_nDrawY = 2 * m_nBorderHeight;
    m_nDrawWidth = nDrawWidth;
    m_nDrawHeight = nDrawHeight;

    if (nDrawWidth != m_nImageWidth || nDrawHeight != m_nImageRows)
        ResizeImages(nDrawWidth, nDrawHeight);
    m_nFirstRow = 0;
    m_nLastRow = static_cast<uint16_t>(nDrawHeight >= 2 ? nDrawHeight - 2 : 0);

    if (bRedraw)
        RefreshGraph();
}

// ---- drawing

void DisplayCore::BeginDraw()
{
    // The frame covers the window, or, where the drawing area had to be cut to fit the images,
    // the drawing area and its borders.
    const uint32_t nFrameWidth = std::min(m_nWindowWidth, m_nDrawX + m_nDrawWidth + m_nBorderWidth);
    // No border is added at the bottom, because m_nDrawY already contains both.
    const uint32_t nFrameHeight = std::min(m_nWindowHeight, m_nDrawY + m_nDrawHeight);
    m_frame.Resize(nFrameWidth, nFrameHeight);
}

void DisplayCore::EndDraw()
{
    // The presenter is optional; without one the frame is still drawn and stays in m_frame.
    if (m_pPresenter != nullptr)
        m_pPresenter->PresentFrame(m_frame);
}

void DisplayCore::RefreshGraph()
{
    BeginDraw();
    ClearGraph();
    EndDraw();
}

// Clears the full capacity, not just the cells in use, so that a later, larger drawing area
// uncovers no old values. With all rows alike the ring can start at 0 again.
void DisplayCore::ClearGraph()
{
    std::fill_n(m_fRangeImage.get(), IMAGE_CELLS, EMPTY_RANGE);
    std::fill_n(m_nIntensityImage.get(), IMAGE_CELLS, uint16_t{0});
    m_nRingTop = 0;
    m_profileSquares.clear();
    m_bProfileCellsKnown = true;
    for (uint32_t y = m_nDrawY; y < m_nDrawY + m_nDrawHeight; ++y)
        for (uint32_t x = m_nDrawX; x < m_nDrawX + m_nDrawWidth; ++x)
            PlotPixel(x, y, 0, 0, 0);
}

void DisplayCore::RedrawGraph()
{
    BeginDraw();
    const std::optional<GraphType> type = m_settings.eGraphType;
    // Image row H - 1 is not redrawn.
    const uint32_t nRows = m_nDrawHeight >= 2 ? m_nDrawHeight - 1 : 0;
    if (type)
    {
        SetShadeScale(type == GraphType::Range);
        for (uint32_t nRow = 0; nRow < nRows; ++nRow)
        {
            uint32_t* pFrameRow = FrameRow(m_nDrawY + nRow);
            if (pFrameRow == nullptr)
                continue;
            ResetFillState();
            if (type == GraphType::Range)
                RedrawRangeRow(pFrameRow, RangeRow(nRow));
            else if (type == GraphType::Intensity)
                RedrawIntensityRow(pFrameRow, IntensityRow(nRow));
            else
                RedrawProfileRow(pFrameRow, RangeRow(nRow), IntensityRow(nRow));
        }
    }
    EndDraw();
}

void DisplayCore::SetShadeScale(bool bRanges)
{
    const bool bColor = m_settings.eGraphColor != GraphColor::Gray;
    if (bRanges)
        m_shades.SetScale(m_settings.fMinGraphRange, m_settings.fMaxGraphRange, bColor);
    else
        m_shades.SetScale(static_cast<float>(m_settings.nMinIntensity),
                          static_cast<float>(m_settings.nMaxIntensity), bColor);
}

void DisplayCore::RedrawRangeRow(uint32_t* pFrameRow, const float* pRange)
{
    const uint32_t nDrawX = m_nDrawX;
    const uint32_t nWidth = m_nDrawWidth;
    // Filling a gap needs the cell drawn before it, so it goes cell by cell. Otherwise one call
    // shades the whole row.
    if (m_bPixelFill)
    {
        for (uint32_t nColumn = 0; nColumn < nWidth; ++nColumn)
            DrawRangeCell(nDrawX + nColumn, pFrameRow, pRange[nColumn]);
        return;
    }
    const uint32_t nLast = m_shades.ShadeRow(pRange, nWidth, EMPTY_RANGE, m_settings.fMinGraphRange,
                                             m_settings.fMaxGraphRange, pFrameRow + nDrawX);
    // The fill state as drawing cell by cell leaves it: at the last drawn cell.
    if (nLast < nWidth)
    {
        m_nPreviousLosPixel = nDrawX + nLast;
        m_fPreviousRange = pRange[nLast];
    }
}

void DisplayCore::RedrawIntensityRow(uint32_t* pFrameRow, const uint16_t* pIntensity)
{
    const uint32_t nDrawX = m_nDrawX;
    const uint32_t nWidth = m_nDrawWidth;
    if (m_bPixelFill)
    {
        for (uint32_t nColumn = 0; nColumn < nWidth; ++nColumn)
            DrawIntensityCell(nDrawX + nColumn, pFrameRow, pIntensity[nColumn]);
        return;
    }
    // Count 0 (an empty cell) is black in the table.
    const uint32_t* pCounts = m_shades.CountPixels();
    uint32_t* pPixels = pFrameRow + nDrawX;
    for (uint32_t nColumn = 0; nColumn < nWidth; ++nColumn)
        pPixels[nColumn] = pCounts[pIntensity[nColumn]];
    // Searches from the right for the last filled cell, which is where drawing cell by cell would
    // have left the fill state. Testing before the decrement lets the unsigned counter stop after
    // column 0.
    for (uint32_t nColumn = nWidth; nColumn-- > 0;)
    {
        if (pIntensity[nColumn] != 0)
        {
            m_nPreviousLosPixel = nDrawX + nColumn;
            m_nPreviousIntensity = pIntensity[nColumn];
            break;
        }
    }
}

void DisplayCore::RedrawProfileRow(uint32_t* pFrameRow, const float* pRange,
                                   const uint16_t* pIntensity)
{
    // Pixel fill never changes the profile.
    const uint32_t nDrawX = m_nDrawX;
    const uint32_t nWidth = m_nDrawWidth;
    // Outside the window the cell reads as count 0, which the table has black.
    const uint32_t nLast =
        m_shades.ShadeCountRow(pIntensity, pRange, nWidth, m_settings.fMinGraphRange,
                               m_settings.fMaxGraphRange, pFrameRow + nDrawX);
    if (nLast < nWidth)
    {
        m_nPreviousLosPixel = nDrawX + nLast;
        m_nPreviousIntensity = pIntensity[nLast];
    }
}

// An empty previous value marks that nothing has been drawn in this row yet; a gap before the
// first drawn cell has nothing to interpolate from and is painted black.
void DisplayCore::ResetFillState()
{
    m_nPreviousLosPixel = m_nDrawX;
    m_fPreviousRange = EMPTY_RANGE;
    m_nPreviousIntensity = 0;
}

uint32_t* DisplayCore::FrameRow(uint32_t y)
{
    // Only a frame that holds the whole row of the drawing area (it does after BeginDraw).
    if (y >= m_frame.GetHeight() || m_frame.GetWidth() < m_nDrawX + m_nDrawWidth)
        return nullptr;
    return m_frame.GetRow(y);
}

void DisplayCore::DrawRangeCell(uint32_t x, uint32_t* pFrameRow, float fRange)
{
    const float fMin = m_settings.fMinGraphRange;
    const float fMax = m_settings.fMaxGraphRange;
    // A blank cell leaves the fill state alone, so the next valid cell can interpolate across it.
    if (fRange == EMPTY_RANGE || fRange < fMin || fRange > fMax)
    {
        pFrameRow[x] = DisplayFrame::BLACK;
        return;
    }
    // With filling off, or right beside the previous drawn cell, there is no gap to bridge.
    if (!m_bPixelFill || x <= m_nPreviousLosPixel + 1)
    {
        m_nPreviousLosPixel = x;
        m_fPreviousRange = fRange;
        pFrameRow[x] = m_shades.Shade(fRange);
        return;
    }
    const float fSteps = static_cast<float>(x - m_nPreviousLosPixel);
    // From range 10 at x = 100 to range 14 at x = 104, pixels 101 to 104 get 11, 12, 13 and 14.
    // This paints over the black that the blank cells between had left.
    for (uint32_t i = m_nPreviousLosPixel + 1; i <= x; ++i)
    {
        if (m_fPreviousRange == EMPTY_RANGE)
        {
            pFrameRow[i] = DisplayFrame::BLACK;
            continue;
        }
        const float fValue =
            m_fPreviousRange +
            (static_cast<float>(i - m_nPreviousLosPixel) / fSteps) * (fRange - m_fPreviousRange);
        pFrameRow[i] = m_shades.Shade(fValue);
    }
    m_nPreviousLosPixel = x;
    m_fPreviousRange = fRange;
}

void DisplayCore::DrawIntensityCell(uint32_t x, uint32_t* pFrameRow, uint16_t nIntensity)
{
    if (nIntensity == 0)
    {
        pFrameRow[x] = DisplayFrame::BLACK;
        return;
    }
    const uint32_t* pCounts = m_shades.CountPixels();
    if (!m_bPixelFill || x <= m_nPreviousLosPixel + 1)
    {
        m_nPreviousLosPixel = x;
        m_nPreviousIntensity = nIntensity;
        pFrameRow[x] = pCounts[nIntensity];
        return;
    }
    const float fSteps = static_cast<float>(x - m_nPreviousLosPixel);
    const float fPrevious = static_cast<float>(m_nPreviousIntensity);
    // From intensity 100 at x = 10 to 200 at x = 14, pixels 11 to 14 get 125, 150, 175 and 200.
    for (uint32_t i = m_nPreviousLosPixel + 1; i <= x; ++i)
    {
        if (m_nPreviousIntensity == 0)
        {
            pFrameRow[i] = DisplayFrame::BLACK;
            continue;
        }
        const float fValue = fPrevious + (static_cast<float>(i - m_nPreviousLosPixel) / fSteps) *
                                             (static_cast<float>(nIntensity) - fPrevious);
        // Between two intensities of 0 .. 65535: always a valid integer. The table's count 0 is
        // an empty cell, not this value.
        const int32_t nValue = static_cast<int32_t>(fValue);
        pFrameRow[i] = nValue != 0 ? pCounts[nValue] : m_shades.Shade(0.0f);
    }
    m_nPreviousLosPixel = x;
    m_nPreviousIntensity = nIntensity;
}

// Pixels outside the frame are ignored. The casts keep the low byte of each component, as the
// colour scale expects: -5 becomes 251.
void DisplayCore::PlotPixel(uint32_t x, uint32_t y, int32_t nRed, int32_t nGreen, int32_t nBlue)
{
    if (x >= m_frame.GetWidth() || y >= m_frame.GetHeight())
        return;
    m_frame.SetPixel(x, y,
                     DisplayFrame::MakePixel(static_cast<uint8_t>(nRed),
                                             static_cast<uint8_t>(nGreen),
                                             static_cast<uint8_t>(nBlue)));
}
