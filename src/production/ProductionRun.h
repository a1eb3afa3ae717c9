#pragma once

#include "production/BoardJob.h"
#include "production/Ledger.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace varnel {

class VexaDriver;

// When a run reserves its boards' serials in the ledger.
enum class SerialReservation {
    // Every board there at the start has its serial before the first is written: when the
    // ledger refuses one, nothing is programmed. Later arrivals reserve as each is ready.
    AllBeforeWriting,
    // Each board once its loader runs, after a look at the serial its EEPROM holds: a board
    // the ledger has as passed is left alone (unless `reprogram`).
    EachBoard,
};

struct ProductionOptions {
    std::string imagePath;
    bool verify = false;
    std::string station;
    SerialPlan serials;
    bool rawImage = false; // write an image without a boot header as it is
    // The SHA-256 the image must have (a recipe's, in hex); empty: any image.
    std::string approvedSha256;
    std::string recipe; // the recipe's name, for the records; empty: none
    SerialReservation reservation = SerialReservation::AllBeforeWriting;
    // Write a board whose EEPROM holds a serial the ledger has as passed (with a fresh serial).
    bool reprogram = false;
    // How long a failed job waits to hear that its board left, so that a board pulled out
    // mid-job reads as such rather than as the request that failed (arrivals only).
    std::chrono::milliseconds departureGrace{500};
};

// The boards a run programs: those given, numbered as arrivals 1, 2, ... in their order, the
// run ending when they are done; or, with `arrivals`, the boards on that driver at the start
// and each one that arrives later, until the run is stopped. A board that leaves and comes
// back is then a new arrival, and one that leaves mid-job is told as such.
struct ProductionBoards {
    std::vector<BoardTarget> present;
    std::shared_ptr<VexaDriver> arrivals;
    // Where a device number of `arrivals` sits; called on the thread that runs the boards.
    std::function<std::string(unsigned number)> where;
};

// How one board ended.
enum class BoardOutcome { Passed, Failed, Interrupted, AlreadyProgrammed };

// "passed", "failed", "interrupted", "already programmed"
const char* BoardOutcomeName(BoardOutcome outcome);

// What a run tells as boards come and go, on the thread that called RunProduction.
struct ProductionEvent {
    enum class Kind {
        Arrived,  // a board came onto the driver's bus; its job starts (arrivals only)
        Reserved, // its serial is in the ledger; the blocks follow
        Progress, // a block was written: result.blocksWritten of result.blocks
        Finished, // the job ended: see outcome
    };
    Kind kind = Kind::Arrived;
    std::uint64_t arrival = 0;
    BoardTarget target;
    // Reserved, Finished: the serial reserved for the board; already programmed: the one its
    // EEPROM holds. Empty for an image without a serial, or when none was reserved.
    std::string serial;
    std::int64_t record = 0;                     // the ledger record; 0 when the board has none
    BoardOutcome outcome = BoardOutcome::Failed; // Finished
    BoardResult result;                          // Finished; Progress: the block counts only
    std::string ledgerError;                     // Finished: the record could not be written
};

struct ProductionSummary {
    std::size_t boards = 0; // boards that ended
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t interrupted = 0;
    std::size_t alreadyProgrammed = 0;
    std::size_t unrecorded = 0; // boards whose end could not be written into the ledger
    double seconds = 0;
    std::string error; // the run did not start: nothing was programmed
    // With `error`: the image is not the approved one, so neither the ledger nor a board was touched.
    bool imageNotApproved = false;
};

// Programs each board as a production job on a thread of its own, its serial reserved in the
// ledger as `options.reservation` says and its end recorded there. A board that leaves mid-job
// fails ("device left during block 2"); its serial stays reserved. The ledger is used on the
// calling thread only, and events come there. `stopRequested` is polled; once it says so no
// new arrival is taken, boards in progress stop between steps (interrupted), and the run
// returns when the last job has ended.
ProductionSummary RunProduction(const ProductionOptions& options, const ProductionBoards& boards, Ledger& ledger,
                                const std::function<void(const ProductionEvent&)>& onEvent,
                                const std::function<bool()>& stopRequested);

} // namespace varnel
