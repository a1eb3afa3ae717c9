// The station: every board that arrives gets a production job of its own; the ledger and the
// events stay on the thread that runs the station.
#include "production/Station.h"

#include "driver/VexaDriver.h"
#include "platform/DriverApi.h"
#include "platform/StrFormat.h"
#include "production/WaitQueue.h"

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <variant>

namespace varnel {
namespace {

// How often the station looks at the stop request while it waits.
constexpr auto kStopPoll = std::chrono::milliseconds(50);

// What a job is told before its first block: the serial to write, or why it writes nothing.
struct Answer {
    // Having a value, even an empty text for an image without a serial, means go ahead; nullopt
    // means write nothing, with the reason beside it.
    std::optional<std::string> serial;
    std::string reason;
};

struct Arrival {
    unsigned number = 0;
    std::uint64_t arrival = 0;
};
struct Departure {
    std::uint64_t arrival = 0;
};
struct Ask {
    std::uint64_t arrival = 0;
    std::optional<std::string> present; // the serial the EEPROM holds
    // The job's thread blocks on this promise, so whoever takes the message must set it.
    std::shared_ptr<std::promise<Answer>> answer;
};
struct Progress {
    std::uint64_t arrival = 0;
    std::size_t written = 0;
    std::size_t blocks = 0;
};
struct Done {
    std::uint64_t arrival = 0;
    BoardResult result;
    bool left = false; // the board left the bus while its job ran
};
using Message = std::variant<Arrival, Departure, Ask, Progress, Done>;

using Inbox = WaitQueue<Message>;

// One arrival's job; its fields beside `halt` belong to the station's thread.
struct Job {
    // The key in m_jobs, and what messages carry instead of a pointer, so one that comes after the
    // job has ended simply finds nothing.
    std::uint64_t arrival = 0;
    BoardTarget target;
    std::atomic<bool> halt{false};
    bool departed = false;
    bool alreadyProgrammed = false;
    bool ledgerRefused = false;
    std::string serial;
    std::int64_t record = 0;
    std::thread thread;
};

// Where in its job a board was when it left.
std::string DepartureText(const BoardResult& r)
{
    // With 8 blocks: 8 written means the verify, 1 written gives "block 2", and none written gives
    // "block 1" only if a block write was what failed.
    if (r.blocks > 0 && r.blocksWritten == r.blocks)
        return "device left during the verify";
    if (r.blocksWritten > 0 || r.failedAt == EepromStep::WriteBlock)
        return StrFormat("device left during block %zu", r.blocksWritten + 1);
    return "device left before the first block";
}

class Station {
public:
    Station(const StationOptions& options, VexaDriver& driver, const std::function<std::string(unsigned)>& where,
            Ledger& ledger, const std::function<void(const StationEvent&)>& onEvent)
        : m_options(options), m_driver(driver), m_where(where), m_ledger(ledger), m_onEvent(onEvent),
          m_plan(options.serials)
    {}

    StationSummary Run(const std::function<bool()>& stopRequested)
    {
        const auto start = std::chrono::steady_clock::now();
        // Image and ledger are dealt with before a thread starts, so these early returns have
        // nothing to join.
        if (!m_image.Load(m_options.imagePath, m_summary.error, m_options.rawImage))
            return m_summary;
        if (const auto marked = m_ledger.MarkAbandoned(m_summary.error); !marked)
            return m_summary;
        std::thread watcher([this] { Watch(); });
        for (;;) {
            if (!m_stop && stopRequested && stopRequested()) {
                m_stop = true;
                for (auto& [arrival, job] : m_jobs)
                    job->halt = true;
            }
            // A stop does not end the loop while jobs remain: their questions must still be
            // answered and their ends recorded, or their threads would wait forever.
            if (m_stop && m_jobs.empty())
                break;
            // The timeout brings the loop back to the stop request even when no message comes.
            if (auto message = m_inbox.Pop(kStopPoll))
                std::visit([this](auto& m) { Handle(m); }, *message);
        }
        m_watching = false;
        watcher.join();
        m_summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return m_summary;
    }

private:
    // On a thread of its own: arrivals and departures as the driver tells them, the boards
    // present at the start first.
    void Watch()
    {
        std::set<std::uint64_t> known;
        while (m_watching) {
            // The counter is read before the list. A change that falls between the two then makes
            // the counter differ from `seen`, and the wait below ends instead of missing it.
            const std::uint64_t seen = m_driver.PresenceChanges();
            std::set<std::uint64_t> now;
            for (const VexaDriver::Presence& p : m_driver.Present()) {
                now.insert(p.arrival);
                if (!known.contains(p.arrival))
                    m_inbox.Push(Arrival{p.number, p.arrival});
            }
            // Comparing whole lists means a board that came and went between two looks gives no
            // message at all.
            for (const std::uint64_t arrival : known)
                if (!now.contains(arrival))
                    m_inbox.Push(Departure{arrival});
            known = std::move(now);
            // Waiting in short slices lets the thread notice m_watching turn false, so the join in
            // Run is not held up by a quiet bus.
            while (m_watching && m_driver.WaitForPresenceChange(seen, kStopPoll) == seen) {
            }
        }
    }

