// A simulated board at power-up (plugged in, replugged, a state folder with only its EEPROM):
// the chip's boot loader reads the EEPROM and runs a code image, or stays held with its own
// identity when the image is malformed; and the 8051 keeps running while the host is idle.
#include "DriverCalls.h"
#include "OurFirmware.h"
#include "TraceRecorder.h"
#include "sim/SimBackend.h"
#include "sim/SimIds.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include <unistd.h>

namespace varnel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kEepromSize = 16 * 1024;
constexpr std::uint16_t kOwnDescProduct = 0x000E;

std::vector<std::uint8_t> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path FreshDir(const std::string& name)
{
    const auto dir = fs::temp_directory_path() / ("varnel-powerup-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

class PowerUpTest : public ::testing::Test {
protected:
    void Start(const std::string& stateDir = "")
    {
        std::string error;
        CloseAll();
        InstallDriverBackend(nullptr); // the devices let go of their state folder
        m_backend = {};
        m_backend = MakeSimBackend(SimOptions{"board", stateDir, false}, error);
        ASSERT_TRUE(m_backend) << error;
        InstallDriverBackend(m_backend);
    }
    void TearDown() override
    {
        CloseAll();
        InstallDriverBackend(nullptr);
    }
    void CloseAll()
    {
        for (DriverHandle h : m_opened)
            CloseDriver(h);
        m_opened.clear();
    }
    DriverHandle Open()
    {
        const DriverHandle h = OpenDriver("Vexa-0");
        EXPECT_NE(h, kInvalidDriverHandle);
        m_opened.push_back(h);
        return h;
    }
    SimDevice& Device() { return *m_backend->Device(0); }

    // Programs the EEPROM through our loader and power-cycles the board.
    void ProgramAndReplug(const std::vector<std::uint8_t>& image)
    {
        CloseAll();
        ASSERT_TRUE(ProgramBootEeprom(Device(), image));
        Device().Unplug();
        Device().Replug();
    }
    // A board just plugged in whose state folder holds only its EEPROM, with that image.
    void PlugInWithEeprom(const fs::path& dir, std::vector<std::uint8_t> image)
    {
        CloseAll();
        InstallDriverBackend(nullptr);
        m_backend = {};
        image.resize(kEepromSize, 0xFF);
        fs::remove(dir / "Vexa-0.memory");
        std::ofstream(dir / "Vexa-0.eeprom", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        Start(dir.string());
    }
    std::uint16_t ProductId() { return ReadLe16(Call(Open(), IoctlCode::DeviceDescriptor, 18).data, 10); }

    SimBackend m_backend;
    std::vector<DriverHandle> m_opened;
};

TEST_F(PowerUpTest, CodeImagesRunAfterAReplugWithoutADownload)
{
    // The sample image, built by scripts/make-boot-image: the tone generator and its wave.
    const auto sample = ReadFile(fs::path(VARNEL_FIRMWARE_IMAGES_DIR) / "tolvane.bix");
    ASSERT_GT(sample.size(), 4096u);
    Start();
    ProgramAndReplug(sample);
    EXPECT_FALSE(Device().IsHeld());
    EXPECT_EQ(Device().RunningFirmware(), "TOLVANE");
    EXPECT_EQ(ProductId(), 0x0005);
    const auto memory = Device().ExternalMemory();
    const std::size_t waveAt = sample.size() - 4 - 4096; // the second record's data, before the end record
    EXPECT_TRUE(
        std::equal(sample.begin() + static_cast<std::ptrdiff_t>(waveAt), sample.end() - 4, memory.begin() + 0x2000))
        << "the wave is in external memory";

    // A program of ours wrapped by hand, without a serial marker, starting at its own code.
    const auto code = OurFirmware("OWNDESC");
    const std::vector<std::uint8_t> start(code.begin(), code.begin() + 3); // LJMP start
    const std::vector<std::uint8_t> rest(code.begin() + 0x80, code.end());
    ProgramAndReplug(BootImage(kOwnDescProduct, {{0x0080, rest}, {0x0000, start}}));
    EXPECT_EQ(Device().RunningFirmware(), "OWNDESC");
    EXPECT_EQ(ProductId(), kOwnDescProduct) << "the program's own descriptor";
    const CallResult echo = Vendor(Open(), 0x51, true, 0x1234, std::vector<std::uint8_t>(4));
    ASSERT_TRUE(echo.ok);
    EXPECT_EQ(echo.data, (std::vector<std::uint8_t>{0x34, 0x12, 'O', 'K'}));
}

TEST_F(PowerUpTest, ABoardPluggedInWithOnlyItsEepromRunsItAndKeepsRunningAcrossRuns)
{
    const auto dir = FreshDir("plugged");
    PlugInWithEeprom(dir, ReadFile(fs::path(VARNEL_FIRMWARE_IMAGES_DIR) / "tolvane.bix"));
    EXPECT_EQ(Device().RunningFirmware(), "TOLVANE");
    EXPECT_EQ(ProductId(), 0x0005);
    EXPECT_TRUE(fs::exists(dir / "Vexa-0.memory"));
    // The next run finds the saved memory: the board kept its power and its program.
    CloseAll();
    Start(dir.string());
    EXPECT_EQ(Device().RunningFirmware(), "TOLVANE");
    EXPECT_EQ(ProductId(), 0x0005);
    CloseAll();
    m_backend = {};
    fs::remove_all(dir);
}

TEST_F(PowerUpTest, MalformedImagesLeaveTheChipHeldWithItsOwnIdentity)
{
    const std::vector<std::uint8_t> four(4, 0x00);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> image;
        const char* why;
    };
    const Case cases[] = {
        {"past the memory", BootImage(0x0005, {{0x0000, four}, {0xFFFE, four}}), "past the memory at offset 16"},
        {"on the registers", BootImage(0x0005, {{0x7F00, four}}), "USB block's registers at offset 8"},
        {"past the part", BootImage(0x0005, {{0x2000, std::vector<std::uint8_t>(kEepromSize, 1)}}),
         "past the end of the part at offset 8"},
        {"no end record", BootImage(0x0005, {{0x2000, std::vector<std::uint8_t>(kEepromSize - 12, 1)}}),
         "no end record at offset 16384"},
    };
    const auto dir = FreshDir("malformed");
    for (const Case& c : cases) {
        TraceRecorder trace;
        PlugInWithEeprom(dir, c.image); // the end record of the last two falls off the part
        EXPECT_TRUE(Device().IsHeld()) << c.name;
        EXPECT_EQ(Device().RunningFirmware(), "") << c.name;
        EXPECT_EQ(ProductId(), sim::kBoardProductId) << c.name;
        EXPECT_TRUE(trace.Contains(c.why)) << c.name << ": " << (trace.Lines().empty() ? "" : trace.Lines().back());
        // The reset register still holds and releases the core.
        const DriverHandle h = Open();
        ASSERT_TRUE(RunFirmware(h, OurFirmware("OWNDESC"))) << c.name;
        EXPECT_EQ(ProductId(), kOwnDescProduct) << c.name;
    }
    CloseAll();
    m_backend = {};
    fs::remove_all(dir);
}

// Reads the tick count of the ticks test image through its vendor request.
std::uint32_t Ticks(DriverHandle h)
{
    const CallResult r = Vendor(h, 0x52, true, 0, std::vector<std::uint8_t>(4));
    EXPECT_TRUE(r.ok);
    return r.ok ? ReadLe32(r.data, 0) : 0;
}

TEST_F(PowerUpTest, TheProgramRunsWhileTheHostIsIdleAndLongPausesAreSkipped)
{
    Start();
    auto clock = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    Device().SetWallClock([clock] { return *clock; });
    auto& now = *clock;
    const DriverHandle h = Open();
    ASSERT_TRUE(RunFirmware(h, OurFirmware("TICKS")));
    const std::uint32_t first = Ticks(h);
    now += 700ms;
    const std::uint32_t later = Ticks(h);
    // The requests themselves take a little simulated time (each lets the program settle).
    EXPECT_NEAR(static_cast<double>(later - first), 700.0, 50.0);

    TraceRecorder trace;
    now += 5s;
    Device().CatchUp();
    const std::uint32_t afterPause = Ticks(h);
    EXPECT_NEAR(static_cast<double>(afterPause - later), 1000.0, 50.0) << "one second runs, the rest is skipped";
    EXPECT_TRUE(trace.Contains("idle for 5.000 s")) << (trace.Lines().empty() ? "" : trace.Lines().front());
}

TEST_F(PowerUpTest, TickCountFollowsTheWallClockWithRealisticTiming)
{
    Start();
    Device().SetRealisticTiming(true);
    const DriverHandle h = Open();
    ASSERT_TRUE(RunFirmware(h, OurFirmware("TICKS")));
    // The host looks now and then over two seconds; between its looks the board runs on.
    const auto begin = std::chrono::steady_clock::now();
    const std::uint32_t first = Ticks(h);
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(250ms);
        Ticks(h);
    }
    const std::uint32_t last = Ticks(h);
    const double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_NEAR(static_cast<double>(last - first), wallMs, wallMs * 0.1);
}

} // namespace
} // namespace varnel::test
