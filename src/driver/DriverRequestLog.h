#pragma once

#include "driver/DriverRequest.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

namespace varnel {

// The I/O controls the driver carried out for one device, oldest first. Bounded, so a device
// that runs for days does not grow it without end; the oldest entries go first.
class DriverRequestLog {
public:
    static constexpr std::size_t kCapacity = 1 << 16;

    void Add(DriverRequest request)
    {
        std::lock_guard lock(m_mutex);
        if (m_entries.size() == kCapacity)
            m_entries.pop_front();
        m_entries.push_back(std::move(request));
    }

    std::vector<DriverRequest> Entries() const
    {
        std::lock_guard lock(m_mutex);
        return {m_entries.begin(), m_entries.end()};
    }

    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_entries.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::deque<DriverRequest> m_entries;
};

} // namespace varnel
