// A production run on its own thread for a window: what it tells reaches the thread that made
// the worker, in order, through the event loop; stopping and waiting are bounded.
#include "app/ProductionWorker.h"

#include "QtApp.h"
#include "SimSupport.h"
#include "TempFolder.h"

#include <QThread>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace varnel::test {
namespace {

using namespace std::chrono_literals;

// Three simulated boards, a real image and a folder for the ledger. The workers are locals of the
// tests, so they are gone before TearDown removes the backend.
class ProductionWorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureQtApp();
        sim = InstallSim("board,board,board");
        options.imagePath = VARNEL_BIN_DIR "/tolvane.bix";
        options.verify = true;
        options.station = "bench";
    }
    void TearDown() override { InstallDriverBackend(nullptr); }

    // The handlers store what they are told without a lock, which is right only as long as they
    // run on the test's own thread. The &= keeps onOwnThread false after a single call from
    // elsewhere.
    ProductionWorker::Handlers Recording()
    {
        return {[this](const ProductionEvent& event) {
                    onOwnThread &= QThread::currentThread() == QCoreApplication::instance()->thread();
                    events.push_back(event);
                },
                [this](const ProductionSummary& summary) { ended.push_back(summary); }};
    }

    // Names the first boards of the simulation; count must not exceed the three that SetUp
    // installs.
    ProductionBoards Boards(int count) const
    {
        ProductionBoards boards;
        for (int i = 0; i < count; ++i)
            boards.present.push_back({"Vexa-" + std::to_string(i), "sim " + std::to_string(i)});
        return boards;
    }

    // Keeps the order of arrival, so the position in the result can be compared with the block
    // count.
    std::vector<ProductionEvent> Of(const std::string& device, ProductionEvent::Kind kind) const
    {
        std::vector<ProductionEvent> found;
        for (const ProductionEvent& event : events)
            if (event.target.device == device && event.kind == kind)
                found.push_back(event);
        return found;
    }

    SimBackend sim;
    TempFolder folder;
    ProductionOptions options;
    std::vector<ProductionEvent> events;
    std::vector<ProductionSummary> ended;
    bool onOwnThread = true;
};

TEST_F(ProductionWorkerTest, EveryEventReachesTheStartingThreadInOrderAndTheEndComesLast)
{
    ProductionWorker worker(Recording());
    ASSERT_TRUE(worker.Start(options, folder / "ledger.sqlite", Boards(3)));
    // The end of a run is told through the event loop, which has not been pumped yet, so the
    // worker still counts as running however fast the boards are.
    EXPECT_TRUE(worker.Running());
    EXPECT_FALSE(worker.Start(options, folder / "ledger.sqlite", Boards(3))) << "one run at a time";
    // The summary is the last thing told, so once it is here every event of the run has been
    // stored too.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !ended.empty(); }));
    EXPECT_FALSE(worker.Running());

    EXPECT_TRUE(onOwnThread);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].error, "");
    EXPECT_EQ(ended[0].passed, 3u);
    std::set<std::string> serials;
    for (int i = 0; i < 3; ++i) {
        const std::string device = "Vexa-" + std::to_string(i);
        const auto reserved = Of(device, ProductionEvent::Kind::Reserved);
        const auto progress = Of(device, ProductionEvent::Kind::Progress);
        const auto finished = Of(device, ProductionEvent::Kind::Finished);
        ASSERT_EQ(reserved.size(), 1u) << device;
        ASSERT_EQ(finished.size(), 1u) << device;
        ASSERT_EQ(progress.size(), finished[0].result.blocks) << device << ": one per block";
        // The first report must say 1 block written, the second 2 and so on, which rules out lost,
        // doubled and swapped reports.
        for (std::size_t b = 0; b < progress.size(); ++b)
            EXPECT_EQ(progress[b].result.blocksWritten, b + 1);
        EXPECT_EQ(finished[0].result.status, BoardStatus::Passed) << finished[0].result.reason;
        EXPECT_EQ(finished[0].serial, reserved[0].serial);
        serials.insert(finished[0].serial);
    }
    // A set drops duplicates, so three entries mean that no two boards got the same serial.
    EXPECT_EQ(serials.size(), 3u);
    // A worker runs again once the last run has told its end.
    ASSERT_TRUE(worker.Start(options, folder / "ledger.sqlite", Boards(1)));
    // Both runs add to the same vectors, so the second summary is awaited as entry 2 and read at
    // index 1.
    ASSERT_TRUE(ProcessEventsUntil([&] { return ended.size() == 2; }));
    EXPECT_EQ(ended[1].passed, 1u);
}

