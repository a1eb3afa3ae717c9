/*
 * Keeps a list of the attached devices up to date while a worker thread does the slow descriptor
 * reads. Poll compares the driver's present devices with the list and queues arrivals in m_toRead;
 * Work reads them one by one and leaves results in m_done, which a later Poll merges. m_mutex
 * guards both queues and m_stop, but Poll changes m_devices without it, so Poll must not run on
 * two threads at once.
 */
#include "app/AttachedDeviceWatch.h"

#include "platform/DriverApi.h"

#include <algorithm>

namespace varnel {

AttachedDeviceWatch::AttachedDeviceWatch(Backend backend) : m_backend(std::move(backend))
{
    if (m_backend)
        m_worker = std::thread([this] { Work(); });
}

AttachedDeviceWatch::~AttachedDeviceWatch()
{
    {
        // Setting the flag under the lock keeps the worker from missing the wake-up between
        // testing its condition and going to sleep.
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_toRead.clear();
    }
    m_wake.notify_all();
    // Joining waits for a read in progress to end; without a backend no thread was started.
    if (m_worker.joinable())
        m_worker.join();
}

bool AttachedDeviceWatch::Poll()
{
    if (!m_backend)
        return false;
    std::vector<VexaDriver::Presence> known;
    for (const AttachedDevice& device : m_devices)
        known.push_back(device.present);
    const PresenceChange change = DiffPresence(known, m_backend.driver->Present());
    std::erase_if(m_devices, [&change](const AttachedDevice& device) {
        return std::find(change.departed.begin(), change.departed.end(), device.present.number) !=
               change.departed.end();
    });
    std::vector<AttachedDevice> done;
    {
        std::lock_guard lock(m_mutex);
        // A read of a device that has gone since is of no use any more.
        std::erase_if(m_toRead, [&change](const VexaDriver::Presence& present) {
            return std::find(change.departed.begin(), change.departed.end(), present.number) != change.departed.end();
        });
        for (const auto& present : change.arrived)
            m_toRead.push_back(present);
        // Taking the results out in one swap lets the merge below run without holding up the
        // worker.
        done.swap(m_done);
    }
    if (!change.arrived.empty())
        m_wake.notify_one();
    // A new device is listed at once with its place, before its descriptors are in. Its result
    // cannot be in the batch taken above, so the row exists by the time one is merged.
    for (const auto& present : change.arrived) {
        AttachedDevice device;
        device.present = present;
        device.place = PlaceOf(m_backend, present.number);
        m_devices.push_back(std::move(device));
    }
    bool readsTaken = false;
    for (AttachedDevice& result : done) {
        const auto same = std::find_if(m_devices.begin(), m_devices.end(),
                                       [&result](const AttachedDevice& d) { return d.present == result.present; });
        if (same == m_devices.end())
            continue; // it left while it was read
        *same = std::move(result);
        readsTaken = true;
    }
    std::sort(m_devices.begin(), m_devices.end(),
              [](const AttachedDevice& a, const AttachedDevice& b) { return a.present.number < b.present.number; });
    return !change.Empty() || readsTaken;
}

void AttachedDeviceWatch::Work()
{
    for (;;) {
        VexaDriver::Presence present;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_toRead.empty(); });
            if (m_stop)
                return;
            present = m_toRead.front();
            m_toRead.pop_front();
        }
        // The lock is released by now, so Poll can go on queueing while the device is read.
        AttachedDevice device;
        device.present = present;
        device.place = PlaceOf(m_backend, present.number);
        device.error = ReadDeviceDescriptors(*m_backend.driver, DeviceName(present.number), device.descriptors);
        // Set even when the read failed, so it means "attempted"; the error text tells the
        // outcome.
        device.read = true;
        std::lock_guard lock(m_mutex);
        m_done.push_back(std::move(device));
    }
}

} // namespace varnel
