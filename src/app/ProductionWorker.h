#pragma once

#include "app/BackendChoice.h"
#include "production/ProductionRun.h"
#include "production/Station.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class QObject;

namespace varnel {
class DriverBackend;
}

namespace varnel {

// A production run for a window: the ledger is opened and used on a thread of the run's own
// (a database connection stays on its thread), and what the run tells is handed back to the
// thread that made the worker through that thread's event loop, so a window keeps painting
// while boards are written. A worker runs one production or one station at a time.
class ProductionWorker {
public:
    struct Handlers {
        std::function<void(const BoardEvent&)> event;
        // How the run ended; with `error` set nothing was programmed.
        std::function<void(const ProductionSummary&)> finished;
        std::function<void(const StationEvent&)> stationEvent;
        std::function<void(const StationSummary&)> stationFinished;
    };

    explicit ProductionWorker(Handlers handlers);
    // Stops a run that still goes and waits for it up to `closeWait`; a run that outlasts that
    // ends on its own, with nobody told.
    ~ProductionWorker();
    ProductionWorker(const ProductionWorker&) = delete;
    ProductionWorker& operator=(const ProductionWorker&) = delete;

    // Opens the ledger at `ledgerLocation` and programs `targets`; false when a run is going.
    bool Start(const ProductionOptions& options, const std::string& ledgerLocation,
               const std::vector<BoardTarget>& targets);
    // Opens the ledger and programs each board that arrives on `backend` (a Vexa driver) until
    // stopped; false when something runs already or the backend has no arrivals to tell.
    bool StartStation(const StationOptions& options, const std::string& ledgerLocation, Backend backend);
    // Between Start and the delivery of the run's end.
    bool Running() const { return m_running; }
    // Boards stop between steps and end as interrupted.
    void RequestStop();
    // Asks the run to stop and waits for its thread up to `limit`; true once it has ended.
    bool StopAndWait(std::chrono::milliseconds limit);

    std::chrono::milliseconds closeWait{10000};

private:
    struct Shared;
    // Runs `work` with the ledger open on a new thread, or `refused` with why it cannot be.
    void Launch(const std::string& ledgerLocation, std::function<void(Ledger&)> work,
                std::function<void(const std::string& error)> refused);

    // What a run does with the ledger open: tell events, poll the stop request, end with a summary.
    template <typename Summary, typename Event>
    using RunWithLedger =
        std::function<Summary(Ledger&, const std::function<void(const Event&)>&, const std::function<bool()>&)>;
    // Starts `run` on its own thread; its events and its end reach the handlers named.
    template <typename Summary, typename Event>
    void Begin(const std::string& ledgerLocation, RunWithLedger<Summary, Event> run,
               std::function<void(const Event&)> Handlers::*onEvent,
               std::function<void(const Summary&)> Handlers::*onEnd);

    Handlers m_handlers;
    std::unique_ptr<QObject> m_receiver; // where the run's calls are queued
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    bool m_running = false;
};

} // namespace varnel
