/*
 * Pins down how field texts become numbers, by tables of inputs and by a few direct calls.
 * ParseNumber() accepts hex and the k and M suffixes and reports failure, LeadingDecimal() reads
 * only the digits at the start and gives 0 without them, and ReadNumberText() turns a failed parse
 * into 0. The two parsers treat overflow differently: the first wraps, the second stops at the
 * maximum.
 */
#include "panel/NumberParser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace varnel {
namespace {

struct NumberCase {
    std::string text;
    std::optional<std::uint32_t> value; // nothing: ParseNumber fails
};

// GoogleTest finds this overload through the argument's namespace and prints the text for a
// failing case instead of raw bytes.
void PrintTo(const NumberCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class ParseNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ParseNumberTest, ReadsTheValue)
{
    const NumberCase& c = GetParam();
    // An unlikely start value exposes a parser that reports success without writing a result.
    std::uint32_t value = 0xDEADBEEF;
    const bool ok = ParseNumber(c.text, value);
    ASSERT_EQ(ok, c.value.has_value()) << c.text;
    if (ok) {
        EXPECT_EQ(value, *c.value) << c.text;
    }
}

// Order of the rules matters: "0x10k" is read as the number before the k, which stops at the x and
// gives 0 * 1024 = 0. A negative number is scaled and then wraps, so "  -3k" becomes 2^32 - 3072.
INSTANTIATE_TEST_SUITE_P(Cases, ParseNumberTest,
                         ::testing::Values(NumberCase{"2k", 2048}, NumberCase{"1M", 1048576}, NumberCase{"0xA2", 162},
                                           NumberCase{"x1A", 26}, NumberCase{"26", 26}, NumberCase{"12abc", 12},
                                           NumberCase{"0x10k", 0},           // the k rule comes before the hex rule
                                           NumberCase{"0xZZ", std::nullopt}, // no decimal try after an "x"
                                           NumberCase{"0XBEEF", 0xBEEF}, NumberCase{"  -3k", 0u - 3072u},
                                           NumberCase{"k5", std::nullopt}, // no number before k, none after either
                                           NumberCase{"kx10", 16},         // k without a number falls through to x
                                           NumberCase{"", std::nullopt}, NumberCase{"abc", std::nullopt},
                                           NumberCase{"4294967297", 1})); // wraps modulo 2^32

// No optional here: LeadingDecimal() has no failure result, so "IN" and "0 OUT" both give 0 and a
// caller cannot tell them apart.
struct DecimalCase {
    std::string text;
    std::uint32_t value;
};

void PrintTo(const DecimalCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class LeadingDecimalTest : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(LeadingDecimalTest, ReadsDigitsAtTheStart)
{
    EXPECT_EQ(LeadingDecimal(GetParam().text), GetParam().value) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Cases, LeadingDecimalTest,
                         ::testing::Values(DecimalCase{"1 IN", 1}, DecimalCase{"0 OUT", 0},
                                           DecimalCase{"3 : Endpoint 2  IN", 3}, DecimalCase{"  64", 64},
                                           DecimalCase{"", 0}, DecimalCase{"IN", 0}, DecimalCase{"-5", 0},
                                           DecimalCase{"0x20", 0},
                                           // Too long for 32 bits: stays at the top, never wraps small.
                                           DecimalCase{"4294967297", 4294967295u},
                                           DecimalCase{"99999999999999999999999", 4294967295u}));

TEST(ReadNumberTextTest, LooksAtTheFirst63CharactersOnly)
{
    const std::string pad(61, ' ');
    // 61 blanks plus "12" fill the 63 characters exactly.
    EXPECT_EQ(ReadNumberText(pad + "123"), 12u); // the "3" is character 64
    // The digit is character 64, so only blanks are read and the result is 0.
    EXPECT_EQ(ReadNumberText(std::string(63, ' ') + "7"), 0u);
    EXPECT_EQ(ReadNumberText("0xBEEF"), 0xBEEFu);
    EXPECT_EQ(ReadNumberText("0xZZ"), 0u); // unreadable fields give 0
}

} // namespace
} // namespace varnel
