// The descriptor decoder on sets a device may really send: whole ones, and broken ones it must
// decode as far as they are whole, saying where they stop.
#include "device/UsbDescriptorDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using varnel::DecodeDescriptors;
using varnel::ListDescriptors;
using Bytes = std::vector<std::uint8_t>;

// USB numbers come low byte first: 0x09, 0x12 is vendor 0x1209. The 1, 2, 3 near the end are the
// manufacturer, product and serial string indexes.
const Bytes kDevice{18, 1, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 64, 0x09, 0x12, 0x01, 0x00, 0x01, 0x00, 1, 2, 3, 1};
// Configuration (39 bytes), one interface with a bulk IN, a bulk OUT and an isochronous IN.
const Bytes kConfig{9, 2, 39,   0,    1,    1,    0,    0x80, 50, //
                    9, 4, 0,    0,    3,    0xFF, 0xFF, 0xFF, 0,  //
                    7, 5, 0x81, 2,    0x40, 0,    0,              //
                    7, 5, 0x02, 2,    0x40, 0,    0,              //
                    7, 5, 0x86, 0x05, 0x00, 0x12, 1};             // async iso, 2x 512

// Knows a string for index 2, the product, and none for the others. Each listed line ends in a
// newline, which Has relies on.
std::string Listing(const Bytes& device, const Bytes& config)
{
    const auto strings = [](std::uint8_t index) -> std::optional<std::string> {
        if (index == 2)
            return "Board";
        return std::nullopt;
    };
    std::string text;
    for (const std::string& line : ListDescriptors(DecodeDescriptors(device, config, strings)))
        text += line + "\n";
    return text;
}

// The newline ties the match to the end of a listed line, so extra text after the wanted part
// fails it. The start is not tied; the leading spaces in the wanted string are what check the
// indent.
bool Has(const std::string& text, const std::string& line)
{
    return text.find(line + "\n") != std::string::npos;
}

TEST(DescriptorDecoder, WholeSetReadsFieldByField)
{
    const std::string text = Listing(kDevice, kConfig);
    // Worked values: 39 bytes is 0x0027; a power byte of 50 counts steps of 2 mA and gives 100mA;
    // packet size 0x1200 has 512 in its low 11 bits and 2 in bits 12 and 11, meaning two extra
    // transactions, so 3x 512. The space after 0x1209 is part of the line.
    for (const char* line : {
             "  bcdUSB               2.00",
             "  idVendor           0x1209 ",
             "  iProduct                2 Board",
             "  bDeviceClass          255 Vendor Specific Class",
             "    wTotalLength       0x0027",
             "      (Bus Powered)",
             "    MaxPower              100mA",
             "        bEndpointAddress     0x86  EP 6 IN",
             "          Transfer Type            Isochronous",
             "          Synch Type               Asynchronous",
             "        wMaxPacketSize     0x1200  3x 512 bytes",
         })
        EXPECT_TRUE(Has(text, line)) << line << "\nin\n" << text;
    // Notes about a broken set are marked "**"; a whole set must have none.
    EXPECT_EQ(text.find("**"), std::string::npos) << text;
}

