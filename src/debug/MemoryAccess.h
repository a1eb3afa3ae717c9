#pragma once

// The data memory an instruction is about to touch, worked out from its operands and the
// registers before it runs: what watchpoints look at.

#include "sim/mcs51/Mcs51Core.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace varnel::debug {

enum class MemorySpace : std::uint8_t {
    Internal, // internal RAM, 0x00-0xFF (direct below 0x80, indirect everywhere)
    Sfr,      // special function registers, 0x80-0xFF
    External, // MOVX space (the USB block's registers included)
    Code,
};

// "idata", "sfr", "xdata", "code", and back.
std::string_view SpaceName(MemorySpace space);
std::optional<MemorySpace> SpaceNamed(std::string_view name);

struct MemoryAccess {
    MemorySpace space = MemorySpace::Internal;
    std::uint16_t address = 0;
    bool write = false;
};

struct InstructionAccesses {
    std::array<MemoryAccess, 8> items{};
    int count = 0;
    void Add(MemorySpace space, std::uint16_t address, bool write)
    {
        if (count < static_cast<int>(items.size()))
            items[count++] = {space, address, write};
    }
};

// The reads and writes of the instruction at the core's PC (code reads left out).
InstructionAccesses AccessesAt(const mcs51::Core& core);

// Bit n set when an instruction with this opcode may touch space n: which opcodes a
// watchpoint on a space must look at.
std::uint8_t SpacesTouched(std::uint8_t opcode);

} // namespace varnel::debug
