// The request rules of a device check, and the check as a whole over the driver.
#include "device/DeviceCheck.h"

#include "platform/DriverApi.h"
#include "platform/DriverBackend.h"
#include "platform/DriverRecords.h"
#include "platform/StrFormat.h"

#include <array>
#include <cerrno>
#include <map>
#include <set>

namespace varnel {
namespace {

namespace Request {
constexpr std::uint8_t kGetStatus = 0x00, kReserved = 0x02, kGetConfiguration = 0x08, kSetConfiguration = 0x09,
                       kGetInterface = 0x0A, kSetInterface = 0x0B;
} // namespace Request

// Recipient codes for the low bits of a setup packet's first byte; Note ORs them with the
// direction bit.
constexpr std::uint8_t kRecipientDevice = 0, kRecipientInterface = 1, kRecipientEndpoint = 2;
// A configuration descriptor without its interfaces. Its bytes 2 and 3 hold the total length that
// the second read is sized from.
constexpr std::size_t kConfigHeaderSize = 9;
constexpr std::size_t kRoomToSpare = 64;
constexpr std::size_t kLargestAsk = 4096; // a page: what the kernel's usbfs takes in one control transfer
// A descriptor's length field is one byte, so no string descriptor can be longer than this.
constexpr std::size_t kLongestString = 255;
constexpr std::uint8_t kSelfPowered = 0x40;

using Severity = CheckFinding::Severity;

// One standard request as the check sends it, and what came back.
struct Answer {
    // 0, or the errno value of the I/O control. When it is not 0, Send leaves data empty.
    int error = 0;
    std::vector<std::uint8_t> data;
};

// Sends requests and judges their answers. The class remembers the setup packet of the latest
// request, and each broken rule is reported with those bytes, so the Expect calls for a request
// must come before the next Send or Note.
class RequestRules {
public:
    RequestRules(DriverConnection& connection, CheckReport& report) : m_connection(connection), m_report(report) {}

    // Sends one standard request through the driver's general control transfer. 'length' is both
    // the size of the buffer and the wLength shown in findings; for a request without data it is
    // 0.
    Answer Send(bool in, std::uint8_t recipient, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                std::uint16_t length)
    {
        ControlTransferRecord record;
        record.direction = in ? 1 : 0;
        record.requestType = 0; // standard
        record.recipient = recipient;
        record.request = request;
        record.value = value;
        record.index = index;
        Note(in, recipient, request, value, index, length);
        Answer answer;
        answer.data.assign(length, 0);
        std::uint32_t returned = 0;
        answer.error = m_connection.IoControl(IoctlCode::VendorOrClassRequest, record.Encode(), answer.data, returned);
        // The count is capped at the buffer's size, so a larger one cannot grow the data with
        // bytes that never arrived. After this the size of data tells how much the device sent,
        // which ExpectAnswer relies on.
        answer.data.resize(answer.error ? 0 : std::min<std::size_t>(returned, length));
        return answer;
    }

    // The setup packet findings show from now on: that of a request made another way.
    void Note(bool in, std::uint8_t recipient, std::uint8_t request, std::uint16_t value, std::uint16_t index,
              std::uint16_t length)
    {
        // The eight bytes in wire order, with 16-bit fields low byte first. Bits 5 and 6 of the
        // first byte stay 0, the standard type. GET_STATUS of endpoint 0x81 gives 82 00 00 00 81
        // 00 02 00: 0x80 for IN with recipient 2, request 0, value 0, index 0x0081, length 2.
        m_setup = {static_cast<std::uint8_t>((in ? 0x80 : 0) | recipient),
                   request,
                   static_cast<std::uint8_t>(value),
                   static_cast<std::uint8_t>(value >> 8),
                   static_cast<std::uint8_t>(index),
                   static_cast<std::uint8_t>(index >> 8),
                   static_cast<std::uint8_t>(length),
                   static_cast<std::uint8_t>(length >> 8)};
    }