TEST_F(ProductionWorkerTest, StopAndWaitIsBoundedAndAStoppedBoardEndsInterrupted)
{
    ProductionWorker worker(Recording());
    // The board's first request stays in the driver until released: the run cannot end.
    sim->Device(0)->BlockNextCall();
    ASSERT_TRUE(worker.Start(options, folder / "ledger.sqlite", Boards(1)));
    // Makes sure that the board is really held in the driver before the stop is asked for;
    // otherwise the short wait below could succeed.
    ASSERT_TRUE(sim->Device(0)->WaitUntilBlocked(5s));
    // Long enough for the run to have passed the stop on to its boards (it looks every 50 ms).
    EXPECT_FALSE(worker.StopAndWait(200ms)) << "a board held in the driver outlasts the wait";
    sim->Device(0)->ReleaseBlocked();
    EXPECT_TRUE(worker.StopAndWait(5s));
    // A true from StopAndWait means that the run is over, not that its end has been told. The last
    // events still need the event loop.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !ended.empty(); }));
    const auto finished = Of("Vexa-0", ProductionEvent::Kind::Finished);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].result.status, BoardStatus::Interrupted);
    // Fewer blocks than the image has: the stop took effect partway and the board was not written
    // to its end.
    EXPECT_LT(finished[0].result.blocksWritten, finished[0].result.blocks);
    EXPECT_EQ(ended[0].interrupted, 1u);
}

TEST_F(ProductionWorkerTest, AWorkerThatGoesDuringARunStopsItAndTellsNobodyAfterwards)
{
    // Declared outside the block so that it outlives the worker: the thread is started inside and
    // joined after the worker's destructor has returned.
    std::thread release;
    {
        ProductionWorker worker(Recording());
        // Limits how long the destructor waits for the run. It must be well above the 50 ms after
        // which the board is released.
        worker.closeWait = 5s;
        sim->Device(0)->BlockNextCall();
        ASSERT_TRUE(worker.Start(options, folder / "ledger.sqlite", Boards(2)));
        ASSERT_TRUE(sim->Device(0)->WaitUntilBlocked(5s));
        // The held board is let go while the worker's destructor waits for its run.
        release = std::thread([this] {
            std::this_thread::sleep_for(50ms);
            sim->Device(0)->ReleaseBlocked();
        });
    }
    release.join();
    // The handlers point at the fixture, which is still alive, so anything delivered late would be
    // stored and change this count.
    const std::size_t told = events.size();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(events.size(), told);
    EXPECT_TRUE(ended.empty()) << "the run's end was queued for a worker that is gone";
}

TEST_F(ProductionWorkerTest, ALedgerThatCannotBeOpenedEndsTheRunBeforeAnyBoard)
{
    // Compared after the run, together with the empty request log, to show that the board was
    // neither written nor even asked.
    const std::vector<std::uint8_t> before = sim->Device(0)->Eeprom();
    {
        // Creates an empty file and closes it at the end of the block. Used as a folder in the
        // ledger's path, it makes opening the ledger fail.
        std::ofstream file(folder / "plain-file");
    }
    ProductionWorker worker(Recording());
    // Start still returns true, because the ledger is opened as part of the run; the failure comes
    // as the error text of the summary.
    ASSERT_TRUE(worker.Start(options, folder / "plain-file/ledger.sqlite", Boards(2)));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !ended.empty(); }));
    EXPECT_NE(ended[0].error.find("cannot be used"), std::string::npos) << ended[0].error;
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(sim->Device(0)->Eeprom(), before);
    EXPECT_TRUE(sim->Device(0)->RequestLog().empty());
}

} // namespace
} // namespace varnel::test
