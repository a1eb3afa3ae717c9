#pragma once

// What a simulated board's firmware ran, for any command: how often each code address ran
// (coverage, written as an lcov tracefile from the symbols) and, if asked, one line per
// instruction (the trace). It watches the chip without ever stopping it.

#include "debug/SymbolTable.h"
#include "sim/vexa/ChipObserver.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace varnel::debug {

class ExecutionRecorder : public vexa::ChipObserver {
public:
    // The trace stops after this many instructions (about 90 bytes a line), and says so.
    static constexpr std::uint64_t kTraceLimit = 1'000'000;

    // 'trace' empty: no trace. Recording starts when the device attaches it.
    explicit ExecutionRecorder(const std::filesystem::path& trace = {});

    bool TraceOpen() const { return m_traceFile.is_open(); }
    bool TraceLimitReached() const { return m_traced >= kTraceLimit; }
    // Runs of each code address so far; read after the recorder left the chip.
    const std::vector<std::uint32_t>& Hits() const { return m_hits; }

    bool BeforeInstruction(mcs51::Core& core) override;
    void AttachedTo(vexa::VexaChip* chip) override;
    void UsbEventHappened(const vexa::UsbEvent&) override {}
    std::chrono::nanoseconds HaltedTime() const override { return {}; }

private:
    std::vector<std::uint32_t> m_hits;
    std::ofstream m_traceFile;
    std::uint64_t m_traced = 0;
};

// An lcov tracefile of the lines and functions the symbols know, with the runs of their first
// instructions; source paths are taken relative to 'sources'.
std::string LcovTrace(const SymbolTable& symbols, const std::vector<std::uint32_t>& hits,
                      const std::filesystem::path& sources);

} // namespace varnel::debug
