#pragma once

#include "driver/UsbDevice.h"
#include "sim/mcs51/Mcs51Core.h"
#include "sim/vexa/BootLoader.h"
#include "sim/vexa/I2cEeprom.h"
#include "sim/vexa/LinkCable.h"
#include "sim/vexa/VexaUsbBlock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace varnel::vexa {

// A Vexa chip that runs its firmware: the 8051 core, the USB block, the boot EEPROM on I2C
// and the link port. The core runs only on demand, while a host request needs the program
// (up to the request's time-out in simulated time) and shortly after it, until the program
// is back in its idle loop; an idle device costs nothing. With realistic timing a run is
// paced so that simulated time does not pass faster than the wall clock.
// Not thread-safe: its owner serialises the calls.
class VexaChip {
public:
    struct Result {
        int error = 0; // 0 or an errno value: ETIMEDOUT, EPIPE
        std::uint32_t transferred = 0;
    };
    using Timeout = std::chrono::milliseconds;

    explicit VexaChip(std::vector<std::uint8_t> eeprom);
    ~VexaChip();
    VexaChip(const VexaChip&) = delete;
    VexaChip& operator=(const VexaChip&) = delete;

    mcs51::Core& Core() { return m_core; }
    const mcs51::Core& Core() const { return m_core; }
    I2cEeprom& Eeprom() { return m_eeprom; }
    const I2cEeprom& Eeprom() const { return m_eeprom; }

    // The host's reset register (CPURESET): holding stops the program and gives standard
    // requests back to the chip; releasing starts the program at 0 and lets it settle.
    void SetHeld(bool held);
    bool Held() const { return m_held; }
    // Power-up: the boot loader reads the EEPROM over I2C (simulated time passes) and, for a
    // code image, loads it and releases the 8051 at the end record's address. The chip
    // must be fresh (held).
    BootOutcome Boot();

    // Simulated time that passed while nobody touched the chip: the program runs through up
    // to kMaxCatchUp of it (without pacing: the wall clock has already gone by), the rest is
    // skipped. Returns how much was skipped.
    static constexpr std::chrono::seconds kMaxCatchUp{1};
    std::chrono::nanoseconds CatchUp(std::chrono::nanoseconds idle);
    // An undefined opcode halted the core: where, as a short text; empty when it runs.
    std::string Fault() const;

    // A control request that the program serves through endpoint 0. The program has
    // 'timeout' of simulated time; a program that stalls gives EPIPE, one that does not
    // finish (idle, halted, or still busy) ETIMEDOUT. While held the chip stalls it. When
    // 'cancelled' turns true the host has given up on the request: ECANCELED.
    Result Control(const UsbSetup& setup, std::span<std::uint8_t> data, Timeout timeout,
                   const std::function<bool()>& cancelled = {});
    // Bulk endpoint 2 in 64-byte packets; IN ends at a short packet or a full buffer. The
    // result is EAGAIN when the program (idle, or held) has taken or given all it will for
    // now, with what moved so far; ETIMEDOUT when it ran 'timeout' without doing so.
    Result BulkOut(std::span<const std::uint8_t> data, Timeout timeout);
    Result BulkIn(std::span<std::uint8_t> data, Timeout timeout);
    void BusReset();
    void ResetEndpoint2() { m_block.ResetEndpoint2(); }
    std::uint16_t Pc() const { return m_core.Pc(); }

    // USBCTL.RENUM: standard requests are answered from the program's descriptor table.
    bool AnswersFromTable() const;
    bool Detached() const;
    // From the table at DESCTAB: device (1), configuration set (2) or string 'index' (3).
    std::optional<std::vector<std::uint8_t>> TableDescriptor(std::uint8_t type, std::uint8_t index) const;

    void ConnectLink(std::shared_ptr<LinkCable> cable, int side);

    // A debugger (null for none): it sees each instruction it asks for and the host's traffic.
    void SetObserver(ChipObserver* observer);
    ChipObserver* Observer() const { return m_observer; }
    VexaUsbBlock& UsbBlock() { return m_block; }
    const VexaUsbBlock& UsbBlock() const { return m_block; }
    // Runs the program for a debugger with no host request under way: up to 'budget' of
    // simulated time, until it idles or the debugger stops it.
    void RunForDebugger(Timeout budget);

    void SetRealisticTiming(bool on) { m_realisticTiming = on; }

private:
    enum class RunEnd { Done, Idle, Budget, Stopped, Cancelled };

    // Runs the program until 'done' holds, it idles, it halts, 'budget' cycles pass, or
    // 'cancelled' (looked at between short slices) holds.
    RunEnd RunUntil(const std::function<bool()>& done, std::uint64_t budget,
                    const std::function<bool()>& cancelled = {});
    // Starts the program at 'start' and lets it settle.
    void Release(std::uint16_t start);
    static Result Unfinished(RunEnd end, std::size_t moved);
    // After the host's part of a request: the program finishes its work and goes idle.
    void Settle();
    std::uint64_t CyclesFor(Timeout timeout) const;

    mcs51::Core m_core;
    I2cEeprom m_eeprom;
    VexaUsbBlock m_block;
    bool m_held = true;
    bool m_realisticTiming = false;
    bool m_catchingUp = false; // runs are not paced while the chip catches up
    ChipObserver* m_observer = nullptr;
};

} // namespace varnel::vexa
