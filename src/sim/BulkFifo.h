#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>

namespace varnel::sim {

// Data written to one OUT endpoint, waiting for whoever reads it back (the loopback
// firmware's IN endpoint, or the other end of a cable). Has its own lock, so a reader waiting
// here holds no device lock.
class BulkFifo {
public:
    static constexpr std::size_t kCapacity = 64 * 1024;

    enum class Result { Done, TimedOut, Cancelled };

    // Waits for room for all of 'data' (a full endpoint NAKs until the deadline).
    template <typename Cancelled>
    Result Push(std::span<const std::uint8_t> data, std::chrono::steady_clock::time_point deadline,
                Cancelled cancelled)
    {
        std::unique_lock lock(m_mutex);
        const bool ready = m_cv.wait_until(lock, deadline, [&] {
            return cancelled() || m_bytes.size() + data.size() <= kCapacity;
        });
        if (cancelled())
            return Result::Cancelled;
        if (!ready)
            return Result::TimedOut;
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
        m_cv.notify_all();
        return Result::Done;
    }

    // Waits for data, then takes as much as 'out' holds.
    template <typename Cancelled>
    Result Pop(std::span<std::uint8_t> out, std::size_t& taken, std::chrono::steady_clock::time_point deadline,
               Cancelled cancelled)
    {
        taken = 0;
        std::unique_lock lock(m_mutex);
        const bool ready = m_cv.wait_until(lock, deadline, [&] { return cancelled() || !m_bytes.empty(); });
        if (cancelled())
            return Result::Cancelled;
        if (!ready)
            return Result::TimedOut;
        taken = std::min(out.size(), m_bytes.size());
        std::copy_n(m_bytes.begin(), taken, out.begin());
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(taken));
        m_cv.notify_all();
        return Result::Done;
    }

    // Makes waiters look at their cancel condition again.
    void Wake()
    {
        std::lock_guard lock(m_mutex);
        m_cv.notify_all();
    }

    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_bytes.clear();
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::uint8_t> m_bytes;
};

} // namespace varnel::sim
