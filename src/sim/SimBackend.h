#pragma once

#include "driver/VexaDriver.h"
#include "sim/PresetList.h"
#include "sim/SimDevice.h"
#include "sim/SimOptions.h"

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

class SimControl;

// The Vexa driver over simulated devices: each device is attached at the number its preset
// list gave it, and leaves and comes back as the test controls unplug and replug it. New
// devices may be plugged in while it runs (AddDevice, the control of --sim-control).
class SimBackend : public VexaDriver {
public:
    static constexpr unsigned kMaxDevices = sim::kMaxDevices;

    // Devices by number; null entries are numbers with no device. A card reader among them
    // follows the driver binding of the machine root that 'options' names; devices added
    // later keep their state in its folder and take its timing.
    explicit SimBackend(std::array<std::shared_ptr<SimDevice>, kMaxDevices> devices, SimOptions options = {});
    ~SimBackend() override;

    // As the driver's, but a device whose state file another process has locked is claimed
    // there: its open fails with EBUSY.
    std::unique_ptr<DriverConnection> Open(const std::string& name, int& error) override;

    // The device at that number (plugged or not), or null when the list put none there.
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
    // state folder when there is one. Nothing, with the reason, for an unknown
    // preset, when every number is taken, or a state file that is not usable.
    std::optional<unsigned> AddDevice(const std::string& preset, std::string& error);

    // Reads plug and unplug lines from the control at 'path' (SimControl.h) until the backend
    // goes; false with the reason when the control cannot be made or opened.
    bool StartControl(const std::string& path, std::string& error);

private:
    // Attaches the device to the driver as it comes and goes on the bus.
    void Follow(const std::shared_ptr<SimDevice>& device);

    const SimOptions m_options;
    mutable std::mutex m_devicesMutex;
    std::array<std::shared_ptr<SimDevice>, kMaxDevices> m_devices; // guarded by m_devicesMutex
    bool m_realisticTiming;                                        // guarded by m_devicesMutex
    std::unique_ptr<SimControl> m_control;
};

// Builds the backend from the options: parses the preset list, loads EEPROM state.
// Returns null with a reason in 'error' for unknown presets, bad or repeated numbers,
// a state folder that cannot be made, or a state file that is not usable (named in the text).
std::shared_ptr<SimBackend> MakeSimBackend(const SimOptions& options, std::string& error);

} // namespace varnel
