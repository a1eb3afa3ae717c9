// Text from devices, ledgers and control lines as a terminal shows it: nothing in it may act
// on the terminal, and everything else reads as it was.
#include "platform/PrintableText.h"

#include <gtest/gtest.h>

#include <string>

namespace varnel {
namespace {

TEST(PrintableText, ControlCharactersAndBrokenUtf8BecomeEscapesAndTheRestStays)
{
    struct Case {
        std::string text;
        std::string shown;
        std::string shownAsLines; // line ends and tabs kept
    };
    const Case cases[] = {
        {"Vexa board 1.2", "Vexa board 1.2", "Vexa board 1.2"},
        {"A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"}, // é € and an emoji stay
        {"x\x1b[2Jy\x1b]0;title\a", "x\\x1b[2Jy\\x1b]0;title\\x07", "x\\x1b[2Jy\\x1b]0;title\\x07"}, // clear, title
        {"a\nb\tc\rd", "a\\nb\\tc\\rd", "a\nb\tc\\rd"},
        {std::string("n\0ul\x7F", 5), "n\\0ul\\x7f", "n\\0ul\\x7f"},
        {"csi\xC2\x9B"
         "31m",
         "csi\\xc2\\x9b31m", "csi\\xc2\\x9b31m"},          // C1 control in UTF-8
        {"\xC2\xA0nbsp", "\xC2\xA0nbsp", "\xC2\xA0nbsp"},  // the first character past C1
        {"lone\x80", "lone\\x80", "lone\\x80"},            // a continuation byte alone
        {"cut\xE2\x82", "cut\\xe2\\x82", "cut\\xe2\\x82"}, // a character cut short
        {"\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80", "\\xc0\\xaf\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80",
         "\\xc0\\xaf\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80"}, // overlong, surrogate, past U+10FFFF
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Printable(c.text), c.shown) << c.shown;
        EXPECT_EQ(PrintableLines(c.text), c.shownAsLines) << c.shown;
    }
}

TEST(PrintableText, ShortQuoteCutsBetweenCharactersAndCountsTheWhole)
{
    struct Case {
        std::string text;
        std::size_t keep;
        std::size_t inAll;
        std::string quoted;
    };
    const Case cases[] = {
        {"plug board", 80, 0, "plug board"},
        {std::string(100, 'a'), 10, 0, "aaaaaaaaaa[... 100 bytes in all]"},
        {"ab\xE2\x82\xAC"
         "cd",
         4, 0, "ab[... 7 bytes in all]"}, // not inside the euro sign
        {"a\x1b"
         "bcdef",
         3, 0, "a\\x1bb[... 7 bytes in all]"},
        {"plug", 80, 5000, "plug[... 5000 bytes in all]"}, // the start of a longer line
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShortQuote(c.text, c.keep, c.inAll), c.quoted) << c.quoted;
}

} // namespace
} // namespace varnel