TEST(DescriptorDecoder, BrokenSetsDecodeAsFarAsWholeAndSayWhereTheyStop)
{
    struct Case {
        const char* what;
        Bytes device;
        Bytes config;
        const char* lastWhole; // a line still decoded
        const char* note;
    };
    Bytes zeroLength = kConfig;
    // The descriptors start at 0 (configuration), 9 (interface), 18, 25 and 32 (endpoints). A zero
    // here leaves the first endpoint readable but gives no step on to the next descriptor.
    zeroLength[25] = 0; // the second endpoint
    Bytes pastTotal = kConfig;
    pastTotal[2] = 0x40; // wTotalLength 64 of 39 bytes
    // Cut to 36 bytes, which leaves 4 of the last endpoint's 7. The total is set to 36 too, or
    // this would be another case of a total past the data.
    Bytes runsPast(kConfig.begin(), kConfig.end() - 3);
    runsPast[2] = static_cast<std::uint8_t>(runsPast.size());
    // Ends after the first endpoint, 9 + 9 + 7 = 25, with the total to match, so the contradiction
    // left is the interface's count of 3.
    Bytes fewerEndpoints(kConfig.begin(), kConfig.begin() + 25);
    fewerEndpoints[2] = 25;
    Bytes deviceZeroLength = kDevice;
    deviceZeroLength[0] = 0;
    const Case cases[] = {
        {"bLength 0", kDevice, zeroLength, "        bEndpointAddress     0x81  EP 1 IN",
         "      ** stops at byte 25: bLength 0"},
        {"total length past the data", kDevice, pastTotal, "        bEndpointAddress     0x86  EP 6 IN",
         "      ** stops at byte 39: wTotalLength 64 runs past the 39 bytes read"},
        {"descriptor past the end", kDevice, runsPast, "        bEndpointAddress     0x02  EP 2 OUT",
         "      ** stops at byte 32: bLength 7 runs past the end of the set (byte 36)"},
        {"fewer endpoints than announced", kDevice, fewerEndpoints, "        bEndpointAddress     0x81  EP 1 IN",
         "      ** bNumEndpoints 3, but 1 endpoint descriptor(s) follow"},
        {"short device descriptor", Bytes(kDevice.begin(), kDevice.begin() + 11), kConfig,
         "  idVendor           0x1209 ", "  ** stops at byte 11: the device descriptor has 11 of 18 bytes"},
        {"device descriptor of bLength 0", deviceZeroLength, kConfig, "  bDescriptorType         1",
         "  ** stops at byte 0: bLength 0, where a device descriptor has 18 bytes"},
        {"no configuration",
         kDevice,
         {},
         "  bNumConfigurations      1",
         "  ** stops at byte 0: no configuration descriptor"},
    };
    for (const Case& c : cases) {
        // Each set in an allocation of its own size, so a read past it is a fault under the
        // address sanitizer.
        const auto device = std::make_unique<Bytes>(c.device);
        const auto config = std::make_unique<Bytes>(c.config);
        const std::string text = Listing(*device, *config);
        EXPECT_TRUE(Has(text, c.lastWhole)) << c.what << "\n" << text;
        EXPECT_TRUE(Has(text, c.note)) << c.what << "\n" << text;
    }
}

TEST(DescriptorDecoder, JsonGivesNumbersAsNumbersAndWordsBeside)
{
    const auto lines = varnel::DescriptorsJson(DecodeDescriptors(kDevice, kConfig, {}), "Vexa-0");
    ASSERT_EQ(lines.size(), 6u); // device, configuration, interface, three endpoints
    EXPECT_NE(lines[0].find("\"descriptor\":\"device\""), std::string::npos);
    // The number is the plain value in decimal, 0x1209 = 4617, and the readable form goes into a
    // "_text" field beside it.
    EXPECT_NE(lines[0].find("\"idVendor\":4617,\"idVendor_text\":\"0x1209\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"bcdUSB\":512,\"bcdUSB_text\":\"2.00\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[5].find("\"bEndpointAddress\":134,\"bEndpointAddress_text\":\"0x86 EP 6 IN\""), std::string::npos)
        << lines[5];
    EXPECT_NE(lines[5].find("\"Transfer Type\":\"Isochronous\""), std::string::npos) << lines[5];
}

TEST(DescriptorDecoder, StringsComeOutAsUtf8)
{
    // "Aé€😀" in UTF-16LE, then a lone high half, then a unit past bLength.
    const Bytes descriptor{14, 3, 'A', 0, 0xE9, 0, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE, 0x3D, 0xD8, 'Z', 0};
    // bLength 14 is the two header bytes and six units. The pair D83D DE00 joins into one
    // character of four bytes, the lone D83D becomes the replacement character EF BF BD, and 'Z'
    // at offset 14 is outside.
    EXPECT_EQ(varnel::StringDescriptorText(descriptor), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD");
    EXPECT_EQ(varnel::StringDescriptorText(Bytes{2, 3}), "");
    // bLength claims 40 bytes where 5 are given: the smaller bound counts, and 'i', half a unit,
    // is dropped.
    EXPECT_EQ(varnel::StringDescriptorText(Bytes{40, 3, 'H', 0, 'i'}), "H");
}

} // namespace