    // One rule on the answer to the request last sent.
    bool Expect(bool holds, Severity severity, const char* rule, const char* section, std::string where,
                std::string text)
    {
        // A rule that holds is passed to the report too, with an empty finding. The result lets a
        // caller skip the checks that depend on this one.
        if (holds)
            return m_report.Apply(true, {});
        return m_report.Apply(false, {severity, rule, section, std::move(where), 0,
                                      std::vector<std::uint8_t>(m_setup.begin(), m_setup.end()), std::move(text)});
    }

    // The request was answered with exactly 'length' bytes.
    bool ExpectAnswer(const Answer& answer, std::size_t length, const char* rule, const char* section,
                      const std::string& where)
    {
        // A failed request is reported once, as unanswered, and its length is not judged. Callers
        // index into data only after this returns true, which guarantees exactly 'length' bytes.
        if (answer.error)
            return Expect(false, Severity::Error, rule, section, where,
                          StrFormat("the device did not answer (%s)",
                                    answer.error == EPIPE ? "it stalled" : SystemErrorText(answer.error).c_str()));
        return Expect(answer.data.size() == length, Severity::Error, rule, section, where,
                      StrFormat("the answer has %zu bytes, not %zu", answer.data.size(), length));
    }

    bool ExpectStall(const Answer& answer, const char* rule, const char* section, const std::string& where,
                     const std::string& what)
    {
        // EPIPE is how a stall arrives from the driver. A timeout or another error breaks the rule
        // just as a successful answer does, and the text tells the two apart.
        return Expect(answer.error == EPIPE, Severity::Error, rule, section, where,
                      answer.error ? StrFormat("%s ended with %s instead of a stall", what.c_str(),
                                               SystemErrorText(answer.error).c_str())
                                   : StrFormat("%s was answered; the device must stall it", what.c_str()));
    }

private:
    DriverConnection& m_connection;
    CheckReport& m_report;
    std::array<std::uint8_t, 8> m_setup{};
};

// Interfaces of the set with their settings' endpoint addresses.
using Layout = std::map<std::uint8_t, std::map<std::uint8_t, std::set<std::uint8_t>>>;

// Walks the descriptors of a configuration set and files each endpoint address under the interface
// and setting it follows. A set with interface 0, setting 0 and endpoints 0x81 and 0x02 gives {0:
// {0: {0x02, 0x81}}}. A setting without endpoints still gets an entry, with an empty set.
Layout LayoutOf(const std::vector<std::uint8_t>& c)
{
    Layout layout;
    // Points at the set of the latest interface descriptor, and is null before the first one, so
    // an endpoint ahead of it is dropped. The pointer stays valid while the maps grow, because
    // std::map does not move its elements.
    std::set<std::uint8_t>* endpoints = nullptr;
    // The walk ends at the total length the set declares or at the bytes received, whichever is
    // smaller. Bytes 20 00 declare 32, so bytes sent beyond those 32 are not read as descriptors.
    const std::size_t end = c.size() >= 4 ? std::min<std::size_t>(c.size(), c[2] | (c[3] << 8)) : 0;
    // A length below 2 ends the walk: 0 would never advance, and 1 leaves no room for the type
    // byte. A descriptor that runs past the end also stops it, which keeps the reads below inside
    // the set.
    for (std::size_t at = 0; at + 1 < end && c[at] >= 2 && at + c[at] <= end; at += c[at]) {
        if (c[at + 1] == 4 && c[at] >= 9)
            endpoints = &layout[c[at + 2]][c[at + 3]];
        else if (c[at + 1] == 5 && c[at] >= 7 && endpoints)
            endpoints->insert(c[at + 2]);
    }
    return layout;
}

// Runs the request rules in an order that matters: status is read first, then the configuration is
// selected again, then each interface's settings are tried. These requests change the device's
// state, and the later expectations build on what the earlier steps selected.
void CheckRequests(RequestRules& rules, DriverConnection& connection, const std::vector<std::uint8_t>& config)
{
    const Layout layout = LayoutOf(config);
    // Byte 5 is the value that selects this configuration; 1 is assumed when the set is too short
    // to hold it.
    const std::uint8_t value = config.size() > 5 ? config[5] : 1;

    // GET_STATUS of the device, each interface, endpoint 0 and each endpoint of the first settings.
    Answer a = rules.Send(true, kRecipientDevice, Request::kGetStatus, 0, 0, 2);
    if (rules.ExpectAnswer(a, 2, "GET_STATUS", "9.4.5", "GET_STATUS (device)")) {
        // The mask leaves out bit 0, self-powered, and bit 1, remote wakeup. An answer of 03 00
        // passes; 04 00 does not.
        rules.Expect((a.data[0] & 0xFC) == 0 && a.data[1] == 0, Severity::Error, "GET_STATUS", "9.4.5",
                     "GET_STATUS (device)",
                     StrFormat("bits 2 to 15 are reserved and must be 0 (%02x %02x)", a.data[0], a.data[1]));
        // Byte 7 holds the configuration's attributes. Only one mismatch is reported: a device
        // that says self-powered under a bus-powered configuration. The opposite passes, since a
        // self-powered device may be running from the bus at the moment.
        const bool selfPowered = config.size() > 7 && (config[7] & kSelfPowered);
        rules.Expect(selfPowered || !(a.data[0] & 1), Severity::Warning, "GET_STATUS", "9.4.5", "GET_STATUS (device)",
                     "the device says it is self-powered; its configuration says bus-powered");
    }
    // Endpoint 0 has no descriptor of its own, so it is put in by hand. The set also asks just
    // once about an address that appears under several interfaces.
    std::set<std::uint8_t> present{0x00};
    for (const auto& [number, settings] : layout) {
        const std::string where = StrFormat("GET_STATUS (interface %u)", number);
        a = rules.Send(true, kRecipientInterface, Request::kGetStatus, 0, number, 2);
        if (rules.ExpectAnswer(a, 2, "GET_STATUS", "9.4.5", where))
            rules.Expect(
                a.data[0] == 0 && a.data[1] == 0, Severity::Error, "GET_STATUS", "9.4.5", where,
                StrFormat("an interface's status is reserved and must be 0 (%02x %02x)", a.data[0], a.data[1]));
        // The map is ordered, so begin() is the lowest-numbered setting. Endpoints found only in
        // other settings are left out, as they need not exist until their setting is selected.
        if (!settings.empty())
            present.insert(settings.begin()->second.begin(), settings.begin()->second.end());
    }
    for (const std::uint8_t endpoint : present) {
        const std::string where = StrFormat("GET_STATUS (endpoint 0x%02x)", endpoint);
        a = rules.Send(true, kRecipientEndpoint, Request::kGetStatus, 0, endpoint, 2);
        if (rules.ExpectAnswer(a, 2, "GET_STATUS", "9.4.5", where))
            rules.Expect((a.data[0] & 0xFE) == 0 && a.data[1] == 0, Severity::Error, "GET_STATUS", "9.4.5", where,
                         StrFormat("bits 1 to 15 are reserved and must be 0 (%02x %02x)", a.data[0], a.data[1]));
    }
    // An endpoint the configuration does not have.
    std::uint8_t missing = 0x8F;
    // Searches down from IN endpoint 15 for an address not in use. With 0x8F and 0x8E present it
    // settles on 0x8D.
    while (present.count(missing) && missing > 0x81)
        --missing;
    a = rules.Send(true, kRecipientEndpoint, Request::kGetStatus, 0, missing, 2);
    rules.ExpectStall(a, "GET_STATUS", "9.4.5", StrFormat("GET_STATUS (endpoint 0x%02x)", missing),
                      StrFormat("GET_STATUS of endpoint 0x%02x, which the configuration lacks,", missing));

    // The configuration: read it, select it again, ask for one that does not exist.
    a = rules.Send(true, kRecipientDevice, Request::kGetConfiguration, 0, 0, 1);
    if (rules.ExpectAnswer(a, 1, "GET_CONFIGURATION", "9.4.2", "GET_CONFIGURATION"))
        rules.Expect(a.data[0] == value || a.data[0] == 0, Severity::Error, "GET_CONFIGURATION", "9.4.2",
                     "GET_CONFIGURATION",
                     StrFormat("configuration %u is neither 0 nor the device's (%u)", a.data[0], value));
    // Selecting a configuration puts every interface back in setting 0, even when that
    // configuration is already active. The first GET_INTERFACE check further down counts on it.
    a = rules.Send(false, kRecipientDevice, Request::kSetConfiguration, value, 0, 0);
    rules.Expect(a.error == 0, Severity::Error, "SET_CONFIGURATION", "9.4.7", "SET_CONFIGURATION",
                 StrFormat("SET_CONFIGURATION %u, the device's own configuration, failed (%s)", value,
                           SystemErrorText(a.error).c_str()));
    a = rules.Send(true, kRecipientDevice, Request::kGetConfiguration, 0, 0, 1);
    if (rules.ExpectAnswer(a, 1, "GET_CONFIGURATION", "9.4.2", "GET_CONFIGURATION"))
        rules.Expect(a.data[0] == value, Severity::Error, "GET_CONFIGURATION", "9.4.2", "GET_CONFIGURATION",
                     StrFormat("after SET_CONFIGURATION %u the device reports configuration %u", value, a.data[0]));
    const std::uint8_t undefined = static_cast<std::uint8_t>(value + 1);
    a = rules.Send(false, kRecipientDevice, Request::kSetConfiguration, undefined, 0, 0);
    rules.ExpectStall(a, "SET_CONFIGURATION", "9.4.7", "SET_CONFIGURATION",
                      StrFormat("SET_CONFIGURATION %u, a configuration the device does not have,", undefined));
    if (a.error == 0) // it took it: put the real one back
        rules.Send(false, kRecipientDevice, Request::kSetConfiguration, value, 0, 0);

    // Each interface: its setting, every other setting selected and read back, one that does not exist.
    for (const auto& [number, settings] : layout) {
        const std::string where = StrFormat("GET_INTERFACE (interface %u)", number);
        a = rules.Send(true, kRecipientInterface, Request::kGetInterface, 0, number, 1);
        if (rules.ExpectAnswer(a, 1, "GET_INTERFACE", "9.4.4", where))
            rules.Expect(a.data[0] == 0, Severity::Error, "GET_INTERFACE", "9.4.4", where,
                         StrFormat("after SET_CONFIGURATION the interface is in setting %u, not 0", a.data[0]));
        for (const auto& [alternate, endpoints] : settings) {
            // Through the driver, which keeps its pipes to the setting chosen.
            const auto select = InterfaceSelectRecord{number, alternate}.Encode();
            std::uint32_t returned = 0;
            std::vector<std::uint8_t> none;
            const int error = connection.IoControl(IoctlCode::SetInterface, select, none, returned);
            const std::string setWhere = StrFormat("SET_INTERFACE (interface %u, setting %u)", number, alternate);
            // The selection went through the driver and not through Send, so the packet is
            // recorded by hand. Otherwise a failure here would be reported with the bytes of the
            // previous request.
            rules.Note(false, kRecipientInterface, Request::kSetInterface, alternate, number, 0);
            // When the selection failed, reading the setting back would only report the same
            // failure again, so the next setting is tried.
            if (!rules.Expect(
                    error == 0, Severity::Error, "SET_INTERFACE", "9.4.10", setWhere,
                    StrFormat("selecting a setting the interface has failed (%s)", SystemErrorText(error).c_str())))
                continue;
            a = rules.Send(true, kRecipientInterface, Request::kGetInterface, 0, number, 1);
            if (rules.ExpectAnswer(a, 1, "GET_INTERFACE", "9.4.4", where))
                rules.Expect(
                    a.data[0] == alternate, Severity::Error, "GET_INTERFACE", "9.4.4", where,
                    StrFormat("after SET_INTERFACE %u the interface reports setting %u", alternate, a.data[0]));
        }
        // One past the highest setting: settings 0, 1 and 2 give 3. LayoutOf creates an interface
        // together with its first setting, so rbegin() has an element to return.
        const std::uint8_t beyond = static_cast<std::uint8_t>(settings.rbegin()->first + 1);
        a = rules.Send(false, kRecipientInterface, Request::kSetInterface, beyond, number, 0);
        rules.ExpectStall(a, "SET_INTERFACE", "9.4.10",
                          StrFormat("SET_INTERFACE (interface %u, setting %u)", number, beyond),
                          StrFormat("SET_INTERFACE %u, a setting interface %u does not have,", beyond, number));
        // Puts the interface back in setting 0 through the driver, so that its pipes match again
        // after the settings tried above. The result is not checked and adds no finding.
        const auto first = InterfaceSelectRecord{number, 0}.Encode();
        std::uint32_t returned = 0;
        std::vector<std::uint8_t> none;
        connection.IoControl(IoctlCode::SetInterface, first, none, returned);
    }

    // A request code USB 2.0 leaves undefined (reserved).
    a = rules.Send(true, kRecipientDevice, Request::kReserved, 0, 0, 2);
    rules.ExpectStall(a, "undefined request", "9.2.7", "request 0x02 (reserved)", "the reserved standard request 0x02");
}

} // namespace

// Returns 0 once the check has run to its end, whatever it found; the findings are in the report.
// Another value is the error of opening the device or of reading its device or configuration
// descriptor, and then no rule has been applied.
int CheckDevice(DriverBackend& backend, const std::string& deviceName, CheckReport& report)
{
    int error = 0;
    const auto connection = backend.Open(deviceName, error);
    if (!connection)
        return error;
    RawDescriptors raw;
    std::uint32_t returned = 0;
    raw.device.assign(kDeviceDescriptorSize, 0);
    if ((error = connection->IoControl(IoctlCode::DeviceDescriptor, {}, raw.device, returned)))
        return error;
    raw.device.resize(std::min<std::size_t>(returned, raw.device.size()));
    // The configuration descriptor alone first, then the set asked with room to spare, so a
    // device that sends more than wTotalLength shows it; as much as a host's interface takes.
    raw.configSet.assign(kConfigHeaderSize, 0);
    if ((error = connection->IoControl(IoctlCode::ConfigDescriptor, {}, raw.configSet, returned)))
        return error;
    // The total length lies in bytes 2 and 3. With fewer than 4 bytes there is no length to ask
    // for, so the short reply itself goes to the descriptor rules.
    if (returned >= 4) {
        const std::size_t total = raw.configSet[2] | (raw.configSet[3] << 8);
        // The spare room is cut at kLargestAsk, but the declared total is never cut. A total of 32
        // asks for 96 bytes, 4050 asks for 4096, and 5000 asks for 5000.
        raw.configSet.assign(std::max(std::min(total + kRoomToSpare, kLargestAsk), total), 0);
        if ((error = connection->IoControl(IoctlCode::ConfigDescriptor, {}, raw.configSet, returned)))
            return error;
    }
    raw.configSet.resize(std::min<std::size_t>(returned, raw.configSet.size()));

    // Stays 0 until string 0 has been read, so that string must come before the others in the list
    // for them to be asked in a language the device offers.
    std::uint16_t language = 0;
    for (const std::uint8_t index : StringIndexes(raw.device, raw.configSet)) {
        const auto record = StringRequestRecord{index, index == 0 ? std::uint16_t{0} : language}.Encode();
        std::vector<std::uint8_t> bytes(kLongestString);
        const int stringError = connection->IoControl(IoctlCode::StringDescriptor, record, bytes, returned);
        // A string that cannot be read does not end the check. It is kept without bytes, so the
        // descriptor rules can tell it from an empty answer.
        if (stringError) {
            raw.strings.emplace_back(index, std::nullopt);
            continue;
        }
        bytes.resize(std::min<std::size_t>(returned, bytes.size()));
        // String 0 lists language codes after its two header bytes, and the first is used. The
        // bytes 04 03 09 04 give 0x0409.
        if (index == 0 && bytes.size() >= 4)
            language = static_cast<std::uint16_t>(bytes[2] | (bytes[3] << 8));
        raw.strings.emplace_back(index, std::move(bytes));
    }
    // The descriptor rules work on the bytes already read. The request rules then talk to the
    // device again and take its interfaces and endpoints from the same configuration set.
    CheckDescriptors(raw, report);
    RequestRules rules(*connection, report);
    CheckRequests(rules, *connection, raw.configSet);
    return 0;
}

} // namespace varnel
