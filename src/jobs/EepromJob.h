#pragma once

#include "jobs/BoardPort.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace varnel {

// Where an EEPROM job stopped.
enum class EepromStep {
    None,          // it went through
    DeviceIds,     // the device descriptor
    Hold,          // 8051 reset hold before the loader
    Loader,        // the loader's download
    Release,       // 8051 reset release
    ReadSerial,    // the EEPROM's first bytes, read for the serial they hold
    Declined,      // the job's owner chose to write nothing (see `reason`)
    WriteBlock,    // a block's write (see `address`)
    VerifyRead,    // a block's read back (see `address`)
    VerifyDiffers, // the EEPROM differs from what was written from `address` on
    Stopped,       // told to stop before the next request
};

enum class VerifyOutcome { NotChecked, Ok, Failed };

// How an EEPROM job ended: typed, so its owner words it as it needs.
struct EepromJobResult {
    EepromStep failedAt = EepromStep::None;
    PortStatus status;         // the request that failed
    std::uint32_t address = 0; // WriteBlock, VerifyRead: the block; VerifyDiffers: the first byte
    std::size_t blocksWritten = 0;
    std::size_t blocksFailed = 0; // blocks whose write failed (OnFailure::GoOn goes on past them)
    std::size_t blocks = 0;
    VerifyOutcome verify = VerifyOutcome::NotChecked;
    std::uint16_t vendor = 0; // from the device descriptor
    std::uint16_t product = 0;
    bool idsRead = false;
    std::string serial; // the serial written with the first block; empty when none
    std::string reason; // Declined: why the owner wrote nothing

    bool Passed() const { return failedAt == EepromStep::None && blocksFailed == 0; }
};

// Programs a board's boot EEPROM: the device's ids, the loader (a download job: hold, the
// loader at 0, release), the image in 4096-byte blocks as loader request 0xA2 with `serial`
// (ten characters, or empty for an image without the marker) in the first block, then with
// `verify` the EEPROM read back (EepromVerifyJob) and compared with what was written, serial
// included. `stop` is asked before each request; a block once begun is written whole. With
// OnFailure::GoOn a failed block is counted and the next one goes (the control panel's way).
struct EepromJob {
    std::span<const std::uint8_t> loader; // at most 8192 bytes; empty: the loader runs already
    std::span<const std::uint8_t> image;  // at most 64 KB
    std::string serial;
    bool verify = false;
    std::function<bool()> stop;
    // Hears each block as it is written (may be empty).
    std::function<void(std::size_t written, std::size_t blocks)> progress;
    // When set, asked once the loader runs and before the first block, with the serial the
    // EEPROM holds now (nothing when its first bytes carry none): it gives the serial to write
    // in place of `serial`, or nothing (with the reason) to leave the board as it is.
    std::function<std::optional<std::string>(const std::optional<std::string>& present, std::string& reason)>
        beforeWrite;
    // Hears block `number` (from 1) of `blocks` as it is about to go (may be empty).
    std::function<void(std::size_t number, std::size_t blocks)> blockStarts;
    bool readIds = true; // false: the device descriptor is not asked for
    OnFailure onFailure = OnFailure::Stop;

    EepromJobResult Run(BoardPort& port) const;
};

} // namespace varnel
