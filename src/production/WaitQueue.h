#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace varnel {

// What the boards' threads hand to the one thread that keeps the ledger: pushed from any
// thread, taken in order by that one, which waits a bounded time so it can look at a stop
// request between waits.
template <typename T>
class WaitQueue {
public:
    void Push(T item)
    {
        {
            std::lock_guard lock(m_mutex);
            m_items.push_back(std::move(item));
        }
        m_ready.notify_one();
    }
    std::optional<T> Pop(std::chrono::milliseconds wait)
    {
        std::unique_lock lock(m_mutex);
        if (!m_ready.wait_for(lock, wait, [this] { return !m_items.empty(); }))
            return std::nullopt;
        T front = std::move(m_items.front());
        m_items.pop_front();
        return front;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<T> m_items;
};

} // namespace varnel
