// A production run on a thread of its own, its events queued back to the window's thread.
#include "app/ProductionWorker.h"

#include "app/ProductionSetup.h"
#include "driver/VexaDriver.h"
#include "production/Ledger.h"

#include <QObject>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace varnel {

// What the worker and the thread of one run share. The run's calls wait in `calls`, under the
// mutex, and the receiver's event loop is only woken to take them: the hand-over is ordered
// by our own lock. The receiver goes null when the worker goes, so no call runs after that.
struct ProductionWorker::Shared : std::enable_shared_from_this<Shared> {
    std::mutex mutex;
    QObject* receiver = nullptr;
    std::deque<std::function<void()>> calls;
    std::atomic<bool> stop{false};
    std::condition_variable endedSignal;
    bool ended = false;

    // On the run's thread.
    void Post(std::function<void()> call)
    {
        std::lock_guard lock(mutex);
        if (!receiver)
            return;
        calls.push_back(std::move(call));
        if (calls.size() == 1)
            QMetaObject::invokeMethod(
                receiver, [self = shared_from_this()] { self->Deliver(); }, Qt::QueuedConnection);
    }

    // On the receiver's thread.
    void Deliver()
    {
        for (;;) {
            std::function<void()> call;
            {
                std::lock_guard lock(mutex);
                if (!receiver || calls.empty())
                    return;
                call = std::move(calls.front());
                calls.pop_front();
            }
            call();
        }
    }
};

ProductionWorker::ProductionWorker(Handlers handlers)
    : m_handlers(std::move(handlers)), m_receiver(std::make_unique<QObject>())
{}

ProductionWorker::~ProductionWorker()
{
    if (m_shared) {
        std::lock_guard lock(m_shared->mutex);
        m_shared->receiver = nullptr;
    }
    if (m_thread.joinable() && !StopAndWait(closeWait))
        m_thread.detach(); // it owns what it uses and tells nobody
}

void ProductionWorker::Launch(const std::string& ledgerLocation, std::function<void(Ledger&)> work,
                              std::function<void(const std::string& error)> refused)
{
    if (m_thread.joinable())
        m_thread.join(); // the last run has told its end: its thread is leaving
    m_running = true;
    m_thread = std::thread([shared = m_shared, ledgerLocation, work = std::move(work), refused = std::move(refused)] {
        {
            Ledger ledger(ledgerLocation);
            // Stopping (closing the dialog) ends a wait for the database too.
            ledger.StopWaitingWhen([&shared] { return shared->stop.load(); });
            std::string error;
            if (ledger.Open(error))
                work(ledger);
            else
                refused("the ledger " + ledger.Describe() + " cannot be used: " + error);
        }
        std::lock_guard lock(shared->mutex);
        shared->ended = true;
        shared->endedSignal.notify_all();
    });
}

template <typename Summary, typename Event>
void ProductionWorker::Begin(const std::string& ledgerLocation, RunWithLedger<Summary, Event> run,
                             std::function<void(const Event&)> Handlers::*onEvent,
                             std::function<void(const Summary&)> Handlers::*onEnd)
{
    m_shared = std::make_shared<Shared>();
    m_shared->receiver = m_receiver.get();
    const auto shared = m_shared;
    const auto end = [this, shared, onEnd](const Summary& summary) {
        shared->Post([this, summary, onEnd] {
            m_running = false;
            if (m_handlers.*onEnd)
                (m_handlers.*onEnd)(summary);
        });
    };
    Launch(
        ledgerLocation,
        [this, shared, run = std::move(run), end, onEvent](Ledger& ledger) {
            const auto tell = [this, &shared, onEvent](const Event& event) {
                shared->Post([this, event, onEvent] {
                    if (m_handlers.*onEvent)
                        (m_handlers.*onEvent)(event);
                });
            };
            end(run(ledger, tell, [&shared] { return shared->stop.load(); }));
        },
        [end](const std::string& error) {
            Summary summary;
            summary.error = error;
            end(summary);
        });
}

bool ProductionWorker::Start(const ProductionOptions& options, const std::string& ledgerLocation,
                             const std::vector<BoardTarget>& targets)
{
    if (m_running)
        return false;
    Begin<ProductionSummary, BoardEvent>(
        ledgerLocation,
        [options, targets](Ledger& ledger, const auto& tell, const auto& stopRequested) {
            return RunProduction(options, targets, ledger, tell, stopRequested);
        },
        &Handlers::event, &Handlers::finished);
    return true;
}

bool ProductionWorker::StartStation(const StationOptions& options, const std::string& ledgerLocation, Backend backend)
{
    if (m_running || !backend)
        return false;
    Begin<StationSummary, StationEvent>(
        ledgerLocation,
        [options, backend](Ledger& ledger, const auto& tell, const auto& stopRequested) {
            const auto where = [&backend](unsigned number) { return BoardPlace(backend, number); };
            return RunStation(options, *backend.driver, where, ledger, tell, stopRequested);
        },
        &Handlers::stationEvent, &Handlers::stationFinished);
    return true;
}

void ProductionWorker::RequestStop()
{
    if (m_shared)
        m_shared->stop = true;
}

bool ProductionWorker::StopAndWait(std::chrono::milliseconds limit)
{
    if (!m_thread.joinable())
        return true;
    m_shared->stop = true;
    std::unique_lock lock(m_shared->mutex);
    if (!m_shared->endedSignal.wait_for(lock, limit, [this] { return m_shared->ended; }))
        return false;
    lock.unlock();
    m_thread.join();
    return true;
}

} // namespace varnel
