#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace varnel {

// An event that stays signalled once set, until it is reset. Every waiter is released by Set.
//
// One atomic word holds the state, and threads sleep on that word itself (a Linux futex): a Set
// with no one asleep costs no system call, and a woken waiter has no lock to take again. Set
// and a successful wait order memory like a mutex would: what the setter wrote before Set is
// seen by the waiter after its wait.
class ManualResetEvent {
public:
    enum class WaitResult { Signalled, TimedOut };

    ManualResetEvent() = default;
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    WaitResult WaitFor(std::chrono::milliseconds timeout);
    void Wait();

private:
    std::atomic<std::uint32_t> m_state{0};
};

} // namespace varnel
