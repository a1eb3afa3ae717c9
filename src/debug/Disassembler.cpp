/*
 * Turns the bytes of one 8051 instruction into a mnemonic and operand text. The opcode picks an
 * entry of kOpcodeTable, which gives the length and the operand kinds; an OperandReader then
 * writes each operand and takes its bytes from the instruction as it goes. Because the reader
 * moves forward with each byte, operands must be formatted once and in order. Names for SFRs and
 * code addresses come in through the options.
 */
#include "debug/Disassembler.h"

#include "debug/OpcodeTable.h"

#include <cstdio>

namespace varnel::debug {

namespace {

std::string Hex8(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value & 0xFFu);
    return text;
}

std::string Hex16(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value & 0xFFFFu);
    return text;
}

// Falls back to the plain number when names are switched off or the address has none.
std::string Direct(std::uint8_t address, const DisassemblyOptions& options)
{
    if (options.sfrNames)
        if (auto name = SfrName(address))
            return *name;
    return Hex8(address);
}

// Bits 0x00-0x7F live in bytes 0x20-0x2F and are shown by number; bits 0x80-0xFF are bits of
// the SFRs at multiples of 8, shown as "ACC.7" when the register has a name.
std::string BitName(std::uint8_t bit, const DisassemblyOptions& options)
{
    if (bit < 0x80)
        return Hex8(bit);
    // The upper five bits are the register's address and the lower three the bit in it: 0xD7 gives
    // register 0xD0, bit 7.
    const std::uint8_t sfr = bit & 0xF8;
    return Direct(sfr, options) + "." + std::to_string(bit & 7);
}

std::string CodeTarget(std::uint16_t target, const DisassemblyOptions& options)
{
    std::string text = Hex16(target);
    if (options.codeSymbols)
        if (auto name = options.codeSymbols(target))
            text += " <" + *name + ">";
    return text;
}

// Reads the operand bytes in code order while the operands are written in assembler order.
struct OperandReader {
    const Instruction& instruction;
    const DisassemblyOptions& options;
    // Starts at 1 because byte 0 is the opcode.
    int next = 1;

    std::uint8_t Byte() { return instruction.bytes[next++]; }

    std::string Text(Operand operand)
    {
        const std::uint8_t opcode = instruction.bytes[0];
        switch (operand) {
        case Operand::None: return {};
        case Operand::A: return "A";
        case Operand::AB: return "AB";
        case Operand::C: return "C";
        case Operand::Dptr: return "DPTR";
        case Operand::AtDptr: return "@DPTR";
        case Operand::AtADptr: return "@A+DPTR";
        case Operand::AtAPc: return "@A+PC";
        // The register number is part of the opcode, so no operand byte is used: 0xEF names R7.
        // The indirect form below has one bit for it, R0 or R1.
        case Operand::Rn: return "R" + std::to_string(opcode & 7);
        case Operand::AtRi: return "@R" + std::to_string(opcode & 1);
        case Operand::Direct: return Direct(Byte(), options);
        case Operand::DirectSource: return {}; // written by the caller, since it precedes the destination in the code
        case Operand::Immediate: return "#" + Hex8(Byte());
        case Operand::Immediate16: {
            // Read in a statement of its own, since C++ does not fix which of two Byte() calls in
            // one expression runs first. The high byte comes first in the code.
            const unsigned high = Byte();
            return "#" + Hex16(high << 8 | Byte());
        }
        case Operand::Bit: return BitName(Byte(), options);
        case Operand::NotBit: return "/" + BitName(Byte(), options);
        case Operand::Rel: {
            // The offset is signed and counts from the following instruction: at 0x0100 with
            // length 2, byte 0xFE is -2 and the target is 0x0100 itself.
            const auto offset = static_cast<std::int8_t>(Byte());
            return CodeTarget(static_cast<std::uint16_t>(instruction.address + instruction.length + offset), options);
        }
        case Operand::Addr11: {
            // The upper five bits come from the address after this two-byte instruction, which
            // matters at a 2 KiB border: at 0x07FE the page is 0x0800. Opcode 0x21 adds 0x0100 and
            // operand byte 0x34 completes the target 0x0934.
            const unsigned page = (instruction.address + 2u) & 0xF800u;
            return CodeTarget(static_cast<std::uint16_t>(page | (opcode & 0xE0u) << 3 | Byte()), options);
        }
        case Operand::Addr16: {
            const unsigned high = Byte();
            return CodeTarget(static_cast<std::uint16_t>(high << 8 | Byte()), options);
        }
        case Operand::Undefined: return Hex8(opcode);
        }
        return {};
    }
};

} // namespace

std::string Instruction::Text() const
{
    return operands.empty() ? mnemonic : mnemonic + " " + operands;
}

std::uint8_t InstructionLength(std::uint8_t opcode)
{
    return static_cast<std::uint8_t>(OpcodeLength(kOpcodeTable[opcode]));
}

Instruction Disassemble(std::uint16_t address, const std::array<std::uint8_t, 3>& bytes,
                        const DisassemblyOptions& options)
{
    const OpcodeInfo& info = kOpcodeTable[bytes[0]];
    Instruction instruction;
    instruction.address = address;
    // Must be set, like the address, before operands are written, because relative targets are
    // computed from both.
    instruction.length = InstructionLength(bytes[0]);
    for (int i = 0; i < instruction.length; ++i)
        instruction.bytes[i] = bytes[i];
    instruction.mnemonic = info.mnemonic;
    OperandReader reader{instruction, options};
    std::string source; // of MOV direct,direct
    // This form stores the source before the destination, but the text shows the destination
    // first. For bytes 85 30 40 the source 0x30 is read here, the loop then reads 0x40, and the
    // operands become "0x40,0x30".
    if (info.operands[1] == Operand::DirectSource)
        source = Direct(reader.Byte(), options);
    for (Operand operand : info.operands) {
        if (operand == Operand::None)
            break;
        if (!instruction.operands.empty())
            instruction.operands += ",";
        instruction.operands += operand == Operand::DirectSource ? source : reader.Text(operand);
    }
    return instruction;
}

Instruction Disassemble(std::span<const std::uint8_t> code, std::uint16_t address, const DisassemblyOptions& options)
{
    // Bytes past the end of the code stay zero, so an instruction cut off by the end is still
    // decoded, with zeros for what is lacking.
    std::array<std::uint8_t, 3> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (address + i < code.size())
            bytes[i] = code[address + i];
    return Disassemble(address, bytes, options);
}

} // namespace varnel::debug
