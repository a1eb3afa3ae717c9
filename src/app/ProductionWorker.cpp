// A production run on a thread of its own, its events queued back to the window's thread.
#include "app/ProductionWorker.h"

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

bool ProductionWorker::Start(const ProductionOptions& options, const std::string& ledgerLocation,
                             const ProductionBoards& boards)
{
    if (m_running)
        return false;
    if (m_thread.joinable())
        m_thread.join(); // the last run has told its end: its thread is leaving
    m_running = true;
    m_shared = std::make_shared<Shared>();
    m_shared->receiver = m_receiver.get();
    m_thread = std::thread([this, shared = m_shared, options, ledgerLocation, boards] {
        const auto end = [this, &shared](const ProductionSummary& summary) {
            shared->Post([this, summary] {
                m_running = false;
                if (m_handlers.finished)
                    m_handlers.finished(summary);
            });
        };
        {
            Ledger ledger(ledgerLocation);
            // Stopping (closing the dialog) ends a wait for the database too.
            ledger.StopWaitingWhen([&shared] { return shared->stop.load(); });
            std::string error;
            if (ledger.Open(error)) {
                const auto tell = [this, &shared](const ProductionEvent& event) {
                    shared->Post([this, event] {
                        if (m_handlers.event)
                            m_handlers.event(event);
                    });
                };
                end(RunProduction(options, boards, ledger, tell, [&shared] { return shared->stop.load(); }));
            } else {
                ProductionSummary refused;
                refused.error = "the ledger " + ledger.Describe() + " cannot be used: " + error;
                end(refused);
            }
        }
        std::lock_guard lock(shared->mutex);
        shared->ended = true;
        shared->endedSignal.notify_all();
    });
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
