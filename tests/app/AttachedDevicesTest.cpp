/*
 * Checks the tree built from attached devices and the code that follows devices as they come and
 * go. The tree tests feed BuildAttachedTree with devices read from a simulated driver, or made by
 * hand where buses, ports and errors matter, then search the nodes with Child, Collect and Count.
 * The presence tests compare two snapshots with DiffPresence, and run a watch over a simulated bus
 * through an unplug and a replug. The installed driver backend outlives a test, so the fixture
 * resets it each time.
 */
#include "app/AttachedDevices.h"
#include "app/AttachedDeviceWatch.h"
#include "driver/PipeTable.h"
#include "platform/DriverApi.h"
#include "sim/SimBackend.h"

#include "QtApp.h"
#include "SimSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>

namespace varnel::test {
namespace {

using Present = VexaDriver::Presence;

// The pointer leads into the node's own children, so it is good while the tree lives unchanged;
// null when no label matches, which callers assert before use.
const AttachedNode* Child(const AttachedNode& node, const std::string& label)
{
    for (const AttachedNode& child : node.children)
        if (child.label == label)
            return &child;
    return nullptr;
}

// Every node below 'node' (itself too) that 'test' picks.
void Collect(const AttachedNode& node, const std::function<bool(const AttachedNode&)>& test,
             std::vector<const AttachedNode*>& found)
{
    // A node is added before its children, so the results come in the order a reader meets them
    // from the top. They point into the tree, which has to outlive them.
    if (test(node))
        found.push_back(&node);
    for (const AttachedNode& child : node.children)
        Collect(child, test, found);
}

// Counts lines, not occurrences: a line that holds the text twice adds 1.
std::size_t Count(const std::vector<std::string>& lines, const std::string& text)
{
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&text](const std::string& line) { return line.find(text) != std::string::npos; }));
}

class AttachedDevicesTest : public ::testing::Test {
protected:
    // TearDown runs before the fixture's members are destroyed, so the backend is reset while
    // 'sim' still exists.
    void TearDown() override { InstallDriverBackend(nullptr); }

    // The devices of a simulated preset list, read through the driver as the window reads them.
    std::vector<AttachedDevice> ReadSim(const std::string& presets)
    {
        // Kept in the fixture and not in a local, because tests go on using the simulation after
        // this returns.
        sim = InstallSim(presets);
        std::vector<AttachedDevice> devices;
        for (const Present& present : sim.driver->Present()) {
            AttachedDevice device;
            device.present = present;
            device.place = PlaceOf(BackendOf(sim), present.number);
            device.error = ReadDeviceDescriptors(*sim.driver, DeviceName(present.number), device.descriptors);
            device.read = true;
            // EXPECT and not ASSERT, since ASSERT needs a function that returns void.
            EXPECT_EQ(device.error, 0);
            devices.push_back(std::move(device));
        }
        return devices;
    }

    SimBackend sim;
};

