// Host time of the simulated chip's power-up from a full 16 KB boot image (without realistic
// timing), and of catching up an idle second of a program that counts timer ticks. The
// references, measured in the same run: copying the same bytes without the bus, and running
// a second of a program that never rests (what an idle second would cost without the core's
// sleep).
#include "OurFirmware.h"
#include "sim/vexa/VexaChip.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace varnel;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kEepromSize = 16 * 1024;
constexpr int kRepeats = 20;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Best of kRepeats runs of 'work', in milliseconds.
template <typename Work>
double BestMs(Work work)
{
    double best = 1e9;
    for (int i = 0; i < kRepeats; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, Ms(Clock::now() - start));
    }
    return best;
}

// A boot image that fills the part: a program that rests in `sjmp $` at 0, 8 KB of it,
// and the rest of the part for external memory.
std::vector<std::uint8_t> FullBootImage()
{
    std::vector<std::uint8_t> image{0xB6, 0x09, 0x12, 0x0E, 0x00, 0x01, 0x00, 0x00};
    auto record = [&](std::uint16_t address, std::size_t length) {
        image.insert(image.end(), {static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
                                   static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)});
        const std::size_t at = image.size();
        image.resize(at + length, 0x5A);
        if (address == 0) {
            image[at] = 0x80; // sjmp $
            image[at + 1] = 0xFE;
        }
    };
    record(0x0000, 0x2000);
    record(0x2000, kEepromSize - image.size() - 8);
    image.insert(image.end(), {0x00, 0x00, 0x00, 0x00});
    return image;
}

} // namespace

int main()
{
    const auto image = FullBootImage();
    if (image.size() != kEepromSize) {
        std::fprintf(stderr, "sim_bench: the boot image is %zu bytes\n", image.size());
        return 1;
    }
    double bootSimulatedMs = 0;
    bool booted = true;
    const double bootMs = BestMs([&] {
        vexa::VexaChip chip(image);
        const std::uint64_t before = chip.Core().Cycles();
        booted = booted && chip.Boot().kind == vexa::BootOutcome::Kind::Code;
        bootSimulatedMs = 1000.0 * static_cast<double>(chip.Core().Cycles() - before) /
                          static_cast<double>(chip.Core().CyclesPerSecond());
    });
    std::vector<std::uint8_t> memory(0x10000);
    const double copyMs = BestMs([&] { std::memcpy(memory.data(), image.data() + 12, image.size() - 12); });
    if (!booted) {
        std::fprintf(stderr, "sim_bench: the full image did not boot\n");
        return 1;
    }

    // A second of idle time for the tick counter, and for a program that never rests.
    auto running = [](const std::vector<std::uint8_t>& program) {
        auto chip = std::make_unique<vexa::VexaChip>(std::vector<std::uint8_t>(kEepromSize, 0xFF));
        std::copy(program.begin(), program.end(), chip->Core().Memory().begin());
        chip->SetHeld(false);
        return chip;
    };
    const auto ticks = test::OurFirmware("TICKS");
    if (ticks.empty()) {
        std::fprintf(stderr, "sim_bench: no ticks image\n");
        return 1;
    }
    auto tickChip = running(ticks);
    const double idleMs = BestMs([&] { tickChip->CatchUp(std::chrono::seconds(1)); });
    const std::vector<std::uint8_t> busy{0x0F, 0x80, 0xFD}; // inc r7; sjmp back
    auto busyChip = running(busy);
    const auto start = Clock::now();
    busyChip->CatchUp(std::chrono::seconds(1));
    const double busyMs = Ms(Clock::now() - start);

    std::printf("boot of a full 16 KB image: %.1f ms simulated (the I2C bus), %.3f ms host; copying it: %.4f ms\n",
                bootSimulatedMs, bootMs, copyMs);
    std::printf("an idle second: %.3f ms host for the tick counter; %.1f ms for a program that never rests\n", idleMs,
                busyMs);
    std::printf("ratio boot_16k_host_ms %.3f goal<=20\n", bootMs);
    std::printf("ratio idle_second_catchup_host_ms %.3f goal<=5\n", idleMs);
    return 0;
}
