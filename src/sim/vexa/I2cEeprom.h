#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace varnel::vexa {

// The chip's I2C controller with the boot EEPROM on its bus (address 0x50): 16-bit
// addresses, 32-byte pages, a write cycle after each page write during which the part does
// not acknowledge. An address past the part's size is not acknowledged (rather than
// wrapping onto the boot header); reads run on round the end. Time is the core's machine
// cycles, passed in by the caller.
class I2cEeprom {
public:
    static constexpr std::uint8_t kBusAddress = 0x50;
    static constexpr std::size_t kPageSize = 32;

    // 'cyclesPerSecond' turns the part's timing into machine cycles.
    I2cEeprom(std::vector<std::uint8_t> cells, std::uint64_t cyclesPerSecond);

    std::uint8_t ReadControl(std::uint64_t now) const;
    void WriteControl(std::uint8_t value, std::uint64_t now);
    std::uint8_t ReadData() const { return m_received; }
    void WriteData(std::uint8_t value, std::uint64_t now);

    const std::vector<std::uint8_t>& Cells() const { return m_cells; }
    std::vector<std::uint8_t>& Cells() { return m_cells; }
    // True once after page writes changed the cells.
    bool TakeWritten();
    // The time one byte takes on the bus, in machine cycles.
    std::uint64_t ByteCycles() const { return m_byteCycles; }

private:
    enum class Phase { Idle, AddressHigh, AddressLow, Writing, Reading, NotSelected };

    void Stop(std::uint64_t now);
    std::size_t Cell(std::uint16_t address) const { return address % m_cells.size(); }

    std::vector<std::uint8_t> m_cells;
    const std::uint64_t m_byteCycles;  // nine clocks of the bus
    const std::uint64_t m_writeCycles; // one page write cycle
    Phase m_phase = Phase::Idle;
    bool m_startPending = false;
    bool m_ack = false;
    std::uint16_t m_address = 0;
    std::uint8_t m_received = 0xFF;
    std::uint64_t m_doneAt = 0;
    std::uint64_t m_busyUntil = 0;
    // The part's page buffer: bytes received since the address, by their place in the page.
    std::array<std::uint8_t, kPageSize> m_page{};
    std::uint32_t m_pageFilled = 0; // bit i: m_page[i] holds a byte
    bool m_written = false;
};

} // namespace varnel::vexa
