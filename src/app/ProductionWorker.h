#pragma once

#include "production/ProductionRun.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class QObject;

namespace varnel {

// A production run for a window: the ledger is opened and used on a thread of the run's own
// (a database connection stays on its thread), and what the run tells is handed back to the
// thread that made the worker through that thread's event loop, so a window keeps painting
// while boards are written. A worker runs one production at a time.
class ProductionWorker {
public:
    struct Handlers {
        std::function<void(const ProductionEvent&)> event;
        // How the run ended; with `error` set nothing was programmed.
        std::function<void(const ProductionSummary&)> finished;
    };

    explicit ProductionWorker(Handlers handlers);
    // Stops a run that still goes and waits for it up to `closeWait`; a run that outlasts that
    // ends on its own, with nobody told.
    ~ProductionWorker();
    ProductionWorker(const ProductionWorker&) = delete;
    ProductionWorker& operator=(const ProductionWorker&) = delete;

    // Opens the ledger at `ledgerLocation` and programs `boards` (see RunProduction); false
    // when a run is going.
    bool Start(const ProductionOptions& options, const std::string& ledgerLocation, const ProductionBoards& boards);
    // Between Start and the delivery of the run's end.
    bool Running() const { return m_running; }
    // Boards stop between steps and end as interrupted.
    void RequestStop();
    // Asks the run to stop and waits for its thread up to `limit`; true once it has ended.
    bool StopAndWait(std::chrono::milliseconds limit);

    std::chrono::milliseconds closeWait{10000};

private:
    struct Shared;

    Handlers m_handlers;
    std::unique_ptr<QObject> m_receiver; // where the run's calls are queued
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    bool m_running = false;
};

} // namespace varnel
