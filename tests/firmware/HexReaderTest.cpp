/*
 * Pins down what LoadHexFile does with whole files: the count it returns, how records are grouped
 * into segments, which input is refused and what remains in the image afterwards. Tests put their
 * text together with the record helpers, pass it to Load from the fixture and compare result,
 * segments, code bytes and warnings. Table-driven cases cover layouts, spellings and malformed
 * lines; separate tests cover the line length and segment limits, tracing, and what one load
 * leaves for the next.
 */
#include "HexFileFixture.h"
#include "HexText.h"
#include "TraceRecorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace varnel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using HexReaderTest = HexFileFixture;

// The value is sent high byte first and counts in units of 16 bytes: 0x0100 moves the records
// after it up by 0x1000.
std::string ExtendedSegment(std::uint16_t value)
{
    return HexRecord(2, 0, {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}

// Checks the bytes that ContiguousRecords wrote.
void ExpectContiguousBytes(const FirmwareImage& image, std::uint32_t start, std::uint32_t total,
                           std::uint32_t recordSize)
{
    // Each record has its own starting value taken from its address, so data stored at the wrong
    // place is noticed. The record at 0x10, for example, is expected to be Bytes(16, 0x70).
    for (std::uint32_t at = start; at < start + total; at += recordSize) {
        // The last record is shorter when the total is not a multiple of the record size.
        const std::uint32_t size = std::min(recordSize, start + total - at);
        const auto expected = Bytes(size, static_cast<std::uint8_t>(at * 7));
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), image.code.begin() + at)) << "record at " << at;
    }
}

TEST_F(HexReaderTest, SixteenByteRecordsFillSegmentsOf4096)
{
    // 256 records of 16 bytes fill 4096 exactly, so 0x2000 bytes make two full segments.
    EXPECT_EQ(Load(ContiguousRecords(0x0000, 0x2000, 16) + EndRecord()), 0x2000);
    EXPECT_THAT(Segments(), ElementsAre(ImageSegment{0x0000, 4096}, ImageSegment{0x1000, 4096}));
    ExpectContiguousBytes(*m_image, 0x0000, 0x2000, 16);
    EXPECT_THAT(m_warnings, IsEmpty());
}

TEST_F(HexReaderTest, TwentyByteRecordsStopSegmentsAt4080)
{
    // A record is not split between segments. 204 records of 20 bytes make 4080, and the next
    // would reach 4100, past 4096, so it opens a new segment. Of the 8200 bytes, 40 are left for
    // the third.
    EXPECT_EQ(Load(ContiguousRecords(0x0000, 20 * 410, 20) + EndRecord()), 20 * 410);
    EXPECT_THAT(Segments(), ElementsAre(ImageSegment{0, 4080}, ImageSegment{4080, 4080}, ImageSegment{8160, 40}));
    ExpectContiguousBytes(*m_image, 0x0000, 20 * 410, 20);
}

// Whole files whose outcome is a result, a segment list and the warnings given.
struct LayoutCase {
    const char* name;
    std::string text;
    // Counts the data bytes of the stored records, so two 16-byte records at the same address give
    // 32. It is -1 for a malformed line or a missing end record, while an out-of-range record ends
    // the load with the count reached so far.
    int result;
    // The order is that of the file, not of the addresses. Only the latest segment can grow: a
    // record at 0x110 does not join the segment at 0x100 once one at 0x200 has come between.
    std::vector<ImageSegment> segments;
    std::vector<std::string> warnings;
};

// Failure messages then show the case's name instead of a dump of its bytes.
void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

class HexLayoutTest : public HexFileFixture, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(HexLayoutTest, GivesResultSegmentsAndWarnings)
{
    const LayoutCase& c = GetParam();
    EXPECT_EQ(Load(c.text), c.result);
    EXPECT_THAT(Segments(), ElementsAreArray(c.segments));
    EXPECT_THAT(m_warnings, ElementsAreArray(c.warnings));
}

const std::string kOutOfRange(kHexWarnOutOfRange);
const std::string kTooMany(kHexWarnTooManySegments);

