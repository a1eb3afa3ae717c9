// Machine cycles per second of processor time: our core and s51 on the same program in one
// run. Goals: 100 million cycles a second, and 20 times s51.
#include "Mcs51Reference.h"
#include "sim/mcs51/Mcs51Core.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

// Both the core's breakpoint and the s51 run use this address, so the two cover the same stretch
// of program and their cycle counts can be compared.
constexpr std::uint16_t kStopAt = 0x1FF0;
constexpr int kCoreRepeats = 20;

// Gives 0 when a run ends anywhere but at the breakpoint, which main takes as a failure;
// cyclesPerRun is then that of the last good run, or untouched.
double CoreCyclesPerSecond(const varnel::FirmwareImage& image, std::uint64_t& cyclesPerRun)
{
    std::uint64_t cycles = 0;
    // std::clock counts processor time, not wall time, so waiting behind other processes is left
    // out.
    const std::clock_t start = std::clock();
    for (int i = 0; i < kCoreRepeats; ++i) {
        // A fresh core each time starts every run from the same state; making it and copying the
        // image are inside the timed span.
        varnel::mcs51::Core core;
        std::copy(image.code.begin(), image.code.end(), core.Memory().begin());
        core.SetBreakpoint(kStopAt);
        if (core.Run(1'000'000'000) != varnel::mcs51::StopReason::Breakpoint)
            return 0;
        cycles += core.Cycles();
        cyclesPerRun = core.Cycles();
    }
    const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    // Total cycles over total time: 20 runs of 5 million cycles in 0.5 s would give 200 million a
    // second.
    return static_cast<double>(cycles) / seconds;
}

} // namespace

int main()
{
    namespace fs = std::filesystem;
    if (!varnel::testing::ToolPresent("as31") || !varnel::testing::ToolPresent("s51")) {
        std::fprintf(stderr, "mcs51_bench: needs as31 and s51 (Debian packages as31, sdcc-ucsim)\n");
        return 1;
    }
    const fs::path work = fs::temp_directory_path() / ("varnel-mcs51-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    std::string log;
    const std::string hex = varnel::testing::Assemble(VARNEL_MCS51_BENCH_PROGRAM, work, log);
    auto image = std::make_unique<varnel::FirmwareImage>();
    if (hex.empty() || !varnel::testing::LoadHexText(hex, *image)) {
        std::fprintf(stderr, "mcs51_bench: the program did not assemble:\n%s", log.c_str());
        return 1;
    }
    // This reads loop.hex from the work folder, so the folder can go only after it returns.
    const auto reference = varnel::testing::RunReference(work / "loop.hex", kStopAt, 0x2000, 0x20FF);
    fs::remove_all(work);
    // A time of zero is turned away too, since the s51 rate below divides by it.
    if (!reference.stopped || reference.hostSeconds <= 0) {
        std::fprintf(stderr, "mcs51_bench: s51 did not finish the program:\n%s", reference.transcript.c_str());
        return 1;
    }
    std::uint64_t cyclesPerRun = 0;
    const double core = CoreCyclesPerSecond(*image, cyclesPerRun);
    // The two speeds compare only if both did the same work, so the cycle counts must match
    // exactly, not nearly.
    if (core <= 0 || cyclesPerRun != reference.cycles) {
        std::fprintf(stderr, "mcs51_bench: the core did not run the program as s51 did\n");
        return 1;
    }
    const double s51 = static_cast<double>(reference.cycles) / reference.hostSeconds;
    std::printf("program: %llu machine cycles\n", static_cast<unsigned long long>(cyclesPerRun));
    std::printf("s51:  %.1f million machine cycles/s\n", s51 / 1e6);
    std::printf("core: %.1f million machine cycles/s\n", core / 1e6);
    std::printf("ratio core_million_cycles_per_s %.1f goal>=100\n", core / 1e6);
    std::printf("ratio s51 %.1f goal>=20\n", core / s51);
    return 0;
}
