/*
 * Turns the heads' status and the graph axis settings into the texts and flags the console shows,
 * keeping no state between calls. EvaluateStatusUpdate is the main path: it sets the nine
 * indicators, decides whether the system is ready, composes the three status lines through the
 * formatters above it, and then chooses what happens to the fault dialog. Graph titles and axis
 * labels are built separately, from their arguments alone. Each formatter fills a local buffer
 * with snprintf, so an overlong text is cut, and returns it as a string.
 */
#include "app/StatusText.h"

#include "common/ConsoleTexts.h"

#include <cstdio>

namespace
{

// The status lines are composed in one buffer of this size.
constexpr std::size_t STATUS_LINE_BUFFER = 4000;
// Each fault list is composed in a buffer of this size.
constexpr std::size_t FAULT_LIST_BUFFER = 128;
// Each axis label is formatted into a buffer of this size.
constexpr std::size_t AXIS_LABEL_BUFFER = 20;

bool IsReady(bool bSelected, bool bConnected, const NRSensorStatus& status)
{
    // A head that is not selected never holds the system back, so with neither selected the system
    // counts as ready. Any non-zero init state passes here, whereas the status lines show a head
    // as initialized only at exactly 1.
    return !bSelected || (bConnected && status.nSystemInitState != 0);
}

} // namespace

std::string FormatSystemStatusLine(const NRSensorStatus& s)
{
    char pchBuffer[STATUS_LINE_BUFFER];
    // The format lives in ConsoleTexts, so its conversions and these arguments must be changed
    // together, in the same order and with matching types.
    std::snprintf(pchBuffer, sizeof(pchBuffer), texts::SYSTEM_STATUS_LINE_FORMAT,
                  s.nSystemInitState == 1 ? texts::SYSTEM_INITIALIZED
                                          : texts::SYSTEM_NOT_INITIALIZED,
                  static_cast<int>(s.nSystemGain), static_cast<double>(s.fElecPbTemp_C),
                  static_cast<double>(s.fElecPbHumidity), static_cast<double>(s.fElecPbVoltage5),
                  static_cast<double>(s.fElecPbVoltage3), static_cast<double>(s.fCtdTemp_C),
                  static_cast<double>(s.fCtdPressure_dbar), static_cast<double>(s.fCtdSalinity_psu),
                  static_cast<double>(s.fRefractiveIndex), static_cast<int>(s.nPacketNumber));
    return pchBuffer;
}

std::string FormatHeadStatusLine(int nHead, const NRSensorStatus& s)
{
    char pchBuffer[STATUS_LINE_BUFFER];
    // The two comm flags are reduced to 0 or 1: a stored 2 prints as 0.
    std::snprintf(pchBuffer, sizeof(pchBuffer),
                  "Head #%d --> Init state %s     comm ctrl %d     comm data %d     Scan rate "
                  "%1.1fHz     OCB Init %d     OCB %dC     OCB %d%%     Laser %1.1fC     Dig "
                  "%1.1fC     Scan Az fault %d     gain %d     laser state %d",
                  nHead, s.nSystemInitState == 1 ? texts::INIT_STATE_OK : texts::INIT_STATE_OFF,
                  s.nControlConnection == 1 ? 1 : 0, s.nDataConnection == 1 ? 1 : 0,
                  static_cast<double>(s.fScanRate_Hz), static_cast<int>(s.nOcbInitState),
                  static_cast<int>(s.nOcbTemp_C), static_cast<int>(s.nOcbHumidity),
                  static_cast<double>(s.fLaserHeatSink1Temp), static_cast<double>(s.fDigitizerTemp),
                  static_cast<int>(s.nScannerAzFault), static_cast<int>(s.nOcbGain),
                  static_cast<int>(s.nLaserState));
    return pchBuffer;
}

// Any nHead other than 1 gets the heading of head 2. Bits outside the six tested below add no
// text, so a value holding only such bits yields the heading without a fault.
std::string FormatFaultList(int nHead, uint16_t nFaultBits)
{
    if (nFaultBits == 0)
        return {};
    // A clear bit gives an empty string, so the fixed format receives all its arguments whichever
    // faults are set.
    auto Text = [nFaultBits](uint16_t nBit, const char* pchText)
    { return (nFaultBits & nBit) != 0 ? pchText : ""; };
    char pchBuffer[FAULT_LIST_BUFFER];
    std::snprintf(pchBuffer, sizeof(pchBuffer), texts::FAULT_LIST_FORMAT,
                  nHead == 1 ? texts::FAULT_HEAD_1 : texts::FAULT_HEAD_2,
                  Text(FAULT_OCB_TEMP, texts::FAULT_OCB_TEMP_TEXT),
                  Text(FAULT_OCB_HUMID, texts::FAULT_OCB_HUMID_TEXT),
                  Text(FAULT_ELEC_PB_TEMP_1, texts::FAULT_ELEC_PB_TEMP_1_TEXT),
                  Text(FAULT_ELEC_PB_TEMP_2, texts::FAULT_ELEC_PB_TEMP_2_TEXT),
                  Text(FAULT_ELEC_PB_HUMID, texts::FAULT_ELEC_PB_HUMID_TEXT),
                  Text(FAULT_DIG_TEMP, texts::FAULT_DIG_TEMP_TEXT));
    return pchBuffer;
}

