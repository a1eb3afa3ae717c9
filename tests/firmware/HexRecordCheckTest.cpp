/*
 * Feeds short HEX texts to FindHexFaults and compares the faults it reports with the expected
 * ones. The table test turns each fault into its line of text through HexFaultText, so a case
 * checks the finding, its line number and its wording together. The last test looks at the raw
 * fault fields instead. Many cases are put together from the two constants at the top, a sound
 * data record and an end record.
 */
#include "firmware/HexRecordCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnel {
namespace {

// ":0401000001020304" adds up to 0x0F, so its checksum is F1.
constexpr const char* kGood = ":0401000001020304F1\n";
// With no data the bytes 00, 00, 00 and 01 add up to 0x01, and 0x100 - 0x01 gives the checksum FF.
constexpr const char* kEnd = ":00000001FF\n";

std::vector<std::string> Texts(const std::string& file)
{
    std::vector<std::string> texts;
    for (const HexLineFault& fault : FindHexFaults(file))
        texts.push_back(HexFaultText(fault));
    return texts;
}

TEST(HexRecordCheck, EachFaultIsNamedWithItsLine)
{
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> faults;
    };
    // A std::string, because kGood + kEnd would add two pointers, which does not compile.
    const std::string good = kGood;
    // An empty list means that no fault may be reported. Lines count from 1, and a missing end
    // record is reported on the last line of the file. The over-long line is ':' and 300 digits,
    // so 301 characters against the limit of 255.
    const Case cases[] = {
        {"sound file", good + good + kEnd, {}},
        {"lower-case digits and CRLF line ends", ":0401000001020304f1\r\n:00000001ff\r\n", {}},
        // The reader keeps the spaced layout for the rest of the file once a line has it.
        {"spaced layout", ": 04 0100 00 01020304F1\n: 00 0000 01 FF\n", {}},
        {"wrong checksum",
         good + ":0401000001020304F2\n" + kEnd,
         {"Line 2: checksum is F2, the record adds up to F1."}},
        {"wrong checksum in the spaced layout",
         ": 04 0100 00 0102030400\n: 00 0000 01 FF\n",
         {"Line 1: checksum is 00, the record adds up to F1."}},
        {"wrong checksum of the end record", ":00000001FE\n", {"Line 1: checksum is FE, the record adds up to FF."}},
        {"no checksum", ":0401000001020304\n" + std::string(kEnd), {"Line 1: the record has no checksum."}},
        {"short record",
         ":04010000010203\n" + std::string(kEnd),
         {"Line 1: the record is shorter than its byte count."}},
        {"not hex digits",
         ":04010000010G0304F1\n" + std::string(kEnd),
         {"Line 1: the record holds characters that are not hex digits."}},
        {"too long a line",
         ":" + std::string(300, '0') + "\n" + kEnd,
         {"Line 1: the line is longer than 255 characters."}},
        {"every fault is listed, also past a line that is no record",
         "# comment\n" + good + ":0401000001020304F0\n" + kEnd,
         {"Line 1: the line is not a record (it does not begin with ':').",
          "Line 3: checksum is F0, the record adds up to F1."}},
        {"no end record", good + good, {"Line 2: the file ends before its end record."}},
        {"nothing after the end record is read", good + kEnd + "garbage\n:0401000001020304F2\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Texts(c.file), c.faults);
    }
}

TEST(HexRecordCheck, ChecksumFaultCarriesBothValues)
{
    // The data record adds up to 0x0F as in kGood, so 0x100 - 0x0F = 0xF1 is expected while the
    // line stores 0xF2.
    const std::vector<HexLineFault> faults = FindHexFaults(":0401000001020304F2\n:00000001FF\n");
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].line, 1);
    EXPECT_EQ(faults[0].fault, HexFault::WrongChecksum);
    EXPECT_EQ(faults[0].stored, 0xF2);
    EXPECT_EQ(faults[0].expected, 0xF1);
}

} // namespace
} // namespace varnel
