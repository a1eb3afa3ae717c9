/*
 * Runs operations against a simulated board and compares the exact lines they write, their success
 * flag, the requests the device logged and the copies kept in `state`. A test describes an
 * operation with a lambda that fills an OpRequest, hands both to Run or RunUnpluggedAtCall, then
 * checks the returned outcome and `device->RequestLog()`. Board, log and `state` persist between
 * operations within a test, so order matters: ReadPipes comes before bulk and isochronous
 * transfers, which need the pipe table. Tests that check the log across several steps either clear
 * it first or count from its end.
 */
#include "../sim/OurFirmware.h"
#include "SimBoardFixture.h"

#include "sim/SimIds.h"

#include <cerrno>
#include <regex>

namespace varnel {
namespace {

using Lines = std::vector<std::string>;
using test::OutputLines;

// Adds two helpers for the tests that need running firmware or an isochronous read. The request
// holds raw pointers, so the buffers behind them are members and stay alive while an operation
// uses them.
class ExecutorTest : public test::SimBoardTest {
protected:
    // Downloads one of our firmware images into internal memory and lets the 8051 run it.
    void StartFirmware(const std::string& name)
    {
        firmware = test::OurFirmware(name);
        // A fatal assertion leaves only this helper, not the calling test, which carries on. One
        // failed step here can therefore appear as several failures in the caller.
        ASSERT_FALSE(firmware.empty()) << name;
        // The 8051 is held first so that it does not execute memory while the image is being
        // written over it. Only the release further down lets the new code run.
        ASSERT_TRUE(Run(Op::ResetHold).succeeded);
        ASSERT_TRUE(Run(Op::CorvidDownload, [&](OpRequest& r) {
                        r.m_pBuffer = firmware.data();
                        // Length and buffer size are set to the same value, so the byte count is
                        // not cut and the whole image is sent.
                        r.m_nBufferSize = r.m_nLength = static_cast<std::uint32_t>(firmware.size());
                        // An 8051 starts executing at address 0 after reset, so the image has to
                        // be placed there.
                        r.m_nAddress = 0;
                    }).succeeded);
        ASSERT_TRUE(Run(Op::ResetRelease).succeeded);
        // A successful download and release do not prove that the right program runs, so the
        // device is asked for the name as well.
        ASSERT_EQ(device->RunningFirmware(), name);
    }

    // An isochronous read of two 16-byte packets from pipe 5 into a 1 KB buffer.
    Fill IsoRead()
    {
        // The lambda captures `this`, so the returned function must not be used after the fixture
        // is gone.
        return [this](OpRequest& r) {
            r.m_pBuffer = isoBuffer.data();
            // The size check needs (16 + 12) x 2 = 56 bytes, so 1024 passes it and the cases that
            // use this reach the device open or the driver call.
            r.m_nBufferSize = 1024;
            r.m_nLength = 16;
            r.m_nPacketCount = 2;
            r.m_nPipe = 5;
        };
    }

