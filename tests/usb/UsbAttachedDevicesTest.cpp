// The tree of attached devices on the usb backend: boards on the emulated bus, grouped by bus
// and port, followed as one is unplugged and plugged in again.
#include "UsbFixture.h"

#include "app/AttachedDeviceWatch.h"

#include <algorithm>

namespace varnel::test {
namespace {

// Each call polls the watch once before judging it, so repeating this inside Eventually is what
// drives the watch forward. The count is compared first, and a device that is listed but not yet
// read still gives false, so callers may go on to its label and configuration.
bool AllRead(AttachedDeviceWatch& watch, std::size_t count)
{
    watch.Poll();
    const auto& devices = watch.Devices();
    return devices.size() == count &&
           std::all_of(devices.begin(), devices.end(), [](const AttachedDevice& d) { return d.read; });
}

TEST(UsbAttachedDevices, BoardsSitUnderTheirBusAndPortAndFollowAnUnplug)
{
    EmulatedBoards boards("board,board");
    auto backend = boards.MakeBackend();
    AttachedDeviceWatch watch(BackendOf(backend));
    ASSERT_TRUE(Eventually([&] { return AllRead(watch, 2); }));

    AttachedNode root = BuildAttachedTree(watch.Devices());
    ASSERT_EQ(root.children.size(), 1u);
    const AttachedNode& bus = root.children[0];
    // Only the bus number is taken from this device. The root has a single child, so both boards
    // share that bus and either one would do.
    const UsbPresentDevice first = backend->Devices().at(0);
    EXPECT_EQ(bus.label, "USB bus " + std::to_string(first.info.bus));
    ASSERT_EQ(bus.children.size(), 2u) << "a port for each board";
    for (const AttachedNode& port : bus.children) {
        EXPECT_EQ(port.label.rfind("Port ", 0), 0u) << port.label;
        ASSERT_EQ(port.children.size(), 1u);
        const AttachedNode& device = port.children[0];
        ASSERT_TRUE(device.device);
        EXPECT_NE(device.label.find("  1209:0001  "), std::string::npos) << device.label;
        EXPECT_FALSE(device.children.empty()) << "its configuration";
    }
    for (const UsbPresentDevice& d : backend->Devices()) {
        const DevicePlace place = PlaceOf(BackendOf(backend), d.number);
        EXPECT_EQ(place.port, "Port " + d.info.portPath);
        EXPECT_EQ(place.busNumber, d.info.bus);
    }

    // The bus node must stay with one port under it while the other board is away.
    boards.bus->Unplug(boards.SlotOf(0));
    ASSERT_TRUE(Eventually([&] { return AllRead(watch, 1); }));
    EXPECT_EQ(BuildAttachedTree(watch.Devices()).children.at(0).children.size(), 1u);
    boards.bus->Replug(boards.SlotOf(0));
    ASSERT_TRUE(Eventually([&] { return AllRead(watch, 2); }));
    // AllRead looks at the read flag and not at the error, so the outcome of the reads after the
    // replug is checked separately.
    for (const AttachedDevice& d : watch.Devices())
        EXPECT_EQ(d.error, 0);
}

} // namespace
} // namespace varnel::test
