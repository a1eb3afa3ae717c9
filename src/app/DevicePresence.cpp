/*
 * Holds one snapshot of the devices present and replaces it on each Poll, so a difference is
 * measured against the previous look and IsPresent answers from memory without asking the driver.
 */
#include "app/DevicePresence.h"

#include <algorithm>

namespace varnel {

// Look() reads m_driver, so that member has to stay declared before m_known.
DevicePresence::DevicePresence(std::shared_ptr<VexaDriver> driver) : m_driver(std::move(driver)), m_known(Look()) {}

std::vector<VexaDriver::Presence> DevicePresence::Look() const
{
    return m_driver ? m_driver->Present() : std::vector<VexaDriver::Presence>{};
}

PresenceChange DevicePresence::Poll()
{
    std::vector<VexaDriver::Presence> now = Look();
    PresenceChange change = DiffPresence(m_known, now);
    m_known = std::move(now);
    return change;
}

bool DevicePresence::IsPresent(unsigned number) const
{
    return std::any_of(m_known.begin(), m_known.end(),
                       [number](const VexaDriver::Presence& present) { return present.number == number; });
}

} // namespace varnel
