#include "PanelFixture.h"

#include "panel/CommandIds.h"

#include <algorithm>

namespace varnel::test {
namespace {

constexpr std::uint8_t kUntouched = 0xEE;

std::string SeventyTokens()
{
    std::string text;
    for (int i = 0; i < 70; ++i)
        text += (i ? " " : "") + std::to_string(10 + i);
    return text;
}

// How many bytes from the start hold the byte.
std::size_t RunOf(std::span<const std::uint8_t> buffer, std::uint8_t byte)
{
    return static_cast<std::size_t>(std::find_if(buffer.begin(), buffer.end(), [&](auto b) { return b != byte; }) -
                                    buffer.begin());
}

class DataFieldsTest : public PanelTest {
protected:
    void SetUp() override
    {
        SetPipeTable(kFivePipes);
        MakeFrame();
        std::fill(frame->VendorBuffer().begin(), frame->VendorBuffer().end(), kUntouched);
        std::fill(frame->BulkBuffer().begin(), frame->BulkBuffer().end(), kUntouched);
    }

    // Types the data as the field's text, as the user or a command does, and lets the field's
    // notification run the parser.
    void TypeVendor(const std::string& data, const std::string& length, int directionEntry)
    {
        frame->m_wndVenLength.SetText(length);
        frame->m_wndVenDir.Select(directionEntry);
        frame->m_wndVenData.SetText(data);
        frame->OnEditChange(Id::VenData);
    }