    bool IsPresent(std::uint64_t arrival) const
    {
        for (const VexaDriver::Presence& p : m_driver.Present())
            if (p.arrival == arrival)
                return true;
        return false;
    }

    // A request failed: was it because the board left? The driver hears of that a moment
    // after the request does.
    bool WaitForDeparture(std::uint64_t arrival) const
    {
        const auto deadline = std::chrono::steady_clock::now() + m_options.departureGrace;
        for (;;) {
            // Read before the presence check for the same reason as in Watch: a departure just
            // after the check still ends the wait.
            const std::uint64_t seen = m_driver.PresenceChanges();
            if (!IsPresent(arrival))
                return true;
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero() || m_stop)
                return false;
            // Rounding up matters at the end: 0.3 ms left waits 1 ms, where rounding down would
            // give 0 and spin until the deadline.
            m_driver.WaitForPresenceChange(seen, std::chrono::ceil<std::chrono::milliseconds>(left));
        }
    }

    void Emit(StationEvent event)
    {
        if (m_onEvent)
            m_onEvent(event);
    }

    StationEvent EventOf(StationEvent::Kind kind, const Job& job) const
    {
        StationEvent event;
        event.kind = kind;
        event.arrival = job.arrival;
        event.target = job.target;
        event.serial = job.serial;
        event.record = job.record;
        return event;
    }

    void Handle(const Arrival& a)
    {
        if (m_stop)
            return;
        auto job = std::make_unique<Job>();
        job->arrival = a.arrival;
        job->target = {DeviceName(a.number), m_where ? m_where(a.number) : std::string()};
        // The job lives on the heap, so this pointer holds when the unique_ptr moves into the map,
        // and until the thread is joined in Handle(Done&).
        Job* raw = job.get();
        // The thread may post messages before the job is in m_jobs, but they are handled on this
        // same thread after this method returns. So the job is found, and Arrived is its first
        // event.
        job->thread = std::thread([this, raw] { RunJob(*raw); });
        m_jobs.emplace(a.arrival, std::move(job));
        Emit(EventOf(StationEvent::Kind::Arrived, *raw));
    }

    // Marks the job and asks it to halt but leaves it in the map; its Done message still has to
    // come to close it.
    void Handle(const Departure& d)
    {
        if (const auto it = m_jobs.find(d.arrival); it != m_jobs.end()) {
            it->second->departed = true;
            it->second->halt = true;
        }
    }

    void Handle(Ask& ask)
    {
        const auto it = m_jobs.find(ask.arrival);
        // An unknown arrival gets an empty Answer, which writes nothing, rather than no answer.
        ask.answer->set_value(it == m_jobs.end() ? Answer{} : Decide(*it->second, ask.present));
    }

    void Handle(const Progress& p)
    {
        const auto it = m_jobs.find(p.arrival);
        if (it == m_jobs.end())
            return;
        StationEvent event = EventOf(StationEvent::Kind::Progress, *it->second);
        event.blocksWritten = p.written;
        event.blocks = p.blocks;
        Emit(event);
    }

    void Handle(Done& done)
    {
        const auto it = m_jobs.find(done.arrival);
        if (it == m_jobs.end())
            return;
        // Taken out of the map first, so the loop in Run can see it empty. The join is short
        // because Done is the last thing the thread posts.
        std::unique_ptr<Job> job = std::move(it->second);
        m_jobs.erase(it);
        job->thread.join();

        StationEvent event = EventOf(StationEvent::Kind::Finished, *job);
        BoardResult& r = event.result = std::move(done.result);
        // The order of the cases decides what is told: a ledger refusal comes before a departure,
        // and a departure before a stop, so a board pulled out during a stop counts as failed. A
        // board that passed and then left stays passed.
        if (job->alreadyProgrammed) {
            event.outcome = StationOutcome::AlreadyProgrammed;
        } else if (job->ledgerRefused) {
            // A reservation cut short by the stop wrote nothing to the board: it was interrupted.
            r.status = m_stop ? BoardStatus::Interrupted : BoardStatus::Failed;
            // Nothing was written to the board, and the ledger has no record of it either.
            event.ledgerError = r.reason;
        } else if (r.status != BoardStatus::Passed && (job->departed || done.left)) {
            r.status = BoardStatus::Failed;
            r.reason = DepartureText(r);
        } else if (m_stop) {
            MarkStopped(r);
        }
        if (!job->alreadyProgrammed)
            event.outcome = r.status == BoardStatus::Passed   ? StationOutcome::Passed
                            : r.status == BoardStatus::Failed ? StationOutcome::Failed
                                                              : StationOutcome::Interrupted;
        // Record 0 means nothing was reserved, as for a board already programmed, refused or never
        // decided. Finish gets ledgerError to fill in, so the unrecorded count has to follow it.
        if (job->record != 0)
            m_ledger.Finish(job->record, r, event.ledgerError);
        if (!event.ledgerError.empty())
            ++m_summary.unrecorded;
        ++m_summary.boards;
        switch (event.outcome) {
        case StationOutcome::Passed: ++m_summary.passed; break;
        case StationOutcome::Failed: ++m_summary.failed; break;
        case StationOutcome::Interrupted: ++m_summary.interrupted; break;
        case StationOutcome::AlreadyProgrammed: ++m_summary.alreadyProgrammed; break;
        }
        Emit(event);
    }

