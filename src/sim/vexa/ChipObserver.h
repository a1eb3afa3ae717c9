#pragma once

#include "sim/mcs51/Mcs51Core.h"

#include <array>
#include <chrono>
#include <cstdint>

namespace varnel::vexa {

class VexaChip;

// What the host did to the chip's USB block, as a debugger sees it.
struct UsbEvent {
    enum class Kind {
        Setup,   // a setup packet arrived for the program ('setup' holds its 8 bytes)
        DataOut, // a packet arrived on an OUT endpoint for the program
        DataIn,  // the host took a packet from an IN endpoint
        BusReset,
        Renumerated, // the program switched to its own descriptors or left the bus
    };
    Kind kind = Kind::Setup;
    std::uint8_t endpoint = 0; // DataOut/DataIn: the endpoint number
    std::array<std::uint8_t, 8> setup{};
};

// A debugger attached to a chip: it watches the instructions (ExecutionMonitor) and the USB
// traffic, and it keeps the wall time the program spent stopped, which the host's waits on
// the wall clock do not count.
class ChipObserver : public mcs51::ExecutionMonitor {
public:
    // The chip it watches from now on (null: none), told by the chip's owner with the chip in
    // its hands: a power cycle brings a new chip.
    virtual void AttachedTo(VexaChip* chip) = 0;
    // Called while the chip is in use by the thread that runs it.
    virtual void UsbEventHappened(const UsbEvent& event) = 0;
    // Wall time the program spent stopped at the debugger since it was attached; grows only.
    // Safe from any thread.
    virtual std::chrono::nanoseconds HaltedTime() const = 0;
};

} // namespace varnel::vexa
