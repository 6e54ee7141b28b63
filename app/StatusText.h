#pragma once
// The main window's status evaluation, free of any toolkit: once a second it turns both heads'
// latest status records and connection states into the control panel's indicators, the
// system-ready state, a scan-reset request, the three status lines and the sensor-fault lists.
// Also the texts of the graph titles and axis labels.

#include "display/GraphModes.h"
#include "protocol/NRSensorStatus.h"
#include "services/OperationMode.h"

#include <array>
#include <cstdint>
#include <string>

// The connection lamps of the control panel. The panel keeps its lamps by these numbers
// (ToNumber), so the values are fixed.
enum class Indicator : int
{
    Head1Comm = 1,
    Head2Comm = 2,
    Head1Pps = 4,
    Head1Zda = 5,
    Head2Pps = 6,
    Head2Zda = 7,
    SensorOk = 8,
    Head1Ctd = 9,
    Head2Ctd = 10
};

inline constexpr int ToNumber(Indicator indicator)
{
    return static_cast<int>(indicator);
}

struct IndicatorState
{
    Indicator eIndicator = Indicator::SensorOk;
    bool bOk = false;
};

// What the one-second update needs to know.
struct StatusUpdateInput
{
    NRSensorStatus sensorStatus1; // all zero while head 1's control connection is down
    NRSensorStatus sensorStatus2;
    bool bSelected1 = false; // head 1's connect flag
    bool bSelected2 = false;
    bool bConnected1 = false; // both of head 1's channels up
    bool bConnected2 = false;
};

enum class FaultDialogAction
{
    None,        // system ready, no fault: leave the dialog as it is
    HideIfShown, // system not ready: hide a shown dialog
    ShowFaults   // system ready and a connected head reports faults: hand over the lists, show
};

struct StatusUpdateResult
{
    // In the order they are set: the PPS, ZDA and CTD lamps from the records (head 1 before head
    // 2 of each), then "Sensor OK" and the two "Comm" lamps.
    std::array<IndicatorState, 9> indicators;
    bool bSystemOK = false;
    std::string strStatusLine1; // system line, from head 1's record
    std::string strStatusLine2; // head 1 line
    std::string strStatusLine3; // head 2 line
    FaultDialogAction faultAction = FaultDialogAction::None;
    std::string strFaultList1; // empty unless the system is ready and head 1 has faults
    std::string strFaultList2;
};

StatusUpdateResult EvaluateStatusUpdate(const StatusUpdateInput& input);

// "System %s Initialized     Gain %d     ..." from head 1's record.
std::string FormatSystemStatusLine(const NRSensorStatus& status);

// "Head #<n> --> Init state %s     comm ctrl %d     ..." from one head's record.
std::string FormatHeadStatusLine(int nHead, const NRSensorStatus& status);

// "Head <n>: " and the texts of the set fault bits, seven texts joined by blanks; empty when no
// bit is set. Head 1 gives "Head 1: ", any other number "Head 2: ".
std::string FormatFaultList(int nHead, uint16_t nFaultBits);

// Graph titles for the graph type and operation mode: "Head #1 - Range Graph" and so on, with
// "   DATA REPLAY MODE" appended in any replay mode.
struct GraphTitleTexts
{
    std::string strGraphTitle1; // head 1's graph
    std::string strGraphTitle2; // head 2's graph
};
GraphTitleTexts MakeGraphTitles(GraphType eGraphType, OperationMode mode);

// An axis value in metres: "+1.5 m", "-12.5 m", "0 m" (at most 19 characters).
std::string FormatAxisLabel(float fValue);

// The axis label texts of one head's graph: the ends of its cross-track axis (left, right) and
// of its range axis (upper, lower). Upper and lower are written only when neither is -999 (a
// graph without range axis).
struct AxisLabelTexts
{
    std::string strLeft;
    std::string strRight;
    std::string strUpper;
    std::string strLower;
    bool bRangeLabels = false;
};
AxisLabelTexts MakeAxisLabels(float fLeft, float fRight, float fUpper, float fLower);

// Marks a graph without a range axis in SetAxisLabels' upper and lower values.
inline constexpr float NO_RANGE_AXIS = -999.0f;
