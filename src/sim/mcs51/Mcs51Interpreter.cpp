// The instruction interpreter: a dispatch over the opcode, one line per opcode or register
// form, into small handlers by family (arithmetic, logic, bits, moves, jumps). The program
// counter and the cycle count live in the interpreter's locals (Core::Exec, made in Run and
// never stored), so that stores into the byte arrays cannot force them out to memory.
#include "sim/mcs51/Mcs51Core.h"

#include <algorithm>
#include <functional>
#include <utility>

// Every handler is folded into the dispatch: a call per instruction would cost more than most
// instructions do.
#define VARNEL_MCS51_INLINE [[gnu::always_inline]] inline

namespace varnel::mcs51 {
namespace {

constexpr std::uint8_t kCy = 0x80, kAc = 0x40, kOv = 0x04;

// Machine cycles of each opcode; the undefined 0xA5 takes none (it halts).
constexpr std::array<std::uint8_t, 256> MakeCycleTable()
{
    std::array<std::uint8_t, 256> t{};
    for (auto& c : t)
        c = 1;
    const std::uint8_t two[] = {0x02, 0x10, 0x12, 0x20, 0x22, 0x30, 0x32, 0x40, 0x43, 0x50, 0x53,
                                0x60, 0x63, 0x70, 0x72, 0x73, 0x75, 0x80, 0x82, 0x83, 0x85, 0x86,
                                0x87, 0x90, 0x92, 0x93, 0xA0, 0xA3, 0xA6, 0xA7, 0xB0, 0xB4, 0xB5,
                                0xB6, 0xB7, 0xC0, 0xD0, 0xD5, 0xE0, 0xE2, 0xE3, 0xF0, 0xF2, 0xF3};
    for (std::uint8_t op : two)
        t[op] = 2;
    for (unsigned op = 0x01; op < 0x100; op += 0x10) // AJMP and ACALL
        t[op] = 2;
    for (unsigned n = 0; n < 8; ++n) {
        t[0x88 + n] = 2; // MOV dir,Rn
        t[0xA8 + n] = 2; // MOV Rn,dir
        t[0xB8 + n] = 2; // CJNE Rn,#imm,rel
        t[0xD8 + n] = 2; // DJNZ Rn,rel
    }
    t[0x84] = 4; // DIV
    t[0xA4] = 4; // MUL
    t[0xA5] = 0;
    return t;
}

constexpr std::array<std::uint8_t, 256> kCycles = MakeCycleTable();

} // namespace

struct Core::Exec {
    Exec(Core& c, std::uint64_t budget)
        : core(c), mem(c.m_memory->data()), iram(c.m_iram.data()), acc(c.SfrRef(Sfr::ACC)), psw(c.SfrRef(Sfr::PSW)),
          sp(c.SfrRef(Sfr::SP)), dpl(c.SfrRef(Sfr::DPL)), dph(c.SfrRef(Sfr::DPH)), regB(c.SfrRef(Sfr::B)), pc(c.m_pc),
          cycles(c.m_cycles), end(c.m_cycles + budget)
    {}

    Core& core;
    std::uint8_t* const mem;
    std::uint8_t* const iram;
    std::uint8_t& acc;
    std::uint8_t& psw;
    std::uint8_t& sp;
    std::uint8_t& dpl;
    std::uint8_t& dph;
    std::uint8_t& regB;
    std::uint16_t pc;
    std::uint64_t cycles;
    std::uint64_t end;

    // Operands.
    VARNEL_MCS51_INLINE std::uint8_t Fetch() { return mem[pc++]; }
    VARNEL_MCS51_INLINE std::uint8_t& Reg(std::uint8_t op) { return iram[(psw & 0x18) | (op & 7)]; }
    VARNEL_MCS51_INLINE std::uint8_t& At(std::uint8_t op) { return iram[iram[(psw & 0x18) | (op & 1)]]; } // @Ri
    VARNEL_MCS51_INLINE std::uint8_t Direct() { return core.ReadDirect(Fetch()); }
    VARNEL_MCS51_INLINE std::uint16_t Dptr() const { return static_cast<std::uint16_t>((dph << 8) | dpl); }
    VARNEL_MCS51_INLINE unsigned Carry() const { return (psw >> 7) & 1; }
    VARNEL_MCS51_INLINE void SetCarry(bool c) { psw = static_cast<std::uint8_t>((psw & ~kCy) | (c ? kCy : 0)); }
    VARNEL_MCS51_INLINE void Push(std::uint8_t v) { iram[++sp] = v; }
    VARNEL_MCS51_INLINE std::uint8_t Pop() { return iram[sp--]; }

