/*
 * Turns raw USB descriptor bytes into lines of text and hands them one by one to AppendOutput for
 * an OpRequest. The three functions outside the unnamed namespace check how many bytes arrived;
 * the helpers they call index their span directly and rely on that check. The configuration
 * printer goes from the header to the first interface and on to the descriptors after it, each
 * step taken from the bLength of the one before and each slice cut by DescriptorAt. Input that is
 * too short ends the output early, and lines already appended stay.
 */
#include "device/ResultFormat.h"

#include "platform/StrFormat.h"

#include <algorithm>

namespace varnel {
namespace {

// The fewest bytes each printer needs: the highest index it reads is one less, such as d[8] for a
// header of 9.
constexpr std::size_t kConfigHeaderSize = 9;
constexpr std::size_t kInterfaceSize = 9;
constexpr std::size_t kEndpointSize = 7;
// Caps the characters taken from a string descriptor, whatever length it claims.
constexpr std::size_t kMaxStringUnits = 64;
constexpr std::string_view kStars = "*********************************";
constexpr std::string_view kDashes = "--------------------------------";

// The bytes of one descriptor inside a bounded set, when all 'needed' of them are there.
std::span<const std::uint8_t> DescriptorAt(std::span<const std::uint8_t> set, std::size_t offset, std::size_t needed)
{
    // The offset is compared first so that the subtraction cannot wrap below zero. With 20 bytes,
    // offset 18 and 9 needed, 20 - 18 = 2 is less than 9 and the result is empty.
    if (offset > set.size() || set.size() - offset < needed)
        return {};
    return set.subspan(offset, needed);
}

// Reads up to d[8] without a check, so the caller must pass a span of kConfigHeaderSize bytes.
void PrintConfigHeader(std::span<const std::uint8_t> d, OpRequest& r)
{
    const unsigned total = ReadLe16(d, 2);
    AppendOutput(r, "Config Descriptor:  ");
    AppendOutput(r, StrFormat("bLength: 0x%x", d[0]));
    AppendOutput(r, StrFormat("bDescriptorType:  %d", d[1]));
    AppendOutput(r, StrFormat("wTotalLength:  %u (0x%x)", total, total));
    AppendOutput(r, StrFormat("bNumInterfaces:  %d", d[4]));
    AppendOutput(r, StrFormat("bConfigurationValue:  %d", d[5]));
    AppendOutput(r, StrFormat("iConfiguration:  %d", d[6]));
    AppendOutput(r, StrFormat("bmAttributes: 0x%x", d[7]));
    AppendOutput(r, StrFormat("MaxPower:  %d", d[8]));
    AppendOutput(r, kStars);
}

// Needs kInterfaceSize bytes; DescriptorAt has ensured them before the call.
void PrintInterface(std::span<const std::uint8_t> d, OpRequest& r)
{
    AppendOutput(r, "Interface Descriptor:  ");
    AppendOutput(r, kDashes);
    AppendOutput(r, StrFormat("bLength:  0x%x", d[0]));
    AppendOutput(r, StrFormat("bDescriptorType:  %d", d[1]));
    AppendOutput(r, StrFormat("bInterfaceNumber:  %d", d[2]));
    AppendOutput(r, StrFormat("bAlternateSetting:  %d", d[3]));
    AppendOutput(r, StrFormat("bNumEndpoints:  %d", d[4]));
    AppendOutput(r, StrFormat("bInterfaceClass:  %d (0x%x)", d[5], d[5]));
    AppendOutput(r, StrFormat("bInterfaceSubClass:  %d (0x%x)", d[6], d[6]));
    AppendOutput(r, StrFormat("bInterfaceProtocol:  %d (0x%x)", d[7], d[7]));
    AppendOutput(r, StrFormat("iInterface:  %d", d[8]));
    AppendOutput(r, kStars);
}

// 'i' is the place in the walk, counted from 0, not the endpoint's number, which is part of d[2].
void PrintEndpoint(unsigned i, std::span<const std::uint8_t> d, OpRequest& r)
{
    AppendOutput(r, StrFormat("Endpoint Descriptor %u  ", i));
    AppendOutput(r, kDashes);
    AppendOutput(r, StrFormat("bLength:  0x%x", d[0]));
    AppendOutput(r, StrFormat("bDescriptorType:  %d", d[1]));
    AppendOutput(r, StrFormat("bEndpointAddress:  0x%x", d[2]));
    AppendOutput(r, StrFormat("bmAttributes:  0x%x", d[3]));
    AppendOutput(r, StrFormat("wMaxPacketSize:  %u", static_cast<unsigned>(ReadLe16(d, 4))));
    AppendOutput(r, StrFormat("bInterval:  %d", d[6]));
    AppendOutput(r, kStars);
}

// The character whose code is 'code', UTF-8 encoded as all our text is.
void AppendLatin1(std::string& text, std::uint8_t code)
{
    // Codes up to 0xFF fit in two UTF-8 bytes: 0xE9 becomes 0xC0 | 3 = 0xC3 and 0x80 | 0x29 =
    // 0xA9.
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

void PrintDeviceDescriptor(std::span<const std::uint8_t> bytes, OpRequest& r)
{
    // A short descriptor prints nothing at all, not even the heading.
    if (bytes.size() < kDeviceDescriptorSize)
        return;
    const auto& d = bytes;
    AppendOutput(r, "Device Descriptor:  ");
    AppendOutput(r, StrFormat("bLength:  %d", d[0]));
    AppendOutput(r, StrFormat("bDescriptorType:  %d", d[1]));
    AppendOutput(r, StrFormat("bcdUSB:  %u", static_cast<unsigned>(ReadLe16(d, 2))));
    AppendOutput(r, StrFormat("bDeviceClass:  %#x", d[4]));
    AppendOutput(r, StrFormat("bDeviceSubClass:  %#x", d[5]));
    AppendOutput(r, StrFormat("bDeviceProtocol:  %#x", d[6]));
    AppendOutput(r, StrFormat("bMaxPacketSize0:  %#x", d[7]));
    AppendOutput(r, StrFormat("idVendor:  %#x", static_cast<unsigned>(ReadLe16(d, 8))));
    AppendOutput(r, StrFormat("idProduct:  %#x", static_cast<unsigned>(ReadLe16(d, 10))));
    AppendOutput(r, StrFormat("bcdDevice:  %#x", static_cast<unsigned>(ReadLe16(d, 12))));
    AppendOutput(r, StrFormat("iManufacturer:  %#x", d[14]));
    AppendOutput(r, StrFormat("iProduct:  %#x", d[15]));
    AppendOutput(r, StrFormat("iSerialNumber:  %#x", d[16]));
    AppendOutput(r, StrFormat("bNumConfigurations:  %#x", d[17]));
}

void PrintConfigDescriptor(std::span<const std::uint8_t> bytes, OpRequest& r)
{
    // Since the size asked for is not 0, an empty span can only mean that the bytes are not there.
    const auto config = DescriptorAt(bytes, 0, kConfigHeaderSize);
    if (config.empty())
        return;
    PrintConfigHeader(config, r);

    // The walk stays inside what arrived and inside what the set says it holds. Each step is
    // the bLength of the descriptor left behind; a step of 0 would never move on.
    const auto set = bytes.first(std::min<std::size_t>(bytes.size(), ReadLe16(config, 2)));
    // The interface is looked for where the header's own bLength ends, not at a fixed 9. An offset
    // of 0 would print the header again as an interface.
    std::size_t offset = config[0];
    const auto interface = DescriptorAt(set, offset, kInterfaceSize);
    if (offset == 0 || interface.empty())
        return;
    PrintInterface(interface, r);

    std::size_t step = interface[0];
    // With bLength 9 for header and interface and 7 for an endpoint, the offsets run 9, 18, 25. A
    // set that ends before bNumEndpoints is reached ends the loop.
    for (unsigned i = 0; i < interface[4]; ++i) {
        offset += step;
        const auto endpoint = DescriptorAt(set, offset, kEndpointSize);
        if (step == 0 || endpoint.empty())
            return;
        PrintEndpoint(i, endpoint, r);
        step = endpoint[0];
    }
}

void PrintStringDescriptor(std::span<const std::uint8_t> bytes, OpRequest& r)
{
    // The line is appended even when no bytes arrived, then with nothing after the equals sign.
    std::string line = "StringDescriptor=";
    if (!bytes.empty()) {
        // Units after the two header bytes: as many as bLength claims, as many as arrived, 64 at most.
        const std::size_t claimed = bytes[0] / 2 > 0 ? bytes[0] / 2 - 1u : 0;
        const std::size_t received = bytes.size() / 2 > 0 ? bytes.size() / 2 - 1 : 0;
        // A bLength of 10 claims 4 units, but 8 bytes received hold 3, so 3 are read. The tests
        // for 0 above keep the subtraction from wrapping.
        const std::size_t units = std::min({claimed, received, kMaxStringUnits});
        for (std::size_t i = 0; i < units; ++i) {
            // In range because 'units' never exceeds size / 2 - 1: with 8 bytes the last index is
            // 2 + 2 * 2 = 6.
            const std::uint8_t low = bytes[2 + 2 * i];
            // A zero low byte ends the text, so padding behind a terminator is not printed.
            if (low == 0)
                break;
            AppendLatin1(line, low);
        }
    }
    AppendOutput(r, line);
}

} // namespace varnel
