// What only the simulated devices offer: their test controls, the programs they run, the
// request log, EEPROM state across runs, and the cable between two ends.
#include "DriverCalls.h"
#include "OurFirmware.h"
#include "TraceRecorder.h"
#include "sim/SimBackend.h"
#include "sim/SimIds.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

namespace varnel::test {
namespace {

// Each test drives a device from two sides: through driver handles, as a program would, and
// directly through Device() for the controls and state that no driver call offers. Both reach the
// same simulated device, because Start installs the backend it keeps in m_backend.
class SimDeviceTest : public ::testing::Test {
protected:
    void Start(const std::string& presets, const std::string& stateDir = "")
    {
        std::string error;
        m_backend = {}; // an earlier run's devices let go of their state first
        m_backend = MakeSimBackend(SimOptions{presets, stateDir, false}, error);
        ASSERT_TRUE(m_backend) << error;
        InstallDriverBackend(m_backend);
    }
    // Handles are closed while the backend that issued them is still installed. The list is not
    // emptied here, so a test that calls this by hand has to clear m_opened itself before gtest
    // calls it again.
    void TearDown() override
    {
        for (DriverHandle h : m_opened)
            CloseDriver(h);
        InstallDriverBackend(nullptr);
    }
    DriverHandle Open(const std::string& name = "Vexa-0")
    {
        const DriverHandle h = OpenDriver(name);
        EXPECT_NE(h, kInvalidDriverHandle) << name;
        m_opened.push_back(h);
        return h;
    }
    // Needs a Start that succeeded and a number the preset list gave out, since the result is
    // dereferenced at once.
    SimDevice& Device(unsigned n = 0) { return *m_backend->Device(n); }

    SimBackend m_backend;
    std::vector<DriverHandle> m_opened;
};

// Only clears the path and leaves creating the folder to the caller or the backend. The process id
// keeps test processes running at the same time out of each other's folders.
std::filesystem::path FreshDir(const std::string& name)
{
    const auto dir = std::filesystem::temp_directory_path() / ("varnel-sim-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    return dir;
}

TEST_F(SimDeviceTest, ReleaseStartsTheDownloadedLoaderAndTheLogKeepsTheOrder)
{
    Start("board");
    const DriverHandle h = Open();
    EXPECT_TRUE(Device().IsHeld()) << "an unprogrammed chip powers up held";
    // The image is cut at 0x1000 so that the second download goes to a non-zero address, which the
    // log must then show.
    const auto image = FirmwareImage("LOADER", 0x1200);
    const std::vector<std::uint8_t> low(image.begin(), image.begin() + 0x1000);
    const std::vector<std::uint8_t> high(image.begin() + 0x1000, image.end());
    ASSERT_TRUE(CpuReset(h, true).ok);
    ASSERT_TRUE(Download(h, 0, low).ok);
    ASSERT_TRUE(Download(h, 0x1000, high).ok);
    EXPECT_EQ(Device().RunningFirmware(), "");
    // The refused request matters twice: it shows that a held 8051 answers no vendor request, and
    // it must still appear in the log below, with its error.
    EXPECT_EQ(Vendor(h, 0xA2, true, 0, std::vector<std::uint8_t>(4)).error, EPIPE) << "nothing runs while held";
    ASSERT_TRUE(CpuReset(h, false).ok);
    EXPECT_FALSE(Device().IsHeld());
    EXPECT_EQ(Device().RunningFirmware(), "LOADER");
    const auto memory = Device().InternalMemory();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), memory.begin()));

    const auto log = Device().RequestLog();
    // The expected order is hold, two downloads, the refused 0xA2 read, release. The size is
    // asserted first because the checks below index the log directly.
    ASSERT_GE(log.size(), 5u);
    EXPECT_TRUE(log[0].IsResetHold()) << log[0].Describe();
    EXPECT_EQ(log[1].address, 0);
    EXPECT_EQ(log[1].dataLength, 0x1000u);
    EXPECT_EQ(log[2].address, 0x1000);
    EXPECT_EQ(log[2].dataLength, high.size());
    EXPECT_EQ(log[3].VendorRequest(), 0xA2);
    EXPECT_EQ(log[3].control->direction, 1);
    EXPECT_EQ(log[3].error, EPIPE);
    EXPECT_TRUE(log[4].IsResetRelease()) << log[4].Describe();
}

