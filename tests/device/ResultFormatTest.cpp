/*
 * Checks the exact text that the result formatters produce for error lines, hex dumps, URB status,
 * pipe lines and USB descriptors. Some formatters return a string, which is compared directly. The
 * others append to the request held by the fixture, and the tests then compare the raw output or
 * its split lines. Since those calls append, a test that loops over cases with output clears it
 * before each one. The descriptor tests also pass short or inconsistent bytes, to fix where
 * printing has to stop.
 */
#include "device/ResultFormat.h"

#include "OutputLines.h"
#include "TraceRecorder.h"
#include "platform/DriverApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace varnel {
namespace {

using test::OutputLines;
using Bytes = std::vector<std::uint8_t>;

// Ends each configuration, interface and endpoint block. It is one character longer than the
// dashes, which stand under the interface and endpoint headings but not under the configuration
// heading.
const std::string kStars(33, '*');
const std::string kDashes(32, '-');

// Gives each test a new, empty request, so output carries over only between calls inside one test.
class ResultFormatTest : public ::testing::Test {
protected:
    // Splits the whole output again on each call. A last line without its "\n" comes back with
    // "<unterminated>" added, so a missing line end fails the comparison.
    std::vector<std::string> Lines() const { return OutputLines(request.m_strOutput); }

