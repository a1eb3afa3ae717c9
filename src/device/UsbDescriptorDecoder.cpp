/*
 * Decodes the raw bytes of a USB device descriptor and its configuration set into a tree of named
 * fields, and string descriptors into UTF-8. DecodeDescriptors goes on to the configuration only
 * when the device descriptor passes its checks. DecodeConfiguration then walks the set by each
 * descriptor's own length and hangs what follows an interface under that interface. The field
 * tables say where a value lies, and Decoder::Field how it is shown. Bytes that do not fit end the
 * walk with a stop entry in the tree, so what was decoded before them is kept.
 */
#include "device/UsbDescriptorDecoder.h"

#include "platform/ChipFacts.h"
#include "platform/StrFormat.h"

#include <algorithm>

namespace varnel {
namespace {

enum class Form {
    Number,
    Bcd,
    Hex16,
    Id, // a vendor or product id: its name may follow
    String,
    Class,
    SubClass,
    Protocol,
    Power,
    ConfigAttributes,
    EndpointAddress,
    EndpointAttributes,
    MaxPacket,
};

// One row of a descriptor's table. The offset counts from the descriptor's first byte, and the
// size is 1 or 2, the two cases Decoder::Read tells apart.
struct FieldLayout {
    std::uint8_t offset;
    std::uint8_t size;
    const char* name;
    Form form;
};

constexpr std::size_t kDeviceLength = 18, kConfigLength = 9;

constexpr FieldLayout kDeviceFields[] = {
    {0, 1, "bLength", Form::Number},
    {1, 1, "bDescriptorType", Form::Number},
    {2, 2, "bcdUSB", Form::Bcd},
    {4, 1, "bDeviceClass", Form::Class},
    {5, 1, "bDeviceSubClass", Form::SubClass},
    {6, 1, "bDeviceProtocol", Form::Protocol},
    {7, 1, "bMaxPacketSize0", Form::Number},
    {8, 2, "idVendor", Form::Id},
    {10, 2, "idProduct", Form::Id},
    {12, 2, "bcdDevice", Form::Bcd},
    {14, 1, "iManufacturer", Form::String},
    {15, 1, "iProduct", Form::String},
    {16, 1, "iSerial", Form::String},
    {17, 1, "bNumConfigurations", Form::Number},
};
constexpr FieldLayout kConfigFields[] = {
    {0, 1, "bLength", Form::Number},
    {1, 1, "bDescriptorType", Form::Number},
    {2, 2, "wTotalLength", Form::Hex16},
    {4, 1, "bNumInterfaces", Form::Number},
    {5, 1, "bConfigurationValue", Form::Number},
    {6, 1, "iConfiguration", Form::String},
    {7, 1, "bmAttributes", Form::ConfigAttributes},
    {8, 1, "MaxPower", Form::Power},
};
constexpr FieldLayout kInterfaceFields[] = {
    {0, 1, "bLength", Form::Number},
    {1, 1, "bDescriptorType", Form::Number},
    {2, 1, "bInterfaceNumber", Form::Number},
    {3, 1, "bAlternateSetting", Form::Number},
    {4, 1, "bNumEndpoints", Form::Number},
    {5, 1, "bInterfaceClass", Form::Class},
    {6, 1, "bInterfaceSubClass", Form::SubClass},
    {7, 1, "bInterfaceProtocol", Form::Protocol},
    {8, 1, "iInterface", Form::String},
};
constexpr FieldLayout kEndpointFields[] = {
    {0, 1, "bLength", Form::Number},
    {1, 1, "bDescriptorType", Form::Number},
    {2, 1, "bEndpointAddress", Form::EndpointAddress},
    {3, 1, "bmAttributes", Form::EndpointAttributes},
    {4, 2, "wMaxPacketSize", Form::MaxPacket},
    {6, 1, "bInterval", Form::Number},
    {7, 1, "bRefresh", Form::Number}, // audio endpoints (bLength 9) only
    {8, 1, "bSynchAddress", Form::Number},
};

const char* ClassName(std::uint32_t code)
{
    switch (code) {
    case 0x01: return "Audio";
    case 0x02: return "Communications";
    case 0x03: return "Human Interface Device";
    case 0x07: return "Printer";
    case 0x08: return "Mass Storage";
    case 0x09: return "Hub";
    case 0x0A: return "CDC Data";
    case 0x0E: return "Video";
    case 0xDC: return "Diagnostic";
    case 0xE0: return "Wireless";
    case 0xEF: return "Miscellaneous Device";
    case 0xFE: return "Application Specific Interface";
    case 0xFF: return "Vendor Specific Class";
    default: return "";
    }
}

// Reads fields from one run of bytes at a time: first the device descriptor, then the
// configuration set, once DecodeConfiguration has replaced bytes. It only refers to the bytes and
// the lookup, so both must outlive it.
struct Decoder {
    std::span<const std::uint8_t> bytes;
    const StringLookup& strings;
    // Stays 0 while the device descriptor is decoded; DecodeDescriptors sets it before the
    // configuration, whose MaxPower needs it.
    std::uint16_t bcdUsb = 0;

