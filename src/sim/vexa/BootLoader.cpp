/*
 * Turns the bytes of the boot EEPROM into a BootOutcome, with bus time charged to the caller's
 * clock. RunBootLoader holds one BusReader for the whole run: its constructor addresses the part,
 * Byte and Word pull the image strictly in order, and its destructor closes the transfer on every
 * return path. Records are checked one at a time before their data is copied, so a malformed image
 * leaves the earlier records in memory.
 */
#include "sim/vexa/BootLoader.h"

#include "platform/ChipFacts.h"
#include "platform/StrFormat.h"
#include "sim/vexa/VexaRegs.h"

namespace varnel::vexa {
namespace {

constexpr std::size_t kIdsHeaderSize = 7;
constexpr std::size_t kCodeHeaderSize = 8;
constexpr std::size_t kRecordHeaderSize = 4;
constexpr std::uint8_t kControlWrite = I2cEeprom::kBusAddress << 1;

// A sequential read from EEPROM address 0, as the boot loader drives the bus: the address
// is written, then a repeated start turns the bus round, and each byte is clocked in.
class BusReader {
public:
    BusReader(I2cEeprom& eeprom, std::uint64_t& now) : m_eeprom(eeprom), m_now(now)
    {
        m_eeprom.WriteControl(I2c::kStart, m_now);
        Send(kControlWrite);
        // Sampled before the next Send, so the acknowledge belongs to the control byte.
        m_selected = m_eeprom.ReadControl(m_now) & I2c::kAck;
        Send(0);
        Send(0);
        m_eeprom.WriteControl(I2c::kStart, m_now);
        Send(kControlWrite | 1);
    }
    ~BusReader()
    {
        // One more byte is clocked in and dropped before the stop; it costs bus time but does not
        // move m_offset.
        m_eeprom.WriteControl(I2c::kRead | I2c::kLastRead, m_now);
        m_now += m_eeprom.ByteCycles();
        m_eeprom.WriteControl(I2c::kStop, m_now);
    }
    BusReader(const BusReader&) = delete;
    BusReader& operator=(const BusReader&) = delete;

    bool Selected() const { return m_selected; }
    std::size_t Offset() const { return m_offset; }
    std::uint8_t Byte()
    {
        m_eeprom.WriteControl(I2c::kRead, m_now);
        m_now += m_eeprom.ByteCycles();
        ++m_offset;
        return m_eeprom.ReadData();
    }
    std::uint16_t Word()
    {
        // Read in its own statement because the operands of | have no fixed order of evaluation.
        const std::uint8_t low = Byte();
        return static_cast<std::uint16_t>(low | (Byte() << 8));
    }

private:
    void Send(std::uint8_t byte)
    {
        m_eeprom.WriteData(byte, m_now);
        m_now += m_eeprom.ByteCycles();
    }

    I2cEeprom& m_eeprom;
    std::uint64_t& m_now;
    bool m_selected = false;
    // Bytes handed out so far, which is also the EEPROM address of the next one.
    std::size_t m_offset = 0;
};

// Works on a copy, so the ids and the record count gathered so far survive in the result.
BootOutcome Malformed(BootOutcome outcome, std::string problem, std::size_t offset)
{
    outcome.kind = BootOutcome::Kind::Malformed;
    outcome.problem = std::move(problem);
    outcome.offset = offset;
    return outcome;
}

} // namespace

BootOutcome RunBootLoader(I2cEeprom& eeprom, std::span<std::uint8_t> memory, std::uint64_t& now)
{
    BootOutcome outcome;
    const std::size_t size = eeprom.Cells().size();
    BusReader bus(eeprom, now);
    if (!bus.Selected() || size < kIdsHeaderSize)
        return outcome;
    const std::uint8_t tag = bus.Byte();
    if (tag != chip::kBootTagIds && tag != chip::kBootTagCode)
        return outcome;
    outcome.vendorId = bus.Word();
    outcome.productId = bus.Word();
    outcome.releaseBcd = bus.Word();
    outcome.kind = BootOutcome::Kind::Ids;
    if (tag == chip::kBootTagIds)
        return outcome;
    if (size < kCodeHeaderSize)
        return Malformed(outcome, "no end record", size);
    bus.Byte(); // reserved
    for (;;) {
        const std::size_t at = bus.Offset();
        if (at + kRecordHeaderSize > size)
            return Malformed(outcome, "no end record", at);
        const std::uint16_t address = bus.Word();
        const std::uint16_t length = bus.Word();
        // Must come before the computation of last: address 0 with length 0 would wrap to a huge
        // value.
        if (length == 0) {
            outcome.kind = BootOutcome::Kind::Code;
            outcome.start = address;
            return outcome;
        }
        // Widened so the sum cannot wrap: 0xFFFF with length 2 gives 0x10000, beyond a 64 KB
        // memory.
        const std::size_t last = std::size_t{address} + length - 1;
        if (last >= memory.size())
            return Malformed(outcome, StrFormat("a record for 0x%04X, %u bytes, runs past the memory", address, length),
                             at);
        if (address <= kWindowLast && last >= kWindowFirst)
            return Malformed(
                outcome, StrFormat("a record for 0x%04X, %u bytes, lies on the USB block's registers", address, length),
                at);
        // The offset is already past the record's four header bytes, so only the data is measured
        // here.
        if (bus.Offset() + length > size)
            return Malformed(outcome, StrFormat("a record of %u bytes runs past the end of the part", length), at);
        for (std::size_t i = 0; i < length; ++i)
            memory[address + i] = bus.Byte();
        ++outcome.records;
    }
}

} // namespace varnel::vexa
