#pragma once

#include "driver/DeviceBus.h"
#include "platform/DriverApi.h"
#include "platform/DriverBackend.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnel {

class DriverRequestLog;
class UsbCapture;
class UsbDevice;
struct DeviceAttachment;

// What the driver does for one device beside its requests, given when it arrives.
struct DeviceWatch {
    // Records every I/O control made on the device, if set.
    std::shared_ptr<DriverRequestLog> log;
    // Runs as each I/O control begins; a non-zero errno value fails it. The simulator's test
    // controls hold or slow requests here.
    std::function<int()> gate;
};

// How long the driver lets the device take before a request counts as not answered.
struct DriverTimeouts {
    std::chrono::milliseconds standardRequest{5000};
    // Vendor requests may be slow on purpose: a 4 KB serial EEPROM block through the loader.
    std::chrono::milliseconds vendorRequest{50000};
    std::chrono::milliseconds bulk{5000};
    std::chrono::milliseconds isochronous{5000};
};

// The Vexa driver: the only code that knows the I/O control codes. It turns each of them into
// requests on a UsbDevice, and keeps the table of present devices by number ("Vexa-N").
// A device keeps its number while attached; a new one takes the lowest free number. Its
// devices come from the bus it owns (MakeDriverOver), which attaches and detaches them.
class VexaDriver final : public DriverBackend {
public:
    explicit VexaDriver(DriverTimeouts timeouts = {});
    ~VexaDriver() override;

    // Takes the bus whose devices it attaches; built by MakeDriverOver.
    void SetBus(std::unique_ptr<DeviceBus> bus);

    // Opens a device present under that name, when its bus lets this program have it.
    std::unique_ptr<DriverConnection> Open(const std::string& name, int& error) override;

    // A device arrived (plugged in, renumerated, bound to this driver). It takes 'preferred'
    // when that number is free, else the lowest free one; nothing when all are taken or the
    // device is already here.
    std::optional<unsigned> Arrive(std::shared_ptr<UsbDevice> device, std::optional<unsigned> preferred = {},
                                   DeviceWatch watch = {});
    // The device left: its number is free, and handles opened on it fail with ENODEV from now on.
    void Depart(const UsbDevice& device);

    std::optional<unsigned> NumberOf(const UsbDevice& device) const;
    // The number a device name ("Vexa-N") stands for; nothing for any other text.
    static std::optional<unsigned> NumberFromName(const std::string& name);
    std::vector<unsigned> PresentNumbers() const;

    // A device here now and the arrival that brought it: arrivals count from 1 over the
    // driver's life, so a device that left and came back under the same number is told apart.
    struct Presence {
        unsigned number = 0;
        std::uint64_t arrival = 0;
        bool operator==(const Presence&) const = default;
    };
    std::vector<Presence> Present() const;
    // How many arrivals and departures there were so far.
    std::uint64_t PresenceChanges() const;
    // Waits until the count differs from 'seen' or 'timeout' passes; returns the count then.
    std::uint64_t WaitForPresenceChange(std::uint64_t seen, std::chrono::milliseconds timeout) const;

    // Every request made from now on, on the devices here and those to come, goes into the
    // capture as well; null stops it. Meant for start-up: handles opened before keep going
    // to the device directly and no longer learn of its departure.
    void SetCapture(std::shared_ptr<UsbCapture> capture);
    void AbortAll() override;

private:
    const DriverTimeouts m_timeouts;
    std::unique_ptr<DeviceBus> m_bus; // set once, before any device is opened
    mutable std::mutex m_mutex;
    std::array<std::shared_ptr<DeviceAttachment>, kDeviceNumbers> m_table;
    std::array<std::uint64_t, kDeviceNumbers> m_arrivalOf{}; // guarded by m_mutex
    std::uint64_t m_arrivals = 0;                            // guarded by m_mutex
    std::uint64_t m_presenceChanges = 0;                     // guarded by m_mutex
    mutable std::condition_variable m_presenceChanged;
    std::shared_ptr<UsbCapture> m_capture; // guarded by m_mutex
    bool m_aborted = false;                // guarded by m_mutex
};

// A Vexa driver and the bus it owns (DeviceBus.h), as the code that made them holds them: '->' reaches the
// bus (its devices and places, a simulator's controls), 'driver' is what device names lead to.
template <class Bus>
struct DriverOver {
    std::shared_ptr<VexaDriver> driver;
    std::shared_ptr<Bus> bus; // shares the driver's life: the driver owns the bus

    Bus* operator->() const { return bus.get(); }
    Bus& operator*() const { return *bus; }
    explicit operator bool() const { return driver != nullptr; }
    // Where device names lead: the driver (to install it, or to wrap it).
    operator std::shared_ptr<DriverBackend>() const { return driver; }
};

// Makes a driver and the bus it owns, the bus built as Bus(driver, args...) so it attaches
// its devices to that driver; the handle's bus pointer keeps the driver alive too.
template <class Bus, class... Args>
DriverOver<Bus> MakeDriverOver(DriverTimeouts timeouts, Args&&... args)
{
    auto driver = std::make_shared<VexaDriver>(timeouts);
    auto bus = std::make_unique<Bus>(*driver, std::forward<Args>(args)...);
    std::shared_ptr<Bus> shared(driver, bus.get());
    driver->SetBus(std::move(bus));
    return {std::move(driver), std::move(shared)};
}

} // namespace varnel
