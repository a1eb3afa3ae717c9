#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace varnel::mcs51 {

// Special function register addresses the core itself implements.
namespace Sfr {
inline constexpr std::uint8_t P0 = 0x80, SP = 0x81, DPL = 0x82, DPH = 0x83, PCON = 0x87;
inline constexpr std::uint8_t kPconIdle = 0x01;
inline constexpr std::uint8_t TCON = 0x88, TMOD = 0x89, TL0 = 0x8A, TL1 = 0x8B, TH0 = 0x8C, TH1 = 0x8D;
inline constexpr std::uint8_t P1 = 0x90, SCON = 0x98, SBUF = 0x99, P2 = 0xA0, IE = 0xA8, P3 = 0xB0;
inline constexpr std::uint8_t IP = 0xB8, PSW = 0xD0, ACC = 0xE0, B = 0xF0;
} // namespace Sfr

// A block beside the core (the USB block of the Vexa chip): it answers a window of external
// data memory and may take over SFRs. Plain memory never goes through it.
class Peripheral {
public:
    virtual ~Peripheral() = default;
    virtual std::uint8_t ReadXdata(std::uint16_t address) = 0;
    virtual void WriteXdata(std::uint16_t address, std::uint8_t value) = 0;
    // A hooked SFR: 'latch' is what the program last wrote there.
    virtual std::uint8_t ReadSfr(std::uint8_t /*address*/, std::uint8_t latch) { return latch; }
    virtual void WriteSfr(std::uint8_t /*address*/, std::uint8_t /*value*/) {}
};

class Core;

// A debugger watching the program. The core asks it before each instruction it was told to
// stop at: an address, an opcode, or every instruction while the monitor wants them all.
class ExecutionMonitor {
public:
    virtual ~ExecutionMonitor() = default;
    // Before the instruction at core.Pc(): true stops the core there (Run returns Breakpoint).
    // The call may block; the program waits where it stands, its time still.
    virtual bool BeforeInstruction(Core& core) = 0;
};

enum class StopReason {
    Budget,    // the cycles asked for have run
    Requested, // a peripheral asked the core to stop (RequestStop)
    Breakpoint,
    Fault, // an undefined opcode; the core stays halted until Reset
};

// An MCS-51 core: 256 bytes of internal RAM with the register banks, the SFRs, timers 0 and 1,
// the two-level interrupt system, and one 64 KB memory that serves both code fetches and
// MOVX (the chip maps its internal 8 KB at 0 and external memory above it in one space).
// Time is counted in machine cycles of 4 clocks.
class Core {
public:
    static constexpr std::size_t kMemorySize = 0x10000;
    static constexpr unsigned kClocksPerCycle = 4;
    static constexpr std::uint32_t kDefaultClockHz = 48'000'000;
    static constexpr std::uint8_t kUndefinedOpcode = 0xA5;

    Core();

    // The reset state of the registers; memory and internal RAM keep their contents.
    void Reset();

    // Runs until at least 'cycles' more machine cycles have passed (an instruction is never
    // cut), the program reaches the breakpoint, a peripheral calls RequestStop, or a fault.
    StopReason Run(std::uint64_t cycles);
    // Called by a peripheral while the core runs: Run returns after the current instruction.
    void RequestStop() { m_stopRequested = true; }

    // Code and external data memory, 64 KB.
    std::span<std::uint8_t> Memory() { return {m_memory->data(), m_memory->size()}; }
    std::span<const std::uint8_t> Memory() const { return {m_memory->data(), m_memory->size()}; }
    std::span<const std::uint8_t, 256> InternalRam() const { return m_iram; }

    // MOVX in [first, last] goes to the peripheral instead of memory.
    void MapXdata(std::uint16_t first, std::uint16_t last, Peripheral* peripheral);
    // Reads and writes of that SFR also go to the peripheral given to MapXdata.
    void HookSfr(std::uint8_t address);

    void SetBreakpoint(std::uint16_t address) { m_breakpoint = address; }

    // The monitor (null for none) and where it is asked. Marks change only while the core
    // does not run; MonitorEveryInstruction may be switched from any thread and is seen at
    // the next Run.
    void SetMonitor(ExecutionMonitor* monitor) { m_monitor = monitor; }
    void MarkAddress(std::uint16_t address, bool marked);
    void MarkOpcode(std::uint8_t opcode, bool marked);
    void ClearMarks();
    void MonitorEveryInstruction(bool on) { m_monitorAll.store(on, std::memory_order_relaxed); }
    // Whether Run asks the monitor at all (a caller then runs in short slices, so that a
    // pause from another thread is seen soon).
    bool Monitored() const { return m_monitor != nullptr; }

