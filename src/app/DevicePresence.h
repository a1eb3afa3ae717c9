#pragma once

#include "app/AttachedDevices.h"

#include <memory>
#include <vector>

namespace varnel {

// Which Vexa devices are present, for windows that say when a board comes or goes: a look at
// the driver's table of devices, no request to any device, so it is cheap enough for a timer.
class DevicePresence {
public:
    // The devices present now are known, not arrivals. Nothing is ever present without a
    // driver (a program whose backend is not the Vexa driver).
    explicit DevicePresence(std::shared_ptr<VexaDriver> driver);

    // What changed since the last look.
    PresenceChange Poll();
    // Whether a device has that number, as of the last look.
    bool IsPresent(unsigned number) const;

private:
    std::vector<VexaDriver::Presence> Look() const;

    const std::shared_ptr<VexaDriver> m_driver;
    std::vector<VexaDriver::Presence> m_known;
};

} // namespace varnel