TEST_F(AttachedDevicesTest, ABoardShowsItsSettingsEndpointsAndThePipesTheDriverGivesThem)
{
    // "@3" leaves a gap in the numbers, so index 1 here is device number 3 and a mix-up of
    // position and number would show.
    const std::vector<AttachedDevice> devices = ReadSim("board,board@3");
    ASSERT_EQ(devices.size(), 2u);
    const AttachedNode root = BuildAttachedTree(devices);
    EXPECT_EQ(root.label, "Computer");
    ASSERT_EQ(root.children.size(), 1u);
    const AttachedNode& bus = root.children[0];
    EXPECT_EQ(bus.label, "Simulated bus");
    ASSERT_EQ(bus.children.size(), 2u);

    const AttachedDevice& board = devices[1];
    const AttachedNode& device = bus.children[1];
    EXPECT_EQ(device.label, "Vexa-3  " + board.descriptors.Ids() + "  " + board.descriptors.Product());
    EXPECT_EQ(board.descriptors.Ids(), "1209:0001");
    EXPECT_EQ(device.device, 3u);
    // The device's pane: the heading and the whole listing of the terminal's "descriptors".
    const std::vector<std::string> listing = ListDescriptors(board.descriptors.Decode());
    // At least two lines stand above the listing, the heading being the first. The listing itself
    // is compared from the end of the text, so the number of lines in between does not matter.
    ASSERT_GE(device.text.size(), listing.size() + 2);
    EXPECT_EQ(device.text[0], "Vexa-3: ID 1209:0001 " + board.descriptors.Product());
    EXPECT_TRUE(std::equal(listing.begin(), listing.end(), device.text.end() - listing.size()));
    // The computer and the bus list the devices.
    EXPECT_EQ(Count(root.text, device.label), 1u);
    EXPECT_EQ(Count(bus.text, device.label), 1u);

    const AttachedNode* config = Child(device, "Configuration 1");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(Count(config->text, "Configuration Descriptor:"), 1u);
    // A configuration's text holds its own descriptor and leaves the interfaces to the nodes
    // below.
    EXPECT_EQ(Count(config->text, "Interface Descriptor:"), 0u);
    const AttachedNode* interface = Child(*config, "Interface 0");
    ASSERT_NE(interface, nullptr);
    ASSERT_GE(interface->children.size(), 2u) << "the board has alternate settings";
    // Each alternate setting has an interface descriptor of its own, so the interface's text must
    // hold as many as it has children.
    EXPECT_EQ(Count(interface->text, "Interface Descriptor:"), interface->children.size());

    for (std::size_t alt = 0; alt < interface->children.size(); ++alt) {
        const AttachedNode& setting = interface->children[alt];
        EXPECT_EQ(setting.label, "Alternate Setting " + std::to_string(alt));
        EXPECT_EQ(setting.expanded, alt == 0);
        EXPECT_EQ(Count(setting.text, "Endpoint Descriptor:"), 0u);
        // Pipe N of a setting is the driver's pipe N once the setting is selected.
        const auto pipes = PipesOf(board.descriptors.configSet, 0, static_cast<std::uint8_t>(alt));
        // This check and the size check after it must stop the test on failure, because the loop
        // indexes both lists with n.
        ASSERT_TRUE(pipes);
        ASSERT_EQ(setting.children.size(), pipes->size());
        for (std::size_t n = 0; n < pipes->size(); ++n) {
            const AttachedNode& endpoint = setting.children[n];
            const UsbPipe& pipe = (*pipes)[n];
            // Indexed by pipeType, in the order of the USB transfer type codes 0 to 3. Address
            // 0x82 with type 2 and packet size 64 gives number 2, IN and Bulk, so "EP 2 IN  Bulk
            // 64".
            static const char* const kTypes[] = {"Control", "Isochronous", "Bulk", "Interrupt"};
            EXPECT_EQ(endpoint.label, "EP " + std::to_string(pipe.endpointAddress & 0x0F) +
                                          (pipe.IsIn() ? " IN" : " OUT") + "  " + kTypes[pipe.pipeType] + "  " +
                                          std::to_string(pipe.maxPacketSize));
            EXPECT_EQ(endpoint.text.front(), "Endpoint Descriptor:");
            ASSERT_EQ(endpoint.children.size(), 1u);
            EXPECT_EQ(endpoint.children[0].label, "Pipe " + std::to_string(n));
            EXPECT_EQ(Count(endpoint.children[0].text, "bEndpointAddress"), 1u);
        }
    }
    ASSERT_FALSE(interface->children[0].children.empty());
    // Written out in full, unlike the labels in the loop, which are built from PipesOf and would
    // follow a mistake made there.
    EXPECT_EQ(interface->children[0].children[0].label, "EP 2 IN  Bulk  64");

    // Every node has its own key, so that a rebuilt tree finds what was open and selected.
    std::vector<const AttachedNode*> all;
    Collect(
        root, [](const AttachedNode&) { return true; }, all);
    std::vector<std::string> keys;
    for (const AttachedNode* node : all)
        keys.push_back(node->key);
    // Sorting puts equal keys side by side, so adjacent_find reaching the end proves that all
    // differ.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
}

