/*
 * Pins down how a raw head status record becomes labelled text, one table entry per value. The
 * tests walk the table from EcStatusFields, find single entries with EcStatusFieldOf and turn each
 * into text with FormatEcStatusField, which also takes the head whose column is being filled. The
 * first test checks the table itself, the second formats an all-zero record, and the last builds a
 * record from bytes so that offset, type and number format are checked together.
 */
#include "app/EcStatusFields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

namespace
{

TEST(EcStatusFields, EveryValueOnceAndGroupsInOrder)
{
    std::set<EcStatusValue> values;
    int nShown = 0;
    for (const EcStatusField& field : EcStatusFields())
    {
        // A set refuses a second insert of the same value, so a value listed twice fails here with
        // its label.
        EXPECT_TRUE(values.insert(field.eValue).second) << field.pchLabel;
        // Compares addresses, not contents: the lookup must hand back this very table entry.
        EXPECT_EQ(&EcStatusFieldOf(field.eValue), &field) << field.pchLabel;
        nShown += field.bHidden ? 0 : 1;
    }
    EXPECT_EQ(nShown, 40);
    const auto groups = EcStatusGroups();
    // Stops the test on a wrong count, because the lines below index up to groups[4].
    ASSERT_EQ(groups.size(), 5u);
    EXPECT_STREQ(groups[0], "Communications");
    EXPECT_STREQ(groups[1], "Time Sync, CTD");
    EXPECT_STREQ(groups[2], "Temperatures, Humidity, Env");
    EXPECT_STREQ(groups[3], "Performance");
    EXPECT_STREQ(groups[4], "OCB State");
}

TEST(EcStatusFields, AllZeroStatusShowsZerosInEveryField)
{
    const NRSensorStatus none{};
    for (const EcStatusField& field : EcStatusFields())
    {
        // Hidden entries may give an empty text, as the hidden gain does in head 1's column, and
        // that would match none of the zeros accepted below.
        if (field.bHidden)
            continue;
        const std::string strText = FormatEcStatusField(field, 1, none);
        EXPECT_TRUE(strText == "0" || strText == "0.0" || strText == "0.000")
            << field.pchLabel << " shows " << strText;
    }
    EXPECT_EQ(FormatEcStatusField(EcStatusFieldOf(EcStatusValue::MicroprocessorVersion), 1, none),
              "0.0"); // version 0.0
    EXPECT_EQ(FormatEcStatusField(EcStatusFieldOf(EcStatusValue::RefractiveIndex), 2, none),
              "0.000");
}

TEST(EcStatusFields, ValuesInTheirFormats)
{
    // A record written byte by byte at the status offsets.
    uint8_t bytes[NR_SENSOR_STATUS_SIZE] = {};
    bytes[0] = 9; // system gain
    bytes[1] = 2; // init state shown as it is
    // Low byte first: 0x2c is 44 and 0x01 counts 256, together 300.
    bytes[6] = 0x2c;
    bytes[7] = 0x01; // ZDA to PPS 300 ms
    bytes[10] = 1;
    bytes[18] = 0xff;
    bytes[19] = 0xff;
    bytes[20] = 0xff;
    bytes[21] = 0xff;                                  // packet -1 as %d
    const uint8_t fIndex[] = {0x1f, 0x85, 0xab, 0x3f}; // 1.34
    std::memcpy(bytes + 50, fIndex, 4);
    const uint8_t fRate[] = {0x00, 0x00, 0xa0, 0x41}; // 20.0
    std::memcpy(bytes + 101, fRate, 4);
    const uint8_t fDiode[] = {0x00, 0x00, 0xc0, 0xbf}; // -1.5
    std::memcpy(bytes + 113, fDiode, 4);
    bytes[74] = 0x10;
    bytes[75] = 0x27; // raw free count 10000
    bytes[95] = 3;
    bytes[96] = 14;   // version 3.14
    bytes[154] = 1;   // scanner el fault (hidden)
    bytes[156] = 200; // OCB temperature
    bytes[161] = 4;   // laser off fault (hidden)
    NRSensorStatus status;
    std::memcpy(&status, bytes, sizeof(bytes));

    using enum EcStatusValue;
    // Bytes not set above stay zero, hence "0" for DataConnection and "0.0" for CtdTemp. Fault
    // bytes appear as their number, so 4 stays "4" and is not reduced to 1.
    const std::map<EcStatusValue, std::string> expected = {
        {SystemInitState, "2"},  {ControlConnection, "1"},
        {DataConnection, "0"},   {PacketNumber, "-1"},
        {ZdaToPpsMsec, "300"},   {RefractiveIndex, "1.340"},
        {ScanRate, "20.0"},      {LaserDiodeTemp, "-1.5"},
        {RawFreeCount, "10000"}, {MicroprocessorVersion, "3.14"},
        {OcbTemp, "200"},        {ScannerElFault, "1"},
        {LaserOffFault, "4"},    {CtdTemp, "0.0"},
    };
    for (const auto& [eValue, strText] : expected)
    {
        const EcStatusField& field = EcStatusFieldOf(eValue);
        EXPECT_EQ(FormatEcStatusField(field, 1, status), strText) << field.pchLabel;
    }
    // The hidden second "Gain:" is filled in head 2's column only.
    const EcStatusField& systemGain = EcStatusFieldOf(SystemGain);
    EXPECT_STREQ(systemGain.pchLabel, "Gain:");
    EXPECT_EQ(FormatEcStatusField(systemGain, 1, status), "");
    EXPECT_EQ(FormatEcStatusField(systemGain, 2, status), "9");
    EXPECT_TRUE(systemGain.bHidden);
}

} // namespace
