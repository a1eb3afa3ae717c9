/*
 * Works out which data memory an instruction touches, in two degrees of precision. SpacesTouched
 * needs just the opcode and gives a mask of the spaces it may reach; AccessesAt reads the core's
 * registers and operand bytes and lists exact addresses, each marked as read or write. Both walk
 * the operand forms in kOpcodeTable and then add the stack traffic, which the operands don't show.
 * A change to an operand case in one needs the same change in the other, or the mask no longer
 * covers the listed accesses.
 */
#include "debug/MemoryAccess.h"

#include "debug/OpcodeTable.h"

#include <algorithm>

namespace varnel::debug {
namespace {

using mcs51::Sfr::ACC;
using mcs51::Sfr::B;
using mcs51::Sfr::DPH;
using mcs51::Sfr::DPL;
using mcs51::Sfr::PSW;

// Mnemonics whose first operand is the result.
constexpr std::array<std::string_view, 27> kWritesFirst{
    "MOV", "MOVX", "MOVC", "INC", "DEC", "ORL", "ANL",  "XRL", "XCH", "XCHD", "DJNZ", "POP", "CLR", "SETB",
    "CPL", "JBC",  "RL",   "RR",  "RLC", "RRC", "SWAP", "DA",  "ADD", "ADDC", "SUBB", "MUL", "DIV"};
// Of those, the ones that do not read it first.
constexpr std::array<std::string_view, 4> kOnlyWrites{"MOV", "MOVX", "POP", "CLR"};

bool In(std::string_view mnemonic, std::span<const std::string_view> set)
{
    return std::find(set.begin(), set.end(), mnemonic) != set.end();
}

// The byte an operand names, for a direct address or a bit.
MemoryAccess DirectByte(std::uint8_t address)
{
    // Direct addresses split at 0x80: 0x7F is internal RAM, 0x80 is an SFR.
    return {address < 0x80 ? MemorySpace::Internal : MemorySpace::Sfr, address, false};
}

// Maps a bit address to the byte holding it. Below 0x80 the bits fill RAM from 0x20 up, eight to a
// byte, so bit 0x0A lies in 0x21; above, clearing the low three bits gives the SFR, so bit 0xD7
// lies in 0xD0.
MemoryAccess BitByte(std::uint8_t bit)
{
    if (bit < 0x80)
        return {MemorySpace::Internal, static_cast<std::uint16_t>(0x20 + (bit >> 3)), false};
    return {MemorySpace::Sfr, static_cast<std::uint16_t>(bit & 0xF8), false};
}

} // namespace

std::string_view SpaceName(MemorySpace space)
{
    switch (space) {
    case MemorySpace::Internal: return "idata";
    case MemorySpace::Sfr: return "sfr";
    case MemorySpace::External: return "xdata";
    case MemorySpace::Code: return "code";
    }
    return "";
}

std::optional<MemorySpace> SpaceNamed(std::string_view name)
{
    // Searching through SpaceName keeps the two directions in agreement; "data" is accepted on
    // input only and comes back as "idata".
    for (MemorySpace space : {MemorySpace::Internal, MemorySpace::Sfr, MemorySpace::External, MemorySpace::Code})
        if (SpaceName(space) == name)
            return space;
    if (name == "data")
        return MemorySpace::Internal;
    return std::nullopt;
}

// Must be called before the instruction executes, because pointers, bank and stack addresses are
// taken from the registers as they are now.
InstructionAccesses AccessesAt(const mcs51::Core& core)
{
    InstructionAccesses out;
    const auto memory = core.Memory();
    const auto iram = core.InternalRam();
    const std::uint16_t pc = core.Pc();
    const std::uint8_t opcode = memory[pc];
    const OpcodeInfo& info = kOpcodeTable[opcode];
    const std::uint8_t psw = core.SfrValue(PSW);
    const std::uint8_t sp = core.SfrValue(mcs51::Sfr::SP);
    // PSW bits 3 and 4 are already the bank's base address in RAM (0x00, 0x08, 0x10 or 0x18), so
    // OR-ing in the register number gives its address: PSW 0x10 and R3 give 0x13.
    const std::uint8_t bank = psw & 0x18;
    const bool movx = info.mnemonic == "MOVX";
    // The cast wraps the address, so operands of an instruction at 0xFFFF are fetched from 0x0000
    // on.
    auto byteAt = [&](int offset) { return memory[static_cast<std::uint16_t>(pc + offset)]; };

    // The operand bytes in code order; MOV dir,dir has its source first.
    int next = 1;
    for (int i = 0; i < 3; ++i) {
        const Operand operand = info.operands[i];
        if (operand == Operand::None)
            break;
        int offset = next;
        next += OperandBytes(operand);
        // Here the destination is written first but stored last, so operand 0 is at offset 2 and
        // operand 1 at offset 1.
        if (opcode == 0x85)
            offset = i == 0 ? 2 : 1;
        // The exchanges change both operands; otherwise only the first can be a result. CJNE and
        // PUSH are not in the list, so their first operand counts as read only.
        const bool writes = (i == 0 && In(info.mnemonic, kWritesFirst)) ||
                            (i == 1 && (info.mnemonic == "XCH" || info.mnemonic == "XCHD"));
        // INC 0x30 thus yields a read and a write of 0x30, while MOV 0x30,#5 yields the write
        // alone.
        const bool reads = !(i == 0 && In(info.mnemonic, kOnlyWrites));
        std::array<MemoryAccess, 2> places{};
        int count = 0;
        switch (operand) {
        case Operand::A: places[count++] = {MemorySpace::Sfr, ACC, false}; break;
        case Operand::AB:
            places[count++] = {MemorySpace::Sfr, ACC, false};
            places[count++] = {MemorySpace::Sfr, B, false};
            break;
        case Operand::C: places[count++] = {MemorySpace::Sfr, PSW, false}; break;
        case Operand::Dptr:
            places[count++] = {MemorySpace::Sfr, DPL, false};
            places[count++] = {MemorySpace::Sfr, DPH, false};
            break;
        case Operand::AtDptr:
            places[count++] = {MemorySpace::External,
                               static_cast<std::uint16_t>((core.SfrValue(DPH) << 8) | core.SfrValue(DPL)), false};
            break;
        case Operand::Rn:
            places[count++] = {MemorySpace::Internal, static_cast<std::uint16_t>(bank | (opcode & 7)), false};
            break;
        case Operand::AtRi: {
            // MOVX takes the high address byte from P2: P2 0x12 and R0 0x34 reach external 0x1234.
            // Other instructions use the register alone and stay in internal RAM even from 0x80
            // up, where a direct address would mean an SFR.
            const std::uint8_t ri = iram[bank | (opcode & 1)];
            places[count++] =
                movx ? MemoryAccess{MemorySpace::External,
                                    static_cast<std::uint16_t>((core.SfrValue(mcs51::Sfr::P2) << 8) | ri), false}
                     : MemoryAccess{MemorySpace::Internal, ri, false};
            break;
        }
        case Operand::Direct:
        case Operand::DirectSource: places[count++] = DirectByte(byteAt(offset)); break;
        case Operand::Bit:
        case Operand::NotBit: places[count++] = BitByte(byteAt(offset)); break;
        // Immediates, jump targets and code-memory operands touch no data memory.
        default: break;
        }
        for (int k = 0; k < count; ++k) {
            if (reads)
                out.Add(places[k].space, places[k].address, false);
            if (writes)
                out.Add(places[k].space, places[k].address, true);
        }
    }
    // The stack.
    const auto at = [](int address) { return static_cast<std::uint16_t>(address & 0xFF); };
    // The stack grows upward and SP points at the last byte pushed, so a push writes at SP+1. With
    // SP at 0x07 a call writes 0x08 and 0x09, and the return, with SP at 0x09, reads 0x09 and then
    // 0x08. Addresses wrap within 8 bits: a push at SP 0xFF writes 0x00.
    if (info.mnemonic == "PUSH")
        out.Add(MemorySpace::Internal, at(sp + 1), true);
    else if (info.mnemonic == "POP")
        out.Add(MemorySpace::Internal, sp, false);
    else if (info.mnemonic == "LCALL" || info.mnemonic == "ACALL") {
        out.Add(MemorySpace::Internal, at(sp + 1), true);
        out.Add(MemorySpace::Internal, at(sp + 2), true);
    } else if (info.mnemonic == "RET" || info.mnemonic == "RETI") {
        out.Add(MemorySpace::Internal, sp, false);
        out.Add(MemorySpace::Internal, at(sp - 1), false);
    }
    return out;
}

std::uint8_t SpacesTouched(std::uint8_t opcode)
{
    const OpcodeInfo& info = kOpcodeTable[opcode];
    std::uint8_t spaces = 0;
    auto add = [&](MemorySpace space) { spaces |= static_cast<std::uint8_t>(1u << static_cast<int>(space)); };
    const bool movx = info.mnemonic == "MOVX";
    for (Operand operand : info.operands) {
        switch (operand) {
        case Operand::A:
        case Operand::AB:
        case Operand::C:
        case Operand::Dptr: add(MemorySpace::Sfr); break;
        case Operand::AtDptr: add(MemorySpace::External); break;
        case Operand::Rn: add(MemorySpace::Internal); break;
        case Operand::AtRi: add(movx ? MemorySpace::External : MemorySpace::Internal); break;
        case Operand::Direct:
        case Operand::DirectSource:
        case Operand::Bit:
        case Operand::NotBit:
            // The address byte is not known from the opcode, so both spaces are marked. MOV
            // A,direct (0xE5) gives 0x03: bit 0 for Internal, bit 1 for Sfr.
            add(MemorySpace::Internal);
            add(MemorySpace::Sfr);
            break;
        default: break;
        }
    }
    // Calls and returns have no data operand, so without this their mask would be 0 despite the
    // stack use.
    for (std::string_view stack : {"PUSH", "POP", "LCALL", "ACALL", "RET", "RETI"})
        if (info.mnemonic == stack)
            add(MemorySpace::Internal);
    return spaces;
}

} // namespace varnel::debug