    // Two-byte values are little-endian: 0x00 0x02 gives 0x0200. The caller must keep at + size
    // within bytes; Descriptor does so by its length test.
    std::uint32_t Read(std::size_t at, std::size_t size) const
    {
        return size == 2 ? std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 : bytes[at];
    }

    DescriptorField Field(const FieldLayout& layout, std::size_t start) const
    {
        DescriptorField f;
        f.name = layout.name;
        f.value = Read(start + layout.offset, layout.size);
        const std::uint32_t v = f.value;
        f.shown = std::to_string(v);
        switch (layout.form) {
        case Form::Number: break;
        // Each hex digit is one decimal digit here, so 0x0210 becomes " 2.10".
        case Form::Bcd: f.shown = StrFormat("%2x.%02x", v >> 8, v & 0xFF); break;
        case Form::Hex16: f.shown = StrFormat("0x%04x", v); break;
        case Form::Id:
            f.shown = StrFormat("0x%04x", v);
            f.withMeaning = true;
            break;
        case Form::String:
            f.withMeaning = true;
            // Index 0 means that the device has no such string, and the lookup itself may be
            // empty; a string that cannot be had leaves the meaning empty.
            if (v != 0 && strings)
                f.meaning = strings(static_cast<std::uint8_t>(v)).value_or("");
            break;
        case Form::Class:
            f.withMeaning = true;
            f.meaning = ClassName(v);
            break;
        case Form::SubClass:
        case Form::Protocol:
            f.withMeaning = true;
            if (v == 0xFF)
                f.meaning = layout.form == Form::SubClass ? "Vendor Specific Subclass" : "Vendor Specific Protocol";
            break;
        // A raw 50 shows as 100 mA for a device with bcdUSB 0x0200 and as 400 mA from 0x0300 on.
        case Form::Power:
            // Units of 2 mA up to USB 2, of 8 mA from USB 3 on.
            f.shown = std::to_string(v * (bcdUsb >= 0x0300 ? 8 : 2));
            f.suffix = "mA";
            break;
        case Form::ConfigAttributes:
            f.shown = StrFormat("0x%02x", v);
            // Bit 7 has to be set in a configuration descriptor, so its absence gets a line; 0xA0
            // gives bus powered with remote wakeup.
            if (!(v & 0x80))
                f.details.emplace_back("", "(Missing must-be-set bit!)");
            f.details.emplace_back("", (v & 0x40) ? "Self Powered" : "(Bus Powered)");
            if (v & 0x20)
                f.details.emplace_back("", "Remote Wakeup");
            if (v & 0x10)
                f.details.emplace_back("", "Battery Powered");
            break;
        case Form::EndpointAddress:
            f.shown = StrFormat("0x%02x", v);
            // Bit 7 is the direction and the low four bits are the number: 0x81 gives "EP 1 IN".
            f.meaning = StrFormat("EP %u %s", v & 0x0F, (v & 0x80) ? "IN" : "OUT");
            f.spaced = true;
            break;
        case Form::EndpointAttributes: {
            static const char* const kTypes[] = {"Control", "Isochronous", "Bulk", "Interrupt"};
            static const char* const kSynch[] = {"None", "Asynchronous", "Adaptive", "Synchronous"};
            static const char* const kUsage[] = {"Data", "Feedback", "Implicit feedback Data", "(reserved)"};
            // Three two-bit groups from the bottom up; the mask keeps each index inside its table
            // of four. 0x05 gives Isochronous, Asynchronous, Data.
            f.details.emplace_back("Transfer Type", kTypes[v & 3]);
            f.details.emplace_back("Synch Type", kSynch[(v >> 2) & 3]);
            f.details.emplace_back("Usage Type", kUsage[(v >> 4) & 3]);
            break;
        }
        case Form::MaxPacket: {
            // The backslash keeps the last three characters from being read as the trigraph for a
            // closing bracket.
            static const char* const kPerFrame[] = {"1x", "2x", "3x", "(?\?)"};
            f.shown = StrFormat("0x%04x", v);
            // Bits 0 to 10 are the packet size, bits 11 and 12 the additional transactions: 0x1400
            // gives index 2 and 1024, shown as "3x 1024 bytes".
            f.meaning = StrFormat("%s %u bytes", kPerFrame[(v >> 11) & 3], v & 0x7FF);
            f.spaced = true;
            break;
        }
        }
        return f;
    }

