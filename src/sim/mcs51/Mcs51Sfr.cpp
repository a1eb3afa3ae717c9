// The SFRs with side effects: parity, port 3's external-interrupt and counter pins, timers 0
// and 1 in modes 0-3, and the interrupt system with its two priority levels.
#include "sim/mcs51/Mcs51Core.h"

#include <algorithm>

namespace varnel::mcs51 {
namespace {

// TCON
constexpr std::uint8_t kIt0 = 0x01, kIe0 = 0x02, kIt1 = 0x04, kIe1 = 0x08;
constexpr std::uint8_t kTr0 = 0x10, kTf0 = 0x20, kTr1 = 0x40, kTf1 = 0x80;
// Port 3 pins
constexpr std::uint8_t kInt0Pin = 0x04, kInt1Pin = 0x08, kT0Pin = 0x10, kT1Pin = 0x20;
// TMOD, per timer nibble
constexpr std::uint8_t kModeMask = 0x03, kCounter = 0x04, kGate = 0x08;
constexpr std::uint8_t kEa = 0x80;
// The generated call to the vector: one cycle, as s51 (the simulator the core is checked
// against) counts it.
constexpr unsigned kVectorCycles = 1;

// Adds 'n' counts to a timer in mode 0 (13 bits), 1 (16 bits) or 2 (8 bits, reloaded from
// th); true when it overflowed.
bool Count(std::uint8_t& tl, std::uint8_t& th, unsigned mode, unsigned n)
{
    bool overflow = false;
    switch (mode) {
    case 0: {
        unsigned v = ((unsigned{th} << 5) | (tl & 0x1F)) + n;
        overflow = v > 0x1FFF;
        v &= 0x1FFF;
        th = static_cast<std::uint8_t>(v >> 5);
        tl = static_cast<std::uint8_t>(v & 0x1F); // the upper three bits of TL do not count
        break;
    }
    case 1: {
        const unsigned v = ((unsigned{th} << 8) | tl) + n;
        overflow = v > 0xFFFF;
        th = static_cast<std::uint8_t>(v >> 8);
        tl = static_cast<std::uint8_t>(v);
        break;
    }
    default: {
        unsigned v = unsigned{tl} + n;
        while (v > 0xFF) {
            overflow = true;
            v = th + (v - 0x100);
        }
        tl = static_cast<std::uint8_t>(v);
        break;
    }
    }
    return overflow;
}

bool CountEight(std::uint8_t& reg, unsigned n)
{
    const unsigned v = unsigned{reg} + n;
    reg = static_cast<std::uint8_t>(v);
    return v > 0xFF;
}

} // namespace

std::uint8_t Core::ReadSfr(std::uint8_t address)
{
    if (address == Sfr::PSW)
        return SfrValue(address);
    if (m_sfrHooked[address - 0x80] && m_peripheral)
        return m_peripheral->ReadSfr(address, SfrLatch(address));
    return SfrLatch(address);
}

void Core::WriteSfr(std::uint8_t address, std::uint8_t value)
{
    std::uint8_t& latch = SfrRef(address);
    const std::uint8_t before = latch;
    latch = value;
    switch (address) {
    case Sfr::P3: PortThreeWritten(before, value); break;
    case Sfr::TCON:
    case Sfr::TMOD:
        ExternalLevels();
        UpdateTimerState();
        break;
    case Sfr::IE:
    case Sfr::IP: m_interruptHold = true; break;
    case Sfr::PCON:
        if (value & Sfr::kPconIdle)
            m_sleeping = true;
        break;
    default: break;
    }
    if (m_sfrHooked[address - 0x80] && m_peripheral)
        m_peripheral->WriteSfr(address, value);
}

// TickTimers is worth calling only while a run bit is set.
void Core::UpdateTimerState()
{
    m_timersRun = (SfrLatch(Sfr::TCON) & (kTr0 | kTr1)) != 0;
}

void Core::TickTimers(unsigned n)
{
    std::uint8_t& tcon = SfrRef(Sfr::TCON);
    const std::uint8_t tmod = SfrLatch(Sfr::TMOD);
    const std::uint8_t p3 = SfrLatch(Sfr::P3);
    const unsigned mode0 = tmod & kModeMask;
    const unsigned mode1 = (tmod >> 4) & kModeMask;
    const bool run0 = (tcon & kTr0) && (!(tmod & kGate) || (p3 & kInt0Pin));
    const bool timer0 = !(tmod & kCounter);
    const bool timer1 = !(tmod & (kCounter << 4));
    if (mode0 == 3) {
        // Split: TL0 is timer 0's 8 bits; TH0 counts cycles under TR1 and owns TF1.
        if (run0 && timer0 && CountEight(SfrRef(Sfr::TL0), n))
            tcon |= kTf0;
        if ((tcon & kTr1) && CountEight(SfrRef(Sfr::TH0), n))
            tcon |= kTf1;
    } else if (run0 && timer0 && Count(SfrRef(Sfr::TL0), SfrRef(Sfr::TH0), mode0, n)) {
        tcon |= kTf0;
    }
    if (mode1 == 3 || !timer1)
        return; // mode 3 holds timer 1
    // With timer 0 split, timer 1 still runs under TR1 but has no flag of its own.
    const bool run1 = (tcon & kTr1) && (!(tmod & (kGate << 4)) || (p3 & kInt1Pin));
    if (run1 && Count(SfrRef(Sfr::TL1), SfrRef(Sfr::TH1), mode1, n) && mode0 != 3)
        tcon |= kTf1;
}

std::uint64_t Core::CyclesToWake() const
{
    const std::uint8_t ie = SfrLatch(Sfr::IE);
    const std::uint8_t tcon = SfrLatch(Sfr::TCON);
    if (!(ie & kEa))
        return kNever;
    std::uint8_t pending = 0; // by IE bit
    if (tcon & kIe0)
        pending |= 0x01;
    if (tcon & kTf0)
        pending |= 0x02;
    if (tcon & kIe1)
        pending |= 0x04;
    if (tcon & kTf1)
        pending |= 0x08;
    if (SfrLatch(Sfr::SCON) & 0x03)
        pending |= 0x10;
    if (pending & ie)
        return 1;
    const std::uint8_t tmod = SfrLatch(Sfr::TMOD);
    const std::uint8_t p3 = SfrLatch(Sfr::P3);
    // Counts left until a timer in mode 0, 1 or 2 overflows.
    auto left = [](std::uint8_t tl, std::uint8_t th, unsigned mode) -> std::uint64_t {
        switch (mode) {
        case 0: return 0x2000 - ((unsigned{th} << 5) | (tl & 0x1F));
        case 1: return 0x10000 - ((unsigned{th} << 8) | tl);
        default: return 0x100 - unsigned{tl};
        }
    };
    const unsigned mode0 = tmod & kModeMask;
    const unsigned mode1 = (tmod >> 4) & kModeMask;
    const bool run0 = (tcon & kTr0) && !(tmod & kCounter) && (!(tmod & kGate) || (p3 & kInt0Pin));
    const bool run1 = (tcon & kTr1) && !(tmod & (kCounter << 4)) && (!(tmod & (kGate << 4)) || (p3 & kInt1Pin));
    std::uint64_t wake = kNever;
    if ((ie & 0x02) && run0)
        wake = mode0 == 3 ? 0x100 - unsigned{SfrLatch(Sfr::TL0)} : left(SfrLatch(Sfr::TL0), SfrLatch(Sfr::TH0), mode0);
    if ((ie & 0x08) && mode0 == 3 && (tcon & kTr1))
        wake = std::min<std::uint64_t>(wake, 0x100 - unsigned{SfrLatch(Sfr::TH0)});
    else if ((ie & 0x08) && run1 && mode1 != 3 && mode0 != 3)
        wake = std::min(wake, left(SfrLatch(Sfr::TL1), SfrLatch(Sfr::TH1), mode1));
    return wake;
}

// Port 3 pins follow its latch: falling edges on INT0/INT1 set the edge-triggered flags,
// and on T0/T1 they count for a timer in counter mode.
void Core::PortThreeWritten(std::uint8_t before, std::uint8_t after)
{
    const std::uint8_t fell = before & ~after;
    std::uint8_t& tcon = SfrRef(Sfr::TCON);
    if ((fell & kInt0Pin) && (tcon & kIt0))
        tcon |= kIe0;
    if ((fell & kInt1Pin) && (tcon & kIt1))
        tcon |= kIe1;
    const std::uint8_t tmod = SfrLatch(Sfr::TMOD);
    if ((fell & kT0Pin) && (tmod & kCounter) && (tcon & kTr0)) {
        const bool overflow = (tmod & kModeMask) == 3 ? CountEight(SfrRef(Sfr::TL0), 1)
                                                      : Count(SfrRef(Sfr::TL0), SfrRef(Sfr::TH0), tmod & kModeMask, 1);
        if (overflow)
            tcon |= kTf0;
    }
    const unsigned mode1 = (tmod >> 4) & kModeMask;
    if ((fell & kT1Pin) && (tmod & (kCounter << 4)) && (tcon & kTr1) && mode1 != 3 &&
        Count(SfrRef(Sfr::TL1), SfrRef(Sfr::TH1), mode1, 1) && (tmod & kModeMask) != 3)
        tcon |= kTf1;
    ExternalLevels();
    UpdateTimerState();
}

// A level-triggered external interrupt's flag is the inverted pin.
void Core::ExternalLevels()
{
    std::uint8_t& tcon = SfrRef(Sfr::TCON);
    const std::uint8_t p3 = SfrLatch(Sfr::P3);
    if (!(tcon & kIt0))
        tcon = static_cast<std::uint8_t>((p3 & kInt0Pin) ? tcon & ~kIe0 : tcon | kIe0);
    if (!(tcon & kIt1))
        tcon = static_cast<std::uint8_t>((p3 & kInt1Pin) ? tcon & ~kIe1 : tcon | kIe1);
}

unsigned Core::TakeInterrupt(std::uint16_t& pc)
{
    const std::uint8_t ie = SfrLatch(Sfr::IE);
    if (!(ie & kEa))
        return 0;
    std::uint8_t& tcon = SfrRef(Sfr::TCON);
    // Sources in polling order: INT0, timer 0, INT1, timer 1, serial port.
    std::uint8_t requests = 0;
    if (tcon & kIe0)
        requests |= 0x01;
    if (tcon & kTf0)
        requests |= 0x02;
    if (tcon & kIe1)
        requests |= 0x04;
    if (tcon & kTf1)
        requests |= 0x08;
    if (SfrLatch(Sfr::SCON) & 0x03)
        requests |= 0x10;
    requests &= ie & 0x1F;
    if (!requests)
        return 0;
    const std::uint8_t high = requests & SfrLatch(Sfr::IP);
    std::uint8_t chosen = 0;
    if (high && !(m_inService & 2)) {
        chosen = high;
        m_inService |= 2;
    } else if (m_inService == 0) {
        chosen = requests;
        m_inService |= 1;
    } else {
        return 0;
    }
    const unsigned source = static_cast<unsigned>(__builtin_ctz(chosen));
    switch (source) {
    case 0:
        if (tcon & kIt0)
            tcon &= static_cast<std::uint8_t>(~kIe0);
        break;
    case 1: tcon &= static_cast<std::uint8_t>(~kTf0); break;
    case 2:
        if (tcon & kIt1)
            tcon &= static_cast<std::uint8_t>(~kIe1);
        break;
    case 3: tcon &= static_cast<std::uint8_t>(~kTf1); break;
    default: break; // the serial flags stay for the handler to clear
    }
    m_sleeping = false; // an interrupt ends PCON's idle mode
    std::uint8_t& sp = SfrRef(Sfr::SP);
    m_iram[++sp] = static_cast<std::uint8_t>(pc);
    m_iram[++sp] = static_cast<std::uint8_t>(pc >> 8);
    pc = static_cast<std::uint16_t>(3 + 8 * source);
    if (m_timersRun)
        TickTimers(kVectorCycles);
    return kVectorCycles;
}

void Core::ReturnFromInterrupt()
{
    if (m_inService & 2)
        m_inService &= static_cast<std::uint8_t>(~2);
    else
        m_inService = 0;
    m_interruptHold = true;
}

} // namespace varnel::mcs51
