// --coverage FILE and --trace-8051 FILE: what the simulated boards' firmware ran during a
// command, as an lcov tracefile (from the symbols of --symbols) and one line per instruction.
#include "cli/CliSession.h"
#include "debug/ExecutionRecorder.h"
#include "debug/SymbolFiles.h"
#include "platform/PrintableText.h"
#include "sim/SimBackend.h"

#include <fstream>
#include <iostream>

namespace varnel::cli {

// Wraps RunCommand: with neither option it passes straight through, otherwise each simulated board
// gets a recorder before the command and gives it up afterwards. The command's own status is
// returned unless the coverage file cannot be written.
int RunRecorded(CliSession& session)
{
    const CliOptions& options = session.options;
    if (options.coverage.empty() && options.trace8051.empty())
        return RunCommand(session);
    const auto& sim = session.backend.sim;
    if (!sim) {
        std::cerr << "varnel-cli: --coverage and --trace-8051 record simulated boards (--sim)\n";
        return kExitUsage;
    }
    if (options.command == "debug") {
        std::cerr << "varnel-cli: --coverage and --trace-8051 do not go with debug\n";
        return kExitUsage;
    }
    // Loaded before the command runs, so a missing or unreadable symbol file ends the run before
    // any board is touched.
    std::optional<debug::LoadedSymbols> symbols;
    if (!options.coverage.empty()) {
        if (options.symbols.empty()) {
            std::cerr << "varnel-cli: --coverage needs the firmware's symbols: --symbols FILE (.cdb or .lst)\n";
            return kExitUsage;
        }
        if (!(symbols = debug::LoadSymbols(options.symbols))) {
            std::cerr << "varnel-cli: cannot read the symbols " << Printable(options.symbols) << '\n';
            return kExitFailed;
        }
    }
    // One recorder a board; with several boards each trace file carries the board's name.
    const auto numbers = sim->DeviceNumbers();
    // The pairs share ownership of board and recorder, so both can still be used once the command
    // has returned.
    std::vector<std::pair<std::shared_ptr<SimDevice>, std::shared_ptr<debug::ExecutionRecorder>>> recorders;
    for (unsigned number : numbers) {
        // With boards 1 and 2, run.txt becomes run.txt.Vexa-1 and run.txt.Vexa-2; a single board
        // writes run.txt itself. The name stays empty when only coverage was asked for, and the
        // open check below is then skipped.
        std::string trace = options.trace8051;
        if (!trace.empty() && numbers.size() > 1)
            trace += ".Vexa-" + std::to_string(number);
        auto recorder = std::make_shared<debug::ExecutionRecorder>(trace);
        if (!trace.empty() && !recorder->TraceOpen()) {
            std::cerr << "varnel-cli: cannot write the trace " << Printable(trace) << '\n';
            return kExitFailed;
        }
        const auto device = sim->Device(number);
        device->SetChipObserver(recorder);
        recorders.emplace_back(device, recorder);
    }
    const int status = RunCommand(session);
    // One counter for each 16-bit code address, summed over the boards: an address run 3 times on
    // one and 2 times on another ends at 5.
    std::vector<std::uint32_t> hits(0x10000, 0);
    for (const auto& [device, recorder] : recorders) {
        // The recorder is detached before its counts are read.
        device->SetChipObserver(nullptr);
        for (std::size_t i = 0; i < hits.size(); ++i)
            hits[i] += recorder->Hits()[i];
        if (recorder->TraceLimitReached())
            std::cerr << "varnel-cli: the 8051 trace of Vexa-" << device->Number() << " stopped at its limit of "
                      << debug::ExecutionRecorder::kTraceLimit << " instructions\n";
    }
    if (symbols) {
        std::ofstream out(options.coverage, std::ios::trunc);
        out << debug::LcovTrace(symbols->table, hits, symbols->file.parent_path());
        // The flush pushes buffered text out, so a full disk shows here; a file that did not open
        // fails here too.
        if (!out.flush()) {
            std::cerr << "varnel-cli: cannot write the coverage " << Printable(options.coverage) << '\n';
            return kExitFailed;
        }
    }
    return status;
}

} // namespace varnel::cli