    // Before the first block: a board the ledger has as passed is left alone; any other gets a
    // serial of its own, reserved before it is written.
    Answer Decide(Job& job, const std::optional<std::string>& present)
    {
        // A question that was queued when the stop came is turned down here, before a serial is
        // used up.
        if (m_stop)
            return {std::nullopt, "stopped before the board was written"};
        if (present && !m_options.reprogram) {
            std::string error;
            const auto records = m_ledger.List({{}, *present}, error);
            if (!records) {
                job.ledgerRefused = true;
                return {std::nullopt, "the ledger " + m_ledger.Describe() + " cannot be read: " + error};
            }
            // One passed record is enough; failed or interrupted ones for the same serial do not
            // keep the board from being written again.
            for (const LedgerRecord& record : *records) {
                if (record.status == "passed") {
                    job.alreadyProgrammed = true;
                    job.serial = *present;
                    return {std::nullopt, "already programmed, serial " + *present};
                }
            }
        }
        const BoardIdentity identity{m_image.name, m_image.sha256, job.target.where, m_options.station};
        std::string serial;
        std::string error;
        const auto id = m_ledger.Reserve(identity, m_image.hasSerial, m_plan, serial, error);
        if (!id) {
            job.ledgerRefused = true;
            return {std::nullopt, "the ledger " + m_ledger.Describe() + " refused the reservation: " + error};
        }
        // Stored before the event is made, since EventOf copies serial and record from the job,
        // and Handle(Done&) needs the record to close it.
        job.record = *id;
        job.serial = serial;
        Emit(EventOf(StationEvent::Kind::Reserved, job));
        return {serial, {}};
    }

    // On the job's own thread.
    void RunJob(Job& job)
    {
        const std::uint64_t arrival = job.arrival;
        BoardJob board{job.target, &m_image, {}, m_options.verify, &job.halt, {}, {}};
        board.progress = [this, arrival](std::size_t written, std::size_t blocks) {
            m_inbox.Push(Progress{arrival, written, blocks});
        };
        // Runs on the job's thread and hands the decision to the station's thread, because the
        // ledger is used there only. The job waits in get() until Handle(Ask&) answers.
        board.beforeWrite = [this, arrival](const std::optional<std::string>& present, std::string& reason) {
            auto answer = std::make_shared<std::promise<Answer>>();
            std::future<Answer> future = answer->get_future();
            m_inbox.Push(Ask{arrival, present, std::move(answer)});
            Answer decided = future.get();
            reason = std::move(decided.reason);
            return decided.serial;
        };
        BoardResult result = board.Run();
        // Only a failed job waits for a departure. Its own look is needed because Done can reach
        // the inbox ahead of the watcher's Departure message.
        const bool left = result.status == BoardStatus::Failed && WaitForDeparture(arrival);
        m_inbox.Push(Done{arrival, std::move(result), left});
    }

    // The references are good for the one Run call: RunStation builds the station as a temporary
    // and runs it within the same expression.
    const StationOptions& m_options;
    VexaDriver& m_driver;
    const std::function<std::string(unsigned)>& m_where;
    Ledger& m_ledger;
    const std::function<void(const StationEvent&)>& m_onEvent;
    // A copy of the options' plan, kept for the whole run and handed to each reservation.
    SerialPlan m_plan;
    // Loaded before the first job starts; the job threads then share it through a pointer.
    ProductionImage m_image;
    StationSummary m_summary;
    Inbox m_inbox;
    std::map<std::uint64_t, std::unique_ptr<Job>> m_jobs;
    // Atomic because job threads read it in WaitForDeparture while the station's thread sets it.
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_watching{true};
};

} // namespace

const char* StationOutcomeName(StationOutcome outcome)
{
    switch (outcome) {
    case StationOutcome::Passed: return "passed";
    case StationOutcome::Failed: return "failed";
    case StationOutcome::Interrupted: return "interrupted";
    case StationOutcome::AlreadyProgrammed: return "already programmed";
    }
    // Reached only by a value outside the enum; it is then told as failed rather than as passed.
    return "failed";
}

StationSummary RunStation(const StationOptions& options, VexaDriver& driver,
                          const std::function<std::string(unsigned number)>& where, Ledger& ledger,
                          const std::function<void(const StationEvent&)>& onEvent,
                          const std::function<bool()>& stopRequested)
{
    return Station(options, driver, where, ledger, onEvent).Run(stopRequested);
}

} // namespace varnel
