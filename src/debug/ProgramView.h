#pragma once

// The program's state as a debugger shows it: registers, memory by space, variables from the
// symbols, and the calls under way. Read from a chip that is not running.

#include "debug/MemoryAccess.h"
#include "debug/SymbolTable.h"
#include "sim/vexa/VexaChip.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnel::debug {

struct Registers {
    std::uint8_t a = 0, b = 0, psw = 0, sp = 0;
    std::uint16_t dptr = 0, pc = 0;
    std::array<std::uint8_t, 8> r{}; // of the current bank
    std::uint64_t cycles = 0;
    int Bank() const { return (psw >> 3) & 3; }
};

struct Frame {
    std::uint16_t pc = 0; // where this function is: the stop, or the call it made
    std::string function; // empty when no symbol covers pc
    std::optional<SourceLine> line;
    // Internal RAM address of the high byte of its return address; 0 when no caller was found.
    std::uint8_t returnSlot = 0;
};

class ProgramView {
public:
    ProgramView(const vexa::VexaChip& chip, const SymbolTable& symbols) : m_chip(chip), m_symbols(symbols) {}

    Registers ReadRegisters() const;
    // The USB block's registers read without side effects; other memory as it is.
    std::uint8_t Byte(MemorySpace space, std::uint16_t address) const;
    std::vector<std::uint8_t> Bytes(MemorySpace space, std::uint16_t address, std::size_t length) const;

    // The innermost frame first: the return addresses on the stack that a call instruction
    // pushed, matched against the functions' ranges.
    std::vector<Frame> Backtrace() const;

    // A variable's bytes, lowest first; nothing where it does not live now (a local of
    // another function, or one on a stack frame).
    std::optional<std::vector<std::uint8_t>> VariableBytes(const Variable& variable) const;
    // Its value as text: numbers in decimal, pointers in hex, arrays and structs in braces.
    std::string FormatValue(const Variable& variable) const;
    // The variable of that name seen from 'pc': a local of the function there, else a global
    // or a file static.
    const Variable* Lookup(const std::string& name, std::uint16_t pc) const;
    // A value named in a condition or a print: a register (A, B, PSW, SP, DPTR, PC, R0-R7),
    // a scalar variable, or memory as SPACE[ADDRESS] ("xdata[0x3000]").
    std::optional<std::int64_t> Scalar(const std::string& name) const;

    // The USB block's registers by name ("EP0CS", "USBEVT" ...) and back.
    static std::optional<std::uint16_t> UsbRegisterNamed(const std::string& name);
    static std::optional<std::string> UsbRegisterName(std::uint16_t address);

private:
    std::string FormatBytes(const std::string& type, std::span<const std::uint8_t> bytes) const;

    const vexa::VexaChip& m_chip;
    const SymbolTable& m_symbols;
};

// "0x30", "48", "-1": a number in C notation.
std::optional<std::int64_t> ParseNumber(const std::string& text);

} // namespace varnel::debug
