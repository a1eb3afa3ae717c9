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

std::shared_ptr<SimBackend> Backend(const std::string& presets, const std::string& control = {})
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
    const std::uint64_t before = sim->PresenceChanges();
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string lines = "plug board\nplug board\n# a comment\nplug board\nunplug Vexa-1\nplug Vexa-1\n";
    ASSERT_EQ(::write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ::close(fd);
    // Three arrivals, a departure and the arrival of the same board again.
    std::uint64_t seen = before;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (seen - before < 5 && std::chrono::steady_clock::now() < end)
        seen = sim->WaitForPresenceChange(seen, 100ms);
    done = true;
    opener.join();
    EXPECT_EQ(seen - before, 5u);
    EXPECT_EQ(sim->PresentNumbers(), (std::vector<unsigned>{0, 1, 2}));
    const auto present = sim->Present();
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