    // Arithmetic.
    VARNEL_MCS51_INLINE void Add(std::uint8_t v, unsigned carryIn)
    {
        const unsigned a = acc;
        const unsigned sum = a + v + carryIn;
        const bool cy = sum > 0xFF;
        const bool ac = (a & 0x0F) + (v & 0x0F) + carryIn > 0x0F;
        const bool c6 = (a & 0x7F) + (v & 0x7F) + carryIn > 0x7F;
        psw = static_cast<std::uint8_t>((psw & ~(kCy | kAc | kOv)) | (cy ? kCy : 0) | (ac ? kAc : 0) |
                                        (cy != c6 ? kOv : 0));
        acc = static_cast<std::uint8_t>(sum);
    }
    VARNEL_MCS51_INLINE void Subb(std::uint8_t v)
    {
        const int a = acc;
        const int c = static_cast<int>(Carry());
        const bool cy = a - v - c < 0;
        const bool ac = (a & 0x0F) - (v & 0x0F) - c < 0;
        const bool b6 = (a & 0x7F) - (v & 0x7F) - c < 0;
        psw = static_cast<std::uint8_t>((psw & ~(kCy | kAc | kOv)) | (cy ? kCy : 0) | (ac ? kAc : 0) |
                                        (cy != b6 ? kOv : 0));
        acc = static_cast<std::uint8_t>(a - v - c);
    }
    VARNEL_MCS51_INLINE void AddToDirect(int step)
    {
        const std::uint8_t d = Fetch();
        core.WriteDirect(d, static_cast<std::uint8_t>(core.ReadDirect(d) + step));
    }
    VARNEL_MCS51_INLINE void IncDptr()
    {
        const std::uint16_t d = static_cast<std::uint16_t>(Dptr() + 1);
        dpl = static_cast<std::uint8_t>(d);
        dph = static_cast<std::uint8_t>(d >> 8);
    }
    VARNEL_MCS51_INLINE void Mul()
    {
        const unsigned product = unsigned{acc} * regB;
        acc = static_cast<std::uint8_t>(product);
        regB = static_cast<std::uint8_t>(product >> 8);
        psw = static_cast<std::uint8_t>((psw & ~(kCy | kOv)) | (product > 0xFF ? kOv : 0));
    }
    VARNEL_MCS51_INLINE void Div()
    {
        psw &= static_cast<std::uint8_t>(~(kCy | kOv));
        if (regB == 0) {
            psw |= kOv;
            return;
        }
        const std::uint8_t q = static_cast<std::uint8_t>(acc / regB);
        regB = static_cast<std::uint8_t>(acc % regB);
        acc = q;
    }
    VARNEL_MCS51_INLINE void DecimalAdjust()
    {
        unsigned a = acc;
        bool cy = Carry();
        if ((a & 0x0F) > 9 || (psw & kAc)) {
            a += 0x06;
            cy = cy || a > 0xFF;
        }
        if (((a >> 4) & 0x0F) > 9 || cy) {
            a += 0x60;
            cy = true;
        }
        acc = static_cast<std::uint8_t>(a);
        SetCarry(cy);
    }

    // Logic. ORL, ANL and XRL on a direct byte, with A or an immediate.
    template <typename Operation>
    VARNEL_MCS51_INLINE void LogicToDirect(bool immediate, Operation operation)
    {
        const std::uint8_t d = Fetch();
        const std::uint8_t v = immediate ? Fetch() : acc;
        core.WriteDirect(d, static_cast<std::uint8_t>(operation(core.ReadDirect(d), v)));
    }
    VARNEL_MCS51_INLINE void RotateRightThroughCarry()
    {
        const bool out = acc & 1;
        acc = static_cast<std::uint8_t>((acc >> 1) | (Carry() << 7));
        SetCarry(out);
    }
    VARNEL_MCS51_INLINE void RotateLeftThroughCarry()
    {
        const bool out = acc & 0x80;
        acc = static_cast<std::uint8_t>((acc << 1) | Carry());
        SetCarry(out);
    }

