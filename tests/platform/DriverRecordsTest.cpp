/*
 * Pins the byte layout of the driver's records by comparing encoded bytes with literal arrays, and
 * checks that decoding refuses input that is too short. The pipe tests work on a raw byte buffer,
 * where the length of the record, not the count stored in it, limits which entries can be reached.
 */
#include "platform/DriverRecords.h"

#include <gtest/gtest.h>

#include <vector>

namespace varnel {
namespace {

TEST(DriverRecords, ControlTransferRecordHasTheDriverLayout)
{
    ControlTransferRecord r;
    r.direction = 1;
    r.request = 0xA2;
    r.value = 0x1234;
    r.index = 0xBEEF;
    const auto bytes = r.Encode();
    // Numbers go low byte first: 0x1234 becomes 0x34, 0x12 at offsets 6 and 7. The 2 at offset 1
    // comes from the record itself, as no field set above holds it.
    const std::array<std::uint8_t, 10> expected{1, 2, 0, 0, 0xA2, 0, 0x34, 0x12, 0xEF, 0xBE};
    EXPECT_EQ(bytes, expected);
    const auto back = ControlTransferRecord::Decode(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->value, 0x1234);
    EXPECT_EQ(back->index, 0xBEEF);
    EXPECT_FALSE(ControlTransferRecord::Decode(std::span(bytes).first(9)));
}

TEST(DriverRecords, ShortVendorRecordHasTheDriverLayout)
{
    ShortVendorRecord r;
    r.request = 0xA0;
    r.value = 0x7F92;
    r.length = 1;
    r.data = 1;
    const std::array<std::uint8_t, 10> expected{0xA0, 0, 0x92, 0x7F, 0, 0, 1, 0, 0, 1};
    EXPECT_EQ(r.Encode(), expected);
}

TEST(DriverRecords, SmallRecordsRoundTripAndRefuseShortInput)
{
    IsoTransferRecord iso{3, 16, 128, 8, 2};
    const auto isoBytes = iso.Encode();
    // The second field starts at offset 4 and the third at 8, so each takes four bytes.
    EXPECT_EQ(isoBytes[4], 16);
    EXPECT_EQ(isoBytes[8], 128);
    EXPECT_EQ(IsoTransferRecord::Decode(isoBytes)->bufferCount, 2u);
    EXPECT_FALSE(IsoTransferRecord::Decode(std::span(isoBytes).first(19)));

    StringRequestRecord str{2, 0x001B};
    const std::array<std::uint8_t, 4> strExpected{2, 0, 0x1B, 0};
    EXPECT_EQ(str.Encode(), strExpected);

    InterfaceSelectRecord sel{0, 1};
    const std::array<std::uint8_t, 2> selExpected{0, 1};
    EXPECT_EQ(sel.Encode(), selExpected);
}

TEST(DriverRecords, PipeEntriesNeverLiePastTheRecord)
{
    std::vector<std::uint8_t> record(kPipeInfoSize, 0);
    PipeInfoLayout::SetPipeCount(record, 200);
    EXPECT_EQ(PipeInfoLayout::PipeCount(record), 200u);
    // The stored count stays 200, yet only 50 entries fit, so 49 is the last valid index.
    EXPECT_EQ(PipeInfoLayout::EntriesThatFit(record.size()), 50u);
    EXPECT_TRUE(PipeInfoLayout::SetEntry(record, 49, {64, 0x82, 2}));
    EXPECT_FALSE(PipeInfoLayout::SetEntry(record, 50, {64, 0x82, 2}));
    const auto last = PipeInfoLayout::Entry(record, 49);
    ASSERT_TRUE(last);
    // 0x82 has the top bit set for IN and 2 in its low bits.
    EXPECT_TRUE(last->IsIn());
    EXPECT_EQ(last->EndpointNumber(), 2u);
    EXPECT_EQ(last->pipeType, 2u);
    EXPECT_FALSE(PipeInfoLayout::Entry(record, 50));
    EXPECT_FALSE(PipeInfoLayout::Entry(std::span(record).first(10), 0));
}

} // namespace
} // namespace varnel
