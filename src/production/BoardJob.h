#pragma once

#include "jobs/EepromJob.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

// One attached board as a production job sees it: its name ("Vexa-N") and where it sits (bus
// and port path on usb, the device number on the simulator).
struct BoardTarget {
    std::string device;
    std::string where;
};

// What every board of a run is programmed with: the image and the loader, read once.
struct ProductionImage {
    std::string path;
    std::string name;   // the file name alone
    std::string sha256; // hex of the image file
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> loader; // at most 8192 bytes, for internal memory at 0
    bool hasSerial = false;           // the first block carries the serial marker

    // Reads the image and the loader beside it; false with a reason when either is unusable
    // (missing, unreadable, empty loader, image above 64 KB), when the image holds no block to
    // write, or when the chip would not boot from it (no 0xB0 or 0xB6 header) and `rawImage`
    // does not ask for it to be written as it is.
    bool Load(const std::string& imagePath, std::string& error, bool rawImage = false);
};

enum class BoardStatus { Passed, Failed, Interrupted };

const char* BoardStatusName(BoardStatus status); // "passed", "failed", "interrupted"
const char* VerifyName(VerifyOutcome verify);    // "ok", "failed", "not checked"

// How one board's job ended.
struct BoardResult {
    BoardStatus status = BoardStatus::Failed;
    std::string reason; // why it failed or stopped; empty when it passed
    std::string ids;    // "vvvv:pppp" from the device descriptor, empty when unread
    std::size_t blocksWritten = 0;
    std::size_t blocks = 0; // blocks of the image
    VerifyOutcome verify = VerifyOutcome::NotChecked;
    EepromStep failedAt = EepromStep::None; // where the job stopped
    std::chrono::system_clock::time_point started;
    std::chrono::system_clock::time_point ended;
};

// A job that failed after its owner was told to stop did not fail on its own: once a stop is
// asked for, the driver's pending requests end at once. It reads interrupted ("stopped: ...").
void MarkStopped(BoardResult& result);

// One board's whole job, on the calling thread: the EEPROM job (see EepromJob) over the driver,
// its end in the words of a production record. `stop` is looked at between steps (and an exit
// signal alike): a job told to stop ends as interrupted. `progress` (may be empty) hears each
// block as it is written.
struct BoardJob {
    BoardTarget target;
    const ProductionImage* image = nullptr;
    std::string serial;
    bool verify = false;
    const std::atomic<bool>* stop = nullptr;
    std::function<void(std::size_t written, std::size_t blocks)> progress;
    // When set, asked once the loader runs and before the first block, with the serial the
    // board's EEPROM holds now (nothing when its first bytes carry no serial): it gives the
    // serial to write in place of `serial`, or nothing to leave the board as it is; the job
    // then ends as interrupted with the reason it set.
    std::function<std::optional<std::string>(const std::optional<std::string>& present, std::string& reason)>
        beforeWrite;

    BoardResult Run() const;
};

} // namespace varnel
