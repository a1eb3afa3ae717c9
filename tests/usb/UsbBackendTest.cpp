// The usb backend's own behaviour over the emulated bus: which devices it takes, the numbers
// they get as they come and go, and a device that leaves in the middle of a transfer.
#include "UsbFixture.h"

#include "../sim/DriverCalls.h"
#include "../sim/OurFirmware.h"
#include "app/BackendChoice.h"
#include "app/UsbHardware.h"
#include "platform/DriverApi.h"

#include <future>

namespace varnel::test {
namespace {

// Holds what a test must give back in a fixed order. The locals of a test body, its own reference
// to the backend among them, are already gone when TearDown runs, so the handles, the installed
// backend and the boards are what is left to let go.
class UsbBackendTest : public ::testing::Test {
protected:
    // The programs' side goes first: the emulated bus must outlive every node they hold open.
    void TearDown() override
    {
        for (DriverHandle h : m_opened)
            CloseDriver(h);
        InstallDriverBackend(nullptr);
        m_boards.reset();
    }
    // Meant to be called once in a test, before the backend is made: a second call would destroy
    // the first bus while nodes on it may still be open. The reference holds until TearDown.
    EmulatedBoards& Boards(const std::string& presets = "board")
    {
        m_boards = std::make_unique<EmulatedBoards>(presets);
        return *m_boards;
    }
    // Notes each handle that opened, so TearDown closes it even when an ASSERT leaves the test
    // early. A test must therefore not close such a handle itself. A failed open is not noted, and
    // its error stays there for the test to read.
    DriverHandle Open(const char* name)
    {
        const DriverHandle h = OpenDriver(name);
        if (h != kInvalidDriverHandle)
            m_opened.push_back(h);
        return h;
    }

    std::vector<DriverHandle> m_opened;
    std::unique_ptr<EmulatedBoards> m_boards;
};

TEST(UsbIds, TextIsVendorColonProductInHex)
{
    struct Case {
        const char* text;
        std::optional<UsbId> id;
    };
    // Each half takes one to four hex digits with an optional 0x or 0X before them, so "1:2" is
    // accepted and the five digits of "12345" are not. An empty half, a stray letter or a second
    // colon yields no id at all.
    const Case cases[] = {
        {"1209:0001", UsbId{0x1209, 0x0001}},
        {"0x04B4:0X8613", UsbId{0x04b4, 0x8613}},
        {"1:2", UsbId{1, 2}},
        {"1209", std::nullopt},
        {"12345:0001", std::nullopt},
        {"12g9:0001", std::nullopt},
        {":0001", std::nullopt},
        {"1209:", std::nullopt},
        {"1209:0001:2", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseUsbId(c.text), c.id) << c.text;
    // Text pads each half to four lower-case digits and leaves out the prefix, so the output can
    // differ from the text that was parsed.
    EXPECT_EQ((UsbId{0x04b4, 0x8613}).Text(), "04b4:8613");
}

TEST_F(UsbBackendTest, LoopbackBootedFromTheEepromReturnsAnEightKilobyteTransfer)
{
    EmulatedBoards& boards = Boards();
    SimDevice& board = *boards.sim->Device(0);
    // The loopback firmware as the board's boot image: after a replug it enumerates running it.
    ASSERT_TRUE(ProgramBootEeprom(board, BootImage(0x0004, {{0x0000, OurFirmware("BULKLOOP")}})));
    boards.bus->Unplug(boards.SlotOf(0));
    boards.bus->Replug(boards.SlotOf(0));
    ASSERT_EQ(board.RunningFirmware(), "BULKLOOP");
    const auto backend = boards.MakeBackend();
    InstallDriverBackend(backend);
    // The handle and the backend go before the bus they talk to.
    struct Leave {
        DriverHandle h = kInvalidDriverHandle;
        ~Leave()
        {
            if (h != kInvalidDriverHandle)
                CloseDriver(h);
            InstallDriverBackend(nullptr);
        }
    } leave;
    ASSERT_TRUE(Eventually([&] { return IsPresent(*backend, 0); }));
    const DriverHandle h = leave.h = OpenDriver("Vexa-0");
    ASSERT_NE(h, kInvalidDriverHandle);
    std::vector<std::uint8_t> data(8192);
    // The low byte of i * 7 repeats every 256 bytes, and adding i >> 8 makes each of the 32 blocks
    // differ: byte 0 is 0, byte 256 is 1 and byte 512 is 2. A block that is lost, repeated or out
    // of order therefore shows in the comparison.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    ASSERT_TRUE(Call(h, IoctlCode::BulkWrite, PipeArg(1), data).ok);
    const CallResult back = Call(h, IoctlCode::BulkRead, PipeArg(0), std::vector<std::uint8_t>(data.size()));
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.returned, data.size());
    EXPECT_EQ(back.data, data);
}

TEST_F(UsbBackendTest, OnlyListedIdsBecomeVexaDevices)
{
    EmulatedBoards& boards = Boards("board,board");
    UsbBackendOptions options;
    // Empties the list of ids first, so that 1209:0002 is the only one in it. The boards on the
    // bus are 1209:0001 and must be passed over.
    options.ids = {};
    options.ids.Add({0x1209, 0x0002});
    auto backend = boards.MakeBackend(options);
    InstallDriverBackend(backend);
    EXPECT_TRUE(backend->Devices().empty());
    EXPECT_EQ(Open("Vexa-0"), kInvalidDriverHandle);
    EXPECT_EQ(GetLastDriverError(), ENOENT);
    for (const std::string& request : boards.bus->Requests(boards.slots[0]))
        EXPECT_NE(request, "SUBMITURB") << "nothing is sent to a device that is not ours";
}

TEST_F(UsbBackendTest, DevicesKeepTheirNumbersAndANewOneTakesTheLowestFree)
{
    EmulatedBoards& boards = Boards("board,board");
    auto backend = boards.MakeBackend();
    std::mutex mutex;
    std::vector<std::string> told;
    // The callback can run on libusb's thread while the test goes on, so the lines it collects are
    // guarded by the mutex.
    WatchHardwarePresence(BackendOf(backend), [&](const std::string& line) {
        std::lock_guard lock(mutex);
        told.push_back(line);
    });
    ASSERT_TRUE(Eventually([&] { return backend->Devices().size() == 2; }));
    const auto lines = *DescribeHardwareDevices(BackendOf(backend));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Vexa-0 1209:0001 bus 1 port ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("Vexa-1 1209:0001 bus 1 port ", 0), 0u) << lines[1];
    EXPECT_NE(lines[0].back(), lines[1].back()) << "each names its own port";

