#pragma once

#include "panel/AppContext.h"

#include <string>

namespace varnel {

class CTolmFrame;

// Whether a request of one frame found its device gone while the watch lives: a job of several
// requests (a download, Load EEPROM) stops at that request instead of sending the rest, each of
// which would only fail the same way. That request's own output lines stay as they are.
class DeviceGoneWatch {
public:
    DeviceGoneWatch(AppContext& app, const CTolmFrame& frame);
    DeviceGoneWatch(const DeviceGoneWatch&) = delete;
    DeviceGoneWatch& operator=(const DeviceGoneWatch&) = delete;

    bool Gone() const { return !m_device.empty(); }
    // The device that was gone ("Vexa-1"), empty while none was.
    const std::string& Device() const { return m_device; }

private:
    std::string m_device;
    Subscription m_subscription; // last: ends before the name it writes
};

// The one line that ends such a job: "JOB: stopped at WHERE: Vexa-1 is not attached" (without
// " at WHERE" when `where` is empty).
std::string DeviceGoneText(const std::string& job, const std::string& where, const std::string& device);

} // namespace varnel
