// Captures on the usb backend: libusb's requests to a board on the emulated bus, read back by
// tshark with the board's bus and address.
#include "UsbFixture.h"

#include "TempFolder.h"
#include "Tshark.h"
#include "device/DescriptorRead.h"
#include "driver/UsbCapture.h"

#include <gtest/gtest.h>

namespace varnel::test {
namespace {

TEST(UsbCaptureTest, RequestsToARealBusCarryTheBoardsBusAndAddress)
{
    EmulatedBoards boards;
    auto backend = boards.MakeBackend();
    ASSERT_TRUE(backend);
    ASSERT_TRUE(Eventually([&] { return !backend->Devices().empty(); }));
    TempFolder folder;
    std::string error;
    auto capture = UsbCapture::Create(folder / "c.pcap", error);
    ASSERT_TRUE(capture) << error;
    backend.driver->SetCapture(capture);

    DeviceDescriptors descriptors;
    ASSERT_EQ(ReadDeviceDescriptors(*backend.driver, "Vexa-0", descriptors), 0);
    const auto where = backend->Devices().front().info;
    const auto answers = TsharkFields(folder / "c.pcap", "usb.urb_type == 'C' && usb.idVendor",
                                      {"usb.idVendor", "usb.bus_id", "usb.device_address"});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0][0], "0x1209");
    EXPECT_EQ(answers[0][1], std::to_string(where.bus));
    EXPECT_EQ(answers[0][2], std::to_string(where.address));
    // Each string the listing names was asked for and answered.
    const auto strings = TsharkFields(folder / "c.pcap", "usb.urb_type == 'C' && usb.bString", {"usb.bString"});
    EXPECT_GE(strings.size(), descriptors.strings.size());
}

} // namespace
} // namespace varnel::test
