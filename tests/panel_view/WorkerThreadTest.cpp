/*
 * Checks how StartWorkerThread hands out threads: an idle worker is used again, held-up work does
 * not delay other work, and idle workers end. The tests compare thread ids and poll the busy and
 * live counts. Since the idle time is set for all workers, TearDown sets it again after each test.
 */
#include "panel/view/WorkerThread.h"
#include "platform/ManualResetEvent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace varnel::test {
namespace {

using namespace std::chrono_literals;

// Runs the work on a worker and waits until it has run; gives the worker's thread.
std::thread::id RunOnWorker(std::function<void()> work = {})
{
    ManualResetEvent ran;
    std::thread::id id;
    StartWorkerThread([&] {
        id = std::this_thread::get_id();
        if (work)
            work();
        ran.Set();
    });
    // id is written before Set, so it can be read once the wait is signalled.
    EXPECT_EQ(ran.WaitFor(5s), ManualResetEvent::WaitResult::Signalled);
    return id;
}

bool WaitUntil(const std::function<bool()>& done)
{
    // 500 sleeps of 2 ms allow at least a second, then the condition is asked once more.
    for (int i = 0; i < 500 && !done(); ++i)
        std::this_thread::sleep_for(2ms);
    return done();
}

class WorkerThreadTest : public ::testing::Test {
protected:
    void TearDown() override { SetWorkerIdleTime(100ms); }
};

TEST_F(WorkerThreadTest, WorkOneAfterAnotherGoesToTheWorkerThatJustFinished)
{
    SetWorkerIdleTime(5s);
    const std::thread::id first = RunOnWorker();
    for (int i = 0; i < 5; ++i) {
        // ran is set inside the work, so its worker may still count as busy here; starting at once
        // could bring in a second thread.
        ASSERT_TRUE(WaitUntil([] { return BusyWorkerCount() == 0; }));
        EXPECT_EQ(RunOnWorker(), first);
    }
    EXPECT_NE(first, std::this_thread::get_id());
}

TEST_F(WorkerThreadTest, WorkNeverWaitsBehindStuckWork)
{
    ManualResetEvent release;
    ManualResetEvent stuckStarted;
    std::thread::id stuck;
    StartWorkerThread([&] {
        stuck = std::this_thread::get_id();
        stuckStarted.Set();
        release.WaitFor(5s);
    });
    // Makes sure one worker is occupied and stuck is written before more work starts.
    ASSERT_EQ(stuckStarted.WaitFor(5s), ManualResetEvent::WaitResult::Signalled);
    const std::thread::id other = RunOnWorker();
    EXPECT_NE(other, stuck);
    EXPECT_GE(LiveWorkerCount(), 2);
    release.Set();
    EXPECT_TRUE(WaitUntil([] { return BusyWorkerCount() == 0; }));
}

TEST_F(WorkerThreadTest, IdleWorkersEndAfterTheirIdleTime)
{
    SetWorkerIdleTime(10ms);
    ManualResetEvent release;
    StartWorkerThread([&] { release.WaitFor(5s); });
    RunOnWorker();
    release.Set();
    EXPECT_TRUE(WaitUntil([] { return LiveWorkerCount() == 0; }));
    EXPECT_EQ(BusyWorkerCount(), 0);
}

} // namespace
} // namespace varnel::test
