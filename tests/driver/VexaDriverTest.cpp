// The driver's own half: device numbers, and what each I/O control becomes on the USB device.
// The simulated board runs the whole driver contract; these cases need a device that records
// every request or answers in ways no simulated preset does.
#include "driver/VexaDriver.h"
#include "../sim/DriverCalls.h"
#include "FakeUsbDevice.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace varnel::test {
namespace {

// These are the transfer type values of an endpoint descriptor's attributes byte, and the pipe
// table reports the same numbers.
constexpr std::uint8_t kBulk = 2, kInterrupt = 3, kIso = 1;

class VexaDriverTest : public ::testing::Test {
protected:
    // OpenDriver and the calls on its handles take no driver argument, so the backend has to be
    // installed before a test body makes any of them.
    void SetUp() override { InstallDriverBackend(driver); }
    void TearDown() override
    {
        // Handles are closed while the backend is still installed, since closing goes through it
        // as well.
        for (DriverHandle h : opened)
            CloseDriver(h);
        InstallDriverBackend(nullptr);
    }
    std::shared_ptr<FakeUsbDevice> Attach(std::vector<std::uint8_t> config)
    {
        auto device = std::make_shared<FakeUsbDevice>(std::move(config));
        // Arrive's result is tested for holding a number, not for the number itself: the first
        // device gets 0 and still passes.
        EXPECT_TRUE(driver->Arrive(device));
        return device;
    }
    DriverHandle Open(const std::string& name = "Vexa-0")
    {
        const DriverHandle h = OpenDriver(name);
        // Some tests expect an open to fail, so only valid handles are kept for TearDown to close.
        if (h != kInvalidDriverHandle)
            opened.push_back(h);
        return h;
    }