// An address is the segment base times 16 plus the record's own address, and the last byte must
// not lie above 0xFFFF. Base 0x0FFF with address 0x000F gives 0xFFF0 + 0x0F = 0xFFFF, so one byte
// fits and two do not. Base 0x1000 already starts at 0x10000. In that case two records are out of
// range but one warning is expected, because the load stops at the first.
INSTANTIATE_TEST_SUITE_P(
    Records, HexLayoutTest,
    ::testing::Values(
        LayoutCase{"GapStartsSegment",
                   DataRecord(0x100, Bytes(16)) + DataRecord(0x120, Bytes(16)) + EndRecord(),
                   32,
                   {{0x100, 16}, {0x120, 16}},
                   {}},
        LayoutCase{"OverlapStartsSegment",
                   DataRecord(0x100, Bytes(16)) + DataRecord(0x108, Bytes(16)) + EndRecord(),
                   32,
                   {{0x100, 16}, {0x108, 16}},
                   {}},
        LayoutCase{"SameAddressesTwice",
                   DataRecord(0x100, Bytes(16)) + DataRecord(0x100, Bytes(16)) + EndRecord(),
                   32,
                   {{0x100, 16}, {0x100, 16}},
                   {}},
        LayoutCase{"ContinuingAnEarlierSegmentStartsANewOne",
                   DataRecord(0x100, Bytes(16)) + DataRecord(0x200, Bytes(16)) + DataRecord(0x110, Bytes(16)) +
                       EndRecord(),
                   48,
                   {{0x100, 16}, {0x200, 16}, {0x110, 16}},
                   {}},
        LayoutCase{"TopOfAddressSpace", DataRecord(0xFFF0, Bytes(16)) + EndRecord(), 16, {{0xFFF0, 16}}, {}},
        LayoutCase{"ExtendedSegmentMovesLaterRecords",
                   DataRecord(0x0010, Bytes(4)) + ExtendedSegment(0x0100) + DataRecord(0x0010, Bytes(4)) + EndRecord(),
                   8,
                   {{0x0010, 4}, {0x1010, 4}},
                   {}},
        LayoutCase{"ExtendedSegment0x1000IsOutOfRange",
                   DataRecord(0x0010, Bytes(4)) + ExtendedSegment(0x1000) + DataRecord(0x0000, Bytes(4)) +
                       DataRecord(0x0020, Bytes(4)) + EndRecord(),
                   4,
                   {{0x0010, 4}},
                   {kOutOfRange}},
        LayoutCase{"RecordCrossingTheTopIsOutOfRange",
                   DataRecord(0x0010, Bytes(4)) + DataRecord(0xFFF8, Bytes(16)) + EndRecord(),
                   4,
                   {{0x0010, 4}},
                   {kOutOfRange}},
        LayoutCase{"LastByteReachedThroughSegmentBase",
                   ExtendedSegment(0x0FFF) + DataRecord(0x000F, Bytes(1)) + EndRecord(),
                   1,
                   {{0xFFFF, 1}},
                   {}},
        LayoutCase{"TwoBytesFromTheLastAddressAreOutOfRange",
                   ExtendedSegment(0x0FFF) + DataRecord(0x000F, Bytes(2)) + EndRecord(),
                   0,
                   {},
                   {kOutOfRange}},
        LayoutCase{"ExtendedLinearAddressIsIgnored",
                   HexRecord(4, 0, {0x00, 0x01}) + DataRecord(0x0010, Bytes(4)) + EndRecord(),
                   4,
                   {{0x0010, 4}},
                   {}},
        LayoutCase{"OtherRecordTypesAreIgnored",
                   HexRecord(3, 0, {0, 0, 0x12, 0x34}) + HexRecord(5, 0, {0, 0, 0x12, 0x34}) +
                       DataRecord(0x0010, Bytes(4)) + EndRecord(),
                   4,
                   {{0x0010, 4}},
                   {}},
        LayoutCase{"MissingEndRecordKeepsSegments",
                   DataRecord(0x0010, Bytes(4)) + DataRecord(0x0014, Bytes(4)),
                   -1,
                   {{0x0010, 8}},
                   {}},
        LayoutCase{"NothingAfterTheEndRecordIsRead",
                   DataRecord(0x0010, Bytes(4)) + EndRecord() + "not a record\n" + DataRecord(0x0040, Bytes(4)),
                   4,
                   {{0x0010, 4}},
                   {}},
        LayoutCase{"EmptyFile", "", -1, {}, {}},
        LayoutCase{"SpacedLayoutHoldsForLaterLines",
                   // The compact record after the spaced one is read at spaced positions,
                   // where its type field holds "BC": a type that is ignored.
                   DataRecord(0x0010, Bytes(4), HexLayout::Spaced) + ":04003000ABCDEF0100\n" +
                       DataRecord(0x0014, Bytes(4), HexLayout::Spaced) + ": 00 0000 01 FF\n",
                   8,
                   {{0x0010, 8}},
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HexReaderTest, LaterRecordWinsWhereRecordsOverlap)
{
    // The records cover 0x100 to 0x10F and 0x108 to 0x117. They share eight bytes, which must hold
    // the second record's data, while the result still counts all 32.
    EXPECT_EQ(Load(DataRecord(0x100, Bytes(16, 0x00)) + DataRecord(0x108, Bytes(16, 0xA0)) + EndRecord()), 32);
    EXPECT_EQ(Code(0x100, 8), Bytes(8, 0x00));
    EXPECT_EQ(Code(0x108, 16), Bytes(16, 0xA0));
}

// Spellings of one four-byte record at 0x0010 that must all load the same bytes.
TEST_F(HexReaderTest, AcceptsEveryWayOfWritingARecord)
{
    // The checksum is not compared: a zero in its place or none at all changes nothing. The last
    // variant shows that the spaced layout may begin after a compact line.
    const std::vector<std::pair<const char*, std::string>> variants = {
        {"upper case", ":04001000ABCDEF0174\n:00000001FF\n"},
        {"lower case", ":04001000abcdef0174\n:00000001ff\n"},
        {"wrong checksum", ":04001000ABCDEF0100\n:00000001FF\n"},
        {"no checksum", ":04001000ABCDEF01\n:00000001FF\n"},
        {"CRLF line ends", ":04001000ABCDEF0174\r\n:00000001FF\r\n"},
        {"no final line end", ":04001000ABCDEF0174\n:00000001FF"},
        {"spaced", ": 04 0010 00 ABCDEF0174\n: 00 0000 01 FF\n"},
        {"spaced from the second line", ":00000003FD\n: 04 0010 00 ABCDEF0174\n: 00 0000 01 FF\n"},
    };
    for (const auto& [name, text] : variants) {
        SCOPED_TRACE(name);
        // The variants share one image and a load does not clear the code, so without this a
        // variant that stored nothing would pass on the bytes of the one before.
        m_image->code.fill(0);
        EXPECT_EQ(Load(text), 4);
        EXPECT_THAT(Segments(), ElementsAre(ImageSegment{0x0010, 4}));
        EXPECT_THAT(Code(0x0010, 4), ElementsAre(0xAB, 0xCD, 0xEF, 0x01));
    }
}

// A malformed line ends the load with -1; what came before stays, the line itself stores
// nothing and never reads past its own end.
TEST_F(HexReaderTest, MalformedLineFailsAndKeepsEarlierSegments)
{
    // Most of the bad lines name address 0x0020, which is checked for stray bytes below. The
    // binary line gives its length because it contains a zero byte, where a plain literal would
    // end.
    const std::vector<std::pair<const char*, std::string>> lines = {
        {"empty line", "\n"},
        {"comment", "; code for 0x0020\n"},
        {"lone colon", ":\n"},
        {"header cut short", ":040020\n"},
        {"type not hex", ":04002G00ABCDEF0100\n"},
        {"byte count not hex", ":0X002000ABCDEF0100\n"},
        {"address not hex", ":0400Z000ABCDEF0100\n"},
        {"data not hex", ":04002000ABCDEFG100\n"},
        {"data shorter than its count", ":08002000ABCDEF0100\n"},
        {"byte count FF", ":FF002000ABCDEF0100\n"},
        {"segment base without digits", ":02000002\n"},
        {"binary data", std::string("\x02\x00\x4A\x75\x81\n", 6)},
    };
    for (const auto& [name, line] : lines) {
        SCOPED_TRACE(name);
        // A fill value other than zero makes a stray write of zeros visible too.
        m_image->code.fill(0x5A);
        EXPECT_EQ(Load(DataRecord(0x0010, Bytes(4)) + line + DataRecord(0x0030, Bytes(4)) + EndRecord()), -1);
        EXPECT_THAT(Segments(), ElementsAre(ImageSegment{0x0010, 4}));
        EXPECT_EQ(Code(0x0020, 8), std::vector<std::uint8_t>(8, 0x5A));
        // The record at 0x0030 is valid, but comes after the bad line and so must not be loaded.
        EXPECT_EQ(Code(0x0030, 4), std::vector<std::uint8_t>(4, 0x5A));
    }
}

TEST_F(HexReaderTest, LineLongerThan255CharactersComesInPieces)
{
    // A 16-byte record followed by a long comment: its first 255 characters load, the rest
    // is a line of its own that does not begin with ':'.
    const std::string record = DataRecord(0x0040, Bytes(16));
    // The record's line end is cut off so that the comment continues the same line. 43 characters
    // of record and 300 semicolons make 343: the first piece takes 255, and the remaining 88 begin
    // with a semicolon, which fails the load.
    const std::string longLine = record.substr(0, record.size() - 1) + std::string(300, ';') + "\n";
    TraceRecorder trace;
    EXPECT_EQ(Load(longLine + EndRecord()), -1);
    EXPECT_THAT(Segments(), ElementsAre(ImageSegment{0x0040, 16}));
    EXPECT_EQ(Code(0x0040, 16), Bytes(16));
    // The piece is traced as it was read: 255 characters without a line end.
    EXPECT_TRUE(trace.Contains("dldhex:" + longLine.substr(0, 255)));
}

TEST_F(HexReaderTest, RecordWhoseDigitsRunPastThePieceIsRefused)
{
    // 0x7F bytes need 263 characters: the digits past 255 are never looked for.
    m_image->code.fill(0x5A);
    EXPECT_EQ(Load(DataRecord(0x0010, Bytes(4)) + DataRecord(0x0100, Bytes(0x7F)) + EndRecord()), -1);
    EXPECT_THAT(Segments(), ElementsAre(ImageSegment{0x0010, 4}));
    // The record is refused as a whole; the digits that did fit into the piece are not stored
    // either.
    EXPECT_EQ(Code(0x0100, 0x7F), std::vector<std::uint8_t>(0x7F, 0x5A));
}

TEST_F(HexReaderTest, LineOfExactly255CharactersIsOneLine)
{
    // 123 bytes without a checksum: 9 + 246 characters, then the line end.
    std::string line = DataRecord(0x0100, Bytes(123));
    // Cuts off the checksum and the line end. 123 is the largest byte count that fits, since 9 + 2
    // * 123 = 255.
    line = line.substr(0, 9 + 246);
    ASSERT_EQ(line.size(), 255u);
    EXPECT_EQ(Load(line + "\n" + EndRecord()), 123);
    // Neither form of line end counts towards the 255. If one were left over it would be read as
    // an empty line, and that fails a load.
    EXPECT_EQ(Load(line + "\r\n" + EndRecord()), 123);
    EXPECT_EQ(Code(0x0100, 123), Bytes(123));
}

TEST_F(HexReaderTest, FileNeedingMoreThan4096SegmentsStopsAtTheLimit)
{
    // One-byte records with a gap after each: every record is a segment of its own.
    std::string text;
    // The loop runs one past the limit: records 0 to kMaxSegments, each at twice its number, so no
    // two of them touch.
    for (int i = 0; i <= kMaxSegments; ++i)
        text += DataRecord(static_cast<std::uint16_t>(2 * i), {0x11});
    // Marks the address of the one record too many, so that storing it would show.
    m_image->code[2 * kMaxSegments] = 0x5A;
    // Reaching the limit is not an error: the result is the number of bytes stored, here one for
    // each segment.
    EXPECT_EQ(Load(text + EndRecord()), kMaxSegments);
    EXPECT_EQ(m_image->segmentCount, kMaxSegments);
    EXPECT_EQ(m_image->segments[kMaxSegments - 1], (ImageSegment{2 * (kMaxSegments - 1), 1}));
    EXPECT_EQ(m_image->code[2 * kMaxSegments], 0x5A);
    EXPECT_THAT(m_warnings, ElementsAre(kTooMany));
}

TEST_F(HexReaderTest, EachLineReadIsTraced)
{
    // The recorder has to exist before the load whose lines it is to catch.
    TraceRecorder trace;
    const std::string data = DataRecord(0x0010, Bytes(4));
    EXPECT_EQ(Load(data + EndRecord() + "never read\n"), 4);
    std::vector<std::string> hexLines;
    // Other trace output may be mixed in, so only the lines of the HEX reader are kept.
    for (const auto& line : trace.Lines())
        if (line.starts_with("dldhex:"))
            hexLines.push_back(line);
    // The traced text keeps its line end, and the line after the end record is absent because it
    // is not read.
    EXPECT_THAT(hexLines, ElementsAre("dldhex:" + data, "dldhex:" + EndRecord()));
}

TEST_F(HexReaderTest, NoFileLeavesTheImageAsItWas)
{
    EXPECT_EQ(Load(DataRecord(0x0010, Bytes(4)) + EndRecord()), 4);
    // A null file returns 0 before anything is reset, unlike a real load, which starts with an
    // empty segment list.
    EXPECT_EQ(LoadHexFile(nullptr, *m_image, {}), 0);
    EXPECT_THAT(Segments(), ElementsAre(ImageSegment{0x0010, 4}));
}

TEST_F(HexReaderTest, NewLoadReplacesSegmentsButKeepsOtherBytes)
{
    EXPECT_EQ(Load(DataRecord(0x0010, Bytes(16, 0x80)) + EndRecord()), 16);
    EXPECT_EQ(Load(DataRecord(0x0040, Bytes(4)) + EndRecord()), 4);
    EXPECT_THAT(Segments(), ElementsAre(ImageSegment{0x0040, 4}));
    // Bytes of an earlier load stay in the code array, so only the segments tell which bytes
    // belong to the current file.
    EXPECT_EQ(Code(0x0010, 16), Bytes(16, 0x80));
}

} // namespace
} // namespace varnel::test
