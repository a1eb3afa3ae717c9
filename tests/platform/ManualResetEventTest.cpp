/*
 * Checks that the event stays set until Reset, that a timed wait does not end early, and that one
 * Set releases all waiters. The last test also relies on the event to order memory between
 * threads, since its message is a plain string with no lock.
 */
#include "platform/ManualResetEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace varnel::test {
namespace {

using namespace std::chrono_literals;
using WaitResult = ManualResetEvent::WaitResult;

TEST(ManualResetEventTest, StaysSetUntilReset)
{
    ManualResetEvent event;
    EXPECT_FALSE(event.IsSet());
    EXPECT_EQ(event.WaitFor(0ms), WaitResult::TimedOut);
    event.Set();
    // Sets are not counted: after two of them a single Reset clears the event.
    event.Set();
    EXPECT_TRUE(event.IsSet());
    EXPECT_EQ(event.WaitFor(0ms), WaitResult::Signalled);
    EXPECT_EQ(event.WaitFor(10ms), WaitResult::Signalled);
    event.Wait();
    event.Reset();
    EXPECT_FALSE(event.IsSet());
    EXPECT_EQ(event.WaitFor(1ms), WaitResult::TimedOut);
}

TEST(ManualResetEventTest, TimedWaitLastsItsTime)
{
    ManualResetEvent event;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(event.WaitFor(30ms), WaitResult::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(ManualResetEventTest, SetReleasesEveryWaiterAndShowsWhatWasWrittenBefore)
{
    ManualResetEvent event;
    std::string message; // written before Set, read after the wait
    std::atomic<int> signalled{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&, i] {
            // Odd threads take the timed wait and even ones the untimed, so both paths are
            // released by the same Set.
            const bool ok = i % 2 ? event.WaitFor(10s) == WaitResult::Signalled : (event.Wait(), true);
            if (ok && message == "ready")
                ++signalled;
        });
    // Threads that arrive after Set pass too, because the event stays set.
    std::this_thread::sleep_for(5ms); // let some of them fall asleep
    message = "ready";
    event.Set();
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(signalled, 4);
}

} // namespace
} // namespace varnel::test
