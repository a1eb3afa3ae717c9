#pragma once

#include "driver/VexaDriver.h"
#include "sim/PresetList.h"
#include "sim/SimDevice.h"
#include "sim/SimOptions.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace varnel {

// The Vexa driver over simulated devices: each device is attached at the number its preset
// list gave it, and leaves and comes back as the test controls unplug and replug it.
class SimBackend : public VexaDriver {
public:
    static constexpr unsigned kMaxDevices = sim::kMaxDevices;

    // Devices by number; null entries are numbers with no device. A card reader among them
    // follows the driver binding of the machine root at 'machineRoot'.
    explicit SimBackend(std::array<std::shared_ptr<SimDevice>, kMaxDevices> devices, std::string machineRoot = {});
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
    void Reattach(unsigned number);

private:
    const std::array<std::shared_ptr<SimDevice>, kMaxDevices> m_devices;
    const std::string m_machineRoot;
};

// Builds the backend from the options: parses the preset list, loads EEPROM state.
// Returns null with a reason in 'error' for unknown presets, bad or repeated numbers,
// a state folder that cannot be made, or a state file that is not usable (named in the text).
std::shared_ptr<SimBackend> MakeSimBackend(const SimOptions& options, std::string& error);

} // namespace varnel