StatusUpdateResult EvaluateStatusUpdate(const StatusUpdateInput& in)
{
    StatusUpdateResult out;
    const NRSensorStatus& s1 = in.sensorStatus1;
    const NRSensorStatus& s2 = in.sensorStatus2;

    // These six follow the status alone, whether or not the head is selected or connected.
    out.indicators[0] = {Indicator::Head1Pps, s1.nPpsState != 0};
    out.indicators[1] = {Indicator::Head2Pps, s2.nPpsState != 0};
    out.indicators[2] = {Indicator::Head1Zda, s1.nZdaState != 0};
    out.indicators[3] = {Indicator::Head2Zda, s2.nZdaState != 0};
    out.indicators[4] = {Indicator::Head1Ctd, s1.nCtdState != 0};
    out.indicators[5] = {Indicator::Head2Ctd, s2.nCtdState != 0};

    // A head that drops out stops nothing here: the scan stays the operator's, and the
    // connection manager brings the head back to it after the reconnect.
    out.bSystemOK =
        IsReady(in.bSelected1, in.bConnected1, s1) && IsReady(in.bSelected2, in.bConnected2, s2);

    out.indicators[6] = {Indicator::SensorOk, out.bSystemOK};
    out.indicators[7] = {Indicator::Head1Comm, in.bSelected1 && in.bConnected1};
    out.indicators[8] = {Indicator::Head2Comm, in.bSelected2 && in.bConnected2};

    out.strStatusLine1 = FormatSystemStatusLine(s1);
    out.strStatusLine2 = FormatHeadStatusLine(1, s1);
    out.strStatusLine3 = FormatHeadStatusLine(2, s2);

    // While the system is not ready, both fault lists stay empty, even if a connected head reports
    // fault bits.
    if (!out.bSystemOK)
    {
        out.faultAction = FaultDialogAction::HideIfShown;
        return out;
    }
    // Fault bits count only while the head is connected; selection is not asked, so a connected
    // but unselected head can still raise the dialog.
    const bool bFaults1 = in.bConnected1 && s1.nFaultBits != 0;
    const bool bFaults2 = in.bConnected2 && s2.nFaultBits != 0;
    if (bFaults1)
        out.strFaultList1 = FormatFaultList(1, s1.nFaultBits);
    if (bFaults2)
        out.strFaultList2 = FormatFaultList(2, s2.nFaultBits);
    out.faultAction =
        (bFaults1 || bFaults2) ? FaultDialogAction::ShowFaults : FaultDialogAction::None;
    return out;
}

GraphTitleTexts MakeGraphTitles(GraphType eGraphType, OperationMode mode)
{
    GraphTitleTexts titles;
    // There is no default: an unlisted type leaves the titles as constructed, and the mode text is
    // still appended.
    switch (eGraphType)
    {
    case GraphType::Range:
        titles = {texts::RANGE_GRAPH_TITLE_1, texts::RANGE_GRAPH_TITLE_2};
        break;
    case GraphType::Intensity:
        titles = {texts::INTENSITY_GRAPH_TITLE_1, texts::INTENSITY_GRAPH_TITLE_2};
        break;
    case GraphType::Profile:
        titles = {texts::PROFILE_GRAPH_TITLE_1, texts::PROFILE_GRAPH_TITLE_2};
        break;
    }
    const char* pchTitleMode = mode != OperationMode::Live ? texts::REPLAY_MODE_TITLE : "";
    titles.strGraphTitle1 += pchTitleMode;
    titles.strGraphTitle2 += pchTitleMode;
    return titles;
}

// The sign is printed as its own character before the magnitude: 12.34 gives "+12.3 m", -5 gives
// "-5.0 m". Both zeros give "0 m", but 0.04 gives "+0.0 m", because the sign is chosen before
// rounding.
std::string FormatAxisLabel(float fValue)
{
    char pchBuffer[AXIS_LABEL_BUFFER];
    if (fValue > 0.0f)
        std::snprintf(pchBuffer, sizeof(pchBuffer), "%c%1.1f m", '+', static_cast<double>(fValue));
    else if (fValue < 0.0f)
        std::snprintf(pchBuffer, sizeof(pchBuffer), "%c%1.1f m", '-', static_cast<double>(-fValue));
    else if (fValue == 0.0f)
        std::snprintf(pchBuffer, sizeof(pchBuffer), "%d m", 0);
    else // not a number: no sign to give it
        std::snprintf(pchBuffer, sizeof(pchBuffer), "%1.1f m", static_cast<double>(fValue));
    return pchBuffer;
}

AxisLabelTexts MakeAxisLabels(float fLeft, float fRight, float fUpper, float fLower)
{
    AxisLabelTexts labels;
    labels.strLeft = FormatAxisLabel(fLeft);
    labels.strRight = FormatAxisLabel(fRight);
    labels.strUpper = FormatAxisLabel(fUpper);
    labels.strLower = FormatAxisLabel(fLower);
    // One NO_RANGE_AXIS among upper and lower is enough to clear the flag; the texts are filled in
    // regardless, so the caller must check it.
    labels.bRangeLabels = fUpper != NO_RANGE_AXIS && fLower != NO_RANGE_AXIS;
    return labels;
}
