// The core's speed under the debugger, on the core benchmark's program: with a monitor
// attached and nothing set, with 16 breakpoints (not hit) and 4 watchpoints on internal RAM
// (each instruction that may touch it works out its accesses, as the engine does), and with
// coverage (every instruction counted by the recorder). Processor time, best of a few runs.
#include "Mcs51Reference.h"
#include "debug/ExecutionRecorder.h"
#include "debug/MemoryAccess.h"
#include "sim/mcs51/Mcs51Core.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

using varnel::mcs51::Core;
constexpr std::uint16_t kStopAt = 0x1FF0;
constexpr int kRepeats = 5;

// Attached and asked nowhere: the debugger with nothing set.
class IdleMonitor : public varnel::mcs51::ExecutionMonitor {
public:
    bool BeforeInstruction(Core&) override { return false; }
};

// Four watched ranges of internal RAM, checked against each marked instruction's accesses.
class WatchMonitor : public varnel::mcs51::ExecutionMonitor {
public:
    bool BeforeInstruction(Core& core) override
    {
        const auto accesses = varnel::debug::AccessesAt(core);
        for (int i = 0; i < accesses.count; ++i)
            for (std::uint16_t watched : {0x30, 0x31, 0x40, 0x7F})
                hits += accesses.items[i].space == varnel::debug::MemorySpace::Internal &&
                        accesses.items[i].address == watched && accesses.items[i].write;
        return false;
    }
    unsigned long hits = 0;
};

// Processor seconds of the best of kRepeats runs of the program, the core set up by 'prepare'.
double Seconds(const varnel::FirmwareImage& image, const std::function<void(Core&)>& prepare)
{
    double best = 1e9;
    for (int i = 0; i < kRepeats; ++i) {
        Core core;
        std::copy(image.code.begin(), image.code.end(), core.Memory().begin());
        core.SetBreakpoint(kStopAt);
        prepare(core);
        const std::clock_t start = std::clock();
        if (core.Run(1'000'000'000) != varnel::mcs51::StopReason::Breakpoint)
            return 0;
        best = std::min(best, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
    }
    return best;
}

} // namespace

int main()
{
    namespace fs = std::filesystem;
    if (!varnel::testing::ToolPresent("as31")) {
        std::fprintf(stderr, "debug_bench: needs as31\n");
        return 1;
    }
    const fs::path work = fs::temp_directory_path() / ("varnel-debug-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    std::string log;
    const std::string hex = varnel::testing::Assemble(VARNEL_MCS51_BENCH_PROGRAM, work, log);
    fs::remove_all(work);
    auto image = std::make_unique<varnel::FirmwareImage>();
    if (hex.empty() || !varnel::testing::LoadHexText(hex, *image)) {
        std::fprintf(stderr, "debug_bench: the program did not assemble:\n%s", log.c_str());
        return 1;
    }
    IdleMonitor idle;
    WatchMonitor watch;
    varnel::debug::ExecutionRecorder coverage;
    const double plain = Seconds(*image, [](Core&) {});
    const double attached = Seconds(*image, [&](Core& core) { core.SetMonitor(&idle); });
    const double breakpoints = Seconds(*image, [&](Core& core) {
        core.SetMonitor(&watch);
        for (int n = 0; n < 16; ++n)
            core.MarkAddress(static_cast<std::uint16_t>(0x1000 + 16 * n), true); // never reached
        for (int opcode = 0; opcode < 256; ++opcode)
            if (varnel::debug::SpacesTouched(static_cast<std::uint8_t>(opcode)) &
                (1u << static_cast<int>(varnel::debug::MemorySpace::Internal)))
                core.MarkOpcode(static_cast<std::uint8_t>(opcode), true);
    });
    const double covered = Seconds(*image, [&](Core& core) {
        core.SetMonitor(&coverage);
        core.MonitorEveryInstruction(true);
    });
    if (plain <= 0 || attached <= 0 || breakpoints <= 0 || covered <= 0) {
        std::fprintf(stderr, "debug_bench: the program did not reach its stop\n");
        return 1;
    }
    std::printf("plain %.3f s, debugger attached %.3f s, 16 breakpoints + 4 watchpoints %.3f s, coverage %.3f s\n",
                plain, attached, breakpoints, covered);
    std::printf("ratio debug_idle_over_plain %.2f goal<=1.03\n", attached / plain);
    std::printf("ratio debug_16bp_over_plain %.2f goal<=1.3\n", breakpoints / plain);
    std::printf("ratio coverage_over_plain %.2f goal<=2\n", covered / plain);
    return 0;
}
