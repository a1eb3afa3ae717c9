/*
 * Checks how TokeniseByteList turns typed hexadecimal text into bytes at the start of a caller's
 * buffer and returns their count. A table covers separators, malformed tokens and the text limit,
 * with a marker fill to show where writing ended; a separate test uses short spans to show that
 * their length caps the result.
 */
#include "panel/ByteListParser.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace varnel {
namespace {

std::string Tokens(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i ? " " : "") + std::to_string(10 + i % 90);
    return text;
}

struct ByteListCase {
    std::string name;
    std::string text;
    std::vector<std::uint8_t> bytes;
};

void PrintTo(const ByteListCase& c, std::ostream* os)
{
    *os << c.name;
}

class TokeniseTest : public ::testing::TestWithParam<ByteListCase> {};

TEST_P(TokeniseTest, StoresTheBytes)
{
    const ByteListCase& c = GetParam();
    // Larger than the longest expected result, 64 bytes, so buffer[stored] is a valid element to
    // check.
    std::array<std::uint8_t, 100> buffer;
    buffer.fill(0xEE);
    const std::size_t stored = TokeniseByteList(c.text, buffer);
    ASSERT_EQ(stored, c.bytes.size());
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + static_cast<long>(stored)), c.bytes);
    EXPECT_EQ(buffer[stored], 0xEE) << "positions after the stored bytes keep their contents";
}

std::vector<std::uint8_t> SeventyTokenBytes()
{
    std::vector<std::uint8_t> bytes;
    // 64 two-digit tokens and the 63 blanks between them take 191 characters, so the 65th would
    // begin at character 193, past the 192 that are looked at.
    for (int i = 0; i < 64; ++i) {
        // The decimal digits are read as hex: n = 73 gives 7 * 16 + 3 = 0x73.
        const int n = 10 + i % 90;
        bytes.push_back(static_cast<std::uint8_t>((n / 10) * 16 + n % 10)); // "10" is 0x10
    }
    return bytes;
}

// In TextLimit the '2' is character 192 (2 + 189 + 1), so "345" is not seen and the second byte is
// 0x02.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokeniseTest,
    ::testing::Values(ByteListCase{"Plain", "01 02 03", {1, 2, 3}}, ByteListCase{"LeadingBlank", " 01 02", {}},
                      ByteListCase{"LowBitsAndPrefix", "1FF 0x20 7", {0xFF, 0x20, 0x07}},
                      ByteListCase{"TwoBlanks", "01  02", {1, 2}},
                      ByteListCase{"TabsAndLineBreaksBetween", "01 \t\r\n02", {1, 2}},
                      ByteListCase{"SeventyTokens", Tokens(70), SeventyTokenBytes()}, ByteListCase{"Empty", "", {}},
                      ByteListCase{"FirstNotHexIsZero", "zz 05", {0x00, 0x05}},
                      ByteListCase{"LaterNotHexRepeats", "AA zz -1 07", {0xAA, 0xAA, 0xAA, 0x07}},
                      ByteListCase{"PrefixWithoutDigitsIsZero", "0xZZ 3", {0x00, 0x03}},
                      ByteListCase{"LongNumberKeepsLowByte", "123456789ABCDEF", {0xEF}},
                      // Only the first 192 characters are looked at.
                      ByteListCase{"TextLimit", "01" + std::string(189, ' ') + "2345", {0x01, 0x02}}),
    [](const auto& info) { return info.param.name; });

TEST(TokeniseLimitTest, NeverWritesPastTheBuffer)
{
    std::array<std::uint8_t, 5> buffer{};
    std::array<std::uint8_t, 3> view{};
    // The view covers 3 of 5 elements, so a write one past it would show up as 4 in buffer[3].
    EXPECT_EQ(TokeniseByteList("01 02 03 04 05", std::span(buffer).first(3)), 3u);
    EXPECT_EQ(buffer[3], 0);
    EXPECT_EQ(TokeniseByteList("01 02 03 04", view), 3u);
    EXPECT_EQ(TokeniseByteList("01", std::span<std::uint8_t>()), 0u);
}

} // namespace
} // namespace varnel
