/*
 * Emulates a serial EEPROM together with the controller registers in front of it. The program
 * writes a start flag, then the select byte, two address bytes and data through WriteData, and
 * m_phase decides what each byte means. Data bytes gather in m_page and reach m_cells only in
 * Stop. Nothing runs by itself: the caller's 'now' is compared with m_doneAt and m_busyUntil, so
 * it must not go backwards.
 */
#include "sim/vexa/I2cEeprom.h"

#include "sim/vexa/VexaRegs.h"

namespace varnel::vexa {
namespace {

constexpr std::uint64_t kBusHz = 1'000'000; // a fast-mode-plus part
constexpr std::uint64_t kClocksPerByte = 9; // eight bits and the acknowledge
constexpr std::uint64_t kWriteCycleMicroseconds = 5000;

} // namespace

// At 2,000,000 cycles a second a byte takes 18 cycles and a write cycle 10,000.
I2cEeprom::I2cEeprom(std::vector<std::uint8_t> cells, std::uint64_t cyclesPerSecond)
    : m_cells(std::move(cells)), m_byteCycles(cyclesPerSecond * kClocksPerByte / kBusHz),
      m_writeCycles(cyclesPerSecond * kWriteCycleMicroseconds / 1'000'000)
{
    // Cell() divides by the size, so there must be at least one cell.
    if (m_cells.empty())
        m_cells.assign(1, 0xFF);
}

bool I2cEeprom::TakeWritten()
{
    const bool written = m_written;
    m_written = false;
    return written;
}

std::uint8_t I2cEeprom::ReadControl(std::uint64_t now) const
{
    return static_cast<std::uint8_t>((now >= m_doneAt ? I2c::kDone : 0) | (m_ack ? I2c::kAck : 0));
}

void I2cEeprom::WriteControl(std::uint8_t value, std::uint64_t now)
{
    if (value & I2c::kStart)
        m_startPending = true;
    if (value & I2c::kStop)
        Stop(now);
    if (!(value & I2c::kRead))
        return;
    m_doneAt = now + m_byteCycles;
    if (m_phase != Phase::Reading) {
        // The transfer still takes its byte time, so a waiting program sees kDone.
        m_received = 0xFF; // nobody drives the bus
        return;
    }
    m_received = m_cells[Cell(m_address)];
    ++m_address;
    if (value & I2c::kLastRead)
        m_phase = Phase::Idle;
}

void I2cEeprom::WriteData(std::uint8_t value, std::uint64_t now)
{
    m_doneAt = now + m_byteCycles;
    if (m_startPending) {
        m_startPending = false;
        m_pageFilled = 0; // a new start abandons a page write that had no stop
        // 0xA0 selects the part for writing, 0xA1 for reading; reading goes on from m_address,
        // which an earlier address write may have set.
        const bool selected = (value >> 1) == kBusAddress && now >= m_busyUntil;
        m_ack = selected;
        m_phase = !selected ? Phase::NotSelected : (value & 1) ? Phase::Reading : Phase::AddressHigh;
        return;
    }
    m_ack = true;
    switch (m_phase) {
    case Phase::AddressHigh:
        m_address = static_cast<std::uint16_t>(value << 8);
        m_phase = Phase::AddressLow;
        break;
    case Phase::AddressLow:
        m_address = static_cast<std::uint16_t>(m_address | value);
        m_phase = Phase::Writing;
        if (m_address >= m_cells.size()) { // past the part: refused, nothing written
            m_ack = false;
            m_phase = Phase::NotSelected;
        }
        break;
    case Phase::Writing: {
        // Within a page the address wraps round, as the part's page buffer does.
        const std::size_t slot = m_address & (kPageSize - 1);
        m_page[slot] = value;
        m_pageFilled |= 1u << slot;
        const std::uint16_t page = static_cast<std::uint16_t>(m_address & ~(kPageSize - 1));
        // Only the low five bits move: after 0x005F comes 0x0040. The page bits stay put, so Stop
        // can still derive the page from m_address.
        m_address = static_cast<std::uint16_t>(page | ((m_address + 1) & (kPageSize - 1)));
        break;
    }
    default: m_ack = false; break;
    }
}

void I2cEeprom::Stop(std::uint64_t now)
{
    if (m_phase == Phase::Writing && m_pageFilled != 0) {
        const std::uint16_t page = static_cast<std::uint16_t>(m_address & ~(kPageSize - 1));
        for (std::size_t slot = 0; slot < kPageSize; ++slot)
            if (m_pageFilled & (1u << slot))
                m_cells[Cell(static_cast<std::uint16_t>(page | slot))] = m_page[slot];
        m_busyUntil = now + m_writeCycles;
        m_written = true;
    }
    // m_address survives, so a later read continues from it.
    m_pageFilled = 0;
    m_phase = Phase::Idle;
    m_startPending = false;
}

} // namespace varnel::vexa
