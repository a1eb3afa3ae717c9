/*
 * Turns a UsbIdentity into the raw bytes a USB host reads during enumeration. The builders fill a
 * byte vector field by field in wire order, with PutLe16 for the two-byte values. They share no
 * state, but the string indexes named by the device descriptor are the ones StringDescriptor looks
 * up.
 */
#include "sim/Descriptors.h"

#include <algorithm>

namespace varnel::sim {
namespace {

enum DescriptorType : std::uint8_t { Device = 1, Configuration = 2, String = 3, Interface = 4, Endpoint = 5 };
constexpr std::uint8_t kDeviceLength = 18;
constexpr std::uint8_t kConfigLength = 9;
constexpr std::uint8_t kInterfaceLength = 9;
constexpr std::uint8_t kEndpointLength = 7;
constexpr std::uint16_t kLanguageEnglishUs = 0x0409;
constexpr std::uint8_t kVendorClass = 0xFF;
// 126 units make 2 + 2 * 126 = 254 bytes; 127 would make 256, which one byte cannot hold.
constexpr std::size_t kMaxStringUnits = 126; // bLength is one byte

// Low byte first, as USB sends it: 0x1209 becomes 09 12.
void PutLe16(std::vector<std::uint8_t>& b, std::uint16_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

} // namespace

std::vector<std::uint8_t> DeviceDescriptor(const UsbIdentity& id)
{
    std::vector<std::uint8_t> d{kDeviceLength, Device};
    PutLe16(d, 0x0200);                                                // bcdUSB
    d.insert(d.end(), {kVendorClass, kVendorClass, kVendorClass, 64}); // class, sub, proto, ep0 size
    PutLe16(d, id.vendorId);
    PutLe16(d, id.productId);
    PutLe16(d, id.releaseBcd);
    d.insert(d.end(), {1, 2, 3, 1}); // manufacturer, product, serial string; one configuration
    return d;
}

std::vector<std::uint8_t> ConfigurationSet(const UsbIdentity& id)
{
    // Bytes 2 and 3 hold the total length, known only after the settings are appended, so they
    // start at 0 and are filled in last.
    std::vector<std::uint8_t> c{kConfigLength, Configuration, 0, 0, 1, 1, 0, 0x80, 50}; // bus powered, 100 mA
    for (std::size_t alt = 0; alt < id.altSettings.size(); ++alt) {
        const auto& pipes = id.altSettings[alt].pipes;
        c.insert(c.end(), {kInterfaceLength, Interface, 0, static_cast<std::uint8_t>(alt),
                           static_cast<std::uint8_t>(pipes.size()), kVendorClass, kVendorClass, kVendorClass, 0});
        for (const SimPipe& p : pipes) {
            c.insert(c.end(), {kEndpointLength, Endpoint, p.endpointAddress, static_cast<std::uint8_t>(p.pipeType)});
            PutLe16(c, p.maxPacketSize);
            c.push_back(p.interval);
        }
    }
    // Two settings of seven pipes make 9 + 2 * (9 + 7 * 7) = 125 bytes, stored as 7D 00.
    c[2] = static_cast<std::uint8_t>(c.size());
    c[3] = static_cast<std::uint8_t>(c.size() >> 8);
    return c;
}

std::optional<std::vector<std::uint8_t>> StringDescriptor(const UsbIdentity& id, std::uint8_t index)
{
    if (index == 0) {
        std::vector<std::uint8_t> s{4, String};
        PutLe16(s, kLanguageEnglishUs);
        return s;
    }
    // Index 1 is strings[0]. An empty text still counts as present and gives the two header bytes
    // alone.
    if (index > id.strings.size())
        return std::nullopt;
    const std::string& text = id.strings[index - 1];
    const std::size_t units = std::min(text.size(), kMaxStringUnits);
    std::vector<std::uint8_t> s{static_cast<std::uint8_t>(2 + 2 * units), String};
    // Our texts are ASCII, so each character is one UTF-16LE unit.
    for (std::size_t i = 0; i < units; ++i)
        PutLe16(s, static_cast<unsigned char>(text[i]));
    return s;
}

} // namespace varnel::sim