    void TypeBulk(const std::string& data, const std::string& length, int pipeEntry)
    {
        frame->m_wndBlkLength.SetText(length);
        frame->m_wndBlkPipe.Select(pipeEntry);
        frame->m_wndBlkData.SetText(data);
        frame->OnEditChange(Id::BlkData);
    }
};

struct FieldCase {
    std::string name;
    std::string data;
    std::string length;              // typed into the length field first
    int entry;                       // direction entry (0 "1 IN", 1 "0 OUT") or bulk pipe entry
    std::vector<std::uint8_t> start; // expected first bytes of the buffer
    std::size_t run;                 // bytes from the start equal to start[0] (single-byte fills), or 0
    std::string lengthAfter;
    bool readOnly;
    bool warned;
};

void PrintTo(const FieldCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr int kIn = 0;
constexpr int kOut = 1;

class VendorFieldTest : public DataFieldsTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(VendorFieldTest, FillsBufferAndLength)
{
    const FieldCase& c = GetParam();
    TypeVendor(c.data, c.length, c.entry);
    const auto buffer = frame->VendorBuffer();
    EXPECT_TRUE(std::equal(c.start.begin(), c.start.end(), buffer.begin()));
    EXPECT_EQ(buffer[c.start.size()], c.run ? c.start[0] : kUntouched);
    if (c.run) {
        EXPECT_EQ(RunOf(buffer, c.start[0]), c.run);
    }
    EXPECT_EQ(frame->m_wndVenLength.Text(), c.lengthAfter);
    EXPECT_EQ(frame->m_wndVenLength.ReadOnly(), c.readOnly);
    EXPECT_EQ(!ui.messages.empty(), c.warned);
}

std::vector<std::uint8_t> Bytes10To4F()
{
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 64; ++i) {
        const int n = 10 + i;
        bytes.push_back(static_cast<std::uint8_t>((n / 10) * 16 + n % 10));
    }
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VendorFieldTest,
    ::testing::Values(FieldCase{"OutList", "01 02 03", "16", kOut, {1, 2, 3}, 0, "3", true, false},
                      FieldCase{"InList", "01 02 03", "16", kIn, {1, 2, 3}, 0, "16", false, false},
                      FieldCase{"SingleByte", "AA", "100", kOut, {0xAA}, 100, "100", false, false},
                      // Limited to the buffer without a word; the field keeps the larger number.
                      FieldCase{"SingleByteTooLong", "AA", "9000", kOut, {0xAA}, 8192, "9000", false, false},
                      FieldCase{"SingleByteIn", "AA", "10000", kIn, {0xAA}, 8192, "10000", false, false},
                      FieldCase{"LeadingBlankOut", " 01 02", "16", kOut, {}, 0, "0", true, false},
                      FieldCase{"LeadingBlankIn", " 01 02", "16", kIn, {}, 0, "16", false, false},
                      FieldCase{
                          "ListOfPrefixedBytes", "1FF 0x20 7", "16", kOut, {0xFF, 0x20, 0x07}, 0, "3", true, false},
                      FieldCase{"TwoBlanks", "01  02", "16", kOut, {1, 2}, 0, "2", true, false},
                      FieldCase{"SeventyTokens", SeventyTokens(), "16", kOut, Bytes10To4F(), 0, "64", true, false}),
    [](const auto& info) { return info.param.name; });

class BulkFieldTest : public DataFieldsTest, public ::testing::WithParamInterface<FieldCase> {};

// Bulk list entries of the five-pipe table: 0 is pipe 1 (IN), 2 is pipe 4 (OUT).
constexpr int kBulkIn = 0;
constexpr int kBulkOut = 2;

TEST_P(BulkFieldTest, FillsBufferAndLength)
{
    const FieldCase& c = GetParam();
    TypeBulk(c.data, c.length, c.entry);
    const auto buffer = frame->BulkBuffer();
    EXPECT_TRUE(std::equal(c.start.begin(), c.start.end(), buffer.begin()));
    if (c.run) {
        EXPECT_EQ(RunOf(buffer, c.start[0]), c.run);
    } else {
        EXPECT_EQ(buffer[c.start.size()], kUntouched);
    }
    EXPECT_EQ(frame->m_wndBlkLength.Text(), c.lengthAfter);
    EXPECT_EQ(frame->m_wndBlkLength.ReadOnly(), c.readOnly);
    if (c.warned) {
        EXPECT_EQ(WarningTexts(), std::vector<std::string>{"Length exceeds Max transfer size. Length truncated.\n"});
    } else {
        EXPECT_TRUE(ui.messages.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BulkFieldTest,
    ::testing::Values(FieldCase{"SingleByteTooLong", "55", "10000", kBulkOut, {0x55}, 8192, "8192", false, true},
                      FieldCase{"SingleByte", "55", "100", kBulkOut, {0x55}, 100, "100", false, false},
                      FieldCase{"SingleByteExactlyFull", "55", "8192", kBulkOut, {0x55}, 8192, "8192", false, false},
                      FieldCase{"InPipe", "01 02", "64", kBulkIn, {1, 2}, 0, "64", false, false},
                      FieldCase{"InPipeSingleByte", "55", "10000", kBulkIn, {0x55}, 0, "10000", false, false},
                      FieldCase{"OutList", "01 02", "64", kBulkOut, {1, 2}, 0, "2", true, false},
                      FieldCase{"LeadingBlank", " 01 02", "64", kBulkOut, {}, 0, "0", true, false},
                      FieldCase{
                          "ListOfPrefixedBytes", "1FF 0x20 7", "64", kBulkOut, {0xFF, 0x20, 0x07}, 0, "3", true, false},
                      FieldCase{"SeventyTokens", SeventyTokens(), "64", kBulkOut, Bytes10To4F(), 0, "64", true, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(DataFieldsTest, SelectionChangesRunTheParsers)
{
    // Choosing an earlier list runs the vendor parser with that list.
    frame->m_wndVenData.AddEntry("0A 0B");
    frame->m_wndVenData.Select(3);
    EXPECT_TRUE(frame->OnSelChange(Id::VenData));
    EXPECT_EQ(frame->m_wndVenLength.Text(), "2");

    // A new direction parses again: IN leaves the length free.
    frame->m_wndVenDir.Select(kIn);
    EXPECT_TRUE(frame->OnSelChange(Id::VenDir));
    EXPECT_FALSE(frame->m_wndVenLength.ReadOnly());

    // The bulk parser reads the selected list entry; a new pipe parses again.
    frame->m_wndBlkData.AddEntry("01 02 03");
    frame->m_wndBlkData.Select(1);
    frame->m_wndBlkPipe.Select(kBulkOut);
    EXPECT_TRUE(frame->OnSelChange(Id::BlkPipe));
    EXPECT_EQ(frame->m_wndBlkLength.Text(), "3");
    EXPECT_TRUE(frame->m_wndBlkLength.ReadOnly());
    frame->m_wndBlkPipe.Select(kBulkIn);
    EXPECT_TRUE(frame->OnSelChange(Id::BlkPipe));
    EXPECT_FALSE(frame->m_wndBlkLength.ReadOnly());
    EXPECT_EQ(frame->m_wndBlkLength.Text(), "3");

    EXPECT_FALSE(frame->OnEditChange(Id::VenLength)); // length edits run nothing
}

TEST_F(DataFieldsTest, WithoutPipeInformationBulkLooksAtEntryZero)
{
    // An empty table is all zeros: entry 0 reads as an OUT pipe.
    SetPipeTable({});
    frame->UpdatePipeLists();
    ASSERT_EQ(frame->m_wndBlkPipe.EntryCount(), 0);
    TypeBulk("01 02", "64", -1);
    EXPECT_EQ(frame->m_wndBlkLength.Text(), "2");
    EXPECT_TRUE(frame->m_wndBlkLength.ReadOnly());

    // A table whose count is 0 but whose first entry still holds an IN pipe is read as it is.
    SetPipeTable({{0x81, 2}}, 0);
    TypeBulk("01 02 03", "64", -1);
    EXPECT_EQ(frame->m_wndBlkLength.Text(), "64");
    EXPECT_FALSE(frame->m_wndBlkLength.ReadOnly());
}

TEST_F(DataFieldsTest, QuietModeTruncatesWithoutABox)
{
    app.m_bQuiet = 1;
    TypeBulk("55", "9000", kBulkOut);
    EXPECT_EQ(frame->m_wndBlkLength.Text(), "8192");
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(trace.Contains("Length exceeds Max transfer size. Length truncated.\n"));
}

TEST_F(DataFieldsTest, BuffersHaveTheirSizesAndBoundedCopies)
{
    EXPECT_EQ(frame->Buffer(BufferId::Bulk).size(), 8192u);
    EXPECT_EQ(frame->Buffer(BufferId::Vendor).size(), 8192u);
    EXPECT_EQ(frame->Buffer(BufferId::Iso).size(), 1048576u);

    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4};
    EXPECT_EQ(frame->WriteBuffer(BufferId::Iso, 1048574, bytes), 2u);
    EXPECT_EQ(frame->WriteBuffer(BufferId::Vendor, 8192, bytes), 0u);
    std::vector<std::uint8_t> out(4, 0);
    EXPECT_EQ(frame->ReadBuffer(BufferId::Iso, 1048574, out), 2u);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 0, 0}));
    EXPECT_EQ(frame->ReadBuffer(BufferId::Bulk, 9000, out), 0u);

    // A parsed list is read back the same way.
    TypeVendor("DE AD BE EF", "16", kOut);
    EXPECT_EQ(frame->ReadBuffer(BufferId::Vendor, 0, out), 4u);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
}

} // namespace
} // namespace varnel::test