    // Bits. The carry takes a bit (ORL/ANL C,bit and C,/bit): 'when' is the bit's value that
    // sets the carry to 'to'.
    VARNEL_MCS51_INLINE void CarryFromBit(bool when, bool to)
    {
        if (core.ReadBit(Fetch()) == when)
            SetCarry(to);
    }
    VARNEL_MCS51_INLINE void ComplementBit()
    {
        const std::uint8_t bit = Fetch();
        core.WriteBit(bit, !core.ReadBit(bit));
    }

    // Moves.
    VARNEL_MCS51_INLINE void MoveDirectToDirect()
    {
        const std::uint8_t from = Fetch();
        core.WriteDirect(Fetch(), core.ReadDirect(from));
    }
    VARNEL_MCS51_INLINE void MoveToDirect(std::uint8_t v) { core.WriteDirect(Fetch(), v); }
    VARNEL_MCS51_INLINE void MoveImmediateToDirect()
    {
        const std::uint8_t d = Fetch();
        core.WriteDirect(d, Fetch());
    }
    VARNEL_MCS51_INLINE void PopDirect()
    {
        const std::uint8_t d = Fetch();
        core.WriteDirect(d, Pop());
    }
    VARNEL_MCS51_INLINE void ExchangeDirect()
    {
        const std::uint8_t d = Fetch();
        const std::uint8_t v = core.ReadDirect(d);
        core.WriteDirect(d, acc);
        acc = v;
    }
    VARNEL_MCS51_INLINE void ExchangeLowDigit(std::uint8_t& m)
    {
        const std::uint8_t low = m & 0x0F;
        m = static_cast<std::uint8_t>((m & 0xF0) | (acc & 0x0F));
        acc = static_cast<std::uint8_t>((acc & 0xF0) | low);
    }
    VARNEL_MCS51_INLINE void LoadDptr()
    {
        dph = Fetch();
        dpl = Fetch();
    }
    // MOVX: the peripheral sees the time of the access and may ask the core to stop.
    VARNEL_MCS51_INLINE std::uint16_t Page(std::uint8_t op) const
    {
        return static_cast<std::uint16_t>((core.SfrLatch(Sfr::P2) << 8) | iram[(psw & 0x18) | (op & 1)]);
    }
    VARNEL_MCS51_INLINE std::uint8_t ReadExternal(std::uint16_t address)
    {
        core.m_cycles = cycles;
        const std::uint8_t v = core.ReadXdata(address);
        if (core.m_stopRequested)
            end = cycles;
        return v;
    }
    VARNEL_MCS51_INLINE void WriteExternal(std::uint16_t address, std::uint8_t v)
    {
        core.m_cycles = cycles;
        core.WriteXdata(address, v);
        if (core.m_stopRequested)
            end = cycles;
    }

