#include "platform/ManualResetEvent.h"

#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <optional>
#include <sys/syscall.h>
#include <unistd.h>

namespace varnel {
namespace {

constexpr std::uint32_t kSignalled = 1;
constexpr std::uint32_t kSleepers = 2; // some thread sleeps on the word, or is about to

// Sleeps while the word still holds 'expected', at most 'timeout' (none: no limit). Returns
// early for any wake, spurious ones included; callers look at the word again.
void SleepOn(std::atomic<std::uint32_t>& word, std::uint32_t expected, std::optional<std::chrono::nanoseconds> timeout)
{
    timespec relative{};
    if (timeout) {
        relative.tv_sec = static_cast<time_t>(timeout->count() / 1000000000);
        relative.tv_nsec = static_cast<long>(timeout->count() % 1000000000);
    }
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected,
            timeout ? &relative : nullptr, nullptr, 0);
}

void WakeAll(std::atomic<std::uint32_t>& word)
{
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

} // namespace

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t), "a futex is a plain 32-bit word");

void ManualResetEvent::Set()
{
    // Every sleeper is woken, so the mark of sleepers goes with this exchange.
    if (m_state.exchange(kSignalled, std::memory_order_acq_rel) & kSleepers)
        WakeAll(m_state);
}

void ManualResetEvent::Reset()
{
    m_state.fetch_and(~kSignalled, std::memory_order_acq_rel);
}

bool ManualResetEvent::IsSet() const
{
    return (m_state.load(std::memory_order_acquire) & kSignalled) != 0;
}

ManualResetEvent::WaitResult ManualResetEvent::WaitFor(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::uint32_t state = m_state.load(std::memory_order_acquire);
        if (state & kSignalled)
            return WaitResult::Signalled;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds::zero())
            return WaitResult::TimedOut;
        if (!(state & kSleepers) && !m_state.compare_exchange_weak(state, state | kSleepers, std::memory_order_acquire))
            continue;
        SleepOn(m_state, state | kSleepers, left);
    }
}

void ManualResetEvent::Wait()
{
    for (;;) {
        std::uint32_t state = m_state.load(std::memory_order_acquire);
        if (state & kSignalled)
            return;
        if (!(state & kSleepers) && !m_state.compare_exchange_weak(state, state | kSleepers, std::memory_order_acquire))
            continue;
        SleepOn(m_state, state | kSleepers, std::nullopt);
    }
}

} // namespace varnel