TEST_F(AttachedDevicesTest, BrokenDescriptorSetsShowWhatIsWholeAndWhereDecodingStopped)
{
    // Read once and copied for each case, so the damage done in one does not carry over to the
    // next.
    const AttachedDevice whole = ReadSim("board").at(0);
    // Offset 18 is where the first endpoint starts. Endpoint descriptors here take 7 bytes, so the
    // second starts at 25.
    const std::size_t firstEndpoint = 9 + 9; // configuration, interface
    struct Case {
        const char* name;
        std::function<void(DeviceDescriptors&)> spoil;
        std::size_t endpointsLeft; // in the first setting
    };
    // The first case ends the set at byte 28, 3 bytes into the second endpoint. In the second case
    // a length of 0 would never move a decoder forward, so decoding has to stop there. Both keep
    // the first endpoint. The last case leaves the configuration set whole but cuts the 18-byte
    // device descriptor to 8, and no endpoint is expected.
    const Case cases[] = {
        {"set cut inside the second endpoint", [&](DeviceDescriptors& d) { d.configSet.resize(firstEndpoint + 7 + 3); },
         1},
        {"second endpoint of length 0", [&](DeviceDescriptors& d) { d.configSet[firstEndpoint + 7] = 0; }, 1},
        {"first endpoint runs past the set",
         [&](DeviceDescriptors& d) {
             d.configSet[firstEndpoint] = 200;
             // The endpoint now claims to end at 18 + 200 = 218. Cutting the set to 38 bytes puts
             // that past the end, however long the simulated set is.
             d.configSet.resize(firstEndpoint + 20);
         },
         0},
        {"short device descriptor", [](DeviceDescriptors& d) { d.device.resize(8); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AttachedDevice device = whole;
        c.spoil(device.descriptors);
        const AttachedNode root = BuildAttachedTree({device});
        std::vector<const AttachedNode*> notes, endpoints;
        // A label that starts with "** " marks a note on where decoding stopped; rfind from
        // position 0 tests just the start of the label.
        Collect(
            root, [](const AttachedNode& n) { return n.label.rfind("** ", 0) == 0; }, notes);
        Collect(
            root, [](const AttachedNode& n) { return n.label.rfind("EP ", 0) == 0; }, endpoints);
        // Has to stop the test when it fails, because front() on an empty vector is undefined.
        ASSERT_FALSE(notes.empty());
        EXPECT_FALSE(notes.front()->text.empty());
        EXPECT_EQ(endpoints.size(), c.endpointsLeft);
    }
}

TEST_F(AttachedDevicesTest, RealDevicesGroupByBusAndPortAndSayWhatIsNotReadYet)
{
    // Builds a device without any driver or descriptors, so bus, port, read state and error can be
    // chosen freely.
    auto make = [](unsigned number, unsigned bus, const std::string& port, bool read, int error) {
        AttachedDevice d;
        d.present = {number, number + 10};
        d.place = {bus, "USB bus " + std::to_string(bus), "Port " + port};
        d.read = read;
        d.error = error;
        return d;
    };
    // Given out of order on purpose: bus 3 comes before bus 1, and port 2 before port 1.4. The
    // checks below expect buses and ports sorted, so device 2 moves to the front of bus 1.
    const AttachedNode root =
        BuildAttachedTree({make(0, 3, "1", true, ENODEV), make(1, 1, "2", false, 0), make(2, 1, "1.4", true, EBUSY)});
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].label, "USB bus 1");
    EXPECT_EQ(root.children[1].label, "USB bus 3");
    const AttachedNode& bus1 = root.children[0];
    ASSERT_EQ(bus1.children.size(), 2u);
    EXPECT_EQ(bus1.children[0].label, "Port 1.4");
    EXPECT_EQ(bus1.children[1].label, "Port 2");
    const AttachedNode& busy = bus1.children[0].children.at(0);
    EXPECT_EQ(busy.label, "Vexa-2");
    EXPECT_EQ(busy.device, 2u);
    // A device whose read failed still gets a node, and its first line must carry both the
    // system's error text and the place.
    EXPECT_NE(busy.text.at(0).find(SystemErrorText(EBUSY)), std::string::npos);
    EXPECT_NE(busy.text.at(0).find("USB bus 1, Port 1.4"), std::string::npos);
    // With 'read' false the error of 0 means nothing yet, so the text must say that reading goes
    // on.
    EXPECT_NE(bus1.children[1].children.at(0).text.at(0).find("reading"), std::string::npos);
    // The failed and the unread devices count too, so the root lists all three.
    EXPECT_EQ(Count(root.text, "Vexa-"), 3u);

    EXPECT_EQ(BuildAttachedTree({}).text, std::vector<std::string>{"No Vexa device is attached."});
}

