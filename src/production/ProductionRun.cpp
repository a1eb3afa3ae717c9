// Many boards at once: each board a job on a thread of its own; the ledger and the events stay
// on the thread that runs them.
#include "production/ProductionRun.h"

#include "driver/VexaDriver.h"
#include "platform/DriverApi.h"
#include "platform/StrFormat.h"
#include "production/ArrivalWatch.h"
#include "production/WaitQueue.h"

#include <atomic>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <variant>

namespace varnel {
namespace {

// How often the run looks at the stop request while it waits.
constexpr auto kStopPoll = std::chrono::milliseconds(50);

// What a job is told before its first block: the serial to write, or why it writes nothing.
struct Answer {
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

// One board's job; its fields beside `halt` belong to the run's thread.
struct Job {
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
    if (r.blocks > 0 && r.blocksWritten == r.blocks)
        return "device left during the verify";
    if (r.blocksWritten > 0 || r.failedAt == EepromStep::WriteBlock)
        return StrFormat("device left during block %zu", r.blocksWritten + 1);
    return "device left before the first block";
}

BoardOutcome OutcomeOf(BoardStatus status)
{
    switch (status) {
    case BoardStatus::Passed: return BoardOutcome::Passed;
    case BoardStatus::Failed: return BoardOutcome::Failed;
    case BoardStatus::Interrupted: return BoardOutcome::Interrupted;
    }
    return BoardOutcome::Failed;
}

class Run {
public:
    Run(const ProductionOptions& options, const ProductionBoards& boards, Ledger& ledger,
        const std::function<void(const ProductionEvent&)>& onEvent, const std::function<bool()>& stopRequested)
        : m_options(options), m_boards(boards), m_ledger(ledger), m_onEvent(onEvent), m_stopRequested(stopRequested),
          m_plan(options.serials)
    {}

    ProductionSummary Go()
    {
        const auto start = std::chrono::steady_clock::now();
        if (!m_image.Load(m_options.imagePath, m_summary.error, m_options.rawImage))
            return m_summary;
        // Checked on the bytes that are written, not on a file that may change in between.
        if (!m_options.approvedSha256.empty() && m_image.sha256 != m_options.approvedSha256) {
            m_summary.error = "the image " + m_image.path + " has SHA-256 " + m_image.sha256 + ", not the approved " +
                              m_options.approvedSha256;
            m_summary.imageNotApproved = true;
            return m_summary;
        }
        m_ledger.SetRecipe(m_options.recipe);
        if (const auto marked = m_ledger.MarkAbandoned(m_summary.error); !marked)
            return m_summary;
        std::vector<std::unique_ptr<Job>> first = BoardsAtStart();
        if (m_options.reservation == SerialReservation::AllBeforeWriting && !ReserveAll(first))
            return m_summary;
        std::set<std::uint64_t> known;
        for (std::unique_ptr<Job>& job : first) {
            known.insert(job->arrival);
            Begin(std::move(job));
        }
        std::optional<ArrivalWatch> watch;
        if (m_boards.arrivals)
            watch.emplace(
                *m_boards.arrivals, std::move(known),
                [this](unsigned number, std::uint64_t arrival) {
                    m_inbox.Push(Arrival{number, arrival});
                },
                [this](std::uint64_t arrival) { m_inbox.Push(Departure{arrival}); });
        // A run on the boards given ends with them; one that takes arrivals, once stopped.
        for (;;) {
            const bool stopping = Stopping();
            if (m_jobs.empty() && (stopping || !m_boards.arrivals))
                break;
            if (auto message = m_inbox.Pop(kStopPoll))
                std::visit([this](auto& m) { Handle(m); }, *message);
            else
                JoinEnded();
        }
        JoinEnded();
        watch.reset();
        m_summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return m_summary;
    }

private:
    // Polls the stop request; once it came, every job is told to stop.
    bool Stopping()
    {
        if (!m_stop && m_stopRequested && m_stopRequested()) {
            m_stop = true;
            for (auto& [arrival, job] : m_jobs)
                job->halt = true;
        }
        return m_stop;
    }

    std::unique_ptr<Job> MakeJob(std::uint64_t arrival, BoardTarget target) const
    {
        auto job = std::make_unique<Job>();
        job->arrival = arrival;
        job->target = std::move(target);
        return job;
    }

