// The descriptor rules of a device check.
#include "device/DeviceCheck.h"

#include "platform/StrFormat.h"

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <utility>

namespace varnel {
namespace {

namespace Type {
// The bDescriptorType values the rules tell apart; other types in the set are passed over.
constexpr std::uint8_t kDevice = 1, kConfiguration = 2, kString = 3, kInterface = 4, kEndpoint = 5;
} // namespace Type

// Device and configuration descriptors must state exactly these lengths. For interfaces and
// endpoints they are minimums, so a longer descriptor passes.
constexpr std::size_t kDeviceLength = 18, kConfigLength = 9, kInterfaceLength = 9, kEndpointLength = 7;
// Transfer types as they stand in bits 0 and 1 of an endpoint's bmAttributes.
constexpr std::uint8_t kBulk = 2, kInterrupt = 3, kIsochronous = 1, kControl = 0;
constexpr unsigned kMaxPowerUnits = 250; // 2 mA each: 500 mA

using Severity = CheckFinding::Severity;

// Applies rules to one stretch of bytes and notes what fails.
class Rules {
public:
    // Only a reference to the report and a view of the bytes are kept, so both must outlive this
    // object. Callers build one per descriptor or set, and offsets given to Expect count from the
    // start of those bytes.
    Rules(CheckReport& report, std::string where, std::span<const std::uint8_t> whole)
        : m_report(report), m_where(std::move(where)), m_whole(whole)
    {}

