/*
 * Checks how the simulator's command line becomes a set of options, without starting a simulator
 * or opening a socket. Arguments go through the parser into an options object that starts with its
 * defaults, and a refusal comes back as false with a one-line message. Further tests call the
 * address check, the validation of options set directly in code, the sum for lines per packet and
 * the usage text. Tables of cases use a fresh options object for each parse or validation, so one
 * case cannot influence the next. The messages are part of what is checked, as they must name the
 * option and its allowed range.
 */
#include "tools/headsim/HeadSimOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// For tests that do not care about help: the help flag is dropped. The options are changed in
// place, so what the caller passes in serves as the defaults.
bool Parse(const std::vector<std::string>& arguments, HeadSimOptions& options,
           std::string& strError)
{
    bool bHelp = false;
    return ParseHeadSimArguments(arguments, options, bHelp, strError);
}

} // namespace

TEST(HeadSimOptions, AcceptsOnlyDottedLoopbackAddresses)
{
    struct Case
    {
        const char* pchAddress;
        bool bLoopback;
    };
    // The cases sit on both edges of the 127 block and then try spellings that are not four plain
    // numbers. A host name, the short form 127.1, a trailing space, a fifth part and a part of 256
    // are all refused, even where a resolver might turn the text into a loopback address.
    const Case cases[] = {
        {"127.0.0.1", true},
        {"127.0.2.254", true},
        {"127.255.255.255", true},
        {"128.0.0.1", false},
        {"126.255.255.255", false},
        {"192.168.168.130", false},
        {"10.0.0.1", false},
        {"0.0.0.0", false},
        {"localhost", false},
        {"127.1", false},
        {"", false},
        {"127.0.0.1 ", false},
        {"127.0.0.256", false},
        {"127.0.0.1.5", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsLoopbackAddress(c.pchAddress), c.bLoopback) << c.pchAddress;
}

TEST(HeadSimOptions, ValidationRefusesAnAddressOutsideLoopback)
{
    HeadSimOptions options;
    // The address is set directly, so the refusal comes from the validation and does not depend on
    // the parser.
    options.strAddress = "192.168.168.130";
    std::string strError;
    EXPECT_FALSE(ValidateHeadSimOptions(options, strError));
    EXPECT_NE(strError.find("192.168.168.130"), std::string::npos);
    // Only the address changes, which shows that it was the sole reason for the refusal.
    options.strAddress = "127.0.0.1";
    EXPECT_TRUE(ValidateHeadSimOptions(options, strError)) << strError;
}

TEST(HeadSimOptions, ValidationRefusesImpossibleSettings)
{
    struct Case
    {
        const char* pchWhat;
        // Lambdas without captures convert to a plain function pointer, so each row can carry its
        // own change.
        void (*pfnBreak)(HeadSimOptions&);
    };
    // Each row spoils one setting of an otherwise default object. The defaults are valid, so the
    // refusal can only come from that one change. 1001 lines is one above the limit of 1000.
    const Case cases[] = {
        {"no head",
         [](HeadSimOptions& o) {
             o.bHeadEnabled = {false, false};
         }},
        {"zero rate", [](HeadSimOptions& o) { o.dScanRateHz = 0.0; }},
        {"negative rate", [](HeadSimOptions& o) { o.dScanRateHz = -5.0; }},
        {"zero packet rate", [](HeadSimOptions& o) { o.dPacketRateHz = 0.0; }},
        {"too many lines per packet", [](HeadSimOptions& o) { o.nLinesPerPacket = 1001; }},
        {"zero poll slice", [](HeadSimOptions& o) { o.nPollSliceMs = 0; }},
        {"fault head 3", [](HeadSimOptions& o) { o.faults.nFaultHead = 3; }},
        {"negative duration", [](HeadSimOptions& o) { o.dDurationS = -1.0; }},
    };
    for (const Case& c : cases)
    {
        HeadSimOptions options;
        c.pfnBreak(options);
        std::string strError;
        EXPECT_FALSE(ValidateHeadSimOptions(options, strError)) << c.pchWhat;
        // Returning false is not enough; the caller also needs a message to show.
        EXPECT_FALSE(strError.empty()) << c.pchWhat;
    }
}

TEST(HeadSimOptions, DefaultsServeBothHeadsOnTheStandardPorts)
{
    const HeadSimOptions options;
    EXPECT_EQ(options.strAddress, "127.0.0.1");
    // Index 0 is head 1 and index 1 is head 2. Head 1 has the odd ports and head 2 the even ones,
    // in the order data, control, text.
    EXPECT_TRUE(options.bHeadEnabled[0]);
    EXPECT_TRUE(options.bHeadEnabled[1]);
    EXPECT_EQ(options.ports[0].nDataPort, 2001);
    EXPECT_EQ(options.ports[0].nControlPort, 2003);
    EXPECT_EQ(options.ports[0].nTextPort, 2005);
    EXPECT_EQ(options.ports[1].nDataPort, 2002);
    EXPECT_EQ(options.ports[1].nControlPort, 2004);
    EXPECT_EQ(options.ports[1].nTextPort, 2006);
    EXPECT_DOUBLE_EQ(options.dScanRateHz, 20.0);
    EXPECT_FALSE(options.bAutostart);
}

// About ten packets a second whatever the scan rate.
TEST(HeadSimOptions, LinesPerPacketFollowTheConsolesPace)
{
    struct Case
    {
        double dRate;
        double dPacketRate;
        uint32_t nLines;
    };
    // The result is the scan rate divided by the packet rate, as a whole number from 1 to 1000. 25
    // / 10 is 2.5 and gives 3 lines; 5 / 10 is 0.5 and gives 1. A rate of 0 still gives 1, so a
    // packet is never empty, and 1e7 / 10 would be a million but is held at 1000.
    const Case cases[] = {
        {20.0, 10.0, 2},   {10.0, 10.0, 1}, {5.0, 10.0, 1},    {25.0, 10.0, 3},
        {100.0, 10.0, 10}, {40.0, 20.0, 2}, {1e7, 10.0, 1000}, {0.0, 10.0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LinesPerPacketFor(c.dRate, c.dPacketRate), c.nLines)
            << c.dRate << " / " << c.dPacketRate;
}

TEST(HeadSimOptions, ParsesEveryOption)
{
    HeadSimOptions options;
    std::string strError;
    ASSERT_TRUE(Parse({"--address",
                       "127.0.2.9",
                       "--heads",
                       "2",
                       "--ports1",
                       "3001,3003,3005",
                       "--ports2",
                       "3002,3004,3006",
                       "--rate",
                       "40.5",
                       "--packet-rate",
                       "20",
                       "--lines-per-packet",
                       "7",
                       "--seed",
                       "42",
                       "--autostart",
                       "--los",
                       "1000",
                       "--points",
                       "5",
                       "--swath",
                       "30",
                       "--min-range",
                       "2",
                       "--max-range",
                       "12.5",
                       "--heartbeat-ms",
                       "250",
                       "--ack-timeout-ms",
                       "300",
                       "--duration",
                       "1.5",
                       "--stall-ms",
                       "400",
                       "--fault-after",
                       "3",
                       "--fault-once",
                       "--fault-head",
                       "1",
                       "--fault-close-mid-payload",
                       "--fault-unknown-id",
                       "--fault-zero-payload",
                       "--fault-stall-payload",
                       "--fault-oversize-payload",
                       "--fault-drop-data",
                       "--fault-refuse-data",
                       "--fault-no-status-reply",
                       "--fault-wrong-status-id",
                       "--fault-bits",
                       "5",
                       "--fault-not-initialised",
                       "--fault-bad-dims",
                       "p6"},
                      options, strError))
        << strError;
    EXPECT_EQ(options.strAddress, "127.0.2.9");
    // Choosing head 2 also has to switch off head 1, which is on by default.
    EXPECT_FALSE(options.bHeadEnabled[0]);
    EXPECT_TRUE(options.bHeadEnabled[1]);
    // The three numbers of a port list are taken in the order data, control, text.
    EXPECT_EQ(options.ports[0].nDataPort, 3001);
    EXPECT_EQ(options.ports[0].nControlPort, 3003);
    EXPECT_EQ(options.ports[0].nTextPort, 3005);
    EXPECT_EQ(options.ports[1].nTextPort, 3006);
    EXPECT_DOUBLE_EQ(options.dScanRateHz, 40.5);
    EXPECT_DOUBLE_EQ(options.dPacketRateHz, 20.0);
    EXPECT_EQ(options.nLinesPerPacket, 7u);
    EXPECT_EQ(options.nSeed, 42u);
    EXPECT_TRUE(options.bAutostart);
    EXPECT_EQ(options.autoConfig.nLosPerScanLine, 1000u);
    EXPECT_EQ(options.autoConfig.nPointsPerLos, 5u);
    EXPECT_FLOAT_EQ(options.autoConfig.fScanWidth, 30.0f);
    EXPECT_FLOAT_EQ(options.autoConfig.fMinRange, 2.0f);
    EXPECT_FLOAT_EQ(options.autoConfig.fMaxRange, 12.5f);
    EXPECT_EQ(options.nHeartbeatMs, 250u);
    EXPECT_EQ(options.nAckTimeoutMs, 300u);
    EXPECT_DOUBLE_EQ(options.dDurationS, 1.5);
    const HeadSimFaults& f = options.faults;
    EXPECT_EQ(f.nStallMs, 400u);
    EXPECT_EQ(f.nFaultAfter, 3u);
    EXPECT_TRUE(f.bFaultOnce);
    EXPECT_EQ(f.nFaultHead, 1);
    // The fault flags can all be set together; the parser does not treat them as alternatives.
    EXPECT_TRUE(f.bCloseMidPayload && f.bUnknownPacketId && f.bZeroLengthPayload &&
                f.bStallPayload && f.bOversizePayload && f.bDropDataPort && f.bRefuseDataPort &&
                f.bNoStatusReply && f.bWrongStatusId && f.bClearInitialised);
    EXPECT_EQ(f.nFaultBits, 5);
    EXPECT_EQ(f.eBadDims, HeadSimBadDims::TooManyPoints);
    // The fault head of 1 limits every fault to that head, so AppliesTo() must say no for head 2.
    EXPECT_TRUE(f.AppliesTo(1));
    EXPECT_FALSE(f.AppliesTo(2));
}

TEST(HeadSimOptions, BadDimensionNamesMapToTheirFaults)
{
    // The letter names the dimension, p for points and l for lines of sight, and the number is the
    // bad value. 2501 and 6 are each one above the largest value a head scans.
    const std::pair<const char*, HeadSimBadDims> cases[] = {
        {"p0", HeadSimBadDims::ZeroPointsPerLos},
        {"l2501", HeadSimBadDims::TooManyLos},
        {"p6", HeadSimBadDims::TooManyPoints},
    };
    for (const auto& [pchName, eDims] : cases)
    {
        HeadSimOptions options;
        std::string strError;
        ASSERT_TRUE(Parse({"--fault-bad-dims", pchName}, options, strError)) << strError;
        EXPECT_EQ(options.faults.eBadDims, eDims) << pchName;
    }
}

// An option given twice counts with its last value; a negative number is the option's value (and
// refused as out of range), not an unknown option.
TEST(HeadSimOptions, LaterValuesWinAndNegativeNumbersAreValues)
{
    HeadSimOptions options;
    std::string strError;
    // The swath between the two rates must survive, so a repeated option replaces only its own
    // value.
    ASSERT_TRUE(Parse({"--rate", "5", "--swath", "30", "--rate", "7"}, options, strError))
        << strError;
    EXPECT_DOUBLE_EQ(options.dScanRateHz, 7.0);
    EXPECT_FLOAT_EQ(options.autoConfig.fScanWidth, 30.0f);
    EXPECT_FALSE(Parse({"--swath", "-30"}, options, strError));
    EXPECT_EQ(strError, "--swath -30 is out of range (0.5..45)");
    // The form with an equals sign is accepted too. The message still shows option and value with
    // a space between them, so both spellings give the same text.
    EXPECT_FALSE(Parse({"--min-range=-1"}, options, strError));
    EXPECT_EQ(strError, "--min-range -1 is out of range (0..199)");
}

// A value outside what a head scans is refused with the allowed range, never corrected.
TEST(HeadSimOptions, OutOfRangeValuesAreRefusedWithTheAllowedRange)
{
    struct Case
    {
        std::vector<std::string> arguments;
        const char* pchError;
    };
    // The message repeats the value as it was given, so 100000 must not be cut to a smaller type
    // before the check. 65536 and 4294967296 are one past 16 and 32 bits and would wrap to 0. For
    // --max-range the lower bound is the minimum range in force: 1.5 by default, or 5 when
    // --min-range 5 follows it. Equal values are refused, and the pair can only be judged after
    // all arguments are read.
    const Case cases[] = {
        {{"--los", "2501"}, "--los 2501 is out of range (1..2500)"},
        {{"--los", "0"}, "--los 0 is out of range (1..2500)"},
        {{"--los", "100000"}, "--los 100000 is out of range (1..2500)"},
        {{"--points", "99"}, "--points 99 is out of range (1..5)"},
        {{"--points", "0"}, "--points 0 is out of range (1..5)"},
        {{"--swath", "200"}, "--swath 200 is out of range (0.5..45)"},
        {{"--swath", "0.4"}, "--swath 0.4 is out of range (0.5..45)"},
        {{"--min-range", "-3"}, "--min-range -3 is out of range (0..199)"},
        {{"--min-range", "199.5"}, "--min-range 199.5 is out of range (0..199)"},
        {{"--max-range", "201"}, "--max-range 201 is out of range (above 0, at most 200)"},
        {{"--max-range", "1"},
         "--max-range 1 is out of range (above --min-range 1.5, at most 200)"},
        {{"--max-range", "5", "--min-range", "5"},
         "--max-range 5 is out of range (above --min-range 5, at most 200)"},
        {{"--rate", "0"}, "--rate 0 is out of range (above 0, at most 10000)"},
        {{"--rate", "10001"}, "--rate 10001 is out of range (above 0, at most 10000)"},
        {{"--packet-rate", "0"}, "--packet-rate 0 is out of range (above 0)"},
        {{"--lines-per-packet", "1001"}, "--lines-per-packet 1001 is out of range (0..1000)"},
        {{"--duration", "0"}, "--duration 0 is out of range (above 0)"},
        {{"--duration", "-2"}, "--duration -2 is out of range (above 0)"},
        {{"--seed", "4294967296"}, "--seed 4294967296 is out of range (0..4294967295)"},
        {{"--fault-head", "3"}, "--fault-head 3 is out of range (0..2)"},
        {{"--fault-bits", "65536"}, "--fault-bits 65536 is out of range (0..65535)"},
    };
    for (const Case& c : cases)
    {
        HeadSimOptions options;
        std::string strError;
        EXPECT_FALSE(Parse(c.arguments, options, strError)) << c.pchError;
        // The full text is compared, so a change in the wording or in a limit has to be made here
        // too.
        EXPECT_EQ(strError, c.pchError);
    }
    // Nothing out of range is stored either.
    HeadSimOptions options;
    std::string strError;
    EXPECT_FALSE(Parse({"--los", "2501"}, options, strError));
    // The expected value comes from a fresh object and not from a fixed number, so this check
    // stays right if the default changes.
    EXPECT_EQ(options.autoConfig.nLosPerScanLine, HeadSimOptions().autoConfig.nLosPerScanLine);
}

TEST(HeadSimOptions, TheLimitsThemselvesAreAccepted)
{
    // The first row has a maximum range of 0.5, which is below the default minimum of 1.5 and
    // passes only because the minimum is set to 0 in the same call. Zero lines per packet is also
    // a valid value.
    const std::vector<std::vector<std::string>> cases = {
        {"--los", "1", "--points", "1", "--swath", "0.5", "--min-range", "0", "--max-range", "0.5"},
        {"--los", "2500", "--points", "5", "--swath", "45", "--min-range", "199", "--max-range",
         "200"},
        {"--max-range", "6", "--min-range", "5"}, // the order of the two does not matter
        {"--rate", "10000", "--duration", "0.001", "--lines-per-packet", "0", "--fault-head", "2"},
    };
    for (const auto& arguments : cases)
    {
        HeadSimOptions options;
        std::string strError;
        // The first value serves as the label of the row; the error text names the option that was
        // refused.
        EXPECT_TRUE(Parse(arguments, options, strError)) << arguments[1] << ": " << strError;
    }
    HeadSimOptions options;
    std::string strError;
    // The upper limits must also be stored as they are, not merely accepted.
    ASSERT_TRUE(Parse(cases[1], options, strError)) << strError;
    EXPECT_EQ(options.autoConfig.nLosPerScanLine, 2500u);
    EXPECT_EQ(options.autoConfig.nPointsPerLos, 5u);
    EXPECT_FLOAT_EQ(options.autoConfig.fScanWidth, 45.0f);
    EXPECT_FLOAT_EQ(options.autoConfig.fMinRange, 199.0f);
    EXPECT_FLOAT_EQ(options.autoConfig.fMaxRange, 200.0f);
}

TEST(HeadSimOptions, RejectsMalformedArguments)
{
    // These are refused for different reasons: an unknown option, a missing value, text behind a
    // number, a port list with too few or too large entries, an unknown name. 65536 and 256 would
    // become 0 if cut to 16 or 8 bits. nan is neither below nor above a limit, so a check that
    // only asks for those two would let it through.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--rate"},
        {"--rate", "fast"},
        {"--rate", "0"},
        {"--rate", "20x"},
        {"--heads", "3"},
        {"--ports1", "2001,2003"},
        {"--ports1", "2001,2003,70000"},
        {"--ports2", "a,b,c"},
        {"--seed", "-1"},
        {"--los", "65536"},
        {"--points", "256"},
        {"--fault-bad-dims", "p7"},
        {"--fault-head", "3"},
        {"--fault-bits", "65536"},
        {"--duration", "-2"},
        {"--swath", "nan"},
        {"--lines-per-packet", "1001"},
    };
    for (const auto& arguments : cases)
    {
        HeadSimOptions options;
        std::string strError;
        EXPECT_FALSE(Parse(arguments, options, strError)) << arguments[0];
        EXPECT_FALSE(strError.empty()) << arguments[0];
        // One line that names the option.
        EXPECT_NE(strError.find(arguments[0]), std::string::npos) << strError;
        // The message has no line break of its own; the executable prints it as one line with its
        // name in front and the line break behind.
        EXPECT_EQ(strError.find('\n'), std::string::npos) << strError;
    }
}

TEST(HeadSimOptions, HelpIsRecognisedAndTheUsageNamesEveryFault)
{
    HeadSimOptions options;
    bool bHelp = false;
    std::string strError;
    // Asking for help is a success with the flag set, not an error, so a caller has to look at the
    // flag before it uses the options.
    ASSERT_TRUE(ParseHeadSimArguments({"--help"}, options, bHelp, strError));
    EXPECT_TRUE(bHelp);
    // Cleared by hand so that the next check can only pass if the parser sets the flag for
    // --version as well.
    bHelp = false;
    ASSERT_TRUE(ParseHeadSimArguments({"--version"}, options, bHelp, strError));
    EXPECT_TRUE(bHelp);
    // The flag is still true from the call before, so this shows that the parser clears it when no
    // help is asked for.
    ASSERT_TRUE(ParseHeadSimArguments({"--rate", "5"}, options, bHelp, strError));
    EXPECT_FALSE(bHelp);
    const std::string strUsage = HeadSimUsage();
    EXPECT_NE(strUsage.find("Usage: nerio-headsim"), std::string::npos) << strUsage;
    // A new fault option should be added to this list, so that it cannot be left out of the usage
    // text unnoticed.
    for (const char* pchFlag :
         {"--fault-close-mid-payload", "--fault-unknown-id", "--fault-zero-payload",
          "--fault-stall-payload", "--fault-oversize-payload", "--fault-drop-data",
          "--fault-refuse-data", "--fault-no-status-reply", "--fault-wrong-status-id",
          "--fault-bad-dims", "--fault-bits", "--fault-not-initialised", "--autostart",
          "--duration", "--address"})
        EXPECT_NE(strUsage.find(pchFlag), std::string::npos) << pchFlag;
    // The ranges, and that running until a signal is the absence of --duration.
    for (const char* pchText : {"1..2500", "1..5", "0.5..45", "0..199", "at most 200",
                                "above 0 (without it: run until SIGINT/SIGTERM)"})
        EXPECT_NE(strUsage.find(pchText), std::string::npos) << pchText << "\n" << strUsage;
}
