// Many boards at once: reservations first, then a thread per board, records as they end.
#include "production/ProductionRun.h"

#include "production/WaitQueue.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace varnel {
namespace {

// How often the calling thread looks at the stop request while boards run.
constexpr auto kStopPoll = std::chrono::milliseconds(50);

// A board that ended, or with `progress` one that wrote another block.
struct Finished {
    std::size_t index = 0;
    BoardResult result;
    bool progress = false;
};

using ResultQueue = WaitQueue<Finished>;

void Count(ProductionSummary& summary, BoardStatus status)
{
    switch (status) {
    case BoardStatus::Passed: ++summary.passed; break;
    case BoardStatus::Failed: ++summary.failed; break;
    case BoardStatus::Interrupted: ++summary.interrupted; break;
    }
}

} // namespace

ProductionSummary RunProduction(const ProductionOptions& options, const std::vector<BoardTarget>& targets,
                                Ledger& ledger, const std::function<void(const BoardEvent&)>& onEvent,
                                const std::function<bool()>& stopRequested)
{
    const auto start = std::chrono::steady_clock::now();
    ProductionSummary summary;
    summary.boards = targets.size();
    ProductionImage image;
    if (!image.Load(options.imagePath, summary.error, options.rawImage))
        return summary;
    if (const auto marked = ledger.MarkAbandoned(summary.error); !marked)
        return summary;

    // Every serial is in the ledger before the first board is written.
    SerialPlan plan = options.serials;
    std::vector<std::string> serials(targets.size());
    std::vector<std::int64_t> records(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const BoardIdentity identity{image.name, image.sha256, targets[i].where, options.station};
        const auto id = ledger.Reserve(identity, image.hasSerial, plan, serials[i], summary.error);
        if (!id) {
            summary.error = "the ledger " + ledger.Describe() + " refused the reservation: " + summary.error;
            std::string ignored;
            for (std::size_t k = 0; k < i; ++k)
                ledger.MarkInterrupted(records[k], "the run stopped before this board was written", ignored);
            return summary;
        }
        records[i] = *id;
        if (onEvent)
            onEvent({BoardEvent::Kind::Reserved, targets[i], serials[i], records[i], {}, {}});
    }

    std::atomic<bool> stop{false};
    ResultQueue queue;
    std::vector<BoardJob> jobs(targets.size());
    std::vector<std::thread> threads;
    threads.reserve(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        jobs[i] = BoardJob{targets[i], &image, serials[i], options.verify, &stop, {}, {}};
        if (options.reportProgress)
            jobs[i].progress = [&queue, i](std::size_t written, std::size_t blocks) {
                BoardResult counts;
                counts.blocksWritten = written;
                counts.blocks = blocks;
                queue.Push({i, std::move(counts), true});
            };
        threads.emplace_back([&jobs, &queue, i] { queue.Push({i, jobs[i].Run()}); });
    }

    for (std::size_t done = 0; done < targets.size();) {
        if (stopRequested && stopRequested())
            stop = true;
        auto finished = queue.Pop(kStopPoll);
        if (!finished)
            continue;
        const std::size_t i = finished->index;
        if (finished->progress) {
            if (onEvent)
                onEvent({BoardEvent::Kind::Progress, targets[i], serials[i], records[i], finished->result, {}});
            continue;
        }
        ++done;
        BoardEvent event{BoardEvent::Kind::Finished, targets[i], serials[i], records[i], finished->result, {}};
        if (stop || (stopRequested && stopRequested()))
            MarkStopped(event.result);
        if (!ledger.Finish(records[i], event.result, event.ledgerError))
            ++summary.unrecorded;
        Count(summary, event.result.status);
        if (onEvent)
            onEvent(event);
    }
    for (std::thread& thread : threads)
        thread.join();
    summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return summary;
}

} // namespace varnel
