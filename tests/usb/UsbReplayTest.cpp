// A recording of a simulated board replayed on the emulated bus: libusb and the usb backend
// get the recorded bytes back for the same requests, and a stall for any other.
#include "UsbFixture.h"

#include "../sim/OurFirmware.h"
#include "TempFolder.h"
#include "device/DescriptorRead.h"
#include "driver/CapturingUsbDevice.h"
#include "driver/UsbCapture.h"
#include "platform/DriverRecords.h"
#include "sim/ReplayDevice.h"

#include <gtest/gtest.h>

namespace varnel::test {
namespace {

// A vendor request through the driver's I/O control; the data stage in 'data'.
int Vendor(DriverBackend& backend, bool in, std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
           std::vector<std::uint8_t>& data)
{
    int error = 0;
    auto connection = backend.Open("Vexa-0", error);
    if (!connection)
        return error;
    ControlTransferRecord r;
    r.direction = in ? 1 : 0;
    r.requestType = requestType;
    r.request = request;
    r.value = value;
    std::uint32_t returned = 0;
    error = connection->IoControl(IoctlCode::VendorOrClassRequest, r.Encode(), data, returned);
    data.resize(error ? 0 : returned);
    return error;
}

TEST(UsbReplayTest, ARecordedEepromSessionAnswersTheSameRequestsWithTheSameBytes)
{
    TempFolder folder;
    const std::string file = folder / "board.pcap";
    DeviceDescriptors recorded;
    std::vector<std::uint8_t> readBack(64);
    {
        // The recording: the board's descriptors through the driver, then the loader and one
        // EEPROM block written and read back.
        std::string error;
        auto capture = UsbCapture::Create(file, error);
        ASSERT_TRUE(capture) << error;
        auto sim = MakeSimBackend(SimOptions{"board", "", false}, error);
        ASSERT_TRUE(sim) << error;
        sim.driver->SetCapture(capture);
        ASSERT_EQ(ReadDeviceDescriptors(*sim.driver, "Vexa-0", recorded), 0);
        CapturingUsbDevice board(sim->Device(0), capture);
        std::vector<std::uint8_t> image(64);
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<std::uint8_t>(i * 7 + 1);
        ASSERT_TRUE(ProgramBootEeprom(board, image));
        std::uint32_t moved = 0;
        ASSERT_EQ(board.ControlTransfer(UsbSetup{0xC0, 0xA2, 0, 0}, readBack, std::chrono::seconds(5), moved), 0);
        ASSERT_EQ(readBack, image);
    }

    std::string error;
    auto replay = ReplayDevice::FromFile(file, 0, error);
    ASSERT_TRUE(replay) << error;
    EmulatedUsbBus bus;
    bus.Plug(std::shared_ptr<UsbDevice>(replay));
    std::string why;
    UsbBackendOptions options;
    options.timeouts = ShortTimeouts();
    auto backend = MakeUsbBackend(std::move(options), why);
    ASSERT_TRUE(backend) << why;
    ASSERT_TRUE(Eventually([&] { return !backend->Devices().empty(); }));

    DeviceDescriptors replayed;
    ASSERT_EQ(ReadDeviceDescriptors(*backend.driver, "Vexa-0", replayed), 0);
    EXPECT_EQ(replayed.device, recorded.device);
    EXPECT_EQ(replayed.configSet, recorded.configSet);
    EXPECT_EQ(replayed.strings, recorded.strings);
    std::vector<std::uint8_t> again(64);
    ASSERT_EQ(Vendor(*backend.driver, true, 2, 0xA2, 0, again), 0);
    EXPECT_EQ(again, readBack);
    // Requests the recording never held stall: another EEPROM address, a standard request.
    std::vector<std::uint8_t> elsewhere(64);
    EXPECT_EQ(Vendor(*backend.driver, true, 2, 0xA2, 0x40, elsewhere), EPIPE);
    std::vector<std::uint8_t> status(2);
    EXPECT_EQ(Vendor(*backend.driver, true, 0, 0x00, 0, status), EPIPE);
    backend = {}; // lets go of the node before the bus goes
}

} // namespace
} // namespace varnel::test
