#pragma once

#include "production/BoardJob.h"
#include "production/Ledger.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

struct ProductionOptions {
    std::string imagePath;
    bool verify = false;
    std::string station;
    SerialPlan serials;
    bool rawImage = false;       // write an image without a boot header as it is
    bool reportProgress = false; // a Progress event for every block written
};

// What a run tells as it goes, on the thread that called Run.
struct BoardEvent {
    // Progress: result.blocksWritten of result.blocks, while the board is written.
    enum class Kind { Reserved, Progress, Finished };
    Kind kind = Kind::Reserved;
    BoardTarget target;
    std::string serial;
    std::int64_t record = 0;
    BoardResult result;      // Finished; Progress: the block counts only
    std::string ledgerError; // Finished: the record could not be written
};

struct ProductionSummary {
    std::size_t boards = 0;
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t interrupted = 0;
    std::size_t unrecorded = 0; // boards whose end could not be written into the ledger
    double seconds = 0;
    std::string error; // the run did not start: nothing was programmed
};

// Programs every target at once, one thread per board, with a serial for each reserved in the
// ledger before any board is touched: when the ledger refuses, nothing is programmed. The
// ledger is used on the calling thread only; events come there too, as boards end.
// `stopRequested` is polled while boards run: once it says so, boards stop between steps and
// end as interrupted.
ProductionSummary RunProduction(const ProductionOptions& options, const std::vector<BoardTarget>& targets,
                                Ledger& ledger, const std::function<void(const BoardEvent&)>& onEvent,
                                const std::function<bool()>& stopRequested);

} // namespace varnel