    // Jumps.
    VARNEL_MCS51_INLINE void JumpIf(bool condition)
    {
        const auto rel = static_cast<std::int8_t>(Fetch());
        if (condition)
            pc = static_cast<std::uint16_t>(pc + rel);
    }
    VARNEL_MCS51_INLINE void JumpOnBit(bool when)
    {
        const std::uint8_t bit = Fetch();
        JumpIf(core.ReadBit(bit) == when);
    }
    VARNEL_MCS51_INLINE void JumpOnBitAndClear()
    {
        const std::uint8_t bit = Fetch();
        const bool set = core.ReadBit(bit);
        if (set)
            core.WriteBit(bit, false);
        JumpIf(set);
    }
    VARNEL_MCS51_INLINE void CompareJump(std::uint8_t left, std::uint8_t right)
    {
        SetCarry(left < right);
        JumpIf(left != right);
    }
    VARNEL_MCS51_INLINE void CompareJumpImmediate(std::uint8_t& left)
    {
        const std::uint8_t v = Fetch();
        CompareJump(left, v);
    }
    VARNEL_MCS51_INLINE void CompareJumpDirect()
    {
        const std::uint8_t v = Direct();
        CompareJump(acc, v);
    }
    VARNEL_MCS51_INLINE void DecrementJumpDirect()
    {
        const std::uint8_t d = Fetch();
        const std::uint8_t v = static_cast<std::uint8_t>(core.ReadDirect(d) - 1);
        core.WriteDirect(d, v);
        JumpIf(v != 0);
    }
    // SJMP; to itself it only waits for an interrupt, as the idle mode does.
    VARNEL_MCS51_INLINE void ShortJump()
    {
        if (mem[pc] == 0xFE)
            core.m_sleeping = true;
        JumpIf(true);
    }
    VARNEL_MCS51_INLINE void AbsoluteJump(std::uint8_t op)
    {
        const std::uint8_t low = Fetch();
        pc = static_cast<std::uint16_t>((pc & 0xF800) | ((op & 0xE0) << 3) | low);
    }
    VARNEL_MCS51_INLINE void AbsoluteCall(std::uint8_t op)
    {
        const std::uint8_t low = Fetch();
        PushPc();
        pc = static_cast<std::uint16_t>((pc & 0xF800) | ((op & 0xE0) << 3) | low);
    }
    VARNEL_MCS51_INLINE void LongJump()
    {
        const std::uint8_t high = Fetch();
        pc = static_cast<std::uint16_t>((high << 8) | Fetch());
    }
    VARNEL_MCS51_INLINE void LongCall()
    {
        const std::uint8_t high = Fetch();
        const std::uint8_t low = Fetch();
        PushPc();
        pc = static_cast<std::uint16_t>((high << 8) | low);
    }
    VARNEL_MCS51_INLINE void PushPc()
    {
        Push(static_cast<std::uint8_t>(pc));
        Push(static_cast<std::uint8_t>(pc >> 8));
    }
    VARNEL_MCS51_INLINE void Return()
    {
        const std::uint8_t high = Pop();
        pc = static_cast<std::uint16_t>((high << 8) | Pop());
    }
    // Vectors to a pending interrupt; the cycles it took. The program counter goes through a
    // copy: were its own address taken, the interpreter's locals would all live in memory.
    VARNEL_MCS51_INLINE unsigned Interrupt()
    {
        std::uint16_t next = pc;
        const unsigned spent = core.TakeInterrupt(next);
        pc = next;
        return spent;
    }
    VARNEL_MCS51_INLINE void Undefined()
    {
        --pc;
        core.m_faulted = true;
        end = cycles;
    }