    std::shared_ptr<VexaDriver> driver = std::make_shared<VexaDriver>();
    std::vector<DriverHandle> opened;
};

// Pipe numbers in the tests are positions in these lists: in setting 0, pipe 0 is 0x81, pipe 1 is
// 0x02 and pipe 2 is 0x83.
const std::vector<std::vector<FakeEndpoint>> kTwoSettings{
    {{0x81, kBulk, 512}, {0x02, kBulk, 512}, {0x83, kInterrupt, 8}},
    {{0x86, kIso, 0x1400}}, // max packet with the high-speed multiplier bits set
};

TEST_F(VexaDriverTest, DevicesKeepTheirNumberAndNewOnesTakeTheLowestFree)
{
    auto a = Attach(ConfigSet(kTwoSettings));
    auto b = Attach(ConfigSet(kTwoSettings));
    auto c = std::make_shared<FakeUsbDevice>(ConfigSet(kTwoSettings));
    // Asking for 5 while 0 and 1 are in use leaves a gap at 2 to 4, which the later arrivals rely
    // on.
    EXPECT_EQ(driver->Arrive(c, 5u), 5u);
    EXPECT_FALSE(driver->Arrive(a)) << "a device that is here cannot arrive twice";
    EXPECT_EQ(driver->NumberOf(*b), 1u);

    const DriverHandle onB = Open("Vexa-1");
    ASSERT_NE(onB, kInvalidDriverHandle);
    // After departure an open handle and a new open fail differently: the handle reports ENODEV,
    // while the name is no longer found and gives ENOENT.
    driver->Depart(*b);
    EXPECT_EQ(Call(onB, IoctlCode::PipeInfo, kPipeInfoSize).error, ENODEV);
    EXPECT_EQ(Open("Vexa-1"), kInvalidDriverHandle);
    EXPECT_EQ(GetLastDriverError(), ENOENT);
    EXPECT_EQ(driver->PresentNumbers(), (std::vector<unsigned>{0, 5}));

    auto d = std::make_shared<FakeUsbDevice>(ConfigSet(kTwoSettings));
    EXPECT_EQ(driver->Arrive(d), 1u) << "the lowest free number";
    // The returning device does not get its old number back: d now holds 1, so with 0, 1 and 5
    // taken the lowest free number is 2.
    EXPECT_EQ(driver->Arrive(b), 2u);
    // The handle was opened on b when it was number 1. It must reach neither d, which has that
    // number now, nor b under its new one.
    EXPECT_EQ(Call(onB, IoctlCode::PipeInfo, kPipeInfoSize).error, ENODEV) << "a stale handle stays stale";
    EXPECT_TRUE(Call(Open("Vexa-2"), IoctlCode::PipeInfo, kPipeInfoSize).ok);

    std::vector<std::shared_ptr<FakeUsbDevice>> more;
    // Empty configurations are enough to use up the numbers, because arriving does not depend on a
    // readable descriptor.
    while (driver->PresentNumbers().size() < kDeviceNumbers)
        more.push_back(Attach({}));
    EXPECT_FALSE(driver->Arrive(std::make_shared<FakeUsbDevice>(ConfigSet(kTwoSettings))));
}

TEST_F(VexaDriverTest, DownloadWritesInternalMemoryInPiecesThroughTheChipRequest)
{
    auto device = Attach(ConfigSet(kTwoSettings));
    const DriverHandle h = Open();
    // 6000 bytes do not fit one 4096-byte piece, so the download has to be split into 4096 and
    // 1904.
    std::vector<std::uint8_t> image(6000);
    // Since 13 is odd, the pattern takes all 256 byte values before it repeats, so a lost or
    // doubled byte shows up in the comparison.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 13);
    const CallResult r = Download(h, 0x0100, image);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.returned, image.size());
    ASSERT_EQ(device->controls.size(), 2u);
    std::vector<std::uint8_t> sent;
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& c = device->controls[i];
        EXPECT_EQ(c.setup.requestType, 0x40) << "vendor, host to device, recipient device";
        EXPECT_EQ(c.setup.request, 0xA0);
        // The setup value carries the target address, so the second piece starts at 0x0100 +
        // 0x1000 = 0x1100.
        EXPECT_EQ(c.setup.value, i == 0 ? 0x0100 : 0x1100);
        EXPECT_EQ(c.length, i == 0 ? 4096u : 1904u);
        sent.insert(sent.end(), c.data.begin(), c.data.end());
    }
    EXPECT_EQ(sent, image);

    device->controls.clear();
    // 0x1F00 + 0x101 = 0x2001, one byte past the end of internal memory at 0x2000. The whole range
    // is checked before the first piece goes out.
    EXPECT_EQ(Download(h, 0x1F00, std::vector<std::uint8_t>(0x101)).error, EINVAL);
    EXPECT_TRUE(device->controls.empty()) << "nothing of a download past internal memory is sent";
}

TEST_F(VexaDriverTest, RequestRecordsBecomeTheirSetupBytes)
{
    auto device = Attach(ConfigSet(kTwoSettings));
    const DriverHandle h = Open();
    // The three fields are packed into one byte: direction 1 in bit 7, type 1 in bits 5 and 6,
    // recipient 1 in the low bits, so 0x80 + 0x20 + 0x01 = 0xA1.
    ControlTransferRecord classIn;
    classIn.direction = 1;
    classIn.requestType = 1; // class
    classIn.recipient = 1;   // interface
    classIn.request = 0x22;
    classIn.value = 0x1234;
    classIn.index = 0x0001;
    ASSERT_TRUE(Call(h, IoctlCode::VendorOrClassRequest, classIn.Encode(), std::vector<std::uint8_t>(7)).ok);
    ShortVendorRecord shortOut;
    shortOut.request = 0xB3;
    shortOut.value = 0x7F92;
    shortOut.data = 0x5A;
    ASSERT_TRUE(Call(h, IoctlCode::ShortVendorRequest, shortOut.Encode(), {}).ok);
    // A string request becomes the standard GET_DESCRIPTOR (6): the value is descriptor type 3 in
    // the high byte and string index 2 in the low byte, 0x0302, and the language 0x0409 goes into
    // the index.
    ASSERT_TRUE(
        Call(h, IoctlCode::StringDescriptor, StringRequestRecord{2, 0x0409}.Encode(), std::vector<std::uint8_t>(40))
            .ok);
    ASSERT_EQ(device->controls.size(), 3u);
    struct Expected {
        std::uint8_t type, request;
        std::uint16_t value, index;
        std::size_t length;
    };
    // The rows follow the order of the three calls above. The short request has no buffer from the
    // caller, yet has a length of 1, because its single data byte comes from the record.
    const Expected expected[] = {
        {0xA1, 0x22, 0x1234, 0x0001, 7}, {0x40, 0xB3, 0x7F92, 0, 1}, {0x80, 6, 0x0302, 0x0409, 40}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& c = device->controls[i];
        EXPECT_EQ(c.setup.requestType, expected[i].type) << i;
        EXPECT_EQ(c.setup.request, expected[i].request) << i;
        EXPECT_EQ(c.setup.value, expected[i].value) << i;
        EXPECT_EQ(c.setup.index, expected[i].index) << i;
        EXPECT_EQ(c.length, expected[i].length) << i;
    }
    EXPECT_EQ(device->controls[1].data, std::vector<std::uint8_t>{0x5A});
    const CallResult tooLong =
        Call(h, IoctlCode::VendorOrClassRequest, classIn.Encode(), std::vector<std::uint8_t>(0x10000));
    EXPECT_EQ(tooLong.error, EINVAL) << "a data stage longer than wLength can say";
    // The count is still three, so the oversized request was refused before it reached the device.
    EXPECT_EQ(device->controls.size(), 3u);
}