    // A board on the driver's bus, told as it is taken.
    std::unique_ptr<Job> Arrived(unsigned number, std::uint64_t arrival)
    {
        auto job = MakeJob(arrival, {DeviceName(number), m_boards.where ? m_boards.where(number) : std::string()});
        Emit(EventOf(ProductionEvent::Kind::Arrived, *job));
        return job;
    }

    // The boards there when the run starts: those given, or those on the driver now.
    std::vector<std::unique_ptr<Job>> BoardsAtStart()
    {
        std::vector<std::unique_ptr<Job>> jobs;
        if (m_boards.arrivals) {
            for (const VexaDriver::Presence& p : m_boards.arrivals->Present())
                jobs.push_back(Arrived(p.number, p.arrival));
            return jobs;
        }
        for (std::size_t i = 0; i < m_boards.present.size(); ++i)
            jobs.push_back(MakeJob(i + 1, m_boards.present[i]));
        return jobs;
    }

    // Every serial is in the ledger before the first board is written; when the ledger
    // refuses one, those reserved so far are marked and nothing is programmed.
    bool ReserveAll(std::vector<std::unique_ptr<Job>>& jobs)
    {
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            if (Reserve(*jobs[i], m_summary.error))
                continue;
            m_summary.error = ReservationRefused(m_summary.error);
            std::string ignored;
            for (std::size_t k = 0; k < i; ++k)
                m_ledger.MarkInterrupted(jobs[k]->record, "the run stopped before this board was written", ignored);
            return false;
        }
        return true;
    }

    std::string ReservationRefused(const std::string& error) const
    {
        return "the ledger " + m_ledger.Describe() + " refused the reservation: " + error;
    }

    // `held`: the serial the board's EEPROM holds, when it was read before the reservation.
    bool Reserve(Job& job, std::string& error, const std::optional<std::string>& held = std::nullopt)
    {
        const BoardIdentity identity{m_image.name, m_image.sha256, job.target.where, m_options.station,
                                     held.value_or(std::string())};
        const auto id = m_ledger.Reserve(identity, m_image.hasSerial, m_plan, job.serial, error);
        if (!id)
            return false;
        job.record = *id;
        Emit(EventOf(ProductionEvent::Kind::Reserved, job));
        return true;
    }

    // Starts a board's job on a thread of its own.
    void Begin(std::unique_ptr<Job> job)
    {
        Job* raw = job.get();
        raw->thread = std::thread([this, raw] { RunJob(*raw); });
        m_jobs.emplace(raw->arrival, std::move(job));
    }

    void Emit(const ProductionEvent& event) const
    {
        if (m_onEvent)
            m_onEvent(event);
    }

    static ProductionEvent EventOf(ProductionEvent::Kind kind, const Job& job)
    {
        ProductionEvent event;
        event.kind = kind;
        event.arrival = job.arrival;
        event.target = job.target;
        event.serial = job.serial;
        event.record = job.record;
        return event;
    }

    void Handle(const Arrival& a)
    {
        if (!m_stop)
            Begin(Arrived(a.number, a.arrival));
    }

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
        ask.answer->set_value(it == m_jobs.end() ? Answer{} : Decide(*it->second, ask.present));
    }

    void Handle(const Progress& p)
    {
        const auto it = m_jobs.find(p.arrival);
        if (it == m_jobs.end())
            return;
        ProductionEvent event = EventOf(ProductionEvent::Kind::Progress, *it->second);
        event.result.blocksWritten = p.written;
        event.result.blocks = p.blocks;
        Emit(event);
    }