    // Internal RAM and SFRs for a debugger (no side effects: a hooked SFR reads its latch).
    std::span<std::uint8_t, 256> InternalRam() { return m_iram; }
    void SetSfrValue(std::uint8_t address, std::uint8_t value) { SfrRef(address) = value; }

    // Time passes with no instruction run (the core is held in reset): only the count moves.
    void Skip(std::uint64_t cycles) { m_cycles += cycles; }

    std::uint16_t Pc() const { return m_pc; }
    void SetPc(std::uint16_t pc) { m_pc = pc; }
    std::uint64_t Cycles() const { return m_cycles; }
    // An SFR as the program would read it (PSW with its parity bit), without side effects.
    std::uint8_t SfrValue(std::uint8_t address) const;
    bool Faulted() const { return m_faulted; }
    // EA and at least one source enabled: something may happen without the program polling.
    bool InterruptsEnabled() const
    {
        const std::uint8_t ie = SfrLatch(Sfr::IE);
        return (ie & 0x80) && (ie & 0x1F);
    }

    std::uint64_t CyclesPerSecond() const { return m_clockHz / kClocksPerCycle; }

private:
    static constexpr std::uint32_t kNoBreakpoint = 0x10000;
    static constexpr std::uint64_t kNever = ~std::uint64_t{0};

    // The interpreter's locals and its handlers (Mcs51Interpreter.cpp).
    struct Exec;
    template <bool kMonitored>
    StopReason RunLoop(std::uint64_t budget);
    void SetMark(std::uint8_t& mark, bool marked); // keeps m_marks counting the set ones

    std::uint8_t ReadDirect(std::uint8_t address) { return address < 0x80 ? m_iram[address] : ReadSfr(address); }
    void WriteDirect(std::uint8_t address, std::uint8_t value)
    {
        if (address < 0x80)
            m_iram[address] = value;
        else
            WriteSfr(address, value);
    }
    std::uint8_t ReadSfr(std::uint8_t address);
    void WriteSfr(std::uint8_t address, std::uint8_t value);
    bool ReadBit(std::uint8_t bit);
    void WriteBit(std::uint8_t bit, bool value);
    std::uint8_t ReadXdata(std::uint16_t address);
    void WriteXdata(std::uint16_t address, std::uint8_t value);

    std::uint8_t& SfrRef(std::uint8_t address) { return m_sfr[address - 0x80]; }
    std::uint8_t SfrLatch(std::uint8_t address) const { return m_sfr[address - 0x80]; }

    // Timers and interrupts (Mcs51Sfr.cpp).
    void UpdateTimerState();
    void TickTimers(unsigned cycles);
    // While sleeping: machine cycles until an enabled timer interrupt can wake the core (1 when
    // one is pending already), or kNever when nothing can.
    std::uint64_t CyclesToWake() const;
    void PortThreeWritten(std::uint8_t before, std::uint8_t after);
    void ExternalLevels();
    // Vectors to the highest pending interrupt the priorities allow; the cycles it takes.
    unsigned TakeInterrupt(std::uint16_t& pc);
    void ReturnFromInterrupt();

    std::unique_ptr<std::array<std::uint8_t, kMemorySize>> m_memory;
    std::array<std::uint8_t, 256> m_iram{};
    std::array<std::uint8_t, 128> m_sfr{};
    std::array<bool, 128> m_sfrHooked{};
    Peripheral* m_peripheral = nullptr;
    std::uint16_t m_windowFirst = 0;
    std::uint16_t m_windowSpan = 0; // last - first; meaningful only with a peripheral
    std::uint16_t m_pc = 0;
    std::uint64_t m_cycles = 0;
    std::uint32_t m_breakpoint = kNoBreakpoint;
    ExecutionMonitor* m_monitor = nullptr;
    std::vector<std::uint8_t> m_addressMarks; // 64 KB once an address is marked
    std::array<std::uint8_t, 256> m_opcodeMarks{};
    std::size_t m_marks = 0; // marked addresses and opcodes
    std::atomic<bool> m_monitorAll{false};
    std::uint32_t m_clockHz = kDefaultClockHz;
    bool m_stopRequested = false;
    bool m_faulted = false;
    bool m_sleeping = false;
    bool m_timersRun = false;     // a timer may count: TickTimers is worth calling
    bool m_interruptHold = false; // RETI or a write to IE/IP: the next instruction runs first
    std::uint8_t m_inService = 0; // bit 0: a low-priority handler runs, bit 1: a high one
};

} // namespace varnel::mcs51