TEST_F(AttachedDevicesTest, PresenceChangesBetweenTwoLooks)
{
    struct Case {
        const char* name;
        std::vector<Present> before, now;
        std::vector<unsigned> departed;
        std::vector<Present> arrived;
    };
    // The second value of each pair is the arrival, which tells two stays under one number apart.
    // In the fourth case number 1 goes from arrival 2 to 5, so it must be in both lists though the
    // number was there at both looks.
    const Case cases[] = {
        {"nothing changed", {{0, 1}, {2, 2}}, {{0, 1}, {2, 2}}, {}, {}},
        {"one left", {{0, 1}, {2, 2}}, {{2, 2}}, {0}, {}},
        {"one came", {{2, 2}}, {{0, 3}, {2, 2}}, {}, {{0, 3}}},
        {"left and came back under its number", {{0, 1}, {1, 2}}, {{0, 1}, {1, 5}}, {1}, {{1, 5}}},
        {"all gone", {{0, 1}, {1, 2}}, {}, {0, 1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PresenceChange change = DiffPresence(c.before, c.now);
        EXPECT_EQ(change.departed, c.departed);
        EXPECT_EQ(change.arrived, c.arrived);
        // Empty has to be true when both lists are empty, which is the first case here, and false
        // when either holds something.
        EXPECT_EQ(change.Empty(), c.departed.empty() && c.arrived.empty());
    }
}

TEST_F(AttachedDevicesTest, TheWatchFollowsAnUnplugAndAReplug)
{
    // Qt needs an application object before the waits below can process events.
    EnsureQtApp();
    sim = InstallSim("board,board");
    AttachedDeviceWatch watch(BackendOf(sim));
    // Makes a condition that polls the watch at each try and holds once exactly 'count' devices
    // are there and read. The size test is needed because all_of is true for an empty list.
    // 'count' is captured by value, as the parameter is gone when the condition runs.
    auto allRead = [&watch](std::size_t count) {
        return [&watch, count] {
            watch.Poll();
            const auto& d = watch.Devices();
            return d.size() == count && std::all_of(d.begin(), d.end(), [](const AttachedDevice& a) { return a.read; });
        };
    };
    ASSERT_TRUE(ProcessEventsUntil(allRead(2)));
    // Copied, not referenced, since the polls below change the device list.
    const std::uint64_t firstArrival = watch.Devices()[1].present.arrival;
    EXPECT_EQ(watch.Devices()[1].error, 0);
    EXPECT_EQ(watch.Devices()[1].descriptors.Ids(), "1209:0001");

    sim->Device(1)->Unplug();
    // Poll must report the departure at once, without any events being processed in between.
    EXPECT_TRUE(watch.Poll());
    ASSERT_EQ(watch.Devices().size(), 1u);
    EXPECT_EQ(watch.Devices()[0].present.number, 0u);
    // Nothing changed since the last poll, so a second one must report no change.
    EXPECT_FALSE(watch.Poll());

    sim->Device(1)->Replug();
    EXPECT_TRUE(watch.Poll());
    // The returned device has to be read again, so this waits until both are marked as read.
    ASSERT_TRUE(ProcessEventsUntil(allRead(2)));
    EXPECT_EQ(watch.Devices()[1].present.number, 1u);
    // The number is 1 again, so the higher arrival is what tells this stay from the first.
    EXPECT_GT(watch.Devices()[1].present.arrival, firstArrival);
    EXPECT_EQ(watch.Devices()[1].error, 0);
}

} // namespace
} // namespace varnel::test
