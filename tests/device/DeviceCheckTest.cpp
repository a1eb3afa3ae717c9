// The device check against simulated boards: the board as it comes and our firmware pass; a
// firmware whose descriptor table carries one fault, and a board that answers one standard
// request wrongly, are each caught by the rule that fault breaks.
#include "device/DeviceCheck.h"
#include "../sim/OurFirmware.h"
#include "SimSupport.h"
#include "driver/VexaDriver.h"
#include "platform/ChipFacts.h"
#include "platform/DriverRecords.h"
#include "sim/Descriptors.h"
#include "sim/DeviceProfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace varnel::test {
namespace {

using Severity = CheckFinding::Severity;

constexpr std::uint16_t kTableAt = 0x0100;

// A descriptor table as the chip reads it: the device descriptor, the configuration set, the
// strings from 0 on.
struct Table {
    std::vector<std::uint8_t> device;
    std::vector<std::uint8_t> config;
    std::vector<std::vector<std::uint8_t>> strings;

    // Joined with no gaps, so the place of each part follows from the sizes before it: a seed that
    // changes the set's size moves the strings as well.
    std::vector<std::uint8_t> Bytes() const
    {
        std::vector<std::uint8_t> bytes = device;
        bytes.insert(bytes.end(), config.begin(), config.end());
        for (const auto& s : strings)
            bytes.insert(bytes.end(), s.begin(), s.end());
        return bytes;
    }

    // Where the n-th descriptor of that type starts in the set.
    std::size_t Find(std::uint8_t type, int n = 0) const
    {
        // Steps from one descriptor to the next by its length byte, so the set must not hold a
        // length of 0 when this is called. The counter drops just on a matching type, because &&
        // stops first: Find(kEndpoint, 1) passes the first endpoint and returns the second.
        for (std::size_t at = 0; at + 1 < config.size(); at += config[at])
            if (config[at + 1] == type && n-- == 0)
                return at;
        ADD_FAILURE() << "no descriptor " << int(type) << " in the set";
        return 0;
    }
};

// The development board's own descriptors as a program's table.
Table BoardTable()
{
    const sim::UsbIdentity& id = sim::FindPreset("board")->identity;
    Table t{sim::DeviceDescriptor(id), sim::ConfigurationSet(id), {}};
    // Ends at the first index without a string. Index 0 is the language list, so strings[i] is the
    // string descriptor of index i.
    for (std::uint8_t i = 0; auto s = sim::StringDescriptor(id, i); ++i)
        t.strings.push_back(*s);
    return t;
}

// A program that points the chip at its table and renumerates, then idles.
std::vector<std::uint8_t> TableProgram(const Table& table)
{
    // The table's address is stored high byte first, 0x01 to 0x7F7A and 0x00 to 0x7F7B. Both
    // writes come before the one that renumerates, since that makes the host read the descriptors
    // again. The last jump is to itself.
    std::vector<std::uint8_t> code = {
        0x90, 0x7F,          0x7A, // mov dptr, #DESCTABH
        0x74, kTableAt >> 8, 0xF0, // mov a, #high; movx @dptr, a
        0xA3, 0x74,          kTableAt & 0xFF,
        0xF0, // inc dptr; mov a, #low; movx @dptr, a
        0x90, 0x7F,          0x76,
        0x74, 0x02,          0xF0, // USBCTL = USB_RENUM
        0x80, 0xFE,                // sjmp $
    };
    // Fills up with zeros to 0x0100, so the table starts exactly at the address the code gives the
    // chip. The code has to stay shorter than that, or this would cut it.
    code.resize(kTableAt, 0);
    const auto bytes = table.Bytes();
    code.insert(code.end(), bytes.begin(), bytes.end());
    return code;
}

// A vendor request with the chip address in the value field. The direction is left at its default,
// unlike the read further down, which sets it to 1. A result of 0 means success.
int ChipWrite(DriverConnection& c, std::uint16_t address, std::vector<std::uint8_t> bytes)
{
    ControlTransferRecord r;
    r.request = chip::kChipRequest;
    r.value = address;
    std::uint32_t returned = 0;
    return c.IoControl(IoctlCode::VendorOrClassRequest, r.Encode(), bytes, returned);
}

// Holds the 8051, loads the program and lets it run, through the driver as a download does.
void RunProgram(DriverBackend& backend, const std::vector<std::uint8_t>& program)
{
    // The order matters: writing 1 to the reset register stops the 8051, so it does not execute a
    // half-written program, and 0 starts it on the new one. An ASSERT leaves just this function,
    // so after a failure the calling test goes on, already marked as failed.
    int error = 0;
    auto c = backend.Open("Vexa-0", error);
    ASSERT_TRUE(c) << error;
    ASSERT_EQ(ChipWrite(*c, chip::kCpuResetRegister, {1}), 0);
    // Blocks of at most 1024 bytes: a program of 2500 goes as 1024, 1024 and 452, at addresses 0,
    // 1024 and 2048.
    for (std::size_t at = 0; at < program.size(); at += 1024) {
        const auto end = program.begin() + static_cast<std::ptrdiff_t>(std::min(program.size(), at + 1024));
        ASSERT_EQ(
            ChipWrite(*c, static_cast<std::uint16_t>(at), {program.begin() + static_cast<std::ptrdiff_t>(at), end}), 0);
    }
    ASSERT_EQ(ChipWrite(*c, chip::kCpuResetRegister, {0}), 0);
}

std::string Findings(const CheckReport& report)
{
    std::string text;
    for (const std::string& line : CheckReportLines("Vexa-0", report))
        text += line + "\n";
    return text;
}

bool Has(const CheckReport& report, const std::string& rule, Severity severity)
{
    return std::any_of(report.findings.begin(), report.findings.end(),
                       [&](const CheckFinding& f) { return f.rule == rule && f.severity == severity; });
}

class DeviceCheck : public ::testing::Test {
protected:
    void SetUp() override { backend = InstallSim("board"); }
    void TearDown() override { InstallDriverBackend(nullptr); }

