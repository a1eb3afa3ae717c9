// The decoded descriptors as text lines and as JSON Lines.
#include "device/UsbDescriptorDecoder.h"

#include "platform/StrFormat.h"

namespace varnel {
namespace {

// Name on the left, number right-aligned so that both fill this many columns.
constexpr std::size_t kColumn = 25;
// Columns added per nesting level; fields sit one step inside their heading and details one step
// further.
constexpr std::size_t kIndentStep = 2;

std::string Pad(const std::string& left, const std::string& right)
{
    const std::size_t used = left.size() + right.size();
    // Text that fills or passes the column still gets one space. "bLength" and "18" use 9 columns,
    // so 16 spaces go between them. The comparison also keeps the unsigned subtraction from
    // wrapping.
    return left + std::string(used < kColumn ? kColumn - used : 1, ' ') + right;
}

void List(const DecodedDescriptor& d, std::size_t depth, std::vector<std::string>& lines)
{
    const std::string indent(depth * kIndentStep, ' ');
    // A stop note or an unrecognized descriptor is a single line: the function returns before any
    // fields or children.
    if (!d.stop.empty()) {
        lines.push_back(indent + "** " + d.stop);
        return;
    }
    if (d.kind.empty()) {
        std::string text = indent + "** UNRECOGNIZED: ";
        for (const std::uint8_t b : d.bytes)
            text += StrFormat(" %02x", b);
        lines.push_back(text);
        return;
    }
    lines.push_back(indent + d.kind + " Descriptor:");
    const std::string fieldIndent = indent + std::string(kIndentStep, ' ');
    for (const DescriptorField& f : d.fields) {
        std::string line = fieldIndent + Pad(f.name, f.shown) + f.suffix;
        // withMeaning writes the separator even when the meaning is empty, so such a line ends in
        // spaces.
        if (f.withMeaning || !f.meaning.empty())
            line += (f.spaced ? "  " : " ") + f.meaning;
        lines.push_back(line);
        // A detail without a name is plain text; a named one is padded so that its text starts
        // after the name column.
        for (const auto& [name, text] : f.details)
            lines.push_back(fieldIndent + std::string(kIndentStep, ' ') + (name.empty() ? text : Pad(name, "") + text));
    }
    for (const DecodedDescriptor& child : d.children)
        List(child, depth + 1, lines);
}

std::string KindKey(const DecodedDescriptor& d)
{
    // Tests the same conditions in the same order as List, so both outputs classify a descriptor
    // alike.
    if (!d.stop.empty())
        return "note";
    if (d.kind.empty())
        return "unrecognized";
    std::string key = d.kind;
    // Lowers only the first letter by ASCII arithmetic, "Device" to "device", and so relies on
    // kind starting with a capital A to Z. The test above ensures there is a first letter.
    key[0] = static_cast<char>(key[0] - 'A' + 'a');
    return key;
}

// Writes one object per descriptor. Children are not nested but follow as lines of their own,
// parent first, and are placed by their offset.
void Json(const DecodedDescriptor& d, const std::string& device, std::vector<std::string>& lines)
{
    std::string line = "{\"device\":" + JsonString(device) + ",\"descriptor\":" + JsonString(KindKey(d)) +
                       StrFormat(",\"offset\":%zu", d.offset);
    if (!d.stop.empty())
        line += ",\"text\":" + JsonString(d.stop);
    if (!d.bytes.empty()) {
        line += ",\"bytes\":[";
        for (std::size_t i = 0; i < d.bytes.size(); ++i)
            line += (i ? "," : "") + std::to_string(d.bytes[i]);
        line += "]";
    }
    for (const DescriptorField& f : d.fields) {
        line += "," + JsonString(f.name) + ":" + std::to_string(f.value);
        // The shown form is kept only if it says more than the number: value 18 shown as "18" adds
        // nothing, while 512 shown as "0x0200" becomes the "_text" entry.
        std::string words = f.shown == std::to_string(f.value) ? "" : f.shown + f.suffix;
        // Removes leading padding; if there is nothing but spaces, the position is npos and the
        // whole string is erased.
        words.erase(0, words.find_first_not_of(' '));
        if (!f.meaning.empty())
            words += (words.empty() ? "" : " ") + f.meaning;
        if (!words.empty())
            line += "," + JsonString(f.name + "_text") + ":" + JsonString(words);
        for (const auto& [name, text] : f.details)
            if (!name.empty())
                line += "," + JsonString(name) + ":" + JsonString(text);
        // The first detail decides: if it has no name, the texts of all details go into one
        // "_words" array, in order.
        if (!f.details.empty() && f.details.front().first.empty()) {
            line += "," + JsonString(f.name + "_words") + ":[";
            for (std::size_t i = 0; i < f.details.size(); ++i)
                line += (i ? "," : "") + JsonString(f.details[i].second);
            line += "]";
        }
    }
    lines.push_back(line + "}");
    for (const DecodedDescriptor& child : d.children)
        Json(child, device, lines);
}

} // namespace

std::vector<std::string> ListDescriptors(const DecodedDescriptor& device)
{
    std::vector<std::string> lines;
    List(device, 0, lines);
    return lines;
}

std::vector<std::string> DescriptorsJson(const DecodedDescriptor& device, const std::string& deviceName)
{
    std::vector<std::string> lines;
    Json(device, deviceName, lines);
    return lines;
}

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += StrFormat("\\u%04x", static_cast<unsigned>(c));
            else
                out += c;
        }
    }
    return out + "\"";
}

} // namespace varnel