    VARNEL_MCS51_INLINE void Execute(std::uint8_t op);
};

// clang-format off
void Core::Exec::Execute(std::uint8_t op)
{
    switch (op) {
    case 0x00: break;                                                           // NOP
    case 0x01: AbsoluteJump(op); break;                                         // AJMP page 0
    case 0x02: LongJump(); break;                                               // LJMP addr16
    case 0x03: acc = static_cast<std::uint8_t>((acc >> 1) | (acc << 7)); break; // RR A
    case 0x04: ++acc; break;                                                    // INC A
    case 0x05: AddToDirect(1); break;                                           // INC dir
    case 0x06 ... 0x07: ++At(op); break;                                        // INC @Ri
    case 0x08 ... 0x0F: ++Reg(op); break;                                       // INC Rn
    case 0x10: JumpOnBitAndClear(); break;                                      // JBC bit,rel
    case 0x11: AbsoluteCall(op); break;                                         // ACALL page 0
    case 0x12: LongCall(); break;                                               // LCALL addr16
    case 0x13: RotateRightThroughCarry(); break;                                // RRC A
    case 0x14: --acc; break;                                                    // DEC A
    case 0x15: AddToDirect(-1); break;                                          // DEC dir
    case 0x16 ... 0x17: --At(op); break;                                        // DEC @Ri
    case 0x18 ... 0x1F: --Reg(op); break;                                       // DEC Rn
    case 0x20: JumpOnBit(true); break;                                          // JB bit,rel
    case 0x21: AbsoluteJump(op); break;                                         // AJMP page 1
    case 0x22: Return(); break;                                                 // RET
    case 0x23: acc = static_cast<std::uint8_t>((acc << 1) | (acc >> 7)); break; // RL A
    case 0x24: Add(Fetch(), 0); break;                                          // ADD A,#imm
    case 0x25: Add(Direct(), 0); break;                                         // ADD A,dir
    case 0x26 ... 0x27: Add(At(op), 0); break;                                  // ADD A,@Ri
    case 0x28 ... 0x2F: Add(Reg(op), 0); break;                                 // ADD A,Rn
    case 0x30: JumpOnBit(false); break;                                         // JNB bit,rel
    case 0x31: AbsoluteCall(op); break;                                         // ACALL page 1
    case 0x32: Return(); core.ReturnFromInterrupt(); break;                     // RETI
    case 0x33: RotateLeftThroughCarry(); break;                                 // RLC A
    case 0x34: Add(Fetch(), Carry()); break;                                    // ADDC A,#imm
    case 0x35: Add(Direct(), Carry()); break;                                   // ADDC A,dir
    case 0x36 ... 0x37: Add(At(op), Carry()); break;                            // ADDC A,@Ri
    case 0x38 ... 0x3F: Add(Reg(op), Carry()); break;                           // ADDC A,Rn
    case 0x40: JumpIf(Carry()); break;                                          // JC rel
    case 0x41: AbsoluteJump(op); break;                                         // AJMP page 2
    case 0x42: LogicToDirect(false, std::bit_or<>()); break;                    // ORL dir,A
    case 0x43: LogicToDirect(true, std::bit_or<>()); break;                     // ORL dir,#imm
    case 0x44: acc |= Fetch(); break;                                           // ORL A,#imm
    case 0x45: acc |= Direct(); break;                                          // ORL A,dir
    case 0x46 ... 0x47: acc |= At(op); break;                                   // ORL A,@Ri
    case 0x48 ... 0x4F: acc |= Reg(op); break;                                  // ORL A,Rn
    case 0x50: JumpIf(!Carry()); break;                                         // JNC rel
    case 0x51: AbsoluteCall(op); break;                                         // ACALL page 2
    case 0x52: LogicToDirect(false, std::bit_and<>()); break;                   // ANL dir,A
    case 0x53: LogicToDirect(true, std::bit_and<>()); break;                    // ANL dir,#imm
    case 0x54: acc &= Fetch(); break;                                           // ANL A,#imm
    case 0x55: acc &= Direct(); break;                                          // ANL A,dir
    case 0x56 ... 0x57: acc &= At(op); break;                                   // ANL A,@Ri
    case 0x58 ... 0x5F: acc &= Reg(op); break;                                  // ANL A,Rn
    case 0x60: JumpIf(acc == 0); break;                                         // JZ rel
    case 0x61: AbsoluteJump(op); break;                                         // AJMP page 3
    case 0x62: LogicToDirect(false, std::bit_xor<>()); break;                   // XRL dir,A
    case 0x63: LogicToDirect(true, std::bit_xor<>()); break;                    // XRL dir,#imm
    case 0x64: acc ^= Fetch(); break;                                           // XRL A,#imm
    case 0x65: acc ^= Direct(); break;                                          // XRL A,dir
    case 0x66 ... 0x67: acc ^= At(op); break;                                   // XRL A,@Ri
    case 0x68 ... 0x6F: acc ^= Reg(op); break;                                  // XRL A,Rn
    case 0x70: JumpIf(acc != 0); break;                                         // JNZ rel
    case 0x71: AbsoluteCall(op); break;                                         // ACALL page 3
    case 0x72: CarryFromBit(true, true); break;                                 // ORL C,bit
    case 0x73: pc = static_cast<std::uint16_t>(Dptr() + acc); break;            // JMP @A+DPTR
    case 0x74: acc = Fetch(); break;                                            // MOV A,#imm
    case 0x75: MoveImmediateToDirect(); break;                                  // MOV dir,#imm
    case 0x76 ... 0x77: At(op) = Fetch(); break;                                // MOV @Ri,#imm
    case 0x78 ... 0x7F: Reg(op) = Fetch(); break;                               // MOV Rn,#imm
    case 0x80: ShortJump(); break;                                              // SJMP rel
    case 0x81: AbsoluteJump(op); break;                                         // AJMP page 4
    case 0x82: CarryFromBit(false, false); break;                               // ANL C,bit
    case 0x83: acc = mem[static_cast<std::uint16_t>(pc + acc)]; break;          // MOVC A,@A+PC
    case 0x84: Div(); break;                                                    // DIV AB
    case 0x85: MoveDirectToDirect(); break;                                     // MOV dir,dir
    case 0x86 ... 0x87: MoveToDirect(At(op)); break;                            // MOV dir,@Ri
    case 0x88 ... 0x8F: MoveToDirect(Reg(op)); break;                           // MOV dir,Rn
    case 0x90: LoadDptr(); break;                                               // MOV DPTR,#imm16
    case 0x91: AbsoluteCall(op); break;                                         // ACALL page 4
    case 0x92: core.WriteBit(Fetch(), Carry()); break;                          // MOV bit,C
    case 0x93: acc = mem[static_cast<std::uint16_t>(Dptr() + acc)]; break;      // MOVC A,@A+DPTR
    case 0x94: Subb(Fetch()); break;                                            // SUBB A,#imm
    case 0x95: Subb(Direct()); break;                                           // SUBB A,dir
    case 0x96 ... 0x97: Subb(At(op)); break;                                    // SUBB A,@Ri
    case 0x98 ... 0x9F: Subb(Reg(op)); break;                                   // SUBB A,Rn
    case 0xA0: CarryFromBit(false, true); break;                                // ORL C,/bit
    case 0xA1: AbsoluteJump(op); break;                                         // AJMP page 5
    case 0xA2: SetCarry(core.ReadBit(Fetch())); break;                          // MOV C,bit
    case 0xA3: IncDptr(); break;                                                // INC DPTR
    case 0xA4: Mul(); break;                                                    // MUL AB
    case 0xA5: Undefined(); break;                                              // undefined: halts
    case 0xA6 ... 0xA7: At(op) = Direct(); break;                               // MOV @Ri,dir
    case 0xA8 ... 0xAF: Reg(op) = Direct(); break;                              // MOV Rn,dir
    case 0xB0: CarryFromBit(true, false); break;                                // ANL C,/bit
    case 0xB1: AbsoluteCall(op); break;                                         // ACALL page 5
    case 0xB2: ComplementBit(); break;                                          // CPL bit
    case 0xB3: psw ^= kCy; break;                                               // CPL C
    case 0xB4: CompareJumpImmediate(acc); break;                                // CJNE A,#imm,rel
    case 0xB5: CompareJumpDirect(); break;                                      // CJNE A,dir,rel
    case 0xB6 ... 0xB7: CompareJumpImmediate(At(op)); break;                    // CJNE @Ri,#imm,rel
    case 0xB8 ... 0xBF: CompareJumpImmediate(Reg(op)); break;                   // CJNE Rn,#imm,rel
    case 0xC0: Push(Direct()); break;                                           // PUSH dir
    case 0xC1: AbsoluteJump(op); break;                                         // AJMP page 6
    case 0xC2: core.WriteBit(Fetch(), false); break;                            // CLR bit
    case 0xC3: SetCarry(false); break;                                          // CLR C
    case 0xC4: acc = static_cast<std::uint8_t>((acc << 4) | (acc >> 4)); break; // SWAP A
    case 0xC5: ExchangeDirect(); break;                                         // XCH A,dir
    case 0xC6 ... 0xC7: std::swap(acc, At(op)); break;                          // XCH A,@Ri
    case 0xC8 ... 0xCF: std::swap(acc, Reg(op)); break;                         // XCH A,Rn
    case 0xD0: PopDirect(); break;                                              // POP dir
    case 0xD1: AbsoluteCall(op); break;                                         // ACALL page 6
    case 0xD2: core.WriteBit(Fetch(), true); break;                             // SETB bit
    case 0xD3: SetCarry(true); break;                                           // SETB C
    case 0xD4: DecimalAdjust(); break;                                          // DA A
    case 0xD5: DecrementJumpDirect(); break;                                    // DJNZ dir,rel
    case 0xD6 ... 0xD7: ExchangeLowDigit(At(op)); break;                        // XCHD A,@Ri
    case 0xD8 ... 0xDF: JumpIf(--Reg(op) != 0); break;                          // DJNZ Rn,rel
    case 0xE0: acc = ReadExternal(Dptr()); break;                               // MOVX A,@DPTR
    case 0xE1: AbsoluteJump(op); break;                                         // AJMP page 7
    case 0xE2 ... 0xE3: acc = ReadExternal(Page(op)); break;                    // MOVX A,@Ri
    case 0xE4: acc = 0; break;                                                  // CLR A
    case 0xE5: acc = Direct(); break;                                           // MOV A,dir
    case 0xE6 ... 0xE7: acc = At(op); break;                                    // MOV A,@Ri
    case 0xE8 ... 0xEF: acc = Reg(op); break;                                   // MOV A,Rn
    case 0xF0: WriteExternal(Dptr(), acc); break;                               // MOVX @DPTR,A
    case 0xF1: AbsoluteCall(op); break;                                         // ACALL page 7
    case 0xF2 ... 0xF3: WriteExternal(Page(op), acc); break;                    // MOVX @Ri,A
    case 0xF4: acc = static_cast<std::uint8_t>(~acc); break;                    // CPL A
    case 0xF5: MoveToDirect(acc); break;                                        // MOV dir,A
    case 0xF6 ... 0xF7: At(op) = acc; break;                                    // MOV @Ri,A
    case 0xF8 ... 0xFF: Reg(op) = acc; break;                                   // MOV Rn,A
    }
}
// clang-format on

// The monitored loop is a separate instance, so that a core without a debugger pays nothing
// per instruction for one.
StopReason Core::Run(std::uint64_t budget)
{
    if (m_monitor && (m_marks > 0 || m_monitorAll.load(std::memory_order_relaxed)))
        return RunLoop<true>(budget);
    return RunLoop<false>(budget);
}

template <bool kMonitored>
StopReason Core::RunLoop(std::uint64_t budget)
{
    if (m_faulted)
        return StopReason::Fault;
    Exec x(*this, budget);
    m_stopRequested = false;
    bool atBreakpoint = false;
    while (x.cycles < x.end) {
        if (m_sleeping) {
            // Nothing runs until an interrupt: the timers jump to the next one that can wake
            // the core, so a sleeping program costs one step per interrupt.
            const std::uint64_t step = std::min({x.end - x.cycles, CyclesToWake(), std::uint64_t{1} << 30});
            if (m_timersRun)
                TickTimers(static_cast<unsigned>(step));
            x.cycles += step;
            if ((SfrLatch(Sfr::IE) & 0x80) && !m_interruptHold)
                x.cycles += x.Interrupt();
            m_interruptHold = false;
            continue;
        }
        if (x.pc == m_breakpoint) {
            atBreakpoint = true;
            break;
        }
        if constexpr (kMonitored) {
            if (m_addressMarks[x.pc] | m_opcodeMarks[x.mem[x.pc]] | m_monitorAll.load(std::memory_order_relaxed)) {
                m_pc = x.pc;
                m_cycles = x.cycles;
                if (m_monitor->BeforeInstruction(*this)) {
                    atBreakpoint = true;
                    break;
                }
            }
        }
        const std::uint8_t op = x.Fetch();
        // Timers count an instruction's cycles with the settings it found.
        const unsigned spent = kCycles[op];
        if (m_timersRun)
            TickTimers(spent);
        x.Execute(op);
        x.cycles += spent;
        if (SfrLatch(Sfr::IE) & 0x80) {
            if (m_interruptHold)
                m_interruptHold = false;
            else
                x.cycles += x.Interrupt();
        }
    }
    m_pc = x.pc;
    m_cycles = x.cycles;
    if (m_faulted)
        return StopReason::Fault;
    if (atBreakpoint)
        return StopReason::Breakpoint;
    return m_stopRequested ? StopReason::Requested : StopReason::Budget;
}

} // namespace varnel::mcs51

#undef VARNEL_MCS51_INLINE
