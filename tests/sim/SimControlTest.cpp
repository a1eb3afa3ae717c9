// The control of --sim-control: its lines, and boards plugged through its FIFO while other
// threads open them.
#include "sim/SimControl.h"
#include "platform/DriverApi.h"
#include "sim/SimBackend.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace varnel {
namespace {

using namespace std::chrono_literals;

SimBackend Backend(const std::string& presets, const std::string& control = {})
{
    SimOptions options;
    options.presets = presets;
    options.realisticTiming = false;
    options.control = control;
    std::string error;
    auto sim = MakeSimBackend(options, error);
    EXPECT_TRUE(sim) << error;
    return sim;
}

TEST(SimControlTest, LinesPlugAndUnplugOrSayWhyNot)
{
    const auto sim = Backend("board@1");
    struct Case {
        const char* line;
        const char* error; // empty: carried out
    };
    const Case cases[] = {
        {"plug board", ""}, // the lowest number no device has
        {"  unplug   Vexa-1 ", ""},
        {"plug Vexa-1", ""},
        {"plug reader", ""},
        {"plug nothing-like-it", "no preset \"nothing-like-it\""},
        {"unplug Vexa-9", "no simulated device Vexa-9"},
        {"unplug board", "unplug takes a device name such as Vexa-3"},
        {"plug", "not a control line (plug PRESET, plug Vexa-N, unplug Vexa-N)"},
        {"plug board board", "not a control line (plug PRESET, plug Vexa-N, unplug Vexa-N)"},
        {"reboot Vexa-1", "not a control line (plug PRESET, plug Vexa-N, unplug Vexa-N)"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(SimControl::Apply(*sim, c.line, error), *c.error == '\0') << c.line;
        EXPECT_EQ(error, c.error) << c.line;
    }
    EXPECT_EQ(sim->DeviceNumbers(), (std::vector<unsigned>{0, 1, 2}));
    EXPECT_EQ(sim->Device(0)->PresetName(), "board");
    EXPECT_EQ(sim->Device(2)->PresetName(), "reader");
    EXPECT_TRUE(sim->Device(1)->IsPlugged());
}

// A board that left frees its number: a new one takes the lowest free number, and a card
// reader under its own driver keeps its number.
TEST(SimControlTest, APluggedBoardTakesTheLowestFreeNumber)
{
    struct Case {
        const char* presets;
        std::vector<const char*> lines;
        std::vector<unsigned> present;
        std::vector<const char*> presetByNumber; // of every number that has a device
    };
    const Case cases[] = {
        {"board,board,board", {"unplug Vexa-1", "plug board"}, {0, 1, 2}, {"board", "board", "board"}},
        {"board,board,board", {"unplug Vexa-0", "unplug Vexa-2", "plug cable"}, {0, 1}, {"cable", "board", "board"}},
        {"board,board,board",
         {"unplug Vexa-0", "unplug Vexa-2", "plug board", "plug board", "plug board"},
         {0, 1, 2, 3},
         {"board", "board", "board", "board"}},
        {"reader,board", {"plug board"}, {1, 2}, {"reader", "board", "board"}},
        {"board", {"unplug Vexa-0", "plug Vexa-0"}, {0}, {"board"}}, // the same board back
    };
    for (const Case& c : cases) {
        const auto sim = Backend(c.presets);
        ASSERT_TRUE(sim);
        const auto first = sim->Device(0);
        for (const char* line : c.lines) {
            std::string error;
            EXPECT_TRUE(SimControl::Apply(*sim, line, error)) << c.presets << ": " << line << ": " << error;
        }
        EXPECT_EQ(sim.driver->PresentNumbers(), c.present) << c.presets;
        std::vector<std::string> presets;
        for (const unsigned n : sim->DeviceNumbers())
            presets.push_back(sim->Device(n)->PresetName());
        EXPECT_EQ(presets, std::vector<std::string>(c.presetByNumber.begin(), c.presetByNumber.end())) << c.presets;
    }

    // Forty arrivals and departures at one number, on a state folder: the numbers never run
    // out, and each new board takes over the state of the one it replaces, so it opens.
    const std::string dir = std::filesystem::temp_directory_path() / ("varnel-arrivals-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    {
        SimOptions options;
        options.stateDir = dir;
        options.realisticTiming = false;
        std::string error;
        const auto sim = MakeSimBackend(options, error);
        ASSERT_TRUE(sim) << error;
        InstallDriverBackend(sim);
        const std::uint64_t before = sim.driver->PresenceChanges();
        // The last board's handle stays open while the next board takes its number.
        std::unique_ptr<ScopedDriver> held;
        for (int round = 0; round < 40; ++round) {
            ASSERT_TRUE(SimControl::Apply(*sim, "plug board", error)) << "round " << round << ": " << error;
            EXPECT_EQ(sim.driver->PresentNumbers(), (std::vector<unsigned>{0, 1})) << "round " << round;
            held = std::make_unique<ScopedDriver>("Vexa-1");
            EXPECT_TRUE(held->IsOpen()) << "round " << round << ": " << SystemErrorText(GetLastDriverError());
            ASSERT_TRUE(SimControl::Apply(*sim, "unplug Vexa-1", error)) << error;
        }
        EXPECT_EQ(sim.driver->PresenceChanges() - before, 80u);
        held.reset();
        InstallDriverBackend(nullptr);
    }
    std::filesystem::remove_all(dir);
}

TEST(SimControlTest, BoardsPluggedThroughTheFifoWhileOthersAreOpened)
{
    const std::string dir = std::filesystem::temp_directory_path() / ("varnel-control-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string fifo = dir + "/ctl";
    const auto sim = Backend("", fifo);
    ASSERT_TRUE(sim);
    InstallDriverBackend(sim);

    // Another thread opens whatever is there meanwhile.
    std::atomic<bool> done{false};
    std::thread opener([&done] {
        while (!done)
            for (unsigned n = 0; n < 4; ++n)
                CloseDriver(OpenDriver(DeviceName(n)));
    });
    const std::uint64_t before = sim.driver->PresenceChanges();
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string lines = "plug board\nplug board\n# a comment\nplug board\nunplug Vexa-1\nplug Vexa-1\n";
    ASSERT_EQ(::write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ::close(fd);
    // Three arrivals, a departure and the arrival of the same board again.
    std::uint64_t seen = before;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (seen - before < 5 && std::chrono::steady_clock::now() < end)
        seen = sim.driver->WaitForPresenceChange(seen, 100ms);
    done = true;
    opener.join();
    EXPECT_EQ(seen - before, 5u);
    EXPECT_EQ(sim.driver->PresentNumbers(), (std::vector<unsigned>{0, 1, 2}));
    const auto present = sim.driver->Present();
    ASSERT_EQ(present.size(), 3u);
    EXPECT_GT(present[1].arrival, present[2].arrival); // Vexa-1 came back last

    InstallDriverBackend(nullptr);
    std::filesystem::remove_all(dir);
}

TEST(SimControlTest, APathThatIsNoFifoIsRefused)
{
    const std::string file = std::filesystem::temp_directory_path() / ("varnel-control-" + std::to_string(::getpid()));
    {
        std::FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_TRUE(f);
        std::fclose(f);
    }
    SimOptions options;
    options.presets = "";
    options.control = file;
    std::string error;
    EXPECT_FALSE(MakeSimBackend(options, error));
    EXPECT_EQ(error, "--sim-control " + file + ": not a FIFO (give a new path and the program makes one)");
    std::filesystem::remove(file);
}

} // namespace
} // namespace varnel