// The programs switch the log off: a device in use for days would otherwise keep its last
// 65,536 requests for nobody.
TEST_F(SimDeviceTest, RequestsAreLoggedOnlyWhereTheOptionsAskForIt)
{
    for (const bool record : {true, false}) {
        SimOptions options{"board", "", false};
        options.recordRequests = record;
        std::string error;
        m_backend = MakeSimBackend(options, error);
        ASSERT_TRUE(m_backend) << error;
        InstallDriverBackend(m_backend);
        const DriverHandle h = Open();
        EXPECT_TRUE(Call(h, IoctlCode::DeviceDescriptor, 18).ok);
        // The backend is new in each round, so the log starts empty; opening the handle adds no
        // entry and the descriptor call adds exactly one.
        EXPECT_EQ(Device().RequestLog().size(), record ? 1u : 0u) << record;
    }
}

// The name reported by RunningFirmware is settled at release, not read from memory on demand. That
// is why the old name survives a download over the running program and why a hold empties it.
TEST_F(SimDeviceTest, FirmwareChangesOnlyAcrossHoldAndRelease)
{
    Start("board");
    const DriverHandle h = Open();
    ASSERT_TRUE(RunFirmware(h, OurFirmware("LOADER")));
    // Code written while the 8051 runs takes effect only after the next hold and release.
    ASSERT_TRUE(Download(h, 0, OurFirmware("BULKLOOP")).ok);
    EXPECT_EQ(Device().RunningFirmware(), "LOADER");
    ASSERT_TRUE(CpuReset(h, true).ok);
    EXPECT_EQ(Device().RunningFirmware(), "");
    ASSERT_TRUE(CpuReset(h, false).ok);
    EXPECT_EQ(Device().RunningFirmware(), "BULKLOOP");
    EXPECT_EQ(Vendor(h, 0xA2, false, 0, {1, 2}).error, EPIPE) << "the loopback firmware serves no EEPROM";

    struct Case {
        std::vector<std::uint8_t> image;
        std::string runs;
    };
    // Puts the marker almost at the end of the internal memory: its 12 characters start at 0x1FF0
    // and the closing zero lands at 0x1FFC, still below 0x2000. The search for the name must
    // therefore cover the whole 8 KB.
    std::vector<std::uint8_t> late(0x1FF0, 0);
    for (const char c : std::string("VXFW:MONITOR"))
        late.push_back(static_cast<std::uint8_t>(c));
    late.push_back(0);
    const Case cases[] = {
        {FirmwareImage("CABLETEST"), "CABLETEST"},
        {FirmwareImage("OTHER"), "OTHER"}, // a name, nothing more: the chip runs any code
        {std::vector<std::uint8_t>(0x2000, 0x00), ""},
        {late, "MONITOR"},
    };
    // The whole 8 KB is zeroed before each image, so that a shorter image cannot leave the marker
    // of the case before it in memory.
    for (const Case& c : cases) {
        ASSERT_TRUE(CpuReset(h, true).ok);
        ASSERT_TRUE(Download(h, 0, std::vector<std::uint8_t>(0x2000, 0)).ok);
        ASSERT_TRUE(Download(h, 0, c.image).ok);
        ASSERT_TRUE(CpuReset(h, false).ok);
        EXPECT_EQ(Device().RunningFirmware(), c.runs);
    }
}

TEST_F(SimDeviceTest, LoopbackFirmwareEchoesOnTheSameEndpointNumber)
{
    Start("board");
    const DriverHandle h = Open();
    ASSERT_TRUE(RunFirmware(h, OurFirmware("BULKLOOP")));
    // The firmware comes back with its own id and two pipes: 0 = 0x82 IN, 1 = 0x02 OUT.
    EXPECT_EQ(ReadLe16(Call(h, IoctlCode::DeviceDescriptor, 18).data, 10), sim::kLoopbackFirmwareProductId);
    EXPECT_EQ(PipeInfoLayout::PipeCount(Call(h, IoctlCode::PipeInfo, kPipeInfoSize).data), 2u);
    // The 64 values are all different, from 0xAA at index 0 to 0x95 at index 63, so a lost,
    // repeated or swapped byte shows up in the comparison.
    std::vector<std::uint8_t> data(64);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(0xAA ^ i);
    ASSERT_TRUE(Call(h, IoctlCode::BulkWrite, PipeArg(1), data).ok);
    // With two pipes the valid numbers are 0 and 1, so pipe 2 is refused as an argument instead of
    // waiting for data.
    EXPECT_EQ(Call(h, IoctlCode::BulkRead, PipeArg(2), std::vector<std::uint8_t>(64)).error, EINVAL);
    const CallResult echo = Call(h, IoctlCode::BulkRead, PipeArg(0), std::vector<std::uint8_t>(64));
    ASSERT_TRUE(echo.ok);
    ASSERT_EQ(echo.returned, 64u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), echo.data.begin()));
    EXPECT_EQ(Call(h, IoctlCode::BulkRead, PipeArg(0), std::vector<std::uint8_t>(64)).error, ETIMEDOUT)
        << "each byte comes back once";
}

