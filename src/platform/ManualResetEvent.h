#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace varnel {

// An event that stays signalled once set, until it is reset.
class ManualResetEvent {
public:
    enum class WaitResult { Signalled, TimedOut };

    void Set()
    {
        {
            std::lock_guard lock(m_mutex);
            m_signalled = true;
        }
        m_cv.notify_all();
    }

    void Reset()
    {
        std::lock_guard lock(m_mutex);
        m_signalled = false;
    }

    bool IsSet() const
    {
        std::lock_guard lock(m_mutex);
        return m_signalled;
    }

    WaitResult WaitFor(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [this] { return m_signalled; }) ? WaitResult::Signalled
                                                                             : WaitResult::TimedOut;
    }

    void Wait()
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_signalled; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_signalled = false;
};

} // namespace varnel