TEST_F(VexaDriverTest, PipeTableIsInterfaceZeroInItsCurrentSetting)
{
    // Interface 1 gets an endpoint of its own so that the test would notice if 0x87 slipped into
    // the table.
    auto device = Attach(ConfigSet(kTwoSettings, {{0x87, kBulk, 64}}));
    const DriverHandle h = Open();
    // Asks the driver again on each call, so the same check can be repeated after every change of
    // setting. The returned length must cover the header and just the entries in use, not the
    // whole buffer.
    const auto entries = [&] {
        const CallResult r = Call(h, IoctlCode::PipeInfo, kPipeInfoSize);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.returned, PipeInfoLayout::kFirstEntryOffset + PipeEntry::kSize * PipeInfoLayout::PipeCount(r.data));
        std::vector<PipeEntry> list;
        for (std::uint32_t i = 0; i < PipeInfoLayout::PipeCount(r.data); ++i)
            list.push_back(*PipeInfoLayout::Entry(r.data, i));
        return list;
    };
    auto setting0 = entries();
    ASSERT_EQ(setting0.size(), 3u);
    EXPECT_EQ(setting0[0].endpointAddress, 0x81);
    EXPECT_EQ(setting0[1].endpointAddress, 0x02);
    EXPECT_EQ(setting0[2].pipeType, kInterrupt);
    EXPECT_EQ(setting0[0].maxPacketSize, 512);

    // Bulk on pipe 2 reaches the interrupt endpoint; a direction or type mismatch sends nothing.
    EXPECT_TRUE(Call(h, IoctlCode::BulkRead, PipeArg(2), std::vector<std::uint8_t>(8)).ok);
    // Pipe 1 is the OUT endpoint 0x02, so a read on it is refused.
    EXPECT_EQ(Call(h, IoctlCode::BulkRead, PipeArg(1), std::vector<std::uint8_t>(8)).error, EINVAL);
    // One entry only: the refused read left no trace on the device.
    EXPECT_EQ(device->endpoints, std::vector<std::uint8_t>{0x83});

    ASSERT_TRUE(Call(h, IoctlCode::SetInterface, InterfaceSelectRecord{0, 1}.Encode(), {}).ok);
    const auto setting1 = entries();
    ASSERT_EQ(setting1.size(), 1u);
    // The size is the low 11 bits of the descriptor field: 0x1400 & 0x7FF = 0x400.
    EXPECT_EQ(setting1[0].maxPacketSize, 0x400) << "the multiplier bits are not part of the size";
    EXPECT_EQ(setting1[0].pipeType, kIso);
    EXPECT_TRUE(Call(h, IoctlCode::SetInterface, InterfaceSelectRecord{1, 0}.Encode(), {}).ok);
    EXPECT_EQ(entries().size(), 1u) << "another interface's setting leaves the table alone";
    // Interface 0 has settings 0 and 1 only, so setting 2 is refused from the descriptors; the
    // fake device itself would have accepted it.
    EXPECT_EQ(Call(h, IoctlCode::SetInterface, InterfaceSelectRecord{0, 2}.Encode(), {}).error, EINVAL);
    ASSERT_TRUE(Call(h, IoctlCode::ResetPort).ok);
    EXPECT_EQ(entries().size(), 3u) << "a reset device is back in setting 0";
}

