#pragma once

#include "jobs/BoardPort.h"
#include "platform/ChipFacts.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace varnel {

// 8051 code addresses from here up are external memory, written by the running loader
// (request 0xA3); below is internal memory, written by the chip's own request. A segment is
// classed by its start address alone.
inline constexpr std::uint32_t kExternalMemoryStart = chip::kInternalMemorySize;

// One piece of firmware: where it goes in the 8051's memory and its bytes.
struct DownloadSegment {
    std::uint32_t address = 0;
    std::span<const std::uint8_t> bytes;
};

// Where a download stopped.
enum class DownloadStep {
    None,     // it went through
    External, // a loader write to external memory (see `address`)
    Hold,     // 8051 reset hold
    Internal, // a write to internal memory (see `address`)
    Release,  // 8051 reset release
};

struct DownloadJobResult {
    DownloadStep failedAt = DownloadStep::None; // where the job ended early
    PortStatus status;                          // the request that ended it
    std::uint32_t address = 0;                  // External, Internal: the segment's address
    std::size_t writes = 0;                     // memory writes sent
    std::size_t failedWrites = 0;               // of them, the ones that failed

    bool Passed() const { return failedAt == DownloadStep::None && failedWrites == 0; }
};

// Downloads firmware into a board's 8051, in this fixed order: the external segments through
// the running loader (request 0xA3), hold, the internal segments, release. Hold and release
// are sent only with `hold`. A run of writes ends early once the port is congested: the rest
// of it would only be refused.
struct DownloadJob {
    std::span<const DownloadSegment> segments; // in the image's order
    bool hold = true;
    OnFailure onFailure = OnFailure::Stop;

    DownloadJobResult Run(BoardPort& port) const;
};

} // namespace varnel
