/*
 * Checks the texts and decisions that the console derives from the status records of two heads.
 * Records are built from hex bytes at fixed offsets, then either formatted directly as status
 * lines and fault lists or placed in a StatusUpdateInput together with each head's selected and
 * connected flags. EvaluateStatusUpdate turns that input into readiness, indicators, status lines,
 * fault lists and an action for the fault dialog. Each of its tests starts from a default input,
 * with no head selected or connected, and sets just what its case needs. The last tests cover
 * graph titles and axis labels, which depend on their arguments alone.
 */
#include "app/StatusText.h"
#include "common/ConsoleTexts.h"
#include "tests/support/GraphNames.h"
#include "tests/support/IndicatorNames.h"
#include "tests/support/ModeNames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace
{

// One run of bytes to place in a record, starting at nOffset.
struct StatusBytes
{
    std::size_t nOffset;
    std::string_view strHex; // little-endian byte pairs
};

// Starts from an all-zero record and writes each entry's bytes in text order, so multi-byte values
// must be given low byte first: "d2040000" at 18 becomes 0x000004d2, which is 1234. Each entry
// must end within NR_SENSOR_STATUS_SIZE, and a last odd digit would be ignored because the size is
// halved.
NRSensorStatus StatusFromHex(std::initializer_list<StatusBytes> entries)
{
    uint8_t bytes[NR_SENSOR_STATUS_SIZE] = {};
    // Takes digits and lower-case letters only: 'c' gives 99 - 97 + 10 = 12, while an upper-case
    // letter would fall into the second branch and give a wrong value.
    auto Nibble = [](char ch)
    { return static_cast<uint8_t>(ch <= '9' ? ch - '0' : ch - 'a' + 10); };
    for (const StatusBytes& entry : entries)
        for (std::size_t i = 0; i < entry.strHex.size() / 2; ++i)
            bytes[entry.nOffset + i] = static_cast<uint8_t>(Nibble(entry.strHex[2 * i]) << 4 |
                                                            Nibble(entry.strHex[2 * i + 1]));
    NRSensorStatus status;
    std::memcpy(&status, bytes, sizeof(bytes));
    return status;
}

// A healthy head 1 with a value in every field that a status line shows.
NRSensorStatus HealthyStatus()
{
    // Fields not listed stay zero, the fault bits among them, so tests that need faults add them
    // through WithFaults. Floats are stored low byte first too: "0000cc41" is 0x41cc0000, or 25.5.
    return StatusFromHex({
        {0, "07"},         // system gain 7
        {1, "01"},         // initialised
        {10, "01"},        // control connection
        {11, "01"},        // data connection
        {12, "01"},        // PPS
        {13, "00"},        // no ZDA
        {14, "01"},        // CTD
        {18, "d2040000"},  // packet 1234
        {22, "0000cc41"},  // elec PB 25.5 C
        {26, "00002242"},  // humidity 40.5 %
        {30, "0000a040"},  // 5 V rail 5.0
        {34, "00006040"},  // 3 V rail 3.5
        {38, "00004841"},  // CTD 12.5 C
        {42, "00000c42"},  // salinity 35.0 psu
        {46, "0000cb42"},  // pressure 101.5 dbar
        {50, "1f85ab3f"},  // refractive index 1.34
        {94, "01"},        // OCB initialised
        {101, "0000a041"}, // scan rate 20.0 Hz
        {121, "0000f441"}, // laser heat sink 30.5 C
        {129, "00003442"}, // digitiser 45.0 C
        {153, "00"},       // scanner az fault
        {155, "03"},       // OCB gain
        {156, "1c"},       // OCB 28 C
        {157, "21"},       // OCB 33 %
        {158, "02"},       // laser state
    });
}

// Works on its own copy of the record, so the caller's stays as it was.
NRSensorStatus WithFaults(NRSensorStatus status, uint16_t nFaultBits)
{
    status.nFaultBits = nFaultBits;
    return status;
}

IndicatorState IndicatorOf(const StatusUpdateResult& result, Indicator eIndicator)
{
    for (const IndicatorState& state : result.indicators)
        if (state.eIndicator == eIndicator)
            return state;
    // A missing indicator is recorded as a failure here, so the test fails even if the default
    // state returned below happens to match what the caller expects.
    ADD_FAILURE() << "indicator " << support::ToName(eIndicator) << " not set";
    return {};
}

TEST(StatusLines, HealthyHeadInTheExactFormats)
{
    const NRSensorStatus status = HealthyStatus();
    // The refractive index has two decimals in this line, whereas the field table shows the same
    // value with three.
    EXPECT_EQ(FormatSystemStatusLine(status),
              "System  Initialized     Gain 7     Elec PB 25.5C     Elec PB 40.5%     Elec PB 5V "
              "5.0V     Elec PB 3V 3.5V     CTD 12.5C     CTD 101.5dbar     CTD 35.0psu     index "
              "1.34     Packet 1234");
    EXPECT_EQ(FormatHeadStatusLine(1, status),
              "Head #1 --> Init state OK     comm ctrl 1     comm data 1     Scan rate 20.0Hz     "
              "OCB Init 1     OCB 28C     OCB 33%     Laser 30.5C     Dig 45.0C     Scan Az fault "
              "0     gain 3     laser state 2");
    // The 26 characters include the blank after OK, so a state of OFF would not match.
    EXPECT_EQ(FormatHeadStatusLine(2, status).substr(0, 26), "Head #2 --> Init state OK ");
}

TEST(StatusLines, AllZeroRecordShowsNotOffAndZeros)
{
    const NRSensorStatus none{};
    EXPECT_EQ(
        FormatSystemStatusLine(none),
        "System NOT Initialized     Gain 0     Elec PB 0.0C     Elec PB 0.0%     Elec PB 5V "
        "0.0V     Elec PB 3V 0.0V     CTD 0.0C     CTD 0.0dbar     CTD 0.0psu     index 0.00  "
        "   Packet 0");
    EXPECT_EQ(
        FormatHeadStatusLine(2, none),
        "Head #2 --> Init state OFF     comm ctrl 0     comm data 0     Scan rate 0.0Hz     "
        "OCB Init 0     OCB 0C     OCB 0%     Laser 0.0C     Dig 0.0C     Scan Az fault 0     "
        "gain 0     laser state 0");
}

TEST(StatusLines, OnlyAOneCountsAsInitialisedOrConnected)
{
    NRSensorStatus status = HealthyStatus();
    // Neither 2 nor 255 may pass as set. The connection flags are printed as the result of a
    // comparison with 1, not as the raw byte, so 255 appears as 0.
    status.nSystemInitState = 2;
    status.nControlConnection = 2;
    status.nDataConnection = 255;
    // The packet number is unsigned in the record but printed as signed, so the highest value
    // reads -1.
    status.nPacketNumber = 0xFFFFFFFFu;
    EXPECT_EQ(FormatSystemStatusLine(status).substr(0, 22), "System NOT Initialized");
    EXPECT_NE(FormatSystemStatusLine(status).find("Packet -1"), std::string::npos);
    const std::string strLine = FormatHeadStatusLine(1, status);
    EXPECT_NE(strLine.find("Init state OFF     comm ctrl 0     comm data 0     "),
              std::string::npos)
        << strLine;
}

TEST(FaultLists, TextsOfTheBitsWithTheirBlanks)
{
    struct Case
    {
        int nHead;
        uint16_t nBits;
        const char* pchList;
    };
    // A bit that is not set loses its text but keeps its separating blank. Neighbouring texts are
    // two blanks apart, while 0x21 leaves out four texts between OCB TEMP and DIG TEMP and so has
    // six. With no bits at all even the head's name is left out, and head number 3 is written as
    // Head 2.
    const Case cases[] = {
        {1, 0x0000, ""},
        {1, 0x0003, "Head 1:   OCB TEMP  OCB HUMID    "},
        {1, 0x0021, "Head 1:   OCB TEMP      DIG TEMP"},
        {2, 0x0005, "Head 2:   OCB TEMP   ELEC PB TEMP 1   "},
        {2, 0x0010, "Head 2:       ELEC PB HUMID "},
        {1, 0x0040, "Head 1:       "}, // a bit without a text still counts
        {1, 0x003F,
         "Head 1:   OCB TEMP  OCB HUMID  ELEC PB TEMP 1  ELEC PB TEMP 2  ELEC PB HUMID  DIG TEMP"},
        {3, 0x0001, "Head 2:   OCB TEMP     "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatFaultList(c.nHead, c.nBits), c.pchList) << c.nBits;
    // The full list for 0x3F is also 86 characters long, so the bits above it add nothing.
    EXPECT_EQ(FormatFaultList(1, 0xFFFF).size(), 86u);
}

TEST(StatusUpdate, NeitherHeadSelectedIsReadyWithCommIndicatorsBad)
{
    StatusUpdateInput in;
    const StatusUpdateResult out = EvaluateStatusUpdate(in);
    // A head that is not selected cannot hold the system back, so with none selected it is ready.
    // The comm indicators follow the connections themselves and stay bad.
    EXPECT_TRUE(out.bSystemOK);
    EXPECT_TRUE(IndicatorOf(out, Indicator::SensorOk).bOk);
    EXPECT_FALSE(IndicatorOf(out, Indicator::Head1Comm).bOk);
    EXPECT_FALSE(IndicatorOf(out, Indicator::Head2Comm).bOk);
    EXPECT_EQ(out.faultAction, FaultDialogAction::None);
    EXPECT_EQ(out.strStatusLine2.substr(0, 26), "Head #1 --> Init state OFF");
}

TEST(StatusUpdate, IndicatorsAreSetInTheirOrderFromTheRecords)
{
    StatusUpdateInput in;
    // The values 05 and ff make sure that any non-zero byte turns an indicator good, not just 1.
    in.sensorStatus1 = StatusFromHex({{12, "01"}, {13, "00"}, {14, "05"}});
    in.sensorStatus2 = StatusFromHex({{12, "00"}, {13, "ff"}, {14, "00"}});
    in.bSelected1 = true;
    in.bConnected1 = true;
    const StatusUpdateResult out = EvaluateStatusUpdate(in);
    // The result is checked by position here, since IndicatorOf searches by name and would not
    // notice a changed order. The heads alternate within each kind, with SensorOk between the CTD
    // and comm pairs.
    const Indicator order[] = {Indicator::Head1Pps, Indicator::Head2Pps,  Indicator::Head1Zda,
                               Indicator::Head2Zda, Indicator::Head1Ctd,  Indicator::Head2Ctd,
                               Indicator::SensorOk, Indicator::Head1Comm, Indicator::Head2Comm};
    // SensorOk is false because head 1 is selected and connected but its init state byte is still
    // zero. Head1Comm is true all the same, as it needs only the connection.
    const bool ok[] = {true, false, false, true, true, false, false, true, false};
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ(out.indicators[static_cast<std::size_t>(i)].eIndicator, order[i]) << i;
        EXPECT_EQ(out.indicators[static_cast<std::size_t>(i)].bOk, ok[i])
            << support::ToName(order[i]);
    }
}

TEST(StatusUpdate, ConnectedButNotInitialisedIsNotReadyWhateverTheFaults)
{
    StatusUpdateInput in;
    in.sensorStatus1 = WithFaults(HealthyStatus(), 0x3F);
    in.sensorStatus1.nSystemInitState = 0;
    in.bSelected1 = true;
    in.bConnected1 = true;
    const StatusUpdateResult out = EvaluateStatusUpdate(in);
    EXPECT_FALSE(out.bSystemOK);
    EXPECT_FALSE(IndicatorOf(out, Indicator::SensorOk).bOk);
    EXPECT_TRUE(IndicatorOf(out, Indicator::Head1Comm).bOk);
    // Not being ready takes precedence over the faults: all six fault bits with a text are set,
    // yet the dialog is to be hidden and the list stays empty.
    EXPECT_EQ(out.faultAction, FaultDialogAction::HideIfShown);
    EXPECT_EQ(out.strFaultList1, "");
}

TEST(StatusUpdate, ReadyHeadWithFaultsShowsTheFaultLists)
{
    StatusUpdateInput in;
    // 0x21 sets bits 0 and 5, the first and last that have a text.
    in.sensorStatus1 = WithFaults(HealthyStatus(), 0x21);
    in.bSelected1 = true;
    in.bConnected1 = true;
    const StatusUpdateResult out = EvaluateStatusUpdate(in);
    EXPECT_TRUE(out.bSystemOK);
    EXPECT_EQ(out.faultAction, FaultDialogAction::ShowFaults);
    EXPECT_EQ(out.strFaultList1, "Head 1:   OCB TEMP      DIG TEMP");
    EXPECT_EQ(out.strFaultList2, "");
}

TEST(StatusUpdate, FaultsOfADisconnectedHeadAreNotListed)
{
    StatusUpdateInput in;
    in.sensorStatus2 = WithFaults(HealthyStatus(), 0x01);
    in.bSelected2 = true;
    in.bConnected2 = false;
    StatusUpdateResult out = EvaluateStatusUpdate(in);
    // The record itself is healthy and initialised, so the missing connection alone makes the
    // selected head not ready.
    EXPECT_FALSE(out.bSystemOK);
    EXPECT_EQ(out.faultAction, FaultDialogAction::HideIfShown);
    EXPECT_EQ(out.strFaultList2, "");

    // A head that is not selected is ready; its faults count only while it is connected.
    in.bSelected2 = false;
    out = EvaluateStatusUpdate(in);
    EXPECT_TRUE(out.bSystemOK);
    EXPECT_EQ(out.faultAction, FaultDialogAction::None);
    // The same record is kept throughout; connecting the head is enough to bring its faults up,
    // although it is still not selected.
    in.bConnected2 = true;
    out = EvaluateStatusUpdate(in);
    EXPECT_EQ(out.faultAction, FaultDialogAction::ShowFaults);
    EXPECT_EQ(out.strFaultList2, "Head 2:   OCB TEMP     ");
}

TEST(StatusUpdate, FaultsClearedWhileReadyLeaveTheDialogAlone)
{
    StatusUpdateInput in;
    in.sensorStatus1 = HealthyStatus();
    in.bSelected1 = true;
    in.bConnected1 = true;
    const StatusUpdateResult out = EvaluateStatusUpdate(in);
    EXPECT_TRUE(out.bSystemOK);
    // None differs from HideIfShown, which the tests above get when the system is not ready. While
    // it stays ready, an empty fault set does not ask for the dialog to be closed.
    EXPECT_EQ(out.faultAction, FaultDialogAction::None);
}

// A dropped head makes the system not ready and its lamp bad; it asks for nothing else (the
// scan is the operator's and survives the loss).
TEST(StatusUpdate, DroppedHeadMakesTheSystemNotReady)
{
    StatusUpdateInput in;
    in.sensorStatus1 = HealthyStatus();
    in.bSelected1 = true;
    in.bConnected1 = true;
    StatusUpdateResult out = EvaluateStatusUpdate(in);
    // The system must be ready first, or the loss of readiness below would prove nothing.
    ASSERT_TRUE(out.bSystemOK);

    // The connection drops: the record is all zero from now on.
    in.bConnected1 = false;
    in.sensorStatus1 = {};
    out = EvaluateStatusUpdate(in);
    EXPECT_FALSE(out.bSystemOK);
    EXPECT_FALSE(IndicatorOf(out, Indicator::Head1Comm).bOk);
    EXPECT_EQ(out.faultAction, FaultDialogAction::HideIfShown);
    EXPECT_EQ(out.strStatusLine1.substr(0, 10), "System NOT");
}

TEST(StatusUpdate, InitialisedMeansAnyNonZeroByte)
{
    StatusUpdateInput in;
    in.sensorStatus1 = HealthyStatus();
    // The value 2 separates two rules: readiness accepts any non-zero byte, but the status line
    // says OK only for 1. The system is therefore ready while its line reads OFF.
    in.sensorStatus1.nSystemInitState = 2;
    in.bSelected1 = true;
    in.bConnected1 = true;
    const StatusUpdateResult out = EvaluateStatusUpdate(in);
    EXPECT_TRUE(out.bSystemOK);
    EXPECT_EQ(out.strStatusLine2.substr(0, 26), "Head #1 --> Init state OFF");
}

TEST(StatusUpdate, StatusLinesComeFromTheirHeads)
{
    StatusUpdateInput in;
    // No head is selected or connected, which shows that the lines are made from the records
    // regardless. The system line comes from head 1's record, and head 2's untouched zero record
    // reads OFF.
    in.sensorStatus1 = HealthyStatus();
    const StatusUpdateResult out = EvaluateStatusUpdate(in);
    EXPECT_EQ(out.strStatusLine1, FormatSystemStatusLine(in.sensorStatus1));
    EXPECT_EQ(out.strStatusLine2.substr(0, 25), "Head #1 --> Init state OK");
    EXPECT_EQ(out.strStatusLine3.substr(0, 26), "Head #2 --> Init state OFF");
}

TEST(GraphTitles, ByTypeAndMode)
{
    struct Case
    {
        GraphType eType;
        OperationMode mode;
        const char* pchTitle1;
        const char* pchTitle2;
    };
    // Live mode gives the plain titles; the four other modes listed here all give the replay
    // titles, Started included.
    const Case cases[] = {
        {GraphType::Range, OperationMode::Live, texts::RANGE_GRAPH_TITLE_1,
         texts::RANGE_GRAPH_TITLE_2},
        {GraphType::Intensity, OperationMode::Live, texts::INTENSITY_GRAPH_TITLE_1,
         texts::INTENSITY_GRAPH_TITLE_2},
        {GraphType::Profile, OperationMode::Live, texts::PROFILE_GRAPH_TITLE_1,
         texts::PROFILE_GRAPH_TITLE_2},
        {GraphType::Range, OperationMode::Stopped, "Head #1 - Range Graph   DATA REPLAY MODE",
         "Head #2 - Range Graph   DATA REPLAY MODE"},
        {GraphType::Profile, OperationMode::Repositioned,
         "Head #1 - Profile Graph   DATA REPLAY MODE",
         "Head #2 - Profile Graph   DATA REPLAY MODE"},
        {GraphType::Intensity, OperationMode::Resumed,
         "Head #1 - Intensity Graph   DATA REPLAY MODE",
         "Head #2 - Intensity Graph   DATA REPLAY MODE"},
        {GraphType::Range, OperationMode::Started, "Head #1 - Range Graph   DATA REPLAY MODE",
         "Head #2 - Range Graph   DATA REPLAY MODE"},
    };
    for (const Case& c : cases)
    {
        const GraphTitleTexts titles = MakeGraphTitles(c.eType, c.mode);
        EXPECT_EQ(titles.strGraphTitle1, c.pchTitle1)
            << support::ToName(c.eType) << "/" << support::ToName(c.mode);
        EXPECT_EQ(titles.strGraphTitle2, c.pchTitle2)
            << support::ToName(c.eType) << "/" << support::ToName(c.mode);
    }
}

TEST(AxisLabels, ValueTexts)
{
    struct Case
    {
        float fValue;
        const char* pchText;
    };
    // The sign is chosen before rounding, so 0.04 becomes "+0.0 m", while an exact zero of either
    // sign becomes "0 m". Texts are cut at 19 characters: 2 to the power 70 has 22 digits, so only
    // the plus sign and the first 18 remain and the unit is lost.
    const Case cases[] = {
        {-12.5f, "-12.5 m"},   {0.0f, "0 m"},
        {-0.0f, "0 m"},        {5.0f, "+5.0 m"},
        {1.5f, "+1.5 m"},      {0.04f, "+0.0 m"},
        {-0.04f, "-0.0 m"},    {10.0f, "+10.0 m"},
        {-999.0f, "-999.0 m"}, {0x1p70f, "+118059162071741130"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatAxisLabel(c.fValue), c.pchText) << c.fValue;
}

TEST(AxisLabels, TextOfEachEnd)
{
    // The arguments are left, right, upper and lower. Four different values make a swapped pair
    // show up.
    const AxisLabelTexts labels = MakeAxisLabels(-12.5f, 0.0f, 1.5f, 10.0f);
    EXPECT_EQ(labels.strLeft, "-12.5 m");
    EXPECT_EQ(labels.strRight, "0 m");
    EXPECT_EQ(labels.strUpper, "+1.5 m");
    EXPECT_EQ(labels.strLower, "+10.0 m");
    EXPECT_TRUE(labels.bRangeLabels);
}

TEST(AxisLabels, NoRangeAxisWhenUpperOrLowerIsMinus999)
{
    // The value -999 in either upper or lower is enough to drop the range labels, but -998.9 is an
    // ordinary value. FormatAxisLabel knows no such marker and writes "-999.0 m", so callers have
    // to look at bRangeLabels.
    EXPECT_FALSE(MakeAxisLabels(-5.0f, 5.0f, -999.0f, -999.0f).bRangeLabels);
    EXPECT_FALSE(MakeAxisLabels(-5.0f, 5.0f, -999.0f, 10.0f).bRangeLabels);
    EXPECT_FALSE(MakeAxisLabels(-5.0f, 5.0f, 1.0f, -999.0f).bRangeLabels);
    EXPECT_TRUE(MakeAxisLabels(-5.0f, 5.0f, -998.9f, 10.0f).bRangeLabels);
}

} // namespace
