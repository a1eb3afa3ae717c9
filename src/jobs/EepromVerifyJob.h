#pragma once

#include "jobs/EepromJob.h"

#include <cstdint>
#include <functional>
#include <span>

namespace varnel {

// Reads a boot EEPROM back through the running loader (request 0xA2 IN, in the blocks the
// image was written in) and compares it with `expected`. `stop` is asked before each read.
// The result's `verify`, and where it failed: VerifyRead at the block whose read failed,
// VerifyDiffers at the first byte that differs, Stopped.
struct EepromVerifyJob {
    std::span<const std::uint8_t> expected;
    // False: when `expected` carries the serial marker, its serial digits were given fresh
    // values as it was written, so those bytes are not compared.
    bool serialCompared = true;
    std::function<bool()> stop;

    EepromJobResult Run(BoardPort& port) const;
};

} // namespace varnel
