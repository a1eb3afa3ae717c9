#pragma once

#include "platform/DriverRecords.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace varnel {

// Pipe tables of this many pipes or more are refused ("Error updating pipes").
inline constexpr std::uint32_t kPipeListLimit = 64;

// "%-2d: Endpoint %-2d %s": the pipe's position, its endpoint number and IN or OUT. Reading
// the text as a leading decimal number gives the pipe number back.
std::string PipeEntryText(std::size_t position, const PipeEntry& pipe);

// The entries of the three pipe lists of a control panel, in table order: bulk and interrupt
// pipes, isochronous pipes, and every pipe for reset and abort.
struct PipeLists {
    bool tooMany = false; // the table holds kPipeListLimit pipes or more: all lists empty
    std::vector<std::string> bulk;
    std::vector<std::string> iso;
    std::vector<std::string> reset;
};

// Builds the lists from a pipe information record. Pipes that the count claims but that lie
// past the end of the record are not listed.
PipeLists BuildPipeLists(std::span<const std::uint8_t> record);

} // namespace varnel
