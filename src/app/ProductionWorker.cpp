// A production run on a thread of its own, its events queued back to the window's thread.
#include "app/ProductionWorker.h"

#include "production/Ledger.h"

#include <QObject>

#include <condition_variable>
#include <mutex>

namespace varnel {

// What the worker and the thread of one run share. The receiver goes null when the worker
// goes, under the mutex, so the thread never queues a call for an object being destroyed.
struct ProductionWorker::Shared {
    std::mutex mutex;
    QObject* receiver = nullptr;
    std::atomic<bool> stop{false};
    std::condition_variable endedSignal;
    bool ended = false;

    void Post(std::function<void()> call)
    {
        std::lock_guard lock(mutex);
        if (receiver)
            QMetaObject::invokeMethod(receiver, std::move(call), Qt::QueuedConnection);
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
                             const std::vector<BoardTarget>& targets)
{
    if (m_running)
        return false;
    if (m_thread.joinable())
        m_thread.join(); // the last run has told its end: its thread is leaving
    m_shared = std::make_shared<Shared>();
    m_shared->receiver = m_receiver.get();
    m_running = true;
    m_thread = std::thread([this, shared = m_shared, options, ledgerLocation, targets] {
        ProductionSummary summary;
        {
            Ledger ledger(ledgerLocation);
            std::string error;
            if (!ledger.Open(error)) {
                summary.error = "the ledger " + ledger.Describe() + " cannot be used: " + error;
            } else {
                const auto tell = [this, &shared](const BoardEvent& event) {
                    shared->Post([this, event] {
                        if (m_handlers.event)
                            m_handlers.event(event);
                    });
                };
                summary = RunProduction(options, targets, ledger, tell, [&shared] { return shared->stop.load(); });
            }
        }
        shared->Post([this, summary] {
            m_running = false;
            if (m_handlers.finished)
                m_handlers.finished(summary);
        });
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
