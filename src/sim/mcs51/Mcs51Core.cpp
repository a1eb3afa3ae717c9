// The instruction interpreter: one switch over the opcode, with the program counter and the
// cycle count kept in locals so that stores into the byte arrays cannot force them to memory.
#include "sim/mcs51/Mcs51Core.h"

#include <algorithm>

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

Core::Core() : m_memory(std::make_unique<std::array<std::uint8_t, kMemorySize>>())
{
    m_memory->fill(0);
    Reset();
}

void Core::Reset()
{
    m_sfr.fill(0);
    SfrRef(Sfr::SP) = 0x07;
    for (std::uint8_t port : {Sfr::P0, Sfr::P1, Sfr::P2, Sfr::P3})
        SfrRef(port) = 0xFF;
    m_pc = 0;
    m_faulted = false;
    m_sleeping = false;
    m_inService = 0;
    m_interruptHold = false;
    UpdateTimerState();
}

void Core::MapXdata(std::uint16_t first, std::uint16_t last, Peripheral* peripheral)
{
    m_peripheral = peripheral;
    m_windowFirst = first;
    m_windowSpan = static_cast<std::uint16_t>(last - first);
}

void Core::HookSfr(std::uint8_t address)
{
    if (address >= 0x80)
        m_sfrHooked[address - 0x80] = true;
}

std::uint8_t Core::SfrValue(std::uint8_t address) const
{
    const std::uint8_t latch = SfrLatch(address);
    if (address == Sfr::PSW)
        return static_cast<std::uint8_t>((latch & 0xFE) | __builtin_parity(SfrLatch(Sfr::ACC)));
    return latch;
}

std::uint8_t Core::ReadXdata(std::uint16_t address)
{
    if (m_peripheral && static_cast<std::uint16_t>(address - m_windowFirst) <= m_windowSpan)
        return m_peripheral->ReadXdata(address);
    return (*m_memory)[address];
}

void Core::WriteXdata(std::uint16_t address, std::uint8_t value)
{
    if (m_peripheral && static_cast<std::uint16_t>(address - m_windowFirst) <= m_windowSpan)
        m_peripheral->WriteXdata(address, value);
    else
        (*m_memory)[address] = value;
}

bool Core::ReadBit(std::uint8_t bit)
{
    const std::uint8_t byte = bit < 0x80 ? m_iram[0x20 + (bit >> 3)] : ReadSfr(bit & 0xF8);
    return ((byte >> (bit & 7)) & 1) != 0;
}

void Core::WriteBit(std::uint8_t bit, bool value)
{
    const std::uint8_t mask = static_cast<std::uint8_t>(1u << (bit & 7));
    if (bit < 0x80) {
        std::uint8_t& byte = m_iram[0x20 + (bit >> 3)];
        byte = static_cast<std::uint8_t>(value ? byte | mask : byte & ~mask);
        return;
    }
    const std::uint8_t address = bit & 0xF8;
    const std::uint8_t byte = ReadSfr(address);
    WriteSfr(address, static_cast<std::uint8_t>(value ? byte | mask : byte & ~mask));
}

