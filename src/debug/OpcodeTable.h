#pragma once

// The 8051 instruction set as data: per opcode its mnemonic and up to three operand forms, in the
// order they are written. Register numbers (Rn, @Ri) and the page of addr11 come from the opcode.

#include <array>
#include <cstdint>
#include <string_view>

namespace varnel::debug {

enum class Operand : std::uint8_t {
    None,
    A,
    AB,
    C,
    Dptr,
    AtDptr,       // @DPTR
    AtADptr,      // @A+DPTR
    AtAPc,        // @A+PC
    Rn,           // R0-R7, from the opcode's low three bits
    AtRi,         // @R0/@R1, from the opcode's low bit
    Direct,       // one byte
    DirectSource, // MOV direct,direct: the source byte comes first in the code
    Immediate,    // #data
    Immediate16,  // #data16
    Bit,
    NotBit, // /bit
    Rel,
    Addr11,
    Addr16,
    Undefined, // the byte itself, shown as data
};

struct OpcodeInfo {
    std::string_view mnemonic;
    std::array<Operand, 3> operands{Operand::None, Operand::None, Operand::None};
};

// Bytes an operand takes after the opcode.
constexpr int OperandBytes(Operand operand)
{
    switch (operand) {
    case Operand::Direct:
    case Operand::DirectSource:
    case Operand::Immediate:
    case Operand::Bit:
    case Operand::NotBit:
    case Operand::Rel:
    case Operand::Addr11: return 1;
    case Operand::Immediate16:
    case Operand::Addr16: return 2;
    default: return 0;
    }
}

constexpr int OpcodeLength(const OpcodeInfo& info)
{
    int length = 1;
    for (Operand operand : info.operands)
        length += OperandBytes(operand);
    return length;
}

namespace detail {

using enum Operand;

// Columns 0x0-0x5 of each row are irregular and listed; columns 0x6-0xF (@Ri, Rn) follow the
// row's pattern, with X standing for the register operand.
constexpr std::array<std::array<OpcodeInfo, 6>, 16> kIrregular{{
    {{{"NOP"}, {"AJMP", {Addr11}}, {"LJMP", {Addr16}}, {"RR", {A}}, {"INC", {A}}, {"INC", {Direct}}}},
    {{{"JBC", {Bit, Rel}}, {"ACALL", {Addr11}}, {"LCALL", {Addr16}}, {"RRC", {A}}, {"DEC", {A}}, {"DEC", {Direct}}}},
    {{{"JB", {Bit, Rel}}, {"AJMP", {Addr11}}, {"RET"}, {"RL", {A}}, {"ADD", {A, Immediate}}, {"ADD", {A, Direct}}}},
    {{{"JNB", {Bit, Rel}},
      {"ACALL", {Addr11}},
      {"RETI"},
      {"RLC", {A}},
      {"ADDC", {A, Immediate}},
      {"ADDC", {A, Direct}}}},
    {{{"JC", {Rel}},
      {"AJMP", {Addr11}},
      {"ORL", {Direct, A}},
      {"ORL", {Direct, Immediate}},
      {"ORL", {A, Immediate}},
      {"ORL", {A, Direct}}}},
    {{{"JNC", {Rel}},
      {"ACALL", {Addr11}},
      {"ANL", {Direct, A}},
      {"ANL", {Direct, Immediate}},
      {"ANL", {A, Immediate}},
      {"ANL", {A, Direct}}}},
    {{{"JZ", {Rel}},
      {"AJMP", {Addr11}},
      {"XRL", {Direct, A}},
      {"XRL", {Direct, Immediate}},
      {"XRL", {A, Immediate}},
      {"XRL", {A, Direct}}}},
    {{{"JNZ", {Rel}},
      {"ACALL", {Addr11}},
      {"ORL", {C, Bit}},
      {"JMP", {AtADptr}},
      {"MOV", {A, Immediate}},
      {"MOV", {Direct, Immediate}}}},
    {{{"SJMP", {Rel}},
      {"AJMP", {Addr11}},
      {"ANL", {C, Bit}},
      {"MOVC", {A, AtAPc}},
      {"DIV", {AB}},
      {"MOV", {Direct, DirectSource}}}},
    {{{"MOV", {Dptr, Immediate16}},
      {"ACALL", {Addr11}},
      {"MOV", {Bit, C}},
      {"MOVC", {A, AtADptr}},
      {"SUBB", {A, Immediate}},
      {"SUBB", {A, Direct}}}},
    {{{"ORL", {C, NotBit}},
      {"AJMP", {Addr11}},
      {"MOV", {C, Bit}},
      {"INC", {Dptr}},
      {"MUL", {AB}},
      {"DB", {Undefined}}}},
    {{{"ANL", {C, NotBit}},
      {"ACALL", {Addr11}},
      {"CPL", {Bit}},
      {"CPL", {C}},
      {"CJNE", {A, Immediate, Rel}},
      {"CJNE", {A, Direct, Rel}}}},
    {{{"PUSH", {Direct}}, {"AJMP", {Addr11}}, {"CLR", {Bit}}, {"CLR", {C}}, {"SWAP", {A}}, {"XCH", {A, Direct}}}},
    {{{"POP", {Direct}}, {"ACALL", {Addr11}}, {"SETB", {Bit}}, {"SETB", {C}}, {"DA", {A}}, {"DJNZ", {Direct, Rel}}}},
    {{{"MOVX", {A, AtDptr}},
      {"AJMP", {Addr11}},
      {"MOVX", {A, AtRi}},
      {"MOVX", {A, AtRi}},
      {"CLR", {A}},
      {"MOV", {A, Direct}}}},
    {{{"MOVX", {AtDptr, A}},
      {"ACALL", {Addr11}},
      {"MOVX", {AtRi, A}},
      {"MOVX", {AtRi, A}},
      {"CPL", {A}},
      {"MOV", {Direct, A}}}},
}};

// Marks the register operand in a row pattern.
constexpr Operand X = Operand::Undefined;

constexpr std::array<OpcodeInfo, 16> kRegisterRows{{
    {"INC", {X}},
    {"DEC", {X}},
    {"ADD", {A, X}},
    {"ADDC", {A, X}},
    {"ORL", {A, X}},
    {"ANL", {A, X}},
    {"XRL", {A, X}},
    {"MOV", {X, Immediate}},
    {"MOV", {Direct, X}},
    {"SUBB", {A, X}},
    {"MOV", {X, Direct}},
    {"CJNE", {X, Immediate, Rel}},
    {"XCH", {A, X}},
    {"XCHD", {A, X}}, // @Ri only; the Rn half of the row is DJNZ
    {"MOV", {A, X}},
    {"MOV", {X, A}},
}};

constexpr std::array<OpcodeInfo, 256> BuildOpcodeTable()
{
    std::array<OpcodeInfo, 256> table{};
    for (int opcode = 0; opcode < 256; ++opcode) {
        const int row = opcode >> 4;
        const int column = opcode & 0x0F;
        if (column < 6) {
            table[opcode] = kIrregular[row][column];
            continue;
        }
        const Operand reg = column < 8 ? AtRi : Rn;
        OpcodeInfo info = kRegisterRows[row];
        if (row == 0xD && reg == Rn)
            info = {"DJNZ", {X, Rel}};
        for (Operand& operand : info.operands)
            if (operand == X)
                operand = reg;
        table[opcode] = info;
    }
    return table;
}

} // namespace detail

inline constexpr std::array<OpcodeInfo, 256> kOpcodeTable = detail::BuildOpcodeTable();

// Facts of the instruction set the table must reproduce.
constexpr bool OpcodeTableHolds()
{
    int oneByte = 0, twoBytes = 0, threeBytes = 0;
    for (const OpcodeInfo& info : kOpcodeTable) {
        if (info.mnemonic.empty())
            return false;
        const int length = OpcodeLength(info);
        oneByte += length == 1;
        twoBytes += length == 2;
        threeBytes += length == 3;
    }
    // 0xA5 counts as one byte of data.
    return oneByte == 141 && twoBytes == 91 && threeBytes == 24;
}
static_assert(OpcodeTableHolds(), "opcode lengths differ from the instruction set's");
static_assert(kOpcodeTable[0x85].operands[1] == Operand::DirectSource);
static_assert(kOpcodeTable[0xD6].mnemonic == "XCHD" && kOpcodeTable[0xD8].mnemonic == "DJNZ");
static_assert(kOpcodeTable[0xA5].operands[0] == Operand::Undefined);

} // namespace varnel::debug
