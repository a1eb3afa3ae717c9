// The core's state outside the interpreter: reset, the peripheral's window of external data
// memory, and bit addressing.
#include "sim/mcs51/Mcs51Core.h"

#include <algorithm>

namespace varnel::mcs51 {

Core::Core() : m_memory(std::make_unique<std::array<std::uint8_t, kMemorySize>>()), m_addressMarks(kMemorySize, 0)
{
    m_memory->fill(0);
    Reset();
}

// The cycle count, breakpoint, marks and SFR hooks also survive. SP starts at 0x07 and a push
// increments first, so the first byte pushed lands at 0x08. The timer state is derived from the
// SFRs, hence its update comes last.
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

// Addresses below 0x80 are ignored: directly addressed, they are internal RAM.
void Core::HookSfr(std::uint8_t address)
{
    if (address >= 0x80)
        m_sfrHooked[address - 0x80] = true;
}

void Core::MarkAddress(std::uint16_t address, bool marked)
{
    SetMark(m_addressMarks[address], marked);
}

void Core::MarkOpcode(std::uint8_t opcode, bool marked)
{
    SetMark(m_opcodeMarks[opcode], marked);
}

// Counts only real changes, so marking an address twice and clearing it once leaves no stray
// count; Run picks the monitored loop by this count.
void Core::SetMark(std::uint8_t& mark, bool marked)
{
    if (mark == marked)
        return;
    mark = marked;
    m_marks = marked ? m_marks + 1 : m_marks - 1;
}

void Core::ClearMarks()
{
    std::fill(m_addressMarks.begin(), m_addressMarks.end(), 0);
    m_opcodeMarks.fill(0);
    m_marks = 0;
}

std::uint8_t Core::SfrValue(std::uint8_t address) const
{
    const std::uint8_t latch = SfrLatch(address);
    // Parity is computed from ACC on each read, not stored: ACC = 0x07 has three ones, so bit 0
    // reads 1.
    if (address == Sfr::PSW)
        return static_cast<std::uint8_t>((latch & 0xFE) | __builtin_parity(SfrLatch(Sfr::ACC)));
    return latch;
}

std::uint8_t Core::ReadXdata(std::uint16_t address)
{
    // One unsigned comparison checks both ends: with a window of 0x7000 to 0x7FFF, address 0x6FFF
    // wraps to 0xFFFF, above the span of 0x0FFF.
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
    // Bit 0x0A is bit 2 of RAM byte 0x21; bit 0xE3 is bit 3 of the SFR at 0xE0.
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
    // An SFR bit is changed by reading and rewriting the whole byte, so a write's side effects
    // apply to all eight bits.
    const std::uint8_t byte = ReadSfr(address);
    WriteSfr(address, static_cast<std::uint8_t>(value ? byte | mask : byte & ~mask));
}

} // namespace varnel::mcs51