    // Numbers follow the order the bus reports devices in; slot 0 sits at port 1.
    unsigned first = 0;
    for (const auto& d : backend->Devices())
        if (d.info.portPath == "1")
            first = d.number;
    // Two devices hold the numbers 0 and 1, so this yields the one that is not first.
    const unsigned other = 1 - first;
    boards.bus->Unplug(boards.slots[0]);
    ASSERT_TRUE(Eventually([&] { return !IsPresent(*backend, first); }));
    EXPECT_TRUE(IsPresent(*backend, other)) << "the other device keeps its number";
    boards.bus->Replug(boards.slots[0]);
    ASSERT_TRUE(Eventually([&] { return IsPresent(*backend, first); })) << "the lowest free number again";
    // The callback refers to locals of this test, so it is taken off before they are read for the
    // last time and destroyed.
    WatchHardwarePresence(BackendOf(backend), nullptr);

    std::lock_guard lock(mutex);
    // The first arrivals may have added lines of their own before these, so only the last two are
    // compared.
    ASSERT_GE(told.size(), 2u);
    const std::string name = DeviceName(first) + " 1209:0001 bus 1 port 1";
    EXPECT_EQ(told[told.size() - 2], "USB device removed: " + name);
    EXPECT_EQ(told.back(), "USB device arrived: " + name);
}

TEST_F(UsbBackendTest, WithoutHotplugEachOpenScansTheBus)
{
    EmulatedBoards& boards = Boards();
    UsbBackendOptions options;
    options.hotplug = false;
    auto backend = boards.MakeBackend(options);
    InstallDriverBackend(backend);
    // No wait is needed before this open: without hotplug the open itself looks for the board.
    const DriverHandle h = Open("Vexa-0");
    ASSERT_NE(h, kInvalidDriverHandle);
    EXPECT_TRUE(Call(h, IoctlCode::DeviceDescriptor, 18).ok);
    boards.bus->Unplug(boards.slots[0]);
    // libusb's own list follows the removal on its thread; the next open scans it.
    EXPECT_TRUE(Eventually([&] {
        // Uses OpenDriver and closes at once, since this may succeed several times before the
        // removal is seen. When the open fails no close follows, so the error read below is the
        // open's own.
        const DriverHandle again = OpenDriver("Vexa-0");
        if (again != kInvalidDriverHandle)
            CloseDriver(again);
        return again == kInvalidDriverHandle && GetLastDriverError() == ENOENT;
    }));
    // The handle opened before the unplug is still held, and its calls report ENODEV, while a new
    // open by name gives ENOENT.
    EXPECT_EQ(Call(h, IoctlCode::DeviceDescriptor, 18).error, ENODEV);
}

TEST_F(UsbBackendTest, UnplugInTheMiddleOfABulkReadEndsItWithNoDevice)
{
    EmulatedBoards& boards = Boards();
    UsbBackendOptions options;
    auto backend = boards.MakeBackend(options);
    ASSERT_TRUE(Eventually([&] { return IsPresent(*backend, 0); }));
    InstallDriverBackend(backend);
    const DriverHandle h = Open("Vexa-0");
    ASSERT_NE(h, kInvalidDriverHandle);
    // Bulk IN pipe of setting 0: no firmware runs, so the read waits for data that never comes.
    const CallResult info = Call(h, IoctlCode::PipeInfo, kPipeInfoSize);
    std::optional<std::uint32_t> in;
    // Stops at the first match. What is kept is the pipe's index in the list, which is what the
    // bulk read takes, not its endpoint address.
    for (std::uint32_t i = 0; i < PipeInfoLayout::PipeCount(info.data) && !in; ++i)
        if (const auto e = PipeInfoLayout::Entry(info.data, i); e && e->pipeType == 2 && e->IsIn())
            in = i;
    ASSERT_TRUE(in);
    const auto submitted = [&] {
        const auto requests = boards.bus->Requests(boards.slots[0]);
        return std::count(requests.begin(), requests.end(), "SUBMITURB");
    };
    // Earlier calls may already have submitted transfers, so only a rise above this count shows
    // that the read has reached the bus.
    const auto before = submitted();
    auto read = std::async(std::launch::async,
                           [&] { return Call(h, IoctlCode::BulkRead, PipeArg(*in), std::vector<std::uint8_t>(64)); });
    ASSERT_TRUE(Eventually([&] { return submitted() > before; }));
    boards.bus->Unplug(boards.slots[0]);
    ASSERT_EQ(read.wait_for(std::chrono::seconds(3)), std::future_status::ready) << "no hang";
    const CallResult r = read.get();
    EXPECT_FALSE(r.ok);
    // The bulk time-out is 300 ms here, so an end within 3 s does not by itself show that the
    // unplug caused it; the error code does.
    EXPECT_EQ(r.error, ENODEV);
    EXPECT_EQ(r.returned, 0u);
}

} // namespace
} // namespace varnel::test
