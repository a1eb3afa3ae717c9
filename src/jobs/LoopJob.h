#pragma once

#include "jobs/BoardPort.h"

#include <cstdint>
#include <span>
#include <vector>

namespace varnel {

// What one round of a bulk loopback did: the bytes it sent and read back, and how each
// transfer ended. A direction without a pipe sends or reads nothing.
struct LoopResult {
    bool outSent = false, outOk = false;
    bool inRead = false, inOk = false;
    PortStatus out, in;
    std::vector<std::uint8_t> sent;
    std::vector<std::uint8_t> received;

    // Both transfers ran and succeeded, and the bytes came back as they went out.
    bool Echoed() const { return outOk && inOk && sent == received; }
};

// One round of a bulk loopback with the loopback firmware running: `bytes` out on the board's
// OUT pipe, as many read back on the IN pipe of the same endpoint number.
struct LoopJob {
    std::span<const std::uint8_t> bytes;

    LoopResult Run(BoardPort& port) const;
};

} // namespace varnel