    std::vector<std::uint8_t> firmware;
    std::vector<std::uint8_t> isoBuffer = std::vector<std::uint8_t>(1024);
};

// For an Init request the operation value does not select anything: a type in the table and the
// out-of-range 99 give the same single banner line and no device request.
TEST_F(ExecutorTest, InitWritesOnlyTheBuildBanner)
{
    for (OpType type : {Op::GetDeviceDesc, Op::GetPipeInfo, OpType{99}}) {
        // ExecIoctl is called directly here because the test sets the kind of the request itself.
        OpRequest request;
        request.m_nKind = OpKind::Init;
        request.m_nOpType = type;
        request.m_strDevName = "Vexa-0";
        // False is the normal result for Init, although the banner has been written.
        EXPECT_FALSE(ExecIoctl(request, state));
        const auto lines = OutputLines(request.m_strOutput);
        ASSERT_EQ(lines.size(), 1u);
        // Build date and time change with each build, so only their form is checked. The day may
        // be padded with a space, as __DATE__ does for days below 10, hence `[ \d]\d`.
        EXPECT_TRUE(std::regex_match(
            lines[0], std::regex(R"(Vexa Control Panel - built \d\d:\d\d:\d\d [A-Z][a-z]{2} [ \d]\d \d{4})")))
            << lines[0];
    }
    EXPECT_TRUE(device->RequestLog().empty());
    EXPECT_TRUE(trace.Contains("QVT:CTolmFrame::Exec IOCTL:OpType=99\n"));
}

// Unlike Init, an ordinary request with an unknown value leaves the output empty. The value is
// still traced.
TEST_F(ExecutorTest, ValueOutsideTheTableWritesNothingAndOpensNothing)
{
    // kCount is the first value past the table, 16 here, and 0xFFFFFFFF is the largest possible
    // one, so both ends of the invalid range are covered.
    for (OpType type : {Op::kCount, OpType{0xFFFFFFFF}}) {
        const auto outcome = Run(type);
        EXPECT_FALSE(outcome.succeeded);
        EXPECT_EQ(outcome.output, "");
    }
    EXPECT_TRUE(device->RequestLog().empty());
    EXPECT_TRUE(trace.Contains("QVT:CTolmFrame::Exec IOCTL:OpType=16\n"));
    // The trace prints the value as a signed number, so 0xFFFFFFFF shows up as -1.
    EXPECT_TRUE(trace.Contains("QVT:CTolmFrame::Exec IOCTL:OpType=-1\n"));
}

// One row of a table-driven test: an operation, how to fill its request and the exact lines it
// must write. The fill may be left empty for an operation that needs no request fields.
struct LinesCase {
    const char* name;
    OpType op;
    std::function<void(OpRequest&)> fill;
    Lines lines;
};

// Device 5 with one board attached: the open fails and each operation writes its failure
// lines, the open error standing in for the error of the I/O control never made.
TEST_F(ExecutorTest, DeviceNotPresent)
{
    // With an empty pipe table, bulk and isochronous transfers are refused with a line about the
    // table. It is loaded from the attached board first, so that the missing device is what these
    // cases meet.
    ReadPipes();
    std::vector<std::uint8_t> buffer{1, 2, 3, 4};
    // One fill serves nearly all the cases; an operation uses the fields it needs and ignores the
    // others. Index 0x102 is expected back as Index=2, because only its low byte counts.
    const auto data = [&](OpRequest& r) {
        r.m_pBuffer = buffer.data();
        r.m_nBufferSize = r.m_nLength = 4;
        r.m_nAddress = 0x100;
        r.m_nPipe = 3;
        r.m_nIndex = 0x102;
        r.m_nInterface = 1;
        r.m_nAltSetting = 2;
    };
    const auto iso = IsoRead();
    // The expected text comes from the same function as the real one, so the test does not depend
    // on how the platform words the error.
    const std::string noDevice = SystemErrorText(ENOENT);
    const std::string failed = "Failed to Open Driver";
    // The position of the open failure is part of what is checked. Operations such as Get PipeInfo
    // write their heading before the open, while Reset Pipe writes its line after it. Bulk
    // transfer and the frame number write nothing beyond the open failure.
    const std::vector<LinesCase> cases{
        {"device desc", Op::GetDeviceDesc, data, {failed, "Get Device Descriptor Failed", noDevice}},
        {"config desc", Op::GetConfigDesc, data, {failed, "Get Configuration Descriptor Failed", noDevice}},
        {"pipe info", Op::GetPipeInfo, data, {"Get PipeInfo", failed, "Get Pipe Info failed", noDevice}},
        {"vendor", Op::VendorRequest, data, {"Vendor Request", failed, "Vendor Request failed", noDevice}},
        {"bulk", Op::BulkByteTransfer, data, {failed}},
        {"download",
         Op::CorvidDownload,
         data,
         {"Corvid Download 4 bytes: addr=100", "0000 01 02 03 04 ", failed, "Corvid Download failed", noDevice}},
        {"reset pipe", Op::ResetPipe, data, {failed, "Reset Pipe: Pipe=3"}},
        {"abort pipe", Op::AbortPipe, data, {failed, "Abort Pipe: Pipe=3"}},
        {"iso", Op::IsoTransfer, iso, {"ISO Transfer", failed, "ISO transfer failed"}},
        {"set interface", Op::SetInterface, data, {failed, "Set Interface: Interface=1: Alt Setting=2"}},
        {"hold", Op::ResetHold, data, {"Toggle 8051 Reset", failed, "Reset Failed", noDevice}},
        {"release", Op::ResetRelease, data, {"Toggle 8051 Reset", failed, "Reset Failed", noDevice}},
        {"urb status", Op::GetUrbStatus, data, {failed, "Get Last Error Failed"}},
        {"frame", Op::GetCurrentFrame, data, {failed}},
        {"string", Op::GetStringDesc, data, {failed, "GetStringDescripter: Index=2", "Get String Descriptor Failed"}},
        {"reset port", Op::ResetPort, data, {failed, "Reset Port", "RESETPIPE failed", noDevice}},
    };
    // An operation added without a row in the table fails here instead of going untested.
    ASSERT_EQ(cases.size(), Op::kCount);
    device->ClearRequestLog();
    for (const auto& c : cases) {
        const auto outcome = Run(c.op, c.fill, "Vexa-5");
        EXPECT_FALSE(outcome.succeeded) << c.name;
        EXPECT_EQ(OutputLines(outcome.output), c.lines) << c.name;
    }
    // The board that is attached must not have received a request meant for the absent one.
    EXPECT_TRUE(device->RequestLog().empty());
}

TEST_F(ExecutorTest, GetDeviceDescPrintsAndKeepsTheDescriptor)
{
    const auto outcome = Run(Op::GetDeviceDesc);
    EXPECT_TRUE(outcome.succeeded);
    // The number bases are mixed on purpose in the comparison: bcdUSB is printed in decimal, so
    // 512 stands for 0x200, while bcdDevice is printed in hexadecimal.
    const Lines expected{
        "Device Descriptor:  ", "bLength:  18",           "bDescriptorType:  1",      "bcdUSB:  512",
        "bDeviceClass:  0xff",  "bDeviceSubClass:  0xff", "bDeviceProtocol:  0xff",   "bMaxPacketSize0:  0x40",
        "idVendor:  0x1209",    "idProduct:  0x1",        "bcdDevice:  0x100",        "iManufacturer:  0x1",
        "iProduct:  0x2",       "iSerialNumber:  0x3",    "bNumConfigurations:  0x1",
    };
    EXPECT_EQ(OutputLines(outcome.output), expected);
    const auto desc = state.DeviceDescriptor();
    // In the 18-byte standard device descriptor, idVendor lies at offset 8 and idProduct at offset
    // 10, both little-endian. This checks the raw bytes kept in `state`, not the printed text.
    EXPECT_EQ(ReadLe16(desc, 8), sim::kVendorId);
    EXPECT_EQ(ReadLe16(desc, 10), sim::kBoardProductId);
    ASSERT_EQ(device->RequestLog().size(), 1u);
    EXPECT_EQ(device->RequestLog()[0].dataLength, 18u);
}

TEST_F(ExecutorTest, GetConfigDescReadsTheLengthThenTheWholeSet)
{
    const auto outcome = Run(Op::GetConfigDesc);
    EXPECT_TRUE(outcome.succeeded);
    const auto lines = OutputLines(outcome.output);
    // The board's set holds two settings of seven endpoints; only the first interface is shown.
    ASSERT_EQ(lines.size(), 10u + 12u + 7u * 9u);
    // 125 is the size of the whole set: 9 bytes of configuration plus two settings of 9 + 7 x 7 =
    // 58 bytes each. The printed lines cover only the first setting.
    EXPECT_EQ(lines[3], "wTotalLength:  125 (0x7d)");
    // The first 10 lines belong to the configuration, so the interface block starts at index 10
    // and this is its seventh line.
    EXPECT_EQ(lines[16], "bNumEndpoints:  7");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Interface Descriptor:  "), 1);
    Lines addresses;
    for (const auto& line : lines)
        if (line.starts_with("bEndpointAddress:"))
            addresses.push_back(line);
    // Bit 7 of an endpoint address marks the IN direction, so 0x82 and 0x2 are the two halves of
    // endpoint 2. The order is the same as that of the pipe numbers in kBoardPipeLines.
    const Lines expected{"bEndpointAddress:  0x82", "bEndpointAddress:  0x2",  "bEndpointAddress:  0x84",
                         "bEndpointAddress:  0x4",  "bEndpointAddress:  0x81", "bEndpointAddress:  0x88",
                         "bEndpointAddress:  0x8"};
    EXPECT_EQ(addresses, expected);
    const auto log = device->RequestLog();
    ASSERT_EQ(log.size(), 2u);
    // Ten bytes are enough to reach wTotalLength at offsets 2 and 3. The second read then asks for
    // the 125 bytes reported there.
    EXPECT_EQ(log[0].dataLength, 10u);
    EXPECT_EQ(log[1].dataLength, 125u);
}

// The pipe table of alternate setting 0. The pipe numbers used throughout the tests come from
// here: for instance, 0 and 1 are the IN and OUT sides of endpoint 2, and 5 and 6 those of
// isochronous endpoint 8.
const Lines kBoardPipeLines{
    "Pipe:  0   Type: BLK Endpoint:  2 IN   MaxPktSize: 0x40",
    "Pipe:  1   Type: BLK Endpoint:  2 OUT  MaxPktSize: 0x40",
    "Pipe:  2   Type: BLK Endpoint:  4 IN   MaxPktSize: 0x40",
    "Pipe:  3   Type: BLK Endpoint:  4 OUT  MaxPktSize: 0x40",
    "Pipe:  4   Type: INT Endpoint:  1 IN   MaxPktSize: 0x10",
    "Pipe:  5   Type: ISO Endpoint:  8 IN   MaxPktSize: 0x10",
    "Pipe:  6   Type: ISO Endpoint:  8 OUT  MaxPktSize: 0x10",
};

TEST_F(ExecutorTest, GetPipeInfoPrintsAndKeepsThePipeTable)
{
    const auto outcome = Run(Op::GetPipeInfo);
    EXPECT_TRUE(outcome.succeeded);
    Lines expected{"Get PipeInfo", "Interface Size 156"};
    expected.insert(expected.end(), kBoardPipeLines.begin(), kBoardPipeLines.end());
    EXPECT_EQ(OutputLines(outcome.output), expected);
    EXPECT_EQ(PipeInfoLayout::PipeCount(state.PipeInformation()), 7u);
    // PipeAt can come back empty for a number outside the table, so it is asserted before it is
    // dereferenced.
    ASSERT_TRUE(state.PipeAt(5));
    // 0x88 is endpoint 8 with the IN bit set, which matches the printed "8 IN".
    EXPECT_EQ(state.PipeAt(5)->endpointAddress, 0x88);
}

TEST_F(ExecutorTest, GetStringDescSendsTheLowIndexByteAndLanguage27)
{
    const LinesCase cases[] = {
        {"product",
         Op::GetStringDesc,
         [](OpRequest& r) { r.m_nIndex = 0x102; },
         {"GetStringDescripter: Index=2", "StringDescriptor=Vexa Development Board"}},
        {"serial",
         Op::GetStringDesc,
         [](OpRequest& r) { r.m_nIndex = 3; },
         {"GetStringDescripter: Index=3", "StringDescriptor=VX00001000"}},
        {"no such string",
         Op::GetStringDesc,
         [](OpRequest& r) { r.m_nIndex = 9; },
         {"GetStringDescripter: Index=9", "Get String Descriptor Failed"}},
    };
    for (const auto& c : cases) {
        device->ClearRequestLog();
        EXPECT_EQ(OutputLines(Run(c.op, c.fill).output), c.lines) << c.name;
        const auto log = device->RequestLog();
        // These two assertions guard the accesses to log[0] and its optional string record below.
        ASSERT_FALSE(log.empty());
        ASSERT_TRUE(log[0].string);
        EXPECT_EQ(log[0].string->languageId, 27);
        // The first read only has to fetch the descriptor's length byte, so four bytes are enough,
        // even for an index the board has no string for.
        EXPECT_EQ(log[0].dataLength, 4u);
    }
    // The second read asks for exactly the length the first one reported.
    device->ClearRequestLog();
    Run(Op::GetStringDesc, [](OpRequest& r) { r.m_nIndex = 2; });
    const auto log = device->RequestLog();
    ASSERT_EQ(log.size(), 2u);
    // A string descriptor has a 2-byte header and then 2 bytes per UTF-16 character. The product
    // name has 22 characters, so the second read asks for 2 + 44 = 46 bytes.
    EXPECT_EQ(log[1].dataLength, 2u + 2u * std::string("Vexa Development Board").size());
}

// Like LinesCase, with the code of the one I/O control the operation is expected to send.
struct ControlCase {
    const char* name;
    OpType op;
    std::function<void(OpRequest&)> fill;
    Lines lines;
    std::uint32_t code;
};

TEST_F(ExecutorTest, ControlOperationsOnTheBoard)
{
    ReadPipes();
    const std::vector<ControlCase> cases{
        {"reset pipe",
         Op::ResetPipe,
         [](OpRequest& r) { r.m_nPipe = 1; },
         {"Reset Pipe: Pipe=1"},
         IoctlCode::ResetPipe},
        {"abort pipe",
         Op::AbortPipe,
         [](OpRequest& r) { r.m_nPipe = 2; },
         {"Abort Pipe: Pipe=2"},
         IoctlCode::AbortPipe},
        {"set interface",
         Op::SetInterface,
         [](OpRequest& r) {
             // Only the low byte of each number is used: 0x100 becomes interface 0 and 0x101
             // becomes alternate setting 1.
             r.m_nInterface = 0x100;
             r.m_nAltSetting = 0x101;
         },
         {"Set Interface: Interface=0: Alt Setting=1"},
         IoctlCode::SetInterface},
        {"release", Op::ResetRelease, {}, {"Toggle 8051 Reset"}, IoctlCode::ShortVendorRequest},
        {"hold", Op::ResetHold, {}, {"Toggle 8051 Reset"}, IoctlCode::ShortVendorRequest},
        {"urb status",
         Op::GetUrbStatus,
         {},
         {"Last URB Error = 0x0 [state=SUCCESS status=USBD_STATUS_SUCCESS]"},
         IoctlCode::LastUrbStatus},
        {"reset port", Op::ResetPort, {}, {"Reset Port", "RESETPIPE passed"}, IoctlCode::ResetPort},
    };
    // The cases run in order on the same board and leave their effects behind. Release comes
    // before hold, so the 8051 ends up held, and the status read reports on the requests made
    // before it.
    for (const auto& c : cases) {
        // Clearing the log per case lets the check on Codes() prove that the operation sent
        // exactly one request.
        device->ClearRequestLog();
        const auto outcome = Run(c.op, c.fill);
        EXPECT_TRUE(outcome.succeeded) << c.name;
        EXPECT_EQ(OutputLines(outcome.output), c.lines) << c.name;
        EXPECT_EQ(Codes(), std::vector<std::uint32_t>{c.code}) << c.name;
        if (c.op == Op::SetInterface) {
            EXPECT_EQ(device->AlternateSetting(), 1);
        } else if (c.op == Op::ResetHold || c.op == Op::ResetRelease) {
            const auto record = device->RequestLog()[0].shortVendor;
            ASSERT_TRUE(record);
            EXPECT_EQ(record->request, 0xA0);
            // Hold and release are the same one-byte write to 0x7F92 by vendor request 0xA0. They
            // differ only in the data: 1 holds the 8051 and 0 releases it.
            EXPECT_EQ(record->value, 0x7F92);
            EXPECT_EQ(record->length, 1);
            EXPECT_EQ(record->data, c.op == Op::ResetHold ? 1 : 0);
            EXPECT_EQ(device->IsHeld(), c.op == Op::ResetHold);
        }
    }
    // The frame number is not predictable, so this operation stays out of the table and only the
    // form of its line is checked.
    const auto frame = Run(Op::GetCurrentFrame);
    EXPECT_TRUE(frame.succeeded);
    EXPECT_TRUE(std::regex_match(frame.output, std::regex("Current Frame Number: \\d+\n"))) << frame.output;
}

TEST_F(ExecutorTest, VendorRequestReadsBackWhatTheDownloadWrote)
{
    std::vector<std::uint8_t> data{0xDE, 0xAD, 0xBE, 0xEF};
    const auto download = Run(Op::CorvidDownload, [&](OpRequest& r) {
        r.m_pBuffer = data.data();
        r.m_nBufferSize = r.m_nLength = 4;
        // Four bytes from 0x1FFC end at 0x1FFF, the last address below 0x2000, where downloads
        // change to another request.
        r.m_nAddress = 0x1FFC;
    });
    EXPECT_TRUE(download.succeeded);
    EXPECT_EQ(OutputLines(download.output), (Lines{"Corvid Download 4 bytes: addr=1ffc", "0000 DE AD BE EF "}));
    ASSERT_EQ(device->RequestLog().size(), 1u);
    EXPECT_EQ(device->RequestLog()[0].code, IoctlCode::Download);
    EXPECT_EQ(device->RequestLog()[0].address, 0x1FFC);

    // The buffer starts as zeros, so a match with `data` can only come from bytes the device
    // returned.
    std::vector<std::uint8_t> readBack(4);
    const auto vendor = Run(Op::VendorRequest, [&](OpRequest& r) {
        r.m_pBuffer = readBack.data();
        r.m_nBufferSize = r.m_nLength = 4;
        r.m_nDirection = 1;
        r.m_nRequest = 0xA0;
        r.m_nValue = 0x1FFC;
        // The vendor request passes on all 16 bits of the index, unlike Get String Descriptor,
        // which keeps the low byte.
        r.m_nIndex = 0x1234;
    });
    EXPECT_TRUE(vendor.succeeded);
    EXPECT_EQ(OutputLines(vendor.output), (Lines{"Vendor Request", "0000 DE AD BE EF "}));
    EXPECT_EQ(readBack, data);
    const auto record = device->RequestLog().back().control;
    ASSERT_TRUE(record);
    EXPECT_EQ(record->direction, 1);
    // The fill sets neither type nor recipient, so these are the values used by default: in USB
    // terms, a vendor request addressed to the device.
    EXPECT_EQ(record->requestType, 2);
    EXPECT_EQ(record->recipient, 0);
    EXPECT_EQ(record->index, 0x1234);
}

TEST_F(ExecutorTest, DownloadFrom0x2000GoesThroughTheLoadersRequest)
{
    std::vector<std::uint8_t> data{0x11, 0x22};
    const auto fill = [&](OpRequest& r) {
        r.m_pBuffer = data.data();
        r.m_nBufferSize = r.m_nLength = 2;
        r.m_nAddress = 0x12000; // the low 16 bits are the address
    };
    // Without the loader the device stalls the request: both failure lines, each with its text.
    EXPECT_EQ(OutputLines(Run(Op::CorvidDownload, fill).output),
              (Lines{"Corvid Download 2 bytes: addr=2000", "0000 11 22 ", "Vendor Request failed", "Endpoint Error",
                     "Corvid Download failed", "Endpoint Error"}));
    // The loader itself is downloaded to address 0, below 0x2000, so starting it does not depend
    // on the request it provides.
    StartFirmware(sim::kLoaderName);
    // Starting the loader logged requests of its own. They are dropped so that at(0) below is the
    // download under test.
    device->ClearRequestLog();
    const auto outcome = Run(Op::CorvidDownload, fill);
    EXPECT_TRUE(outcome.succeeded);
    // On this route the bytes are dumped twice: once before the vendor request, as in the failure
    // above, and once more after it succeeds. Below 0x2000 there is a single dump.
    EXPECT_EQ(OutputLines(outcome.output), (Lines{"Corvid Download 2 bytes: addr=2000", "0000 11 22 ", "0000 11 22 "}));
    const auto record = device->RequestLog().at(0).control;
    ASSERT_TRUE(record);
    EXPECT_EQ(record->direction, 0);
    EXPECT_EQ(record->request, 0xA3);
    // 0x12000 cut to 16 bits gives 0x2000, which travels in the value field while the index stays
    // 0.
    EXPECT_EQ(record->value, 0x2000);
    EXPECT_EQ(record->index, 0);
    EXPECT_EQ(device->ExternalMemory()[0x2000], 0x11);
}

TEST_F(ExecutorTest, BulkTransfersTakeTheirDirectionFromThePipeTable)
{
    ReadPipes();
    StartFirmware(sim::kBulkLoopName);
    std::vector<std::uint8_t> out{1, 2, 3, 4, 5};
    const auto write = Run(Op::BulkByteTransfer, [&](OpRequest& r) {
        r.m_pBuffer = out.data();
        r.m_nBufferSize = r.m_nLength = 5;
        r.m_nPipe = 1;
    });
    EXPECT_TRUE(write.succeeded);
    EXPECT_EQ(OutputLines(write.output), (Lines{"Write IOCTL passed", "0000 01 02 03 04 05 "}));

    // The loopback firmware sends it back on the IN pipe; the dump shows what arrived.
    std::vector<std::uint8_t> in(64);
    const auto read = Run(Op::BulkByteTransfer, [&](OpRequest& r) {
        r.m_pBuffer = in.data();
        // The read asks for 64 bytes but only 5 are waiting. The dump must follow the count that
        // arrived, not the count asked for.
        r.m_nBufferSize = r.m_nLength = 64;
        r.m_nPipe = 0;
    });
    EXPECT_TRUE(read.succeeded);
    EXPECT_EQ(OutputLines(read.output), (Lines{"Read IOCTL passed", "0000 01 02 03 04 05 "}));
    const auto log = device->RequestLog();
    // The log still holds the requests that started the firmware, so the two transfers are found
    // from its end. The assertion keeps the unsigned `size() - 2` from wrapping.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2].code, IoctlCode::BulkWrite);
    EXPECT_EQ(log[log.size() - 2].pipe, 1u);
    EXPECT_EQ(log.back().code, IoctlCode::BulkRead);
    EXPECT_EQ(log.back().pipe, 0u);
}

TEST_F(ExecutorTest, IsoTransferResetsThePipeAndAlwaysDumpsItsData)
{
    ReadPipes();
    // With verbose mode off, the other transfers drop their dump; the isochronous one must still
    // print its data.
    state.m_bVerbose = 0;
    // This is the smallest buffer that is accepted: 16 data bytes and 12 extra bytes for each of
    // two packets, 56 in total. The dump shows just the 32 data bytes.
    std::vector<std::uint8_t> buffer((16 + 12) * 2);
    device->ClearRequestLog();
    const auto outcome = Run(Op::IsoTransfer, [&](OpRequest& r) {
        r.m_pBuffer = buffer.data();
        r.m_nBufferSize = static_cast<std::uint32_t>(buffer.size());
        r.m_nPipe = 5;
        r.m_nLength = 16;
        r.m_nPacketCount = 2;
        r.m_nFramesPerBuffer = 8;
        r.m_nBufferCount = 3;
    });
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_EQ(OutputLines(outcome.output), (Lines{"ISO Transfer", "ISO transfer success", "Buffer Contents",
                                                  "0000 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ",
                                                  "0010 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F "}));
    // The pipe is reset before the transfer, so a failed reset stops the operation before any
    // isochronous request is made.
    EXPECT_EQ(Codes(), (std::vector<std::uint32_t>{IoctlCode::ResetPipe, IoctlCode::IsoRead}));
    const auto log = device->RequestLog();
    EXPECT_EQ(log[0].pipe, 5u);
    ASSERT_TRUE(log[1].iso);
    EXPECT_EQ(log[1].iso->pipeNumber, 5u);
    EXPECT_EQ(log[1].iso->packetSize, 16u);
    EXPECT_EQ(log[1].iso->packetCount, 2u);
    EXPECT_EQ(log[1].iso->framesPerBuffer, 8u);
    EXPECT_EQ(log[1].iso->bufferCount, 3u);
    // The driver is given the whole 56 bytes, including the 12 extra bytes per packet.
    EXPECT_EQ(log[1].dataLength, 56u);
}

TEST_F(ExecutorTest, VerboseModeAddsTheDataDumps)
{
    ReadPipes();
    std::vector<std::uint8_t> buffer{0x0A, 0x0B, 0x0C, 0x0D};
    const auto fill = [&](std::uint32_t pipe, std::uint32_t address) {
        return [&buffer, pipe, address](OpRequest& r) {
            r.m_pBuffer = buffer.data();
            r.m_nBufferSize = r.m_nLength = 4;
            r.m_nPipe = pipe;
            r.m_nAddress = address;
            r.m_nDirection = 0;
            r.m_nRequest = 0xA0;
            r.m_nValue = 0x1000;
        };
    };
    const std::string dump = "0000 0A 0B 0C 0D ";
    // The lines without a dump are listed here, and the loop adds the dump when verbose is on, so
    // the dump is the only difference allowed between the modes.
    const std::vector<LinesCase> cases{
        {"vendor", Op::VendorRequest, fill(0, 0), {"Vendor Request"}},
        {"bulk write", Op::BulkByteTransfer, fill(3, 0), {"Write IOCTL passed"}},
        {"download", Op::CorvidDownload, fill(0, 0x100), {"Corvid Download 4 bytes: addr=100"}},
    };
    for (int verbose : {1, 0}) {
        // The flag lives in the shared state and not in the request, so it applies to all the runs
        // that follow until it is changed.
        state.m_bVerbose = verbose;
        for (const auto& c : cases) {
            Lines expected = c.lines;
            if (verbose)
                expected.push_back(dump);
            EXPECT_EQ(OutputLines(Run(c.op, c.fill).output), expected) << c.name << " verbose " << verbose;
        }
    }
}

// Each operation's lines when its I/O control fails: the board is unplugged while the call is
// under way, so the driver reports ENODEV.
TEST_F(ExecutorTest, FailureLinesWhenTheFirstCallFails)
{
    ReadPipes();
    std::vector<std::uint8_t> buffer{1, 2};
    const auto fill = [&](std::uint32_t pipe, std::uint32_t address) {
        return [&buffer, pipe, address](OpRequest& r) {
            r.m_pBuffer = buffer.data();
            r.m_nBufferSize = r.m_nLength = 2;
            r.m_nPipe = pipe;
            r.m_nAddress = address;
            r.m_nIndex = 2;
        };
    };
    const auto iso = IsoRead();
    const std::string gone = SystemErrorText(ENODEV);
    // Here the open succeeds, so no case has the "Failed to Open Driver" line. Downloads give the
    // error text twice, once for the failed call and once for the download as a whole. The
    // isochronous case stops at its pipe reset, which is its first call.
    const std::vector<LinesCase> cases{
        {"device desc", Op::GetDeviceDesc, {}, {"Get Device Descriptor Failed", gone}},
        {"config desc", Op::GetConfigDesc, {}, {"Get Configuration Descriptor Failed", gone}},
        {"pipe info", Op::GetPipeInfo, {}, {"Get PipeInfo", "Get Pipe Info failed", gone}},
        {"vendor", Op::VendorRequest, fill(0, 0), {"Vendor Request", "Vendor Request failed", gone}},
        {"bulk read", Op::BulkByteTransfer, fill(0, 0), {"Read IOCTL failed", gone}},
        {"bulk write", Op::BulkByteTransfer, fill(1, 0), {"Write IOCTL failed", gone}},
        {"download internal",
         Op::CorvidDownload,
         fill(0, 0x100),
         {"Corvid Download 2 bytes: addr=100", "0000 01 02 ", gone, "Corvid Download failed", gone}},
        {"download external",
         Op::CorvidDownload,
         fill(0, 0x2000),
         {"Corvid Download 2 bytes: addr=2000", "0000 01 02 ", "Vendor Request failed", gone, "Corvid Download failed",
          gone}},
        {"reset pipe", Op::ResetPipe, fill(1, 0), {"Reset Pipe: Pipe=1"}},
        {"abort pipe", Op::AbortPipe, fill(1, 0), {"Abort Pipe: Pipe=1"}},
        {"iso pipe reset", Op::IsoTransfer, iso, {"ISO Transfer", "Pipe Reset Failed"}},
        {"set interface", Op::SetInterface, {}, {"Set Interface: Interface=0: Alt Setting=0"}},
        {"hold", Op::ResetHold, {}, {"Toggle 8051 Reset", "Reset Failed", gone}},
        {"urb status", Op::GetUrbStatus, {}, {"Get Last Error Failed"}},
        {"frame", Op::GetCurrentFrame, {}, {"GetFrameNum failed"}},
        {"string", Op::GetStringDesc, fill(0, 0), {"GetStringDescripter: Index=2", "Get String Descriptor Failed"}},
        {"reset port", Op::ResetPort, {}, {"Reset Port", "RESETPIPE failed", gone}},
    };
    for (const auto& c : cases) {
        const auto outcome = RunUnpluggedAtCall(1, c.op, c.fill);
        EXPECT_FALSE(outcome.succeeded) << c.name;
        EXPECT_EQ(OutputLines(outcome.output), c.lines) << c.name;
        // The board is connected again so that the next case gets as far as its own driver call.
        device->Replug();
    }
}

TEST_F(ExecutorTest, FailureLinesWhenTheSecondCallFails)
{
    const std::string gone = SystemErrorText(ENODEV);
    // Both operations read a length first and the full descriptor second. With the first read
    // done, the failure line differs from the one for a failed first read, which tells the two
    // steps apart.
    const std::vector<LinesCase> cases{
        {"config desc", Op::GetConfigDesc, {}, {"GetConfigDescriptor Ioctl failed", gone}},
        {"string",
         Op::GetStringDesc,
         [](OpRequest& r) { r.m_nIndex = 1; },
         {"GetStringDescripter: Index=1", "GetStringDescriptor Ioctl failed", gone}},
    };
    for (const auto& c : cases) {
        const auto outcome = RunUnpluggedAtCall(2, c.op, c.fill);
        EXPECT_FALSE(outcome.succeeded) << c.name;
        EXPECT_EQ(OutputLines(outcome.output), c.lines) << c.name;
        device->Replug();
    }
}

TEST_F(ExecutorTest, FailuresTheDeviceReports)
{
    ReadPipes();
    std::vector<std::uint8_t> buffer(64);
    // The packet count defaults to 0, which only matters to the isochronous case.
    const auto pipe = [&](std::uint32_t number, std::uint32_t packets = 0) {
        return [&buffer, number, packets](OpRequest& r) {
            r.m_pBuffer = buffer.data();
            r.m_nBufferSize = 64;
            r.m_nLength = 4;
            r.m_nPipe = number;
            r.m_nPacketCount = packets;
        };
    };
    // The read case below waits for data that never comes, so a timeout of 5 ms keeps the test
    // short.
    device->SetBulkTimeout(std::chrono::milliseconds(5));
    // Endpoint address 0x02 is the OUT side of endpoint 2, which is pipe 1.
    device->StallEndpoint(0x02);
    // The order counts: the status case reports the stall left by the write before it. Zero
    // packets need (4 + 12) x 0 = 0 bytes, so that transfer passes the size check and fails later.
    // Reset Pipe does not refuse pipe 0x1F with the pipe table line, as a transfer would.
    const std::vector<LinesCase> cases{
        {"stalled write", Op::BulkByteTransfer, pipe(1), {"Write IOCTL failed", "Endpoint Error"}},
        {"status of the stall",
         Op::GetUrbStatus,
         {},
         {"Last URB Error = 0xc0000004 [state=STALLED status=USBD_STATUS_STALL_PID]"}},
        {"read with nothing to send", Op::BulkByteTransfer, pipe(0), {"Read IOCTL failed", SystemErrorText(ETIMEDOUT)}},
        {"iso of no packets", Op::IsoTransfer, pipe(5, 0), {"ISO Transfer", "ISO transfer failed"}},
        {"reset of an unknown pipe", Op::ResetPipe, pipe(0x1F), {"Reset Pipe: Pipe=1f"}},
        {"setting the board lacks",
         Op::SetInterface,
         [](OpRequest& r) { r.m_nAltSetting = 5; },
         {"Set Interface: Interface=0: Alt Setting=5"}},
    };
    for (const auto& c : cases) {
        const auto outcome = Run(c.op, c.fill);
        EXPECT_EQ(OutputLines(outcome.output), c.lines) << c.name;
        // The status read itself succeeds; every other case failed its last call.
        EXPECT_EQ(outcome.succeeded, c.op == Op::GetUrbStatus) << c.name;
    }
    // A reset pipe clears the stall.
    EXPECT_TRUE(Run(Op::ResetPipe, pipe(1)).succeeded);
    // The length is 4 although the buffer holds 64 zero bytes, so four zeros are sent and dumped.
    EXPECT_EQ(OutputLines(Run(Op::BulkByteTransfer, pipe(1)).output),
              (Lines{"Write IOCTL passed", "0000 00 00 00 00 "}));
}

TEST_F(ExecutorTest, SharedCopiesChangeOnlyOnSuccess)
{
    ASSERT_TRUE(Run(Op::GetDeviceDesc).succeeded);
    const auto desc = state.DeviceDescriptor();
    EXPECT_FALSE(Run(Op::GetDeviceDesc, {}, "Vexa-5").succeeded);
    // The failed run on the absent device must not clear or overwrite the descriptor read before.
    EXPECT_EQ(state.DeviceDescriptor(), desc);

    ReadPipes();
    const auto pipes = state.PipeInformation();
    // Setting 1 has bigger isochronous packets; a failed read of it leaves setting 0's table.
    ASSERT_TRUE(Run(Op::SetInterface, [](OpRequest& r) { r.m_nAltSetting = 1; }).succeeded);
    EXPECT_FALSE(RunUnpluggedAtCall(1, Op::GetPipeInfo).succeeded);
    EXPECT_EQ(state.PipeInformation(), pipes);
    device->Replug();
    // The setting is selected again because a reconnected USB device starts from its default
    // setting.
    ASSERT_TRUE(Run(Op::SetInterface, [](OpRequest& r) { r.m_nAltSetting = 1; }).succeeded);
    const auto lines = OutputLines(Run(Op::GetPipeInfo).output);
    // Two heading lines and seven pipes make nine lines, so pipe 5 is at index 7.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[7], "Pipe:  5   Type: ISO Endpoint:  8 IN   MaxPktSize: 0x200");
    // 512 is the printed 0x200, against 0x10 in setting 0, so the stored table has now been
    // replaced by that of setting 1.
    EXPECT_EQ(state.PipeAt(5)->maxPacketSize, 512);
}

} // namespace
} // namespace varnel