    test::TraceRecorder trace;
    OpRequest request;
};

// A copy in an allocation of exactly n bytes, so the sanitizer build catches any read past it.
Bytes Exact(const Bytes& bytes, std::size_t n)
{
    // n must not be larger than bytes.size(), as the iterator arithmetic is unchecked. With n = 0
    // the result is an empty vector.
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

TEST_F(ResultFormatTest, AppendOutputTracesAndEndsEachLine)
{
    AppendOutput(request, "first");
    AppendOutput(request, "");
    // The view covers 6 characters of a longer literal and has no terminator after them, so the
    // formatter must go by the length. Reading up to the NUL would give "second line".
    AppendOutput(request, std::string_view("second line", 6));
    EXPECT_EQ(request.m_strOutput, "first\n\nsecond\n");
    const std::vector<std::string> expected{"Send=first\n", "Send=\n", "Send=second\n"};
    EXPECT_EQ(trace.Lines(), expected);
}

TEST(LastErrorLine, StallsAndCrcTextsBecomeEndpointError)
{
    struct Case {
        int error;
        std::string systemText;
        std::string expected;
    };
    // The CRC text is recognised with or without its ".\r\n" ending, but it must reach the closing
    // parenthesis and match in case. Other text passes through unchanged, inner line breaks
    // included, and an empty text falls back to the error number.
    const std::vector<Case> cases{
        {EPIPE, SystemErrorText(EPIPE), "Endpoint Error"},
        {23, "Data error (cyclic redundancy check).\r\n", "Endpoint Error"},
        {23, "Data error (cyclic redundancy check)", "Endpoint Error"},
        {23, "Data error (cyclic redundancy", "Data error (cyclic redundancy"},
        {23, "data error (cyclic redundancy check)", "data error (cyclic redundancy check)"},
        {ENOENT, "No such file or directory", "No such file or directory"},
        {ETIMEDOUT, "Line one\nline two", "Line one\nline two"},
        {4711, "", "Unknown error 4711"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LastErrorLine(c.error, c.systemText), c.expected) << c.systemText;
}

TEST_F(ResultFormatTest, AppendLastErrorWritesTheSystemTextOrNothing)
{
    // With no error set nothing at all is appended, not even an empty line.
    SetLastDriverError(0);
    AppendLastError(request);
    EXPECT_EQ(request.m_strOutput, "");

    SetLastDriverError(ENODEV);
    AppendLastError(request);
    SetLastDriverError(EPIPE);
    AppendLastError(request);
    EXPECT_EQ(request.m_strOutput, SystemErrorText(ENODEV) + "\nEndpoint Error\n");
    // Puts the driver error back to 0 so that EPIPE does not stay set after this test.
    SetLastDriverError(0);
}

// The dump line for 'count' bytes of 'data' from 'offset', built the obvious, slow way.
std::string ReferenceDumpLine(const Bytes& data, std::size_t offset, std::size_t count)
{
    // Room for four hex digits, a space and the NUL that snprintf writes; the resize to 5 then
    // drops the NUL. Four digits are enough, since the largest offset used here is 8176, printed
    // as "1FF0".
    std::string line(6, '\0');
    std::snprintf(line.data(), line.size(), "%04X ", static_cast<unsigned>(offset));
    line.resize(5);
    // Stops at a full row of 16 or at the end of the data. For 17 bytes, the row at offset 16
    // holds one byte.
    for (std::size_t i = offset; i < offset + 16 && i < count; ++i) {
        std::string byte(4, '\0');
        std::snprintf(byte.data(), byte.size(), "%02X ", data[i]);
        // Appending through c_str() stops at the NUL, which leaves it out of the line. Each byte
        // brings its own space, so a dump line ends with one.
        line += byte.c_str();
    }
    return line;
}

TEST_F(ResultFormatTest, HexDumpSizes)
{
    struct Case {
        std::size_t count;
        std::size_t lines;
    };
    // The row count is the size divided by 16, rounded up: 17 bytes give 2 rows and 8192 give 512.
    // 8192 is the largest size that is still dumped.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{16, 1}, Case{17, 2}, Case{8192, 512}}) {
        Bytes data(c.count);
        // Steps of 7 modulo 256 repeat only after 256 bytes, so a shifted or swapped byte within a
        // row shows up as a mismatch.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(i * 7 + 3);
        request.m_strOutput.clear();
        AppendHexDump(data.data(), data.size(), request);
        const auto lines = Lines();
        // Must be an ASSERT: the loop below runs over the lines that were found, so missing lines
        // would otherwise pass unseen there.
        ASSERT_EQ(lines.size(), c.lines) << c.count;
        for (std::size_t r = 0; r < lines.size(); ++r)
            ASSERT_EQ(lines[r], ReferenceDumpLine(data, 16 * r, c.count)) << c.count << " line " << r;
    }
}

TEST_F(ResultFormatTest, HexDumpOfSeventeenBytesEndsWithAOneByteLine)
{
    const Bytes data{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                     0x09, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x5A};
    AppendHexDump(data.data(), data.size(), request);
    EXPECT_EQ(request.m_strOutput, "0000 00 01 02 03 04 05 06 07 08 09 AA BB CC DD EE FF \n"
                                   "0010 5A \n");
}

TEST_F(ResultFormatTest, HexDumpAboveTheLimitWritesOnlyTheNotice)
{
    // One byte over the limit. The notice replaces the whole dump; no first part of the data is
    // printed.
    const Bytes data(8193, 0xAB);
    AppendHexDump(data.data(), data.size(), request);
    EXPECT_EQ(request.m_strOutput, "Buffer Contents not printed due to large size ...\n");
}

TEST(UrbStatus, StateFromTopBitsNameFromTheRest)
{
    struct Case {
        std::uint32_t status;
        std::string text;
    };
    // The top four bits pick the state: 0 is SUCCESS, 4 PENDING, 8 ERROR and C STALLED, while 1
    // and F are UNKNOWN. The other 28 bits pick the name on their own, so code 4 reads STALL_PID
    // under both C and 8. The state is padded to seven characters, which gives ERROR its extra
    // spaces.
    const std::vector<Case> cases{
        {0x00000000, " [state=SUCCESS status=USBD_STATUS_SUCCESS]"},
        {0x00010000, " [state=SUCCESS status=USBD_STATUS_CANCELED]"},
        {0xC0000004, " [state=STALLED status=USBD_STATUS_STALL_PID]"},
        {0xC000000E, " [state=STALLED status=UNKNOWN]"},
        {0x80000300, " [state=ERROR   status=USBD_STATUS_INVALID_PARAMETER]"},
        {0x40000000, " [state=PENDING status=USBD_STATUS_SUCCESS]"},
        {0x80000004, " [state=ERROR   status=USBD_STATUS_STALL_PID]"},
        {0xC0000D00, " [state=STALLED status=USBD_STATUS_FRAME_CONTROL_NOT_OWNED]"},
        {0x10000030, " [state=UNKNOWN status=USBD_STATUS_ENDPOINT_HALTED]"},
        {0xFFFFFFFF, " [state=UNKNOWN status=UNKNOWN]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatUrbStatus(c.status), c.text) << std::hex << c.status;
}

TEST(PipeLine, TypeEndpointDirectionAndPacketSize)
{
    struct Case {
        unsigned entry;
        PipeEntry pipe;
        std::string line;
    };
    // Each pipe is given as packet size, endpoint address and type. Bit 7 of the address is the
    // direction and the low four bits are the number, so 0x82 is endpoint 2 IN and 0x70 is
    // endpoint 0 OUT with its middle bits ignored. Types above 3 print as UNK.
    const std::vector<Case> cases{
        {0, {64, 0x82, 2}, "Pipe:  0   Type: BLK Endpoint:  2 IN   MaxPktSize: 0x40"},
        {1, {512, 0x02, 2}, "Pipe:  1   Type: BLK Endpoint:  2 OUT  MaxPktSize: 0x200"},
        {12, {1023, 0x88, 1}, "Pipe: 12   Type: ISO Endpoint:  8 IN   MaxPktSize: 0x3ff"},
        {3, {8, 0x81, 3}, "Pipe:  3   Type: INT Endpoint:  1 IN   MaxPktSize: 0x8"},
        {4, {0, 0x00, 0}, "Pipe:  4   Type: CTL Endpoint:  0 OUT  MaxPktSize: 0x0"},
        {49, {16, 0xFF, 4}, "Pipe: 49   Type: UNK Endpoint: 15 IN   MaxPktSize: 0x10"},
        {5, {16, 0x70, 0xFFFFFFFF}, "Pipe:  5   Type: UNK Endpoint:  0 OUT  MaxPktSize: 0x10"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatPipeLine(c.entry, c.pipe), c.line);
}

// Two-byte fields are stored low byte first: 0x1A, 0x3D is printed as idVendor 0x3d1a. bcdUSB is
// printed in decimal, so 0x0200 becomes 512.
const Bytes kDeviceDescriptor{18,   1,    0x00, 0x02, 0xFF, 0x00, 0xFF, 0x40, 0x1A,
                              0x3D, 0x0F, 0x0C, 0x01, 0xA0, 0x00, 0x02, 0x03, 0x01};

TEST_F(ResultFormatTest, DeviceDescriptorLines)
{
    PrintDeviceDescriptor(Exact(kDeviceDescriptor, 18), request);
    const std::vector<std::string> expected{
        "Device Descriptor:  ", "bLength:  18",        "bDescriptorType:  1",      "bcdUSB:  512",
        "bDeviceClass:  0xff",  "bDeviceSubClass:  0", "bDeviceProtocol:  0xff",   "bMaxPacketSize0:  0x40",
        "idVendor:  0x3d1a",    "idProduct:  0xc0f",   "bcdDevice:  0xa001",       "iManufacturer:  0",
        "iProduct:  0x2",       "iSerialNumber:  0x3", "bNumConfigurations:  0x1",
    };
    EXPECT_EQ(Lines(), expected);
}

TEST_F(ResultFormatTest, ShortDeviceDescriptorPrintsNothing)
{
    // 17 is one byte short of a whole descriptor. The output needs no clearing between rounds,
    // because each one must leave it empty.
    for (std::size_t n : {0u, 1u, 17u}) {
        PrintDeviceDescriptor(Exact(kDeviceDescriptor, n), request);
        EXPECT_EQ(request.m_strOutput, "") << n;
    }
}

// Configuration 9 bytes, interface 9 bytes with two endpoints, two 7-byte endpoints.
const Bytes kConfigSet{
    9, 2, 32,   0, 1,    1,    0, 0x80, 50, //
    9, 4, 0,    0, 2,    0xFF, 0, 0,    0,  //
    7, 5, 0x82, 2, 0x40, 0,    0,           //
    7, 5, 0x02, 2, 0x00, 0x02, 1,           //
};

TEST_F(ResultFormatTest, ConfigDescriptorLines)
{
    // The 40 expected lines are 10 for the configuration, 12 for the interface and 9 for each of
    // the two endpoints. MaxPower is the raw byte 50, not a value in milliamperes.
    PrintConfigDescriptor(Exact(kConfigSet, kConfigSet.size()), request);
    const std::vector<std::string> expected{
        "Config Descriptor:  ",
        "bLength: 0x9",
        "bDescriptorType:  2",
        "wTotalLength:  32 (0x20)",
        "bNumInterfaces:  1",
        "bConfigurationValue:  1",
        "iConfiguration:  0",
        "bmAttributes: 0x80",
        "MaxPower:  50",
        kStars,
        "Interface Descriptor:  ",
        kDashes,
        "bLength:  0x9",
        "bDescriptorType:  4",
        "bInterfaceNumber:  0",
        "bAlternateSetting:  0",
        "bNumEndpoints:  2",
        "bInterfaceClass:  255 (0xff)",
        "bInterfaceSubClass:  0 (0x0)",
        "bInterfaceProtocol:  0 (0x0)",
        "iInterface:  0",
        kStars,
        "Endpoint Descriptor 0  ",
        kDashes,
        "bLength:  0x7",
        "bDescriptorType:  5",
        "bEndpointAddress:  0x82",
        "bmAttributes:  0x2",
        "wMaxPacketSize:  64",
        "bInterval:  0",
        kStars,
        "Endpoint Descriptor 1  ",
        kDashes,
        "bLength:  0x7",
        "bDescriptorType:  5",
        "bEndpointAddress:  0x2",
        "bmAttributes:  0x2",
        "wMaxPacketSize:  512",
        "bInterval:  1",
        kStars,
    };
    EXPECT_EQ(Lines(), expected);
}

TEST_F(ResultFormatTest, ConfigWalkTakesWhateverFollowsTheInterface)
{
    Bytes set = kConfigSet;
    // A 9-byte class descriptor between the interface and its endpoints.
    const Bytes classDescriptor{9, 0x21, 0x10, 0x01, 0, 1, 0x22, 0x30, 0};
    // Offset 18 is just behind the 9-byte configuration and the 9-byte interface. The total length
    // must grow from 32 to 41 with it, or the walk would end before the last block.
    set.insert(set.begin() + 18, classDescriptor.begin(), classDescriptor.end());
    set[2] = static_cast<std::uint8_t>(set.size());
    PrintConfigDescriptor(set, request);
    const auto lines = Lines();
    const auto first = std::find(lines.begin(), lines.end(), "Endpoint Descriptor 0  ");
    ASSERT_NE(first, lines.end());
    // Index 3 comes after the heading, the dashes and bLength. Type 33 is the 0x21 of the class
    // descriptor, so the walk prints it under an endpoint heading without checking its type.
    EXPECT_EQ(first[3], "bDescriptorType:  33");
    const auto second = std::find(lines.begin(), lines.end(), "Endpoint Descriptor 1  ");
    ASSERT_NE(second, lines.end());
    // The first real endpoint takes the second place. bNumEndpoints is still 2, so the inserted
    // block uses up one of the two and the endpoint 0x02 is not printed.
    EXPECT_EQ(second[4], "bEndpointAddress:  0x82");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Endpoint Descriptor 2  "), 0);
}

// A descriptor set that is cut short or lies about its lengths: the walk stops at the fault,
// after the last whole block, and nothing past the bytes received is read.
TEST_F(ResultFormatTest, LyingConfigDescriptorsStopTheWalk)
{
    struct Case {
        const char* name;
        std::size_t received;
        std::size_t at;
        std::uint8_t value;
        bool interface;
        int endpoints;
    };
    // Each case sets the byte at 'at' to 'value' and then passes on the first 'received' bytes;
    // setting byte 0 to 9 changes nothing. A block's own bLength matters only for finding the next
    // block, so an interface with bLength 0 is still printed but has no endpoints after it.
    // Setting byte 3 to 0xFF claims 65312 bytes, and the walk still ends at the 32 received.
    const std::vector<Case> cases{
        {"whole set", 32, 0, 9, true, 2},
        {"cut inside the interface", 17, 0, 9, false, 0},
        {"cut inside the first endpoint", 20, 0, 9, true, 0},
        {"cut inside the second endpoint", 31, 0, 9, true, 1},
        {"total length ends after the first endpoint", 32, 2, 25, true, 1},
        {"total length ends inside the interface", 32, 2, 12, false, 0},
        {"total length zero", 32, 2, 0, false, 0},
        {"total length beyond what arrived", 32, 3, 0xFF, true, 2},
        {"endpoint count beyond the set", 32, 13, 200, true, 2},
        {"configuration bLength zero", 32, 0, 0, false, 0},
        {"configuration bLength past the set", 32, 0, 250, false, 0},
        {"interface bLength zero", 32, 9, 0, true, 0},
        {"interface bLength past the set", 32, 9, 255, true, 0},
        {"first endpoint bLength zero", 32, 18, 0, true, 1},
        {"first endpoint bLength past the set", 32, 18, 200, true, 1},
    };
    for (const auto& c : cases) {
        Bytes set = kConfigSet;
        set[c.at] = c.value;
        request.m_strOutput.clear();
        PrintConfigDescriptor(Exact(set, c.received), request);
        const auto lines = Lines();
        // Only whole blocks count: a set cut inside the second endpoint gives 10 + 12 + 9 = 31
        // lines. The ASSERT also keeps back() below from being called on an empty vector.
        ASSERT_EQ(lines.size(), 10u + (c.interface ? 12u : 0u) + 9u * c.endpoints) << c.name;
        EXPECT_EQ(lines.back(), kStars) << c.name;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Interface Descriptor:  "), c.interface ? 1 : 0) << c.name;
    }
}

TEST_F(ResultFormatTest, ConfigSetShorterThanItsHeaderPrintsNothing)
{
    // The configuration header takes 9 bytes, so 8 is the longest input that prints nothing.
    for (std::size_t n : {0u, 4u, 8u}) {
        PrintConfigDescriptor(Exact(kConfigSet, n), request);
        EXPECT_EQ(request.m_strOutput, "") << n;
    }
}

// bLength, then the two-byte units of the text.
Bytes StringDescriptor(std::uint8_t bLength, const std::vector<std::uint16_t>& units)
{
    // bLength is written as given, not worked out from the units, so that a case can state a wrong
    // length. 3 is the descriptor type for strings.
    Bytes bytes{bLength, 3};
    for (std::uint16_t u : units) {
        bytes.push_back(static_cast<std::uint8_t>(u));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return bytes;
}

TEST_F(ResultFormatTest, StringDescriptors)
{
    const std::vector<std::uint16_t> sixtySix(66, 'x');
    struct Case {
        const char* name;
        Bytes bytes;
        std::string line;
    };
    // The text has (bLength - 2) / 2 units, rounded down, so 7 gives two; lengths below 2 must
    // give none and not wrap around. The bytes received and a cap of 64 units limit it further:
    // 134 announces 66 units but 64 are printed. Only the low byte of a unit counts, so 0x0141
    // becomes "A" and 0x4200 ends the text. 0xE9 comes out as two UTF-8 bytes.
    const std::vector<Case> cases{
        {"ABC", StringDescriptor(8, {'A', 'B', 'C'}), "StringDescriptor=ABC"},
        {"bLength 3", StringDescriptor(3, {'A', 'B'}), "StringDescriptor="},
        {"bLength 2", StringDescriptor(2, {'A'}), "StringDescriptor="},
        {"bLength 0", StringDescriptor(0, {'A'}), "StringDescriptor="},
        {"odd bLength", StringDescriptor(7, {'A', 'B', 'C'}), "StringDescriptor=AB"},
        {"zero unit ends the text", StringDescriptor(10, {'A', 0, 'B', 'C'}), "StringDescriptor=A"},
        {"unit with zero low byte", StringDescriptor(8, {'A', 0x4200, 'C'}), "StringDescriptor=A"},
        {"low eight bits only", StringDescriptor(8, {0x0141, 0x2062, 'c'}), "StringDescriptor=Abc"},
        {"Latin-1 character", StringDescriptor(6, {0x00E9, 'z'}), "StringDescriptor=\xC3\xA9z"},
        {"64 units at most", StringDescriptor(134, sixtySix), "StringDescriptor=" + std::string(64, 'x')},
        {"bLength longer than received", StringDescriptor(40, {'O', 'K'}), "StringDescriptor=OK"},
        {"odd byte at the end", Bytes{8, 3, 'A', 0, 'B'}, "StringDescriptor=A"},
        {"header only", Bytes{8, 3}, "StringDescriptor="},
        {"one byte", Bytes{8}, "StringDescriptor="},
        {"nothing received", Bytes{}, "StringDescriptor="},
    };
    for (const auto& c : cases) {
        request.m_strOutput.clear();
        PrintStringDescriptor(Exact(c.bytes, c.bytes.size()), request);
        // The line is written even when no bytes were received, unlike the device and
        // configuration printers, which leave the output empty for short input.
        EXPECT_EQ(request.m_strOutput, c.line + "\n") << c.name;
    }
}

} // namespace
} // namespace varnel
