#pragma once

// The usb backend over an emulated bus with simulated boards plugged in.

#include "EmulatedUsb.h"
#include "sim/SimBackend.h"
#include "usb/UsbBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace varnel::test {

// Time-outs short enough that a test which waits one out stays quick.
inline DriverTimeouts ShortTimeouts()
{
    DriverTimeouts t;
    t.standardRequest = std::chrono::milliseconds(2000);
    t.vendorRequest = std::chrono::milliseconds(5000);
    t.bulk = std::chrono::milliseconds(300);
    t.isochronous = std::chrono::milliseconds(2000);
    return t;
}

// Waits up to 5 s for 'done'; libusb hears of arrivals and departures on its own thread.
inline bool Eventually(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class EmulatedBoards {
public:
    // Simulated devices made from a preset list ("board", "0=board,1=board" ...), each
    // plugged into the emulated bus in number order.
    explicit EmulatedBoards(const std::string& presets = "board")
    {
        const std::string why = EmulatedUsbBus::Unavailable();
        if (!why.empty())
            ADD_FAILURE() << why;
        std::string error;
        sim = MakeSimBackend(SimOptions{presets, "", false}, error);
        if (!sim) {
            ADD_FAILURE() << error;
            return;
        }
        bus = std::make_unique<EmulatedUsbBus>();
        for (unsigned n : sim->DeviceNumbers()) {
            // On this bus the kernel binds a card reader, not a machine root: it is plugged in.
            if (!sim->Device(n)->IsPlugged())
                sim->Device(n)->Replug();
            slots.push_back(bus->Plug(sim->Device(n)));
        }
    }

    UsbBackend MakeBackend(UsbBackendOptions options = {})
    {
        options.timeouts = ShortTimeouts();
        std::string error;
        auto backend = MakeUsbBackend(std::move(options), error);
        EXPECT_TRUE(backend) << error;
        return backend;
    }

    // The bus slot of the n-th device (for files that see Qt's "slots" keyword).
    std::size_t SlotOf(std::size_t n) const { return slots[n]; }

    SimBackend sim;
    std::unique_ptr<EmulatedUsbBus> bus;
    std::vector<std::size_t> slots;
};

inline bool IsPresent(LibusbBus& bus, unsigned number)
{
    for (const auto& d : bus.Devices())
        if (d.number == number)
            return true;
    return false;
}

} // namespace varnel::test
