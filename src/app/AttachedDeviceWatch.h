#pragma once

#include "app/AttachedDevices.h"
#include "app/BackendChoice.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace varnel {

// Follows the devices attached to the driver: a look at its present devices is cheap and made
// on the caller's thread (a window's timer); the descriptors of each arrival are read on a
// worker thread of its own, so a device that is slow to answer holds up no window.
class AttachedDeviceWatch {
public:
    explicit AttachedDeviceWatch(Backend backend);
    // Waits for the read under way, if any (bounded by the driver's time-out).
    ~AttachedDeviceWatch();
    AttachedDeviceWatch(const AttachedDeviceWatch&) = delete;
    AttachedDeviceWatch& operator=(const AttachedDeviceWatch&) = delete;

    // Takes in arrivals, departures and the reads finished since the last call; true when the
    // devices changed. Nothing is ever attached on an empty backend.
    bool Poll();
    // In the order the driver numbers them; a device whose read has not finished has 'read' false.
    const std::vector<AttachedDevice>& Devices() const { return m_devices; }

private:
    void Work();

    const Backend m_backend;
    std::vector<AttachedDevice> m_devices; // the caller's thread only

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<VexaDriver::Presence> m_toRead; // guarded by m_mutex
    std::vector<AttachedDevice> m_done;        // guarded by m_mutex
    bool m_stop = false;                       // guarded by m_mutex
    std::thread m_worker;
};

} // namespace varnel