StopReason Core::Run(std::uint64_t budget)
{
    if (m_faulted)
        return StopReason::Fault;
    std::uint8_t* const mem = m_memory->data();
    std::uint8_t* const iram = m_iram.data();
    std::uint8_t& acc = SfrRef(Sfr::ACC);
    std::uint8_t& psw = SfrRef(Sfr::PSW);
    std::uint8_t& sp = SfrRef(Sfr::SP);
    std::uint8_t& dpl = SfrRef(Sfr::DPL);
    std::uint8_t& dph = SfrRef(Sfr::DPH);
    std::uint8_t& regB = SfrRef(Sfr::B);
    std::uint16_t pc = m_pc;
    std::uint64_t cycles = m_cycles;
    std::uint64_t end = cycles + budget;
    m_stopRequested = false;
    bool atBreakpoint = false;

    auto fetch = [&]() -> std::uint8_t { return mem[pc++]; };
    auto reg = [&](unsigned n) -> std::uint8_t& { return iram[(psw & 0x18) | n]; };
    auto indirect = [&](std::uint8_t op) -> std::uint8_t& { return iram[reg(op & 1)]; };
    // The source operand of the arithmetic and logic rows: #imm, direct, @Ri or Rn.
    auto source = [&](std::uint8_t op) -> std::uint8_t {
        switch (op & 0x0F) {
        case 4: return fetch();
        case 5: return ReadDirect(fetch());
        case 6:
        case 7: return indirect(op);
        default: return reg(op & 7);
        }
    };
    auto jumpIf = [&](bool condition) {
        const auto rel = static_cast<std::int8_t>(fetch());
        if (condition)
            pc = static_cast<std::uint16_t>(pc + rel);
    };
    auto setCarry = [&](bool c) { psw = static_cast<std::uint8_t>((psw & ~kCy) | (c ? kCy : 0)); };
    auto carry = [&]() -> unsigned { return (psw >> 7) & 1; };
    auto push = [&](std::uint8_t v) { iram[++sp] = v; };
    auto pop = [&]() -> std::uint8_t { return iram[sp--]; };
    auto pushPc = [&] {
        push(static_cast<std::uint8_t>(pc));
        push(static_cast<std::uint8_t>(pc >> 8));
    };
    auto popPc = [&] {
        const std::uint8_t high = pop();
        pc = static_cast<std::uint16_t>((high << 8) | pop());
    };
    auto dptr = [&]() -> std::uint16_t { return static_cast<std::uint16_t>((dph << 8) | dpl); };
    auto add = [&](std::uint8_t v, unsigned carryIn) {
        const unsigned a = acc;
        const unsigned sum = a + v + carryIn;
        const bool cy = sum > 0xFF;
        const bool ac = (a & 0x0F) + (v & 0x0F) + carryIn > 0x0F;
        const bool c6 = (a & 0x7F) + (v & 0x7F) + carryIn > 0x7F;
        psw = static_cast<std::uint8_t>((psw & ~(kCy | kAc | kOv)) | (cy ? kCy : 0) | (ac ? kAc : 0) |
                                        (cy != c6 ? kOv : 0));
        acc = static_cast<std::uint8_t>(sum);
    };
    auto subb = [&](std::uint8_t v) {
        const int a = acc;
        const int c = static_cast<int>(carry());
        const bool cy = a - v - c < 0;
        const bool ac = (a & 0x0F) - (v & 0x0F) - c < 0;
        const bool b6 = (a & 0x7F) - (v & 0x7F) - c < 0;
        psw = static_cast<std::uint8_t>((psw & ~(kCy | kAc | kOv)) | (cy ? kCy : 0) | (ac ? kAc : 0) |
                                        (cy != b6 ? kOv : 0));
        acc = static_cast<std::uint8_t>(a - v - c);
    };
    auto compareJump = [&](std::uint8_t left, std::uint8_t right) {
        setCarry(left < right);
        jumpIf(left != right);
    };
    // The peripheral sees the time of the access and may ask the core to stop.
    auto xread = [&](std::uint16_t address) -> std::uint8_t {
        m_cycles = cycles;
        const std::uint8_t v = ReadXdata(address);
        if (m_stopRequested)
            end = cycles;
        return v;
    };
    auto xwrite = [&](std::uint16_t address, std::uint8_t v) {
        m_cycles = cycles;
        WriteXdata(address, v);
        if (m_stopRequested)
            end = cycles;
    };
    auto pageAddress = [&](std::uint8_t op) -> std::uint16_t {
        return static_cast<std::uint16_t>((SfrLatch(Sfr::P2) << 8) | reg(op & 1));
    };

    while (cycles < end) {
        if (m_sleeping) {
            // Nothing runs until an interrupt: the timers jump to the next one that can wake
            // the core, so a sleeping program costs one step per interrupt.
            const std::uint64_t step = std::min({end - cycles, CyclesToWake(), std::uint64_t{1} << 30});
            if (m_timersRun)
                TickTimers(static_cast<unsigned>(step));
            cycles += step;
            if ((SfrLatch(Sfr::IE) & 0x80) && !m_interruptHold)
                cycles += TakeInterrupt(pc);
            m_interruptHold = false;
            continue;
        }
        if (pc == m_breakpoint) {
            atBreakpoint = true;
            break;
        }
        const std::uint8_t op = fetch();
        // Timers count an instruction's cycles with the settings it found.
        const unsigned spent = kCycles[op];
        if (m_timersRun)
            TickTimers(spent);
        switch (op) {
        case 0x00: break; // NOP
        case 0x01:
        case 0x21:
        case 0x41:
        case 0x61:
        case 0x81:
        case 0xA1:
        case 0xC1:
        case 0xE1: { // AJMP
            const std::uint8_t low = fetch();
            pc = static_cast<std::uint16_t>((pc & 0xF800) | ((op & 0xE0) << 3) | low);
            break;
        }
        case 0x11:
        case 0x31:
        case 0x51:
        case 0x71:
        case 0x91:
        case 0xB1:
        case 0xD1:
        case 0xF1: { // ACALL
            const std::uint8_t low = fetch();
            pushPc();
            pc = static_cast<std::uint16_t>((pc & 0xF800) | ((op & 0xE0) << 3) | low);
            break;
        }
        case 0x02: { // LJMP
            const std::uint8_t high = fetch();
            pc = static_cast<std::uint16_t>((high << 8) | fetch());
            break;
        }
        case 0x12: { // LCALL
            const std::uint8_t high = fetch();
            const std::uint8_t low = fetch();
            pushPc();
            pc = static_cast<std::uint16_t>((high << 8) | low);
            break;
        }
        case 0x03: acc = static_cast<std::uint8_t>((acc >> 1) | (acc << 7)); break; // RR A
        case 0x13: {                                                                // RRC A
            const bool out = acc & 1;
            acc = static_cast<std::uint8_t>((acc >> 1) | (carry() << 7));
            setCarry(out);
            break;
        }
        case 0x23: acc = static_cast<std::uint8_t>((acc << 1) | (acc >> 7)); break; // RL A
        case 0x33: {                                                                // RLC A
            const bool out = acc & 0x80;
            acc = static_cast<std::uint8_t>((acc << 1) | carry());
            setCarry(out);
            break;
        }
        case 0x04: ++acc; break;
        case 0x05: {
            const std::uint8_t d = fetch();
            WriteDirect(d, static_cast<std::uint8_t>(ReadDirect(d) + 1));
            break;
        }
        case 0x06:
        case 0x07: ++indirect(op); break;
        case 0x08:
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x0E:
        case 0x0F: ++reg(op & 7); break;
        case 0x14: --acc; break;
        case 0x15: {
            const std::uint8_t d = fetch();
            WriteDirect(d, static_cast<std::uint8_t>(ReadDirect(d) - 1));
            break;
        }
        case 0x16:
        case 0x17: --indirect(op); break;
        case 0x18:
        case 0x19:
        case 0x1A:
        case 0x1B:
        case 0x1C:
        case 0x1D:
        case 0x1E:
        case 0x1F: --reg(op & 7); break;

        case 0x10: { // JBC bit,rel
            const std::uint8_t bit = fetch();
            const bool set = ReadBit(bit);
            if (set)
                WriteBit(bit, false);
            jumpIf(set);
            break;
        }
        case 0x20: {
            const std::uint8_t bit = fetch();
            jumpIf(ReadBit(bit));
            break;
        } // JB
        case 0x30: {
            const std::uint8_t bit = fetch();
            jumpIf(!ReadBit(bit));
            break;
        }                                   // JNB
        case 0x40: jumpIf(carry()); break;  // JC
        case 0x50: jumpIf(!carry()); break; // JNC
        case 0x60: jumpIf(acc == 0); break; // JZ
        case 0x70: jumpIf(acc != 0); break; // JNZ
        case 0x80:                          // SJMP; to itself it only waits for an interrupt, as the idle mode does
            if (mem[pc] == 0xFE)
                m_sleeping = true;
            jumpIf(true);
            break;
        case 0x73: pc = static_cast<std::uint16_t>(dptr() + acc); break; // JMP @A+DPTR

        case 0x22: popPc(); break; // RET
        case 0x32:
            popPc();
            ReturnFromInterrupt();
            break; // RETI

        case 0x24:
        case 0x25:
        case 0x26:
        case 0x27:
        case 0x28:
        case 0x29:
        case 0x2A:
        case 0x2B:
        case 0x2C:
        case 0x2D:
        case 0x2E:
        case 0x2F: add(source(op), 0); break;
        case 0x34:
        case 0x35:
        case 0x36:
        case 0x37:
        case 0x38:
        case 0x39:
        case 0x3A:
        case 0x3B:
        case 0x3C:
        case 0x3D:
        case 0x3E:
        case 0x3F: add(source(op), carry()); break;
        case 0x94:
        case 0x95:
        case 0x96:
        case 0x97:
        case 0x98:
        case 0x99:
        case 0x9A:
        case 0x9B:
        case 0x9C:
        case 0x9D:
        case 0x9E:
        case 0x9F: subb(source(op)); break;
        case 0x44:
        case 0x45:
        case 0x46:
        case 0x47:
        case 0x48:
        case 0x49:
        case 0x4A:
        case 0x4B:
        case 0x4C:
        case 0x4D:
        case 0x4E:
        case 0x4F: acc |= source(op); break;
        case 0x54:
        case 0x55:
        case 0x56:
        case 0x57:
        case 0x58:
        case 0x59:
        case 0x5A:
        case 0x5B:
        case 0x5C:
        case 0x5D:
        case 0x5E:
        case 0x5F: acc &= source(op); break;
        case 0x64:
        case 0x65:
        case 0x66:
        case 0x67:
        case 0x68:
        case 0x69:
        case 0x6A:
        case 0x6B:
        case 0x6C:
        case 0x6D:
        case 0x6E:
        case 0x6F: acc ^= source(op); break;
        case 0x74:
        case 0xE5:
        case 0xE6:
        case 0xE7:
        case 0xE8:
        case 0xE9:
        case 0xEA:
        case 0xEB:
        case 0xEC:
        case 0xED:
        case 0xEE:
        case 0xEF: acc = source(op); break; // MOV A,src

        case 0x42: {
            const std::uint8_t d = fetch();
            WriteDirect(d, ReadDirect(d) | acc);
            break;
        }
        case 0x43: {
            const std::uint8_t d = fetch();
            const std::uint8_t v = fetch();
            WriteDirect(d, ReadDirect(d) | v);
            break;
        }
        case 0x52: {
            const std::uint8_t d = fetch();
            WriteDirect(d, ReadDirect(d) & acc);
            break;
        }
        case 0x53: {
            const std::uint8_t d = fetch();
            const std::uint8_t v = fetch();
            WriteDirect(d, ReadDirect(d) & v);
            break;
        }
        case 0x62: {
            const std::uint8_t d = fetch();
            WriteDirect(d, ReadDirect(d) ^ acc);
            break;
        }
        case 0x63: {
            const std::uint8_t d = fetch();
            const std::uint8_t v = fetch();
            WriteDirect(d, ReadDirect(d) ^ v);
            break;
        }

        case 0x72: {
            const std::uint8_t bit = fetch();
            if (ReadBit(bit))
                setCarry(true);
            break;
        } // ORL C,bit
        case 0xA0: {
            const std::uint8_t bit = fetch();
            if (!ReadBit(bit))
                setCarry(true);
            break;
        } // ORL C,/bit
        case 0x82: {
            const std::uint8_t bit = fetch();
            if (!ReadBit(bit))
                setCarry(false);
            break;
        } // ANL C,bit
        case 0xB0: {
            const std::uint8_t bit = fetch();
            if (ReadBit(bit))
                setCarry(false);
            break;
        }                                             // ANL C,/bit
        case 0x92: WriteBit(fetch(), carry()); break; // MOV bit,C
        case 0xA2: setCarry(ReadBit(fetch())); break; // MOV C,bit
        case 0xB2: {
            const std::uint8_t bit = fetch();
            WriteBit(bit, !ReadBit(bit));
            break;
        }                                           // CPL bit
        case 0xC2: WriteBit(fetch(), false); break; // CLR bit
        case 0xD2: WriteBit(fetch(), true); break;  // SETB bit
        case 0xB3: psw ^= kCy; break;               // CPL C
        case 0xC3: setCarry(false); break;          // CLR C
        case 0xD3: setCarry(true); break;           // SETB C

        case 0x75: {
            const std::uint8_t d = fetch();
            WriteDirect(d, fetch());
            break;
        } // MOV dir,#imm
        case 0x76:
        case 0x77: indirect(op) = fetch(); break;
        case 0x78:
        case 0x79:
        case 0x7A:
        case 0x7B:
        case 0x7C:
        case 0x7D:
        case 0x7E:
        case 0x7F: reg(op & 7) = fetch(); break;
        case 0x85: {
            const std::uint8_t from = fetch();
            WriteDirect(fetch(), ReadDirect(from));
            break;
        } // MOV dir,dir
        case 0x86:
        case 0x87: {
            const std::uint8_t d = fetch();
            WriteDirect(d, indirect(op));
            break;
        }
        case 0x88:
        case 0x89:
        case 0x8A:
        case 0x8B:
        case 0x8C:
        case 0x8D:
        case 0x8E:
        case 0x8F: {
            const std::uint8_t d = fetch();
            WriteDirect(d, reg(op & 7));
            break;
        }
        case 0xA6:
        case 0xA7: {
            const std::uint8_t d = fetch();
            indirect(op) = ReadDirect(d);
            break;
        }
        case 0xA8:
        case 0xA9:
        case 0xAA:
        case 0xAB:
        case 0xAC:
        case 0xAD:
        case 0xAE:
        case 0xAF: {
            const std::uint8_t d = fetch();
            reg(op & 7) = ReadDirect(d);
            break;
        }
        case 0xF5: WriteDirect(fetch(), acc); break;
        case 0xF6:
        case 0xF7: indirect(op) = acc; break;
        case 0xF8:
        case 0xF9:
        case 0xFA:
        case 0xFB:
        case 0xFC:
        case 0xFD:
        case 0xFE:
        case 0xFF: reg(op & 7) = acc; break;
        case 0x90:
            dph = fetch();
            dpl = fetch();
            break; // MOV DPTR,#imm16
        case 0xA3: {
            const std::uint16_t d = static_cast<std::uint16_t>(dptr() + 1);
            dpl = static_cast<std::uint8_t>(d);
            dph = static_cast<std::uint8_t>(d >> 8);
            break;
        }

        case 0x83: acc = mem[static_cast<std::uint16_t>(pc + acc)]; break;     // MOVC A,@A+PC
        case 0x93: acc = mem[static_cast<std::uint16_t>(dptr() + acc)]; break; // MOVC A,@A+DPTR
        case 0xE0: acc = xread(dptr()); break;
        case 0xE2:
        case 0xE3: acc = xread(pageAddress(op)); break;
        case 0xF0: xwrite(dptr(), acc); break;
        case 0xF2:
        case 0xF3: xwrite(pageAddress(op), acc); break;

        case 0x84: { // DIV AB
            psw &= static_cast<std::uint8_t>(~(kCy | kOv));
            if (regB == 0) {
                psw |= kOv;
            } else {
                const std::uint8_t q = static_cast<std::uint8_t>(acc / regB);
                regB = static_cast<std::uint8_t>(acc % regB);
                acc = q;
            }
            break;
        }
        case 0xA4: { // MUL AB
            const unsigned product = unsigned{acc} * regB;
            acc = static_cast<std::uint8_t>(product);
            regB = static_cast<std::uint8_t>(product >> 8);
            psw = static_cast<std::uint8_t>((psw & ~(kCy | kOv)) | (product > 0xFF ? kOv : 0));
            break;
        }
        case 0xA5: // undefined: the core halts on it
            --pc;
            m_faulted = true;
            end = cycles;
            break;

        case 0xB4: {
            const std::uint8_t v = fetch();
            compareJump(acc, v);
            break;
        }
        case 0xB5: {
            const std::uint8_t v = ReadDirect(fetch());
            compareJump(acc, v);
            break;
        }
        case 0xB6:
        case 0xB7: {
            const std::uint8_t v = fetch();
            compareJump(indirect(op), v);
            break;
        }
        case 0xB8:
        case 0xB9:
        case 0xBA:
        case 0xBB:
        case 0xBC:
        case 0xBD:
        case 0xBE:
        case 0xBF: {
            const std::uint8_t v = fetch();
            compareJump(reg(op & 7), v);
            break;
        }

        case 0xC0: push(ReadDirect(fetch())); break;
        case 0xD0: {
            const std::uint8_t d = fetch();
            WriteDirect(d, pop());
            break;
        }

        case 0xC4: acc = static_cast<std::uint8_t>((acc << 4) | (acc >> 4)); break; // SWAP
        case 0xC5: {
            const std::uint8_t d = fetch();
            const std::uint8_t v = ReadDirect(d);
            WriteDirect(d, acc);
            acc = v;
            break;
        }
        case 0xC6:
        case 0xC7: std::swap(acc, indirect(op)); break;
        case 0xC8:
        case 0xC9:
        case 0xCA:
        case 0xCB:
        case 0xCC:
        case 0xCD:
        case 0xCE:
        case 0xCF: std::swap(acc, reg(op & 7)); break;
        case 0xD6:
        case 0xD7: { // XCHD A,@Ri
            std::uint8_t& m = indirect(op);
            const std::uint8_t low = m & 0x0F;
            m = static_cast<std::uint8_t>((m & 0xF0) | (acc & 0x0F));
            acc = static_cast<std::uint8_t>((acc & 0xF0) | low);
            break;
        }
        case 0xD4: { // DA A
            unsigned a = acc;
            bool cy = carry();
            if ((a & 0x0F) > 9 || (psw & kAc)) {
                a += 0x06;
                cy = cy || a > 0xFF;
            }
            if (((a >> 4) & 0x0F) > 9 || cy) {
                a += 0x60;
                cy = true;
            }
            acc = static_cast<std::uint8_t>(a);
            setCarry(cy);
            break;
        }
        case 0xD5: { // DJNZ dir,rel
            const std::uint8_t d = fetch();
            const std::uint8_t v = static_cast<std::uint8_t>(ReadDirect(d) - 1);
            WriteDirect(d, v);
            jumpIf(v != 0);
            break;
        }
        case 0xD8:
        case 0xD9:
        case 0xDA:
        case 0xDB:
        case 0xDC:
        case 0xDD:
        case 0xDE:
        case 0xDF: jumpIf(--reg(op & 7) != 0); break;
        case 0xE4: acc = 0; break;
        case 0xF4: acc = static_cast<std::uint8_t>(~acc); break;
        }
        cycles += spent;
        if (SfrLatch(Sfr::IE) & 0x80) {
            if (m_interruptHold) {
                m_interruptHold = false;
            } else if (const unsigned vectorCycles = TakeInterrupt(pc)) {
                cycles += vectorCycles;
            }
        }
    }
    m_pc = pc;
    m_cycles = cycles;
    if (m_faulted)
        return StopReason::Fault;
    if (atBreakpoint)
        return StopReason::Breakpoint;
    return m_stopRequested ? StopReason::Requested : StopReason::Budget;
}

} // namespace varnel::mcs51
