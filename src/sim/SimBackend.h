#pragma once

#include "driver/DeviceBus.h"
#include "sim/SimDevice.h"
#include "sim/SimOptions.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

class SimControl;
class VexaDriver;

// The simulated bus: the devices the preset list and the controls put on it, each made for
// its number, plugged in or not. It attaches each to the driver while it is plugged in (at
// that number) and detaches it when it leaves, as the test controls unplug and replug it; the
// table by number is the driver's. This bus also keeps what the driver does not have: devices
// that left and may come back, and a card reader under a driver of its own.
class SimBus : public DeviceBus {
public:
    // A card reader among 'devices' follows the driver binding of the machine root that
    // 'options' names; devices added later keep their state in its folder and take its timing.
    SimBus(VexaDriver& driver, std::vector<std::shared_ptr<SimDevice>> devices, SimOptions options);
    ~SimBus() override;

    // A device whose state file another process has locked is claimed there: EBUSY.
    int Claim(const UsbDevice& device) override;

    // The device made for that number (plugged or not), or null when there is none.
    std::shared_ptr<SimDevice> Device(unsigned number) const;
    std::vector<unsigned> DeviceNumbers() const;

    void SetRealisticTiming(bool on);

    // The user pulls the device out and plugs it in again (a power cycle). A card reader is
    // then bound anew by the machine's hardware detection: it opens only under the Vexa driver.
    // 0, ENOENT for a number with no device, or EBUSY for one another process holds (it is
    // left alone).
    int Reattach(unsigned number);

    // A new device of the preset, plugged in at the lowest free number: one no device has, or
    // whose device has left the bus (that one is then gone for good). Its EEPROM comes from the
    // state folder when there is one. Nothing, with the reason, for an unknown preset, when
    // every number is taken, or a state file that is not usable.
    std::optional<unsigned> AddDevice(const std::string& preset, std::string& error);

    // Reads plug and unplug lines from the control at 'path' (SimControl.h) until the bus
    // goes; false with the reason when the control cannot be made or opened.
    bool StartControl(const std::string& path, std::string& error);

private:
    // Attaches the device to the driver as it comes and goes on the bus.
    void Follow(const std::shared_ptr<SimDevice>& device);

    VexaDriver& m_driver;
    const SimOptions m_options;
    mutable std::mutex m_devicesMutex;
    std::vector<std::shared_ptr<SimDevice>> m_devices; // in number order; guarded by m_devicesMutex
    bool m_realisticTiming;                            // guarded by m_devicesMutex
    std::unique_ptr<SimControl> m_control;
};

// The Vexa driver over simulated devices.
using SimBackend = DriverOver<SimBus>;

// Builds the driver and its simulated bus from the options: parses the preset list, loads
// EEPROM state. Empty with a reason in 'error' for unknown presets, bad or repeated numbers,
// a state folder that cannot be made, or a state file that is not usable (named in the text).
SimBackend MakeSimBackend(const SimOptions& options, std::string& error);

} // namespace varnel