    CheckReport Check(DriverBackend& on)
    {
        CheckReport report;
        EXPECT_EQ(CheckDevice(on, "Vexa-0", report), 0);
        return report;
    }

    SimBackend backend;
};

TEST_F(DeviceCheck, TheBoardAndOurFirmwarePass)
{
    // The board as it comes, then running each program that brings descriptors of its own.
    CheckReport report = Check(*backend.driver);
    EXPECT_EQ(report.Errors(), 0u) << Findings(report);
    EXPECT_EQ(report.Warnings(), 0u) << Findings(report);
    // Guards against a check that finds nothing because it hardly looked.
    EXPECT_GT(report.checks, 40u);
    for (const std::string name : {"BULKLOOP", "OWNDESC", "CABLETEST"}) {
        RunProgram(*backend.driver, OurFirmware(name));
        // Without this, a program that did not start would have the check pass on the descriptors
        // of the one before it.
        ASSERT_EQ(backend->Device(0)->RunningFirmware(), name);
        report = Check(*backend.driver);
        EXPECT_EQ(report.Errors(), 0u) << name << "\n" << Findings(report);
    }
    // The table program itself, with the board's table unchanged, is clean too: every fault
    // below is the one it seeds.
    RunProgram(*backend.driver, TableProgram(BoardTable()));
    report = Check(*backend.driver);
    EXPECT_EQ(report.findings.size(), 0u) << Findings(report);
    EXPECT_EQ(backend->Device(0)->RunningFirmware(), "");
}

TEST_F(DeviceCheck, LeavesTheBoardConfiguredInItsFirstSetting)
{
    const auto device = backend->Device(0);
    Check(*backend.driver);
    EXPECT_EQ(device->AlternateSetting(), 0);
    EXPECT_TRUE(device->IsHeld()); // nothing but standard requests: the chip was not touched
    // Configured with its one configuration again, not left unconfigured by the check.
    int error = 0;
    auto c = backend.driver->Open("Vexa-0", error);
    ASSERT_TRUE(c);
    ControlTransferRecord r;
    r.direction = 1;
    r.requestType = 0;
    r.request = 0x08; // GET_CONFIGURATION
    // Starts as 0, which is also the answer of an unconfigured device, so the 1 expected below
    // must have come from the request.
    std::vector<std::uint8_t> value(1);
    std::uint32_t returned = 0;
    ASSERT_EQ(c->IoControl(IoctlCode::VendorOrClassRequest, r.Encode(), value, returned), 0);
    EXPECT_EQ(value[0], 1);
}

struct TableFault {
    const char* name;
    std::function<void(Table&)> seed;
    const char* rule;
    Severity severity;
};

void PrintTo(const TableFault& fault, std::ostream* os)
{
    *os << fault.name;
}

class DescriptorFault : public DeviceCheck, public ::testing::WithParamInterface<TableFault> {};

TEST_P(DescriptorFault, IsFoundByItsRule)
{
    Table table = BoardTable();
    GetParam().seed(table);
    RunProgram(*backend.driver, TableProgram(table));
    const CheckReport report = Check(*backend.driver);
    EXPECT_TRUE(Has(report, GetParam().rule, GetParam().severity)) << Findings(report);
    for (const CheckFinding& f : report.findings)
        EXPECT_FALSE(f.section.empty() || f.text.empty()) << f.rule;
}

constexpr std::uint8_t kInterface = 4, kEndpoint = 5;

// Offsets inside a descriptor: an endpoint has its address at 2, packet size at 4 and 5, interval
// at 6; an interface has its setting at 3, endpoint count at 4, string index at 8. Byte 8 of the
// configuration is the power in steps of 2 mA, so 251 is 502 mA, the first value over 500. Find
// counts endpoints across the whole set, settings included, so its second argument depends on the
// order of the board's descriptors.
const TableFault kTableFaults[] = {
    {"TotalLengthShort",
     [](Table& t) {
         // The set loses its last two bytes and the total says so, which keeps the strings
         // directly behind the announced end. What no longer fits is the last descriptor, cut
         // short.
         t.config[2] -= 2;
         t.config.resize(t.config.size() - 2);
     },
     "wTotalLength", Severity::Error},
    {"DuplicateEndpoint", [](Table& t) { t.config[t.Find(kEndpoint, 1) + 2] = 0x82; }, "bEndpointAddress",
     Severity::Error},
    {"EndpointZero", [](Table& t) { t.config[t.Find(kEndpoint, 1) + 2] = 0x00; }, "bEndpointAddress", Severity::Error},
    {"Bulk65Bytes", [](Table& t) { t.config[t.Find(kEndpoint, 0) + 4] = 65; }, "wMaxPacketSize", Severity::Error},
    {"Interrupt65Bytes", [](Table& t) { t.config[t.Find(kEndpoint, 4) + 4] = 65; }, "wMaxPacketSize", Severity::Error},
    {"IsochronousHighBandwidth", [](Table& t) { t.config[t.Find(kEndpoint, 5) + 5] = 0x08; }, "wMaxPacketSize",
     Severity::Error},
    {"InterruptInterval0", [](Table& t) { t.config[t.Find(kEndpoint, 4) + 6] = 0; }, "bInterval", Severity::Error},
    {"IsochronousInterval17", [](Table& t) { t.config[t.Find(kEndpoint, 5) + 6] = 17; }, "bInterval", Severity::Error},
    {"SerialIndexWithoutString", [](Table& t) { t.device[16] = 9; }, "string index", Severity::Error},
    {"InterfaceStringMissing", [](Table& t) { t.config[t.Find(kInterface, 1) + 8] = 7; }, "string index",
     Severity::Error},
    {"NoLanguage",
     [](Table& t) {
         // Just the two header bytes: the length is right, but the list holds no language.
         t.strings[0] = {2, 3};
     },
     "LANGID", Severity::Error},
    {"OddStringLength", [](Table& t) { t.strings[1][0] -= 1; }, "bLength", Severity::Error},
    {"NumEndpointsOneShort", [](Table& t) { t.config[t.Find(kInterface, 0) + 4] -= 1; }, "bNumEndpoints",
     Severity::Error},
    {"NumInterfacesTwo", [](Table& t) { t.config[4] = 2; }, "bNumInterfaces", Severity::Error},
    {"EndpointLength6", [](Table& t) { t.config[t.Find(kEndpoint, 6)] = 6; }, "bLength", Severity::Error},
    {"ConfigurationValue0", [](Table& t) { t.config[5] = 0; }, "bConfigurationValue", Severity::Error},
    {"AttributesBit7Clear", [](Table& t) { t.config[7] = 0x00; }, "bmAttributes", Severity::Error},
    {"Over500mA", [](Table& t) { t.config[8] = 251; }, "bMaxPower", Severity::Error},
    {"MaxPacketSize0Is12", [](Table& t) { t.device[7] = 12; }, "bMaxPacketSize0", Severity::Error},
    {"NoConfiguration", [](Table& t) { t.device[17] = 0; }, "bNumConfigurations", Severity::Error},
    {"Usb3OnFullSpeed", [](Table& t) { t.device[3] = 0x03; }, "bcdUSB", Severity::Warning},
    {"MassStorageClassOnTheDevice", [](Table& t) { t.device[4] = 0x08; }, "bDeviceClass", Severity::Warning},
    {"SubclassWithoutClass",
     [](Table& t) {
         t.device[4] = 0;
         t.device[5] = 1;
     },
     "bDeviceSubClass", Severity::Error},
    {"SettingTwice", [](Table& t) { t.config[t.Find(kInterface, 1) + 3] = 0; }, "bAlternateSetting", Severity::Error},
};

// GoogleTest builds the test's name from this, so the names in the table must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Seeded, DescriptorFault, ::testing::ValuesIn(kTableFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// The board with one standard request answered as a faulty device would: 'answer' runs
// instead of the board for the requests 'matches' picks.
class Misanswering : public UsbDevice {
public:
    using Match = std::function<bool(const UsbSetup&)>;
    using Reply = std::function<int(std::span<std::uint8_t>, std::uint32_t&)>;