    // One rule on the descriptor at 'offset' of 'length' bytes: counted, and noted when 'holds' is false.
    bool Expect(bool holds, Severity severity, const char* rule, const char* section, std::size_t offset,
                std::size_t length, std::string text)
    {
        if (holds) // the bytes only for a finding
            return m_report.Apply(true, {});
        // The copied bytes stop at the end of what was received. A length of 0 gives a finding
        // without bytes, for rules that belong to no single place.
        const std::size_t end = std::min(m_whole.size(), offset + length);
        std::vector<std::uint8_t> bytes;
        if (offset < end)
            bytes.assign(m_whole.begin() + static_cast<std::ptrdiff_t>(offset),
                         m_whole.begin() + static_cast<std::ptrdiff_t>(end));
        return m_report.Apply(false, {severity, rule, section, m_where, offset, std::move(bytes), std::move(text)});
    }

private:
    CheckReport& m_report;
    // Copied into each finding to say which descriptor or set its offset refers to.
    const std::string m_where;
    const std::span<const std::uint8_t> m_whole;
};

// Low byte first: 20 00 gives 0x0020, which is 32. There is no range check, so the caller must
// know that b[at + 1] exists.
std::uint16_t Le16(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Class codes a device descriptor may carry; the others are defined for interfaces only.
bool DeviceLevelClass(std::uint8_t code)
{
    switch (code) {
    case 0x00: // each interface names its own
    case 0x02: // communications
    case 0x09: // hub
    case 0x11: // billboard
    case 0xDC: // diagnostic
    case 0xEF: // miscellaneous
    case 0xFF: // vendor specific
        return true;
    default: return false;
    }
}

// The packet sizes allowed for endpoint 0, and for bulk and control endpoints at full speed.
bool ControlPacketSize(unsigned size)
{
    return size == 8 || size == 16 || size == 32 || size == 64;
}

// Applies the rules to single fields and goes on after a failure, so one bad field does not hide
// the next. Only missing bytes end it early.
void CheckDeviceDescriptor(const std::vector<std::uint8_t>& d, CheckReport& report)
{
    Rules rules(report, "device descriptor", d);
    // The arguments of Expect are evaluated even when the rule holds, so the message itself must
    // not index an empty vector. A wrong bLength with 18 bytes present is noted and the checks go
    // on; with fewer bytes they stop, because the rules below read up to d[17].
    if (!rules.Expect(d.size() >= kDeviceLength && d[0] == kDeviceLength, Severity::Error, "bLength", "9.6.1", 0,
                      d.size(),
                      StrFormat("a device descriptor is 18 bytes; bLength says %u and the device sent %zu",
                                d.empty() ? 0u : d[0], d.size())) &&
        d.size() < kDeviceLength)
        return;
    rules.Expect(d[1] == Type::kDevice, Severity::Error, "bDescriptorType", "9.6.1", 1, 1,
                 StrFormat("the device descriptor's type is %u, not 1", d[1]));
    // Binary coded decimal: 0x0110 is release 1.10, and the message prints the high byte, a dot
    // and two digits of the low byte.
    const std::uint16_t bcdUsb = Le16(d, 2);
    rules.Expect(bcdUsb == 0x0100 || bcdUsb == 0x0110 || bcdUsb == 0x0200 || bcdUsb == 0x0201 || bcdUsb == 0x0210,
                 Severity::Warning, "bcdUSB", "9.6.1", 2, 2,
                 StrFormat("bcdUSB %x.%02x is no USB release (1.00, 1.10, 2.00)", bcdUsb >> 8, bcdUsb & 0xFF));
    rules.Expect(DeviceLevelClass(d[4]), Severity::Warning, "bDeviceClass", "9.6.1", 4, 1,
                 StrFormat("class 0x%02x is defined for interfaces, not for a device", d[4]));
    // The finding shows three bytes from offset 4: class, subclass and protocol. Any other class
    // leaves the last two free here.
    rules.Expect(d[4] != 0 || (d[5] == 0 && d[6] == 0), Severity::Error, "bDeviceSubClass", "9.6.1", 4, 3,
                 "with bDeviceClass 0, bDeviceSubClass and bDeviceProtocol must be 0 too");
    rules.Expect(ControlPacketSize(d[7]), Severity::Error, "bMaxPacketSize0", "9.6.1", 7, 1,
                 StrFormat("endpoint 0 takes packets of 8, 16, 32 or 64 bytes, not %u", d[7]));
    rules.Expect(d[17] >= 1, Severity::Error, "bNumConfigurations", "9.6.1", 17, 1,
                 "a device has at least one configuration");
}

// Where a stretch of the set belongs while it is walked.
struct Setting {
    // One Setting is one interface descriptor, so an interface with two alternate settings gives
    // two of them.
    std::uint8_t number = 0, alternate = 0;
    // Where the interface descriptor starts in the set, so that later findings can point back to
    // its fields.
    std::size_t offset = 0;
    unsigned declared = 0, found = 0; // bNumEndpoints and the endpoint descriptors that follow
    // Kept per setting because alternate settings of an interface may use the same endpoint
    // address again.
    std::set<std::uint8_t> addresses;
};

// The configuration descriptor's own fields; false when it is too short to hold them.
bool CheckConfigurationFields(const std::vector<std::uint8_t>& c, Rules& rules)
{
    // Returns false only when fewer than 9 bytes came. With enough bytes a wrong bLength is just
    // noted, since the fields up to c[8] can still be read.
    if (!rules.Expect(c.size() >= kConfigLength && c[0] == kConfigLength, Severity::Error, "bLength", "9.6.3", 0,
                      c.size(),
                      StrFormat("a configuration descriptor is 9 bytes; bLength says %u and the device sent %zu",
                                c.empty() ? 0u : c[0], c.size())) &&
        c.size() < kConfigLength)
        return false;
    rules.Expect(c[1] == Type::kConfiguration, Severity::Error, "bDescriptorType", "9.6.3", 1, 1,
                 StrFormat("the configuration descriptor's type is %u, not 2", c[1]));
    // Compared with the bytes received, so both a device that sends less than it states and one
    // that sends more are found.
    const std::size_t total = Le16(c, 2);
    rules.Expect(
        total == c.size(), Severity::Error, "wTotalLength", "9.6.3", 2, 2,
        StrFormat("wTotalLength says %zu bytes, but the device sent %zu when asked for more", total, c.size()));
    rules.Expect(c[5] != 0, Severity::Error, "bConfigurationValue", "9.6.3", 5, 1,
                 "bConfigurationValue 0 is the unconfigured state; a configuration needs another value");
    // Bit 7 is reserved and set to one by the standard, so 0x80 is a plain bus-powered
    // configuration and 0xC0 a self-powered one.
    rules.Expect((c[7] & 0x80) != 0, Severity::Error, "bmAttributes", "9.6.3", 7, 1,
                 StrFormat("bit 7 of bmAttributes must be set (0x%02x)", c[7]));
    rules.Expect((c[7] & 0x1F) == 0, Severity::Warning, "bmAttributes", "9.6.3", 7, 1,
                 StrFormat("bits 0 to 4 of bmAttributes are reserved and must be 0 (0x%02x)", c[7]));
    // The field counts in steps of 2 mA: 250 gives 500 mA and passes, 251 gives 502 mA and is
    // noted.
    rules.Expect(c[8] <= kMaxPowerUnits, Severity::Error, "bMaxPower", "9.6.3", 8, 1,
                 StrFormat("bMaxPower %u means %u mA; a device draws at most 500 mA", c[8], 2u * c[8]));
    return true;
}

// The packet size and interval an endpoint's transfer type allows at full speed.
void CheckEndpointTransfer(const std::vector<std::uint8_t>& c, std::size_t at, Rules& rules)
{
    // Only the low two bits give the transfer type; the higher ones describe isochronous endpoints
    // further. The four cases below cover all the values the mask leaves.
    const std::uint8_t transfer = c[at + 3] & 0x03;
    // Bits 11 to 15 are masked off because CheckEndpoint has its own rule for them. 0x0840 breaks
    // that rule, but its size here is 0x040 = 64 and passes.
    const unsigned size = Le16(c, at + 4) & 0x7FF;
    const std::uint8_t interval = c[at + 6];
    switch (transfer) {
    case kBulk:
    case kControl:
        rules.Expect(ControlPacketSize(size), Severity::Error, "wMaxPacketSize", "5.8.3", at + 4, 2,
                     StrFormat("a full-speed %s endpoint takes packets of 8, 16, 32 or 64 bytes, not %u",
                               transfer == kBulk ? "bulk" : "control", size));
        break;
    case kInterrupt:
        rules.Expect(size <= 64, Severity::Error, "wMaxPacketSize", "5.7.3", at + 4, 2,
                     StrFormat("a full-speed interrupt endpoint takes at most 64 bytes a packet, not %u", size));
        // The field is one byte, so the upper limit of 255 needs no test.
        rules.Expect(interval >= 1, Severity::Error, "bInterval", "9.6.6", at + 6, 1,
                     "a full-speed interrupt endpoint's bInterval is 1 to 255 frames, not 0");
        break;
    case kIsochronous:
        rules.Expect(size <= 1023, Severity::Error, "wMaxPacketSize", "5.6.3", at + 4, 2,
                     StrFormat("a full-speed isochronous endpoint takes at most 1023 bytes a packet, "
                               "not %u",
                               size));
        // The interval is an exponent, with a period of 2 to the power of bInterval - 1 frames: 1
        // means every frame, 4 every eighth.
        rules.Expect(interval >= 1 && interval <= 16, Severity::Error, "bInterval", "9.6.6", at + 6, 1,
                     StrFormat("an isochronous endpoint's bInterval is 1 to 16, not %u", interval));
        break;
    }
}

// An endpoint descriptor of `length` bytes at `at`, in the setting that precedes it.
void CheckEndpoint(const std::vector<std::uint8_t>& c, std::size_t at, std::size_t length,
                   std::vector<Setting>& settings, Rules& rules)
{
    // The second rule is applied only when the first holds. The length must be known before bytes
    // up to at + 6 are read, and without a setting settings.back() would be undefined.
    if (!rules.Expect(length >= kEndpointLength, Severity::Error, "bLength", "9.6.6", at, length,
                      StrFormat("an endpoint descriptor is 7 bytes, not %zu", length)) ||
        !rules.Expect(!settings.empty(), Severity::Error, "bDescriptorType", "9.6.6", at, length,
                      "an endpoint descriptor before any interface descriptor"))
        return;
    // An endpoint belongs to the interface descriptor last seen before it, which is the last
    // element.
    Setting& setting = settings.back();
    ++setting.found;
    const std::uint8_t address = c[at + 2];
    const std::uint16_t packet = Le16(c, at + 4);
    // Bit 7 is the direction and is not tested: 0x81 passes, 0x80 fails as endpoint 0, and 0x91
    // fails because bit 4 is set.
    rules.Expect((address & 0x0F) != 0 && (address & 0x70) == 0, Severity::Error, "bEndpointAddress", "9.6.6", at + 2,
                 1,
                 StrFormat("0x%02x: an endpoint descriptor names endpoints 1 to 15; bits 4 to 6 are "
                           "reserved",
                           address));
    // The insert does the test and records the address at once; its second value is false when the
    // address was there already. IN and OUT of one number, such as 0x81 and 0x01, are different
    // addresses.
    rules.Expect(setting.addresses.insert(address).second, Severity::Error, "bEndpointAddress", "9.6.6", at + 2, 1,
                 StrFormat("endpoint 0x%02x appears twice in interface %u, setting %u", address, setting.number,
                           setting.alternate));
    rules.Expect((packet & 0xF800) == 0, Severity::Error, "wMaxPacketSize", "9.6.6", at + 4, 2,
                 StrFormat("wMaxPacketSize 0x%04x: bits 11 to 15 must be 0 at full speed", packet));
    CheckEndpointTransfer(c, at, rules);
}

// One descriptor of `length` bytes at `at` inside the set.
void CheckSetMember(const std::vector<std::uint8_t>& c, std::size_t at, std::size_t length,
                    std::vector<Setting>& settings, std::set<std::uint8_t>& interfaceNumbers, Rules& rules)
{
    // The walk in CheckConfiguration has made sure that this byte is inside the set and that the
    // descriptor ends within it.
    const std::uint8_t type = c[at + 1];
    if (type == Type::kInterface) {
        // A descriptor too short to hold its fields opens no setting and adds no interface number.
        if (rules.Expect(length >= kInterfaceLength, Severity::Error, "bLength", "9.6.5", at, length,
                         StrFormat("an interface descriptor is 9 bytes, not %zu", length))) {
            // The endpoint count starts at 0 and grows in CheckEndpoint; CheckInterfaces compares
            // it with the declared one after the walk.
            settings.push_back({c[at + 2], c[at + 3], at, c[at + 4], 0, {}});
            interfaceNumbers.insert(c[at + 2]);
            rules.Expect(c[at + 5] != 0, Severity::Warning, "bInterfaceClass", "9.6.5", at + 5, 1,
                         "interface class 0 is reserved");
        }
    } else if (type == Type::kEndpoint) {
        CheckEndpoint(c, at, length, settings, rules);
    } else {
        // Class and vendor descriptors may stand in the set and pass this rule. Device,
        // configuration and string descriptors are fetched by requests of their own, so one found
        // here suggests that the total is too large.
        rules.Expect(type != Type::kDevice && type != Type::kConfiguration && type != Type::kString, Severity::Error,
                     "wTotalLength", "9.4.3", at, length,
                     StrFormat("a descriptor of type %u inside the configuration set: wTotalLength counts bytes "
                               "that are not the set's",
                               type));
    }
}

// What the settings found add up to: endpoint counts, interface count, numbering.
void CheckInterfaces(const std::vector<std::uint8_t>& c, const std::vector<Setting>& settings,
                     const std::set<std::uint8_t>& interfaceNumbers, Rules& rules)
{
    // Can only be judged after the walk, when the endpoint descriptors of each setting have been
    // counted.
    for (const Setting& s : settings)
        rules.Expect(s.declared == s.found, Severity::Error, "bNumEndpoints", "9.6.5", s.offset + 4, 1,
                     StrFormat("interface %u, setting %u: bNumEndpoints says %u, %u endpoint descriptors follow",
                               s.number, s.alternate, s.declared, s.found));
    // Counts distinct numbers, not descriptors: interface 0 with settings 0 and 1 counts once.
    rules.Expect(c[4] == interfaceNumbers.size(), Severity::Error, "bNumInterfaces", "9.6.3", 4, 1,
                 StrFormat("bNumInterfaces says %u, the set describes %zu interfaces", c[4], interfaceNumbers.size()));
    // Numbers from 0 up, and each interface's settings from 0 up, without gaps.
    std::map<std::uint8_t, std::set<std::uint8_t>> alternates;
    // As with the endpoint addresses, the insert both tests and collects. The map must be full
    // before the loop below looks for gaps.
    for (const Setting& s : settings)
        rules.Expect(alternates[s.number].insert(s.alternate).second, Severity::Error, "bAlternateSetting", "9.6.5",
                     s.offset + 3, 1, StrFormat("interface %u has setting %u twice", s.number, s.alternate));
    unsigned expected = 0;
    // The map gives the numbers in rising order. With interfaces 0 and 2, the second is compared
    // with 1 and noted.
    for (const auto& [number, alts] : alternates) {
        rules.Expect(number == expected, Severity::Warning, "bInterfaceNumber", "9.6.5", 0, 0,
                     StrFormat("interface numbers run from 0 without gaps; %u is not %u", number, expected));
        ++expected;
        // The values are distinct, so they run from 0 without gaps just when the highest plus one
        // equals their count: {0, 1} gives 2 and 2, {0, 2} gives 3 and 2. The set is not empty,
        // since its entry was made by an insert.
        rules.Expect(*alts.rbegin() + 1u == alts.size(), Severity::Warning, "bAlternateSetting", "9.6.5", 0, 0,
                     StrFormat("interface %u: settings run from 0 without gaps", number));
    }
}

void CheckConfiguration(const std::vector<std::uint8_t>& c, CheckReport& report)
{
    // Checks the header's fields first, then walks the descriptors behind it, and last compares
    // what the walk gathered with the counts the descriptors state.
    Rules rules(report, "configuration set", c);
    if (!CheckConfigurationFields(c, rules))
        return;
    // The descriptors within wTotalLength, one after another.
    const std::size_t total = Le16(c, 2);
    // Neither the stated total nor the bytes received may be passed, so the smaller of the two
    // bounds the walk.
    const std::size_t end = std::min(total, c.size());
    std::vector<Setting> settings;
    std::set<std::uint8_t> interfaceNumbers;
    // Starts behind the header as its own bLength gives it. Should that be 0, the first rule in
    // the loop fails at once and ends the walk.
    std::size_t at = c[0];
    // A set of 32 bytes with one interface and two endpoints is walked at 9, 18 and 25; 25 + 7 =
    // 32 then ends the loop.
    while (at < end) {
        const std::size_t length = c[at];
        // Both the length and the type byte must be there, and a length under 2 could not cover
        // them. A length of 0 would also keep the loop in place for ever.
        if (!rules.Expect(at + 1 < end && length >= 2, Severity::Error, "bLength", "9.5", at, end - at,
                          StrFormat("a descriptor at offset %zu has bLength %zu; the rest of the set cannot be read",
                                    at, length)))
            break;
        // Must come before CheckSetMember, which relies on all 'length' bytes being present.
        if (!rules.Expect(at + length <= end, Severity::Error, "wTotalLength", "9.6.3", at, end - at,
                          StrFormat("the descriptor at offset %zu (bLength %zu) runs past wTotalLength (%zu)", at,
                                    length, total)))
            break;
        CheckSetMember(c, at, length, settings, interfaceNumbers, rules);
        at += length;
    }
    // Also runs after a walk that stopped early, on the settings collected up to that point.
    CheckInterfaces(c, settings, interfaceNumbers, rules);
}

void CheckStrings(const RawDescriptors& raw, CheckReport& report)
{
    const auto indexes = StringIndexes(raw.device, raw.configSet);
    // Index 0 is always in the list, so it is left out when asking whether a descriptor names a
    // string at all.
    const bool anyNamed = std::any_of(indexes.begin(), indexes.end(), [](std::uint8_t i) { return i != 0; });
    for (const auto& [index, bytes] : raw.strings) {
        const std::string where = StrFormat("string %u", index);
        // A named vector, because 'rules' keeps a view of it when the string stalled; a temporary
        // would be gone before the rules are applied.
        const std::vector<std::uint8_t> none;
        Rules rules(report, where, bytes ? *bytes : none);
        if (index == 0) {
            // A device that names no strings need not have a language table, so neither its
            // absence nor its content is judged.
            if (!anyNamed)
                continue;
            // Nothing below may look into 'bytes' when the request stalled, hence the continue.
            if (!rules.Expect(bytes.has_value(), Severity::Error, "LANGID", "9.6.7", 0, 0,
                              "the descriptors name strings, but string descriptor 0 (the languages) stalled"))
                continue;
            // Two header bytes and at least one two-byte language make 4. A failure here does not
            // end the checks: the general rule below is applied to index 0 as well.
            rules.Expect(bytes->size() >= 4 && (*bytes)[0] >= 4 && (*bytes)[0] % 2 == 0, Severity::Error, "LANGID",
                         "9.6.7", 0, bytes->size(), "the language table names no language (or has an odd length)");
        } else if (!rules.Expect(bytes.has_value(), Severity::Error, "string index", "9.6.7", 0, 0,
                                 StrFormat("index %u names a string the device does not have (it stalled)", index))) {
            continue;
        }
        // The size is tested first, as the rest reads bytes 0 and 1. Text comes in two-byte units
        // after a two-byte header, so two characters make a bLength of 6 and an odd value cannot
        // be right.
        rules.Expect(bytes->size() >= 2 && (*bytes)[0] == bytes->size() && (*bytes)[0] % 2 == 0 &&
                         (*bytes)[1] == Type::kString,
                     Severity::Error, "bLength", "9.6.7", 0, bytes->size(),
                     StrFormat("a string descriptor has type 3 and an even bLength that matches what the device "
                               "sent (%zu bytes)",
                               bytes->size()));
    }
}

} // namespace

bool CheckReport::Apply(bool holds, CheckFinding finding)
{
    // Counted before the outcome is looked at, so the total covers rules that held too.
    ++checks;
    if (!holds)
        findings.push_back(std::move(finding));
    return holds;
}

std::size_t CheckReport::Count(CheckFinding::Severity severity) const
{
    return static_cast<std::size_t>(
        std::count_if(findings.begin(), findings.end(), [&](const CheckFinding& f) { return f.severity == severity; }));
}

std::vector<std::uint8_t> StringIndexes(const std::vector<std::uint8_t>& device,
                                        const std::vector<std::uint8_t>& configSet)
{
    // Index 0, the language table, is always fetched. The set drops repeats and sorts: device
    // strings 1, 2 and 3 with an interface string 2 give 0, 1, 2, 3.
    std::set<std::uint8_t> indexes{0};
    for (const std::size_t at : {14u, 15u, 16u})
        if (at < device.size() && device[at])
            indexes.insert(device[at]);
    if (configSet.size() > 6 && configSet[6])
        indexes.insert(configSet[6]);
    // Stops when fewer than 9 bytes are left, since no complete interface descriptor fits there,
    // or at a bLength under 2. An index of 0 names no string and is passed over.
    for (std::size_t at = 0; at + 8 < configSet.size() && configSet[at] >= 2; at += configSet[at])
        if (configSet[at + 1] == Type::kInterface && configSet[at] > 8 && configSet[at + 8])
            indexes.insert(configSet[at + 8]);
    return {indexes.begin(), indexes.end()};
}

// The parts do not depend on each other's outcome: a device descriptor too short to check still
// leaves the configuration set and the strings to be judged.
void CheckDescriptors(const RawDescriptors& raw, CheckReport& report)
{
    CheckDeviceDescriptor(raw.device, report);
    CheckConfiguration(raw.configSet, report);
    CheckStrings(raw, report);
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    // The text is empty only before the first byte, so the space goes between bytes and not in
    // front.
    for (const std::uint8_t b : bytes)
        text += StrFormat(text.empty() ? "%02x" : " %02x", b);
    return text;
}

std::vector<std::string> CheckReportLines(const std::string& device, const CheckReport& report)
{
    std::vector<std::string> lines;
    for (const CheckFinding& f : report.findings) {
        // Severity and section are padded to fixed widths so that the rules line up in a column.
        lines.push_back(
            StrFormat("%-7s %-6s %s: %s", SeverityName(f.severity), f.section.c_str(), f.rule.c_str(), f.text.c_str()));
        std::string at = "        " + f.where;
        // Tests whether an offset was given, not its value, so offset 0 is printed too.
        if (f.offset)
            at += StrFormat(", offset %zu", *f.offset);
        if (!f.bytes.empty())
            at += ": " + HexBytes(f.bytes);
        lines.push_back(at);
    }
    // Added even without findings, so the result has at least this line.
    lines.push_back(StrFormat("%s: %zu errors, %zu warnings in %zu checks", device.c_str(), report.Errors(),
                              report.Warnings(), report.checks));
    return lines;
}

const char* SeverityName(CheckFinding::Severity severity)
{
    return severity == CheckFinding::Severity::Error ? "error" : "warning";
}

} // namespace varnel
