#pragma once

// The 8051 disassembler: one instruction at a time, in the usual Intel mnemonics.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace varnel::debug {

// A name for a code address (a function or label), or nothing when none is known.
using CodeSymbolLookup = std::function<std::optional<std::string>(std::uint16_t address)>;

struct DisassemblyOptions {
    CodeSymbolLookup codeSymbols; // names shown after code targets as "0x1234 <name>"
    bool sfrNames = true;         // direct addresses 0x80-0xFF and their bits by SFR name
};

struct Instruction {
    std::uint16_t address = 0;
    std::uint8_t length = 1;
    std::array<std::uint8_t, 3> bytes{};
    std::string mnemonic;     // "MOV"; "DB" for the one undefined opcode (0xA5)
    std::string operands;     // "A,@R0", empty when there are none
    std::string Text() const; // mnemonic and operands, one space between
};

// The length in bytes of the instruction an opcode begins (1 to 3).
std::uint8_t InstructionLength(std::uint8_t opcode);

// Decodes the instruction at 'address' whose bytes are 'bytes' (those past its length are ignored).
Instruction Disassemble(std::uint16_t address, const std::array<std::uint8_t, 3>& bytes,
                        const DisassemblyOptions& options = {});

// Decodes the instruction at 'address' in a code image indexed by address; bytes past the image's
// end read as 0.
Instruction Disassemble(std::span<const std::uint8_t> code, std::uint16_t address,
                        const DisassemblyOptions& options = {});

// The standard name of a special function register (0x80-0xFF), or nothing.
std::optional<std::string> SfrName(std::uint8_t address);

} // namespace varnel::debug