    void Handle(Done& done)
    {
        const auto it = m_jobs.find(done.arrival);
        if (it == m_jobs.end())
            return;
        JoinEnded();
        std::unique_ptr<Job> job = std::move(it->second);
        m_jobs.erase(it);
        Stopping(); // a board that failed as the stop came was stopped, not failed

        ProductionEvent event = EventOf(ProductionEvent::Kind::Finished, *job);
        BoardResult& r = event.result = std::move(done.result);
        if (job->alreadyProgrammed) {
            event.outcome = BoardOutcome::AlreadyProgrammed;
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
            event.outcome = OutcomeOf(r.status);
        if (job->record != 0)
            m_ledger.Finish(job->record, r, event.ledgerError);
        Count(event);
        Emit(event);
        m_ended.push_back(std::move(job));
    }

    // A job that told its end may not have returned yet: its thread is joined later, while the
    // run waits or at the next board's end, so that ends arriving together are not held up.
    void JoinEnded()
    {
        for (const std::unique_ptr<Job>& job : m_ended)
            job->thread.join();
        m_ended.clear();
    }

    void Count(const ProductionEvent& event)
    {
        if (!event.ledgerError.empty())
            ++m_summary.unrecorded;
        ++m_summary.boards;
        switch (event.outcome) {
        case BoardOutcome::Passed: ++m_summary.passed; break;
        case BoardOutcome::Failed: ++m_summary.failed; break;
        case BoardOutcome::Interrupted: ++m_summary.interrupted; break;
        case BoardOutcome::AlreadyProgrammed: ++m_summary.alreadyProgrammed; break;
        }
    }

    // Before the first block of a board without a serial yet: a board the ledger has as passed
    // is left alone; any other gets a serial of its own, reserved before it is written.
    Answer Decide(Job& job, const std::optional<std::string>& present)
    {
        if (m_stop)
            return {std::nullopt, "stopped before the board was written"};
        if (present && !m_options.reprogram) {
            std::string error;
            const auto records = m_ledger.List({{}, *present}, error);
            if (!records) {
                job.ledgerRefused = true;
                return {std::nullopt, "the ledger " + m_ledger.Describe() + " cannot be read: " + error};
            }
            for (const LedgerRecord& record : *records) {
                if (record.status == "passed") {
                    job.alreadyProgrammed = true;
                    job.serial = *present;
                    return {std::nullopt, "already programmed, serial " + *present};
                }
            }
        }
        std::string error;
        if (!Reserve(job, error, present)) {
            job.ledgerRefused = true;
            return {std::nullopt, ReservationRefused(error)};
        }
        return {job.serial, {}};
    }

    // On the job's own thread.
    void RunJob(Job& job)
    {
        const std::uint64_t arrival = job.arrival;
        BoardJob board{job.target, &m_image, job.serial, m_options.verify, &job.halt, {}, {}};
        board.progress = [this, arrival](std::size_t written, std::size_t blocks) {
            m_inbox.Push(Progress{arrival, written, blocks});
        };
        // A board reserved at the start has its serial; any other asks for one once it is ready.
        if (job.record == 0)
            board.beforeWrite = [this, arrival](const std::optional<std::string>& present, std::string& reason) {
                auto answer = std::make_shared<std::promise<Answer>>();
                std::future<Answer> future = answer->get_future();
                m_inbox.Push(Ask{arrival, present, std::move(answer)});
                Answer decided = future.get();
                reason = std::move(decided.reason);
                return decided.serial;
            };
        BoardResult result = board.Run();
        const bool left = result.status == BoardStatus::Failed && m_boards.arrivals &&
                          WaitForDeparture(*m_boards.arrivals, arrival, m_options.departureGrace, m_stop);
        m_inbox.Push(Done{arrival, std::move(result), left});
    }

    const ProductionOptions& m_options;
    const ProductionBoards& m_boards;
    Ledger& m_ledger;
    const std::function<void(const ProductionEvent&)>& m_onEvent;
    const std::function<bool()>& m_stopRequested;
    SerialPlan m_plan;
    ProductionImage m_image;
    ProductionSummary m_summary;
    Inbox m_inbox;
    std::map<std::uint64_t, std::unique_ptr<Job>> m_jobs;
    std::vector<std::unique_ptr<Job>> m_ended; // their threads not joined yet
    std::atomic<bool> m_stop{false};
};

} // namespace

const char* BoardOutcomeName(BoardOutcome outcome)
{
    switch (outcome) {
    case BoardOutcome::Passed: return "passed";
    case BoardOutcome::Failed: return "failed";
    case BoardOutcome::Interrupted: return "interrupted";
    case BoardOutcome::AlreadyProgrammed: return "already programmed";
    }
    return "failed";
}

ProductionSummary RunProduction(const ProductionOptions& options, const ProductionBoards& boards, Ledger& ledger,
                                const std::function<void(const ProductionEvent&)>& onEvent,
                                const std::function<bool()>& stopRequested)
{
    return Run(options, boards, ledger, onEvent, stopRequested).Go();
}

} // namespace varnel