    Misanswering(std::shared_ptr<UsbDevice> inner, Match matches, Reply answer)
        : m_inner(std::move(inner)), m_matches(std::move(matches)), m_answer(std::move(answer))
    {}

    // A matched request does not reach the board, so the board's state stays as it was: a
    // SET_CONFIGURATION answered here with success leaves it in its old configuration. Anything
    // else gets the board's real answer.
    int ControlTransfer(const UsbSetup& setup, std::span<std::uint8_t> data, Timeout timeout,
                        std::uint32_t& transferred) override
    {
        if (m_matches(setup))
            return m_answer(data, transferred);
        return m_inner->ControlTransfer(setup, data, timeout, transferred);
    }
    // From here on the calls go through unchanged, so control transfers are the one place where
    // this device differs from the board.
    int BulkTransfer(std::uint8_t e, std::span<std::uint8_t> d, Timeout t, std::uint32_t& n) override
    {
        return m_inner->BulkTransfer(e, d, t, n);
    }
    int IsoTransfer(std::uint8_t e, std::span<std::uint8_t> d, const IsoLayout& l, std::span<IsoPacketResult> p,
                    Timeout t) override
    {
        return m_inner->IsoTransfer(e, d, l, p, t);
    }
    int ClearHalt(std::uint8_t e) override { return m_inner->ClearHalt(e); }
    int SetAltSetting(std::uint8_t i, std::uint8_t a) override { return m_inner->SetAltSetting(i, a); }
    int CancelEndpoint(std::uint8_t e) override { return m_inner->CancelEndpoint(e); }
    int ResetPort() override { return m_inner->ResetPort(); }
    int FrameNumber(std::uint32_t& f) override { return m_inner->FrameNumber(f); }
    std::vector<std::uint8_t> DeviceDescriptor() override { return m_inner->DeviceDescriptor(); }
    std::vector<std::uint8_t> ConfigDescriptor() override { return m_inner->ConfigDescriptor(); }

private:
    std::shared_ptr<UsbDevice> m_inner;
    Match m_matches;
    Misanswering::Reply m_answer;
};

struct RequestFault {
    const char* name;
    // The whole request type byte: 0x80 reads from the device, 0x81 from an interface, 0x82 from
    // an endpoint; 0x00 and 0x01 are the writing forms of the first two.
    std::uint8_t requestType, request;
    std::optional<std::uint16_t> value, index; // any when empty
    std::vector<std::uint8_t> answer;          // sent back with success; empty with 'stall' means a stall
    // Looked at before 'answer'. An empty answer without it is a success of zero bytes, the way a
    // request such as SET_INTERFACE completes.
    bool stall;
    const char* rule;
};

void PrintTo(const RequestFault& fault, std::ostream* os)
{
    *os << fault.name;
}

class RequestFaultTest : public DeviceCheck, public ::testing::WithParamInterface<RequestFault> {};

TEST_P(RequestFaultTest, IsFoundByItsRule)
{
    const RequestFault& fault = GetParam();
    auto faulty = std::make_shared<Misanswering>(
        backend->Device(0),
        [fault](const UsbSetup& s) {
            // An empty value or index matches anything. The case with index 0x8F answers for that
            // endpoint alone, so status requests for the others still go to the board.
            return s.requestType == fault.requestType && s.request == fault.request &&
                   (!fault.value || s.value == *fault.value) && (!fault.index || s.index == *fault.index);
        },
        [fault](std::span<std::uint8_t> data, std::uint32_t& transferred) {
            if (fault.stall)
                return EPIPE;
            // Limited by both sides: a one-byte answer to a longer status read reports 1 byte
            // transferred, which is the fault that case seeds.
            const std::size_t n = std::min(data.size(), fault.answer.size());
            std::copy_n(fault.answer.begin(), n, data.begin());
            transferred = static_cast<std::uint32_t>(n);
            return 0;
        });
    // A driver of its own takes the wrapper in place of the board. It must arrive as number 0,
    // because Check opens "Vexa-0".
    VexaDriver driver;
    ASSERT_EQ(driver.Arrive(faulty, 0), 0u);
    const CheckReport report = Check(driver);
    EXPECT_TRUE(Has(report, fault.rule, Severity::Error)) << Findings(report);
    // The finding shows the request's setup packet.
    for (const CheckFinding& f : report.findings)
        if (f.rule == fault.rule) {
            // Eight bytes are a whole setup packet, with the request code at byte 1. Each finding
            // under the rule must show the misanswered request, not another one sent around it.
            ASSERT_EQ(f.bytes.size(), 8u);
            EXPECT_EQ(f.bytes[1], fault.request);
        }
}

// The board has one configuration, of value 1, so success for 2 is wrong. In a device's status
// just bits 0 and 1 are defined at this speed, so 0x04 sets a reserved one, and the USB standard
// gives request 0x02 no meaning.
const RequestFault kRequestFaults[] = {
    {"SetConfiguration2Taken", 0x00, 0x09, 2, {}, {}, false, "SET_CONFIGURATION"},
    {"SetConfiguration1Stalled", 0x00, 0x09, 1, {}, {}, true, "SET_CONFIGURATION"},
    {"GetConfigurationSays2", 0x80, 0x08, {}, {}, {2}, false, "GET_CONFIGURATION"},
    {"DeviceStatusOneByte", 0x80, 0x00, {}, {}, {0}, false, "GET_STATUS"},
    {"DeviceStatusReservedBit", 0x80, 0x00, {}, {}, {0x04, 0}, false, "GET_STATUS"},
    {"MissingEndpointStatusAnswered", 0x82, 0x00, {}, 0x8F, {0, 0}, false, "GET_STATUS"},
    {"InterfaceStatusStalled", 0x81, 0x00, {}, 0, {}, true, "GET_STATUS"},
    {"GetInterfaceStalled", 0x81, 0x0A, {}, {}, {}, true, "GET_INTERFACE"},
    {"MissingSettingTaken", 0x01, 0x0B, 2, {}, {}, false, "SET_INTERFACE"},
    {"UndefinedRequestAnswered", 0x80, 0x02, {}, {}, {0, 0}, false, "undefined request"},
};

INSTANTIATE_TEST_SUITE_P(Seeded, RequestFaultTest, ::testing::ValuesIn(kRequestFaults),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace varnel::test