TEST_F(SimDeviceTest, LoopbackTakesAMultiPacketTransferUpToItsQueueAndReturnsIt)
{
    Start("board");
    const DriverHandle h = Open();
    ASSERT_TRUE(RunFirmware(h, OurFirmware("BULKLOOP")));
    // The i >> 8 term keeps the pattern from repeating every 256 bytes: index 0 gives 0 and index
    // 256 gives 1, where i * 13 alone would give 0 for both. Packets that were swapped or sent
    // twice are then noticed.
    std::vector<std::uint8_t> data(20000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 13 + (i >> 8));

    // 8 KB out in one transfer, then back in one: byte for byte.
    const std::vector<std::uint8_t> eight(data.begin(), data.begin() + 8192);
    // At 64 bytes a packet this is 128 packets, well within what the board can hold, so the write
    // finishes before anything is read back.
    ASSERT_TRUE(Call(h, IoctlCode::BulkWrite, PipeArg(1), eight).ok);
    const CallResult back = Call(h, IoctlCode::BulkRead, PipeArg(0), std::vector<std::uint8_t>(8192));
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.data, eight);

    // More than the board holds: it takes what fits in its queue and endpoint buffers (260
    // packets), then NAKs until the host gives up; what it took comes back intact.
    TraceRecorder trace;
    // 260 packets of 64 bytes are 16640 bytes, so the last 3360 of the 20000 never leave the host.
    // The call reports only the timeout; the trace line tells how far it got.
    const CallResult over = Call(h, IoctlCode::BulkWrite, PipeArg(1), data);
    EXPECT_EQ(over.error, ETIMEDOUT);
    EXPECT_TRUE(trace.Contains("took 16640 of 20000 bytes")) << (trace.Lines().empty() ? "" : trace.Lines().back());
    const CallResult kept = Call(h, IoctlCode::BulkRead, PipeArg(0), std::vector<std::uint8_t>(16640));
    ASSERT_TRUE(kept.ok) << kept.error;
    EXPECT_TRUE(std::equal(kept.data.begin(), kept.data.end(), data.begin()));
}

