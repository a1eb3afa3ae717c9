#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnel {

// One field of a standard USB descriptor, decoded: its number and the words that go with it.
struct DescriptorField {
    std::string name;         // "bcdUSB", "bEndpointAddress"
    std::uint32_t value = 0;  // the number as the descriptor holds it
    std::string shown;        // the number as it is listed: "2.00", "0x82", "100"
    std::string suffix;       // right after the number: "mA"
    std::string meaning;      // after a gap: "EP 2 IN", "1x 64 bytes", a string, a class name
    bool spaced = false;      // the meaning stands two blanks off (endpoint words) instead of one
    bool withMeaning = false; // a field that always has a place for its meaning (strings, classes)
    // Lines beneath the field: (name, text), a name "" for a text that stands alone.
    std::vector<std::pair<std::string, std::string>> details;
};

// A descriptor with the ones inside it (a configuration's interfaces, an interface's
// endpoints). 'kind' is empty for a descriptor of a type not decoded ('bytes' holds it) and for
// the note where decoding stopped ('stop' says where and why).
struct DecodedDescriptor {
    std::string kind; // "Device", "Configuration", "Interface", "Endpoint"
    std::vector<DescriptorField> fields;
    std::vector<DecodedDescriptor> children;
    std::vector<std::uint8_t> bytes;
    std::string stop;
    std::size_t offset = 0; // where it starts in the configuration set

    // The field's value, if the descriptor has that field.
    std::optional<std::uint32_t> Value(const std::string& name) const;
};

// The text of a string descriptor's index; nothing when the device gives none.
using StringLookup = std::function<std::optional<std::string>(std::uint8_t index)>;

// Decodes the device descriptor and the configuration set as far as they are whole: a short
// device descriptor, a bLength of 0 or one shorter than the descriptor, a descriptor that runs
// past the set or its total length, or fewer endpoints than announced end the walk there with
// a note; nothing past the bytes given is ever read. 'configUnread', when the device refused to
// give the set or the rest of it, is that reason, for the note where the walk stops.
DecodedDescriptor DecodeDescriptors(std::span<const std::uint8_t> device, std::span<const std::uint8_t> configSet,
                                    const StringLookup& strings, std::string_view configUnread = {});

// The text of a string descriptor (UTF-16LE) in UTF-8; units past the descriptor's bLength
// or the bytes given are left out.
std::string StringDescriptorText(std::span<const std::uint8_t> descriptor);

// The decoded descriptors as lines in the layout USB developers know from the usual listing
// tool: a field's name, its number right-aligned in a column, then its words.
std::vector<std::string> ListDescriptors(const DecodedDescriptor& device);

// The same as JSON Lines: one object per descriptor, fields as numbers, words beside them
// ("NAME_text"), with 'device' naming the device in each object.
std::vector<std::string> DescriptorsJson(const DecodedDescriptor& device, const std::string& deviceName);

// A JSON string literal of the text (quotes, backslashes and control characters escaped).
std::string JsonString(const std::string& text);

} // namespace varnel
