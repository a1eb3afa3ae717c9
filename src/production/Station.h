#pragma once

#include "production/BoardJob.h"
#include "production/Ledger.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace varnel {

class VexaDriver;

struct StationOptions {
    std::string imagePath;
    bool verify = false;
    std::string station;
    SerialPlan serials;
    bool rawImage = false; // write an image without a boot header as it is
    // Write a board whose EEPROM holds a serial the ledger has as passed (with a fresh serial).
    bool reprogram = false;
    // How long a failed job waits to hear that its board left, so that a board pulled out
    // mid-job reads as such rather than as the request that failed.
    std::chrono::milliseconds departureGrace{500};
};

// How one arrival ended.
enum class StationOutcome { Passed, Failed, Interrupted, AlreadyProgrammed };

// "passed", "failed", "interrupted", "already programmed"
const char* StationOutcomeName(StationOutcome outcome);

// What the station tells as boards come and go, on the thread that called RunStation.
struct StationEvent {
    enum class Kind {
        Arrived,  // a board came onto the bus; its job starts
        Reserved, // its serial is in the ledger; the blocks follow
        Progress, // a block was written
        Finished, // the job ended: see outcome
    };
    Kind kind = Kind::Arrived;
    // Which arrival: the driver counts them, so a board that left and came back is a new one.
    std::uint64_t arrival = 0;
    BoardTarget target;
    // Reserved, Finished: the serial reserved for the board; already programmed: the one its
    // EEPROM holds. Empty for an image without a serial, or when none was reserved.
    std::string serial;
    std::int64_t record = 0;                         // the ledger record; 0 when the board has none
    std::size_t blocksWritten = 0;                   // Progress
    std::size_t blocks = 0;                          // Progress
    StationOutcome outcome = StationOutcome::Failed; // Finished
    BoardResult result;      // Finished; already programmed: status interrupted, nothing written
    std::string ledgerError; // Finished: the record could not be written
};

struct StationSummary {
    std::size_t boards = 0; // arrivals that ended
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t interrupted = 0;
    std::size_t alreadyProgrammed = 0;
    std::size_t unrecorded = 0; // boards whose end could not be written into the ledger
    double seconds = 0;
    std::string error; // the station did not start: nothing was programmed
};

// Waits for Vexa devices to arrive on the driver and programs each arrival once, as a
// production job on a thread of its own: boards present at the start count as arrivals. A
// board stays programmed while it stays; once it leaves and comes back it is a new arrival.
// Before the first block each job reads the serial the board's EEPROM holds: when the ledger
// has a passed record of it, the board is "already programmed" and nothing is written (unless
// `reprogram`); otherwise a serial is reserved in the ledger and the board written. A board
// that leaves mid-job fails ("device left during block 2"); its serial stays reserved.
// The ledger is used on the calling thread only, and events come there. `where` names where
// a device number sits (called on that thread too). `stopRequested` is polled; once it says
// so no new arrival is taken, boards in progress stop between steps (interrupted), and the
// station returns when the last job has ended.
StationSummary RunStation(const StationOptions& options, VexaDriver& driver,
                          const std::function<std::string(unsigned number)>& where, Ledger& ledger,
                          const std::function<void(const StationEvent&)>& onEvent,
                          const std::function<bool()>& stopRequested);

} // namespace varnel