    // The fields that lie whole within the descriptor's 'length' bytes at 'start'.
    template <std::size_t N>
    DecodedDescriptor Descriptor(const char* kind, const FieldLayout (&layouts)[N], std::size_t start,
                                 std::size_t length) const
    {
        DecodedDescriptor d;
        d.kind = kind;
        d.offset = start;
        // This test drops bRefresh and bSynchAddress from a 7-byte endpoint descriptor. It also
        // keeps Read in bounds, as long as start + length lies within bytes.
        for (const FieldLayout& layout : layouts)
            if (layout.offset + layout.size <= length)
                d.fields.push_back(Field(layout, start));
        return d;
    }
};

// An entry without kind or fields that only carries a text; Stop puts the byte position in front
// of it.
DecodedDescriptor Note(std::size_t at, std::string text)
{
    DecodedDescriptor d;
    d.offset = at;
    d.stop = std::move(text);
    return d;
}

DecodedDescriptor Stop(std::size_t at, const std::string& why)
{
    return Note(at, StrFormat("stops at byte %zu: ", at) + why);
}

void DecodeConfiguration(Decoder& decoder, std::span<const std::uint8_t> set, std::string_view unread,
                         DecodedDescriptor& device)
{
    // Where the set stops short, the reason the device gave none or no more of it.
    const auto stopShort = [unread](std::size_t at, std::string why) {
        if (!unread.empty())
            why += " (" + std::string(unread) + ")";
        return Stop(at, why);
    };
    // The size is tested first, so set[1] is there to read; it also gives std::clamp below a lower
    // bound no greater than its upper one.
    if (set.size() < kConfigLength || set[1] != UsbDescriptorType::kConfiguration) {
        device.children.push_back(
            stopShort(0, set.empty() ? "no configuration descriptor" : "no whole configuration descriptor"));
        return;
    }
    decoder.bytes = set;
    const std::size_t ownLength = std::clamp<std::size_t>(set[0], kConfigLength, set.size());
    DecodedDescriptor config = decoder.Descriptor("Configuration", kConfigFields, 0, ownLength);
    const std::size_t totalLength = decoder.Read(2, 2);
    // Bytes after wTotalLength do not belong to the set and bytes after set.size() were not
    // received, so the walk ends at the smaller.
    const std::size_t end = std::min(totalLength, set.size());
    // Points into config.children. After the first interface, only another interface is added
    // there and the pointer is renewed at once, so it stays valid even if adding moves the
    // elements.
    DecodedDescriptor* interface = nullptr;
    std::size_t at = set[0];
    std::string stop;
    while (at < end) {
        DecodedDescriptor& parent = interface ? *interface : config;
        // Both the length and the type must lie before end; with one byte left, reading the type
        // would go past it.
        if (end - at < 2) {
            stop = StrFormat("%zu byte(s) left, too few for a descriptor", end - at);
            break;
        }
        const std::size_t length = set[at];
        const std::uint8_t type = set[at + 1];
        // A length of 0 would never move the walk on, and 1 would start the next descriptor at
        // this one's type byte.
        if (length < 2) {
            stop = StrFormat("bLength %zu", length);
            break;
        }
        // Keeps the field reads and the copy below inside the set. The position stays at the
        // descriptor that failed, so the stop entry names its first byte.
        if (length > end - at) {
            stop = StrFormat("bLength %zu runs past the end of the set (byte %zu)", length, end);
            break;
        }
        if (type == UsbDescriptorType::kInterface) {
            config.children.push_back(decoder.Descriptor("Interface", kInterfaceFields, at, length));
            interface = &config.children.back();
        } else if (type == UsbDescriptorType::kEndpoint) {
            parent.children.push_back(decoder.Descriptor("Endpoint", kEndpointFields, at, length));
        } else {
            DecodedDescriptor other;
            other.offset = at;
            other.bytes.assign(set.begin() + static_cast<std::ptrdiff_t>(at),
                               set.begin() + static_cast<std::ptrdiff_t>(at + length));
            parent.children.push_back(std::move(other));
        }
        at += length;
    }
    // Interfaces that announce more endpoints than follow them.
    for (DecodedDescriptor& child : config.children) {
        if (child.kind != "Interface")
            continue;
        // An interface descriptor shorter than 5 bytes has no such field; it then counts as 0 and
        // draws no note.
        const auto announced = child.Value("bNumEndpoints").value_or(0);
        const auto present = std::count_if(child.children.begin(), child.children.end(),
                                           [](const DecodedDescriptor& d) { return d.kind == "Endpoint"; });
        if (present < static_cast<std::ptrdiff_t>(announced))
            child.children.push_back(
                Note(child.offset, StrFormat("bNumEndpoints %u, but %zu endpoint descriptor(s) follow", announced,
                                             static_cast<std::size_t>(present))));
    }
    // Only when the walk gave no reason of its own: a descriptor cut off by the end of the bytes
    // has already set one.
    if (stop.empty() && totalLength > set.size())
        stop = StrFormat("wTotalLength %zu runs past the %zu bytes read", totalLength, set.size());
    if (!stop.empty()) {
        DecodedDescriptor& parent = interface ? *interface : config;
        parent.children.push_back(stopShort(at, stop));
    }
    // Comes last, because interface may point into config until here.
    device.children.push_back(std::move(config));
}

} // namespace

std::optional<std::uint32_t> DecodedDescriptor::Value(const std::string& name) const
{
    for (const DescriptorField& f : fields)
        if (f.name == name)
            return f.value;
    return std::nullopt;
}

DecodedDescriptor DecodeDescriptors(std::span<const std::uint8_t> device, std::span<const std::uint8_t> configSet,
                                    const StringLookup& strings, std::string_view configUnread)
{
    Decoder decoder{device, strings};
    const std::size_t given = std::min(device.size(), kDeviceLength);
    // No field past the descriptor's own bLength is its own; its first two always show.
    const std::size_t length = given < 2 ? given : std::min<std::size_t>(given, std::max<std::size_t>(device[0], 2));
    // With 18 bytes given and a bLength of 8, the fields up to bMaxPacketSize0 show before a check
    // below ends the decoding.
    DecodedDescriptor d = decoder.Descriptor("Device", kDeviceFields, 0, length);
    if (given < kDeviceLength || device[1] != UsbDescriptorType::kDevice) {
        d.children.push_back(Stop(given, given < kDeviceLength
                                             ? StrFormat("the device descriptor has %zu of 18 bytes", given)
                                             : std::string("not a device descriptor")));
        return d;
    }
    if (device[0] < kDeviceLength) {
        d.children.push_back(Stop(0, StrFormat("bLength %u, where a device descriptor has 18 bytes", device[0])));
        return d;
    }
    // Must come before DecodeConfiguration, which points the decoder at other bytes.
    decoder.bcdUsb = static_cast<std::uint16_t>(decoder.Read(2, 2));
    DecodeConfiguration(decoder, configSet, configUnread, d);
    return d;
}

// Turns the little-endian UTF-16 text after the two header bytes into UTF-8; a descriptor without
// text gives an empty string.
std::string StringDescriptorText(std::span<const std::uint8_t> descriptor)
{
    std::string text;
    if (descriptor.size() < 2)
        return text;
    // Bytes beyond bLength do not count, nor do bytes that were not received; the loop's test
    // drops an odd last byte.
    const std::size_t end = std::min<std::size_t>(descriptor[0], descriptor.size());
    for (std::size_t at = 2; at + 1 < end; at += 2) {
        std::uint32_t unit = descriptor[at] | (descriptor[at + 1] << 8);
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 3 < end) {
            const std::uint32_t low = descriptor[at + 2] | (descriptor[at + 3] << 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // The halves D83D DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra step
                // then skips the second half.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                at += 2;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF)
            unit = 0xFFFD; // an unpaired half
        if (unit < 0x80) {
            text += static_cast<char>(unit);
        } else if (unit < 0x800) {
            text += static_cast<char>(0xC0 | (unit >> 6));
            text += static_cast<char>(0x80 | (unit & 0x3F));
        } else if (unit < 0x10000) {
            text += static_cast<char>(0xE0 | (unit >> 12));
            text += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (unit >> 18));
            text += static_cast<char>(0x80 | ((unit >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return text;
}

} // namespace varnel