TEST_F(VexaDriverTest, AConfigurationThatRunsPastItsEndIsNotTrusted)
{
    auto config = ConfigSet(kTwoSettings);
    config.back() = 0; // cut the last endpoint's interval away, and claim more than is there
    config.pop_back();
    // With its last byte gone, the final endpoint descriptor has 6 bytes left, and the first of
    // them is its length. It now claims 40 bytes where 6 remain.
    config[config.size() - 6] = 40;
    Attach(config);
    const DriverHandle h = Open();
    EXPECT_FALSE(Call(h, IoctlCode::PipeInfo, kPipeInfoSize).ok);
    // Pipe 0 belongs to setting 0, whose own bytes are intact. It is still refused, so one bad
    // descriptor discards the whole set and not just the setting it is in.
    EXPECT_EQ(Call(h, IoctlCode::BulkRead, PipeArg(0), std::vector<std::uint8_t>(8)).error, EINVAL);
}

TEST_F(VexaDriverTest, PacketRecordsAndTheLastUrbStatusFollowTheDevice)
{
    // The order decides the pipe numbers used below: pipe 0 is isochronous and pipe 1 is bulk.
    auto device = Attach(ConfigSet({{{0x86, kIso, 16}, {0x82, kBulk, 64}}}));
    const DriverHandle h = Open();
    device->isoPackets = {{0, 16}, {EOVERFLOW, 3}, {0, 0}};
    const IsoTransferRecord record{0, 16, 3, 3, 1};
    // The buffer holds the packet data first and one 12-byte result per packet after it: 3 * 16 =
    // 48 bytes of data, then records at 48, 60 and 72.
    const CallResult iso = Call(h, IoctlCode::IsoRead, record.Encode(), std::vector<std::uint8_t>((16 + 12) * 3));
    ASSERT_TRUE(iso.ok);
    EXPECT_EQ(iso.returned, (16u + 12u) * 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        const std::size_t at = 48 + 12 * i;
        // Each packet keeps its fixed 16-byte slot. Packet 1 delivers only 3 bytes, yet packet 2
        // still starts at 32 and not at 19.
        EXPECT_EQ(ReadLe32(iso.data, at), 16 * i) << "offset of packet " << i;
        EXPECT_EQ(ReadLe32(iso.data, at + 4), device->isoPackets[i].length);
        // A failed packet is reported in its own record only; the transfer as a whole still
        // succeeds.
        EXPECT_EQ(ReadLe32(iso.data, at + 8), i == 1 ? 0xC000000Cu : 0u);
    }

    struct Case {
        int deviceError;
        std::uint32_t urbStatus;
    };
    // The success case comes last on purpose: it shows that the status left by the earlier
    // failures is replaced by 0.
    for (const Case c : {Case{EOVERFLOW, 0xC000000C}, Case{ECANCELED, 0xC0010000}, Case{EPIPE, 0xC0000004},
                         Case{ETIMEDOUT, 0xC0000005}, Case{0, 0}}) {
        device->nextError = c.deviceError;
        // The caller gets the device's error number unchanged, while the translated status has to
        // be fetched with a separate call.
        EXPECT_EQ(Call(h, IoctlCode::BulkRead, PipeArg(1), std::vector<std::uint8_t>(64)).error, c.deviceError);
        EXPECT_EQ(UrbStatus(h), c.urbStatus) << c.deviceError;
    }
    const CallResult frame = Call(h, IoctlCode::FrameNumber, 4);
    EXPECT_EQ(frame.error, EOPNOTSUPP) << "no frame number is made up where the bus gives none";
}

} // namespace
} // namespace varnel::test