TEST_F(SimDeviceTest, WaitingBulkReadEndsOnAbortOrUnplug)
{
    Start("board");
    const DriverHandle h = Open();
    // Longer than the retry loop and the final wait together, about ten seconds, so the read
    // cannot end by its own timeout and pass for an interrupted one.
    Device().SetBulkTimeout(std::chrono::seconds(30));
    // The abort goes first because nothing plugs the board in again: after the unplug round no
    // further handle could be opened.
    for (const bool unplug : {false, true}) {
        auto read = std::async(std::launch::async,
                               [h] { return Call(h, IoctlCode::BulkRead, PipeArg(0), std::vector<std::uint8_t>(8)); });
        // The read may not be waiting yet: repeat the interruption until it ends.
        const DriverHandle other = Open();
        // Each pass waits up to a millisecond for the read to end and then interrupts again. An
        // abort that comes before the read has started has nothing to cancel, so one attempt would
        // not be enough. It goes through a second handle, which shows that it reaches a read made
        // on another one.
        for (int i = 0; i < 5000 && read.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready; ++i) {
            if (unplug)
                Device().Unplug();
            else
                Call(other, IoctlCode::AbortPipe, PipeArg(0), {});
        }
        ASSERT_EQ(read.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_EQ(read.get().error, unplug ? ENODEV : ECANCELED);
    }
}

TEST_F(SimDeviceTest, EepromOutlivesTheBackendInTheStateFolder)
{
    // Neither the folder nor its parent exists yet, so the backend has to create both levels.
    const auto dir = FreshDir("state") / "nested";
    Start("board,board", dir.string());
    EXPECT_EQ(Device(1).Eeprom(), std::vector<std::uint8_t>(16 * 1024, 0xFF)) << "a new part is erased";
    const DriverHandle h = Open("Vexa-1");
    ASSERT_TRUE(RunFirmware(h, OurFirmware("LOADER")));
    // The ids are stored low byte first: 09 12 is 0x1209 and 07 00 is 0x0007, the values the
    // descriptor must show after the restart. The 0x42 at offset 7 marks the block in the file.
    const std::vector<std::uint8_t> block{0xB0, 0x09, 0x12, 0x07, 0x00, 0x01, 0x00, 0x42};
    ASSERT_TRUE(Vendor(h, 0xA2, false, 0, block).ok);

    const auto file = dir / "Vexa-1.eeprom";
    // The file is read while the backend is still alive, so the write must have reached it with
    // the request and not at shutdown.
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << file;
    const std::vector<char> stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(stored.size(), 16u * 1024);
    EXPECT_EQ(static_cast<std::uint8_t>(stored[7]), 0x42);
    // A device whose EEPROM was never written leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "Vexa-0.eeprom"));

    // Stands in for the end of one run. Clearing the list keeps the later TearDown from closing
    // the same handles twice, and Start then drops the old backend before the new one reads the
    // folder.
    TearDown();
    m_opened.clear();
    Start("board,board", dir.string());
    const auto eeprom = Device(1).Eeprom();
    EXPECT_TRUE(std::equal(block.begin(), block.end(), eeprom.begin()));
    // The boot header's ids are what the chip enumerates with.
    const CallResult desc = Call(Open("Vexa-1"), IoctlCode::DeviceDescriptor, 18);
    EXPECT_EQ(ReadLe16(desc.data, 8), 0x1209);
    EXPECT_EQ(ReadLe16(desc.data, 10), 0x0007);
    // The neighbour keeps its preset's id: the stored header belongs to Vexa-1 alone.
    EXPECT_EQ(ReadLe16(Call(Open("Vexa-0"), IoctlCode::DeviceDescriptor, 18).data, 10), sim::kBoardProductId);
    std::filesystem::remove_all(dir.parent_path());
}

TEST_F(SimDeviceTest, EepromSizeIsSetPerDevice)
{
    Start("board");
    const DriverHandle h = Open();
    ASSERT_TRUE(RunFirmware(h, OurFirmware("LOADER")));
    // 0xFFF0 plus 16 bytes ends exactly at 64 KB. That is outside the default 16 KB part, but
    // after the resize it covers the last bytes, which is why back() must be 3.
    EXPECT_EQ(Vendor(h, 0xA2, false, 0xFFF0, std::vector<std::uint8_t>(16, 3)).error, EPIPE);
    ASSERT_TRUE(Device().SetEepromSize(64 * 1024));
    EXPECT_TRUE(Vendor(h, 0xA2, false, 0xFFF0, std::vector<std::uint8_t>(16, 3)).ok);
    EXPECT_EQ(Device().Eeprom().back(), 3);
    // 64 KB is the largest size accepted; one byte more and zero are both refused.
    EXPECT_FALSE(Device().SetEepromSize(64 * 1024 + 1));
    EXPECT_FALSE(Device().SetEepromSize(0));
}

TEST_F(SimDeviceTest, CableEndsRenumerateAndCarryDataBothWays)
{
    Start("cable,cable");
    const DriverHandle end0 = Open("Vexa-0");
    const DriverHandle end1 = Open("Vexa-1");
    ASSERT_TRUE(RunFirmware(end0, OurFirmware("CABLETEST")));
    std::vector<std::uint8_t> pattern(64);
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = i % 2 ? 0x55 : 0xAA;
    // One end alone has nobody to talk to.
    ASSERT_TRUE(Call(end0, IoctlCode::BulkWrite, PipeArg(1), pattern).ok);
    EXPECT_EQ(Call(end0, IoctlCode::BulkRead, PipeArg(0), std::vector<std::uint8_t>(64)).error, ETIMEDOUT);
    ASSERT_TRUE(RunFirmware(end1, OurFirmware("CABLETEST")));
    for (const DriverHandle h : {end0, end1}) {
        const CallResult desc = Call(h, IoctlCode::DeviceDescriptor, 18);
        EXPECT_EQ(ReadLe16(desc.data, 10), sim::kCableFirmwareProductId);
        const CallResult info = Call(h, IoctlCode::PipeInfo, kPipeInfoSize);
        EXPECT_EQ(PipeInfoLayout::PipeCount(info.data), 2u);
    }
    // A constant 0x11 cannot be mistaken for the 0xAA and 0x55 pattern, so each end proves that it
    // received the other's data and not its own.
    ASSERT_TRUE(Call(end1, IoctlCode::BulkWrite, PipeArg(1), std::vector<std::uint8_t>(64, 0x11)).ok);
    const CallResult at0 = Call(end0, IoctlCode::BulkRead, PipeArg(0), std::vector<std::uint8_t>(64));
    ASSERT_TRUE(at0.ok);
    EXPECT_EQ(at0.data, std::vector<std::uint8_t>(64, 0x11));
    const CallResult at1 = Call(end1, IoctlCode::BulkRead, PipeArg(0), std::vector<std::uint8_t>(64));
    ASSERT_TRUE(at1.ok) << "what end 0 sent earlier waited in its endpoint";
    EXPECT_EQ(at1.data, pattern);
    // Holding the 8051 stops the firmware; the cable end's own ids come back.
    ASSERT_TRUE(CpuReset(end0, true).ok);
    EXPECT_EQ(ReadLe16(Call(end0, IoctlCode::DeviceDescriptor, 18).data, 10), sim::kCableProductId);
}

// The firmware runs but the host keeps seeing the boot identity: the cable's own product id and 7
// pipes, where a cable end that renumerated shows the firmware's id and 2.
TEST_F(SimDeviceTest, StuckCableEndRunsTheFirmwareUnderItsBootIdentity)
{
    Start("cable,cable-norenum");
    const DriverHandle end1 = Open("Vexa-1");
    ASSERT_TRUE(RunFirmware(end1, OurFirmware("CABLETEST")));
    EXPECT_EQ(Device(1).RunningFirmware(), "CABLETEST");
    EXPECT_EQ(ReadLe16(Call(end1, IoctlCode::DeviceDescriptor, 18).data, 10), sim::kCableProductId);
    EXPECT_EQ(PipeInfoLayout::PipeCount(Call(end1, IoctlCode::PipeInfo, kPipeInfoSize).data), 7u);
}

// Many handles on one device from several threads, with stalls, unplugs and replugs
// going on: every call ends with success or a device error, never a crash or a hang.
TEST_F(SimDeviceTest, ConcurrentHandlesStayConsistent)
{
    Start("board");
    ASSERT_TRUE(RunFirmware(Open(), OurFirmware("BULKLOOP")));
    // Reads often find no data here, so a short timeout keeps the 300 rounds of each worker quick.
    Device().SetBulkTimeout(std::chrono::milliseconds(2));
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    auto worker = [&](int seed) {
        for (int i = 0; i < 300 && !stop; ++i) {
            const DriverHandle h = OpenDriver("Vexa-0");
            // Opening fails while the board is unplugged; the round is simply used up, so the loop
            // still ends.
            if (h == kInvalidDriverHandle)
                continue;
            // The seed shifts the sequence, so at the same i the four workers make four different
            // calls: with i = 0, worker 0 asks for the descriptor and worker 3 for the pipe info.
            const int step = (i + seed) % 4;
            CallResult r;
            if (step == 0)
                r = Call(h, IoctlCode::DeviceDescriptor, 18);
            else if (step == 1)
                r = Call(h, IoctlCode::BulkWrite, PipeArg(1), std::vector<std::uint8_t>(16, 1));
            else if (step == 2)
                r = Call(h, IoctlCode::BulkRead, PipeArg(0), std::vector<std::uint8_t>(16));
            else
                r = Call(h, IoctlCode::PipeInfo, kPipeInfoSize);
            // These three errors are what the main thread's unplugs and stalls and the short
            // timeout can cause; anything else counts as a failure. The counter is atomic because
            // all workers share it.
            if (!r.ok && r.error != ENODEV && r.error != EPIPE && r.error != ETIMEDOUT)
                ++unexpected;
            CloseDriver(h);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(worker, t);
    for (int i = 0; i < 20; ++i) {
        Device().StallEndpoint(0x02);
        Device().Unplug();
        Device().Replug();
        Device().SetLatency(std::chrono::microseconds(i % 2 ? 50 : 0));
    }
    // The joins come before the checks, so the count is final, and before the locals that the
    // workers hold by reference go away.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(unexpected, 0);
    EXPECT_FALSE(Device().RequestLog().empty());
}

} // namespace
} // namespace varnel::test
