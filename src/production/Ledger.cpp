// The ledger: one record per board, serials unique under the database's own constraint.
#include "production/Ledger.h"

#include "platform/StrFormat.h"
#include "production/LedgerConnection.h"
#include "production/LedgerStatements.h"
#include "production/LedgerThread.h"

#include <QDateTime>
#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>
#include <QVariant>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <random>
#include <unistd.h>

namespace varnel {
namespace {
// How often a waiting call looks at the stop request, and how long calls may still take
// once it has come.
constexpr auto kWaitPoll = std::chrono::milliseconds(50);
constexpr auto kStopGrace = std::chrono::milliseconds(300);
// A server that has not answered for this long is worth a word.
constexpr auto kSlowAnswer = std::chrono::seconds(1);
// The server's own statement limit ends a statement first; this much later the call is given up.
constexpr auto kAnswerMargin = std::chrono::seconds(1);

// Numbers the connection names: Qt finds a database connection by its name across the whole
// program, and an abandoned one may still be in use when its successor is made.
std::atomic<unsigned> g_connections{0};

std::string ErrorText(const QSqlError& error)
{
    return LedgerErrorText(error);
}

// From 0 to 32767, both included. The lock is there because the one generator is shared by every
// ledger, and each has a thread of its own.
unsigned DefaultRandom()
{
    static std::mutex mutex;
    static std::mt19937 generator{std::random_device{}()};
    std::lock_guard lock(mutex);
    return std::uniform_int_distribution<unsigned>(0, 32767)(generator);
}

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

Ledger::Ledger(std::string location, LedgerAccess access) : m_location(std::move(location)), m_access(access)
{
    m_postgres = m_location.starts_with("postgresql://") || m_location.starts_with("postgres://");
}

Ledger::~Ledger() = default;

std::string Ledger::DefaultLocation()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string base;
    // A relative path is passed over, as the XDG rules ask, and so is an empty value.
    if (xdg && *xdg == '/')
        base = xdg;
    else
        base = QDir::homePath().toStdString() + "/.local/share";
    return base + "/varnel/ledger.sqlite";
}

// A connection copies the limits when Call makes it, so set them before Open.
void Ledger::SetLimits(const LedgerLimits& limits)
{
    m_limits = limits;
}

// Call asks `stop` about every 50 ms, on the caller's thread and with the call's mutex held, so it
// should return quickly.
void Ledger::StopWaitingWhen(std::function<bool()> stop)
{
    m_stop = std::move(stop);
}

void Ledger::SetRecipe(std::string name)
{
    m_recipe = std::move(name);
}

const char* ProgramVersion()
{
    return VARNEL_VERSION;
}

// Heard at most once in a call, on the thread that made it and with the call's mutex released.
void Ledger::OnWait(std::function<void(const std::string& notice)> notice)
{
    m_notice = std::move(notice);
}

std::string Ledger::Describe() const
{
    return DescribeLedgerAddress(m_location);
}

// Runs `work` on the ledger's own thread and waits for it, so that a database that hangs does not
// hang the caller with it. `work` may go on after Call has given up and returned false: it must
// own what it uses, by copy or shared pointer, and not refer to the caller's variables. `error` is
// set on failure alone.
bool Ledger::Call(std::function<bool(Connection&, std::string&)> work, std::string& error)
{
    if (!m_connection || m_stoppedWaiting) {
        error = m_connection ? "stopped while waiting for the ledger" : "the ledger is not open";
        return false;
    }
    if (!m_thread || m_thread->Abandoned()) {
        // The last connection hangs on a call that was given up: a fresh one for this call.
        auto fresh = std::make_shared<Connection>();
        fresh->name = QStringLiteral("varnel-ledger-%1").arg(g_connections.fetch_add(1));
        fresh->address = m_connection->address;
        fresh->access = m_access;
        fresh->limits = m_limits;
        m_connection = fresh;
        m_thread = std::make_unique<LedgerThread>([fresh] { fresh->Close(); });
    }
    const std::shared_ptr<Connection> connection = m_connection;
    // Shared with the posted work, as the connection is: an abandoned call may write its result
    // here long after this function has returned.
    auto outcome = std::make_shared<std::pair<bool, std::string>>(false, std::string());
    connection->busy = false; // no earlier call's lock wait is told for this one
    const auto call = m_thread->Post([connection, outcome, work = std::move(work)](const std::atomic<bool>& cancelled) {
        connection->cancelled = &cancelled;
        outcome->first = connection->Run(work, outcome->second);
        connection->cancelled = nullptr;
    });
    // Time to connect counts only while the connection is not open. With 5 s to connect and 10 s a
    // statement, a first call is allowed 15 s and given up after 16, a later one 10 and 11.
    const auto allowed = (connection->open ? std::chrono::milliseconds(0) : m_limits.connect) + m_limits.statement;
    const auto limit = allowed + kAnswerMargin;
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> stopSeen;
    bool told = false;
    std::unique_lock lock(call->mutex);
    while (!call->done) {
        const auto now = std::chrono::steady_clock::now();
        // Only the first sight of the request is noted, so the 300 ms run from there and a call
        // about to finish can still do so.
        if (!stopSeen && m_stop && m_stop())
            stopSeen = now;
        if (stopSeen && now - *stopSeen >= kStopGrace) {
            // Told to stop and still waiting: this call and every later one give up.
            m_stoppedWaiting = true;
            error = "stopped while waiting for the ledger";
            break;
        }
        if (now - start >= limit) {
            error = StrFormat("the ledger did not answer within %lld s",
                              static_cast<long long>(std::chrono::ceil<std::chrono::seconds>(allowed).count()));
            break;
        }
        const bool busy = connection->busy;
        // A lock held by another program is told for either kind of database, a slow answer for
        // PostgreSQL only.
        if (!told && m_notice && (busy || (m_postgres && now - start >= kSlowAnswer))) {
            told = true;
            // A lock is waited for at most a statement's time; an answer at most the call's.
            const long long seconds =
                std::chrono::ceil<std::chrono::seconds>(busy ? m_limits.statement : allowed).count();
            // Released, because the callback may take long and the ledger's thread needs the mutex
            // to report its end. The `continue` looks at `done` again, as the call may have ended
            // meanwhile.
            lock.unlock();
            m_notice(busy ? StrFormat("the ledger is busy: another program is writing; waiting up to %lld s", seconds)
                          : StrFormat("the ledger %s has not answered for a second; waiting up to %lld s",
                                      Describe().c_str(), seconds));
            lock.lock();
            continue;
        }
        // Wakes early when the call ends, otherwise after 50 ms, to look at the stop and the limit
        // again.
        call->ended.wait_for(lock, kWaitPoll);
    }
    if (!call->done) {
        // The database call goes on without us: it writes nothing more, and its thread ends
        // whenever the call does.
        call->cancelled = true;
        lock.unlock();
        // Marks the thread as given up, so the next call makes a new connection and thread instead
        // of queuing behind this one.
        m_thread->Abandon();
        return false;
    }
    if (!outcome->first)
        error = outcome->second;
    return outcome->first;
}

// A location that cannot be parsed leaves an earlier connection in place. The schema is migrated
// for write access and merely checked otherwise, through Call, so opening is under the same limits
// as later work.
bool Ledger::Open(std::string& error)
{
    const auto address = ParseLedgerAddress(m_location, error);
    if (!address)
        return false;
    m_connection = std::make_shared<Connection>();
    m_connection->address = *address;
    // Without a thread, Call builds the real connection from this one's address, adding name,
    // access and limits.
    m_thread.reset();
    const LedgerAccess access = m_access;
    return Call(
        [access](Connection& c, std::string& failure) {
            return access == LedgerAccess::Write ? ledgersql::MigrateSchema(c, failure)
                                                 : ledgersql::CheckSchema(c, failure);
        },
        error);
}

// Adds a board's row and returns its id, which Finish or MarkInterrupted takes later. The work
// fills a shared copy of the plan; `plan.from` and `serial` are taken over only on success, so
// after a failure they hold what they held before.
std::optional<std::int64_t> Ledger::Reserve(const BoardIdentity& board, bool wantSerial, SerialPlan& plan,
                                            std::string& serial, std::string& error)
{
    if (!plan.clock)
        plan.clock = [] { return std::time(nullptr); };
    if (!plan.random)
        plan.random = DefaultRandom;
    struct Reservation {
        SerialPlan plan;
        std::string serial;
        std::int64_t id = 0;
    };
    auto reservation = std::make_shared<Reservation>();
    reservation->plan = plan;
    const bool done = Call(
        [reservation, board, recipe = m_recipe, wantSerial](Connection& c, std::string& failure) {
            return c.Transaction(failure, [&](std::string& stepFailure) {
                return ledgersql::InsertReservation(c, board, recipe, wantSerial, reservation->plan,
                                                    reservation->serial, reservation->id, stepFailure);
            });
        },
        error);
    if (!done)
        return std::nullopt;
    plan.from = reservation->plan.from;
    serial = reservation->serial;
    return reservation->id;
}

// Closes the row Reserve made. `id` and `result` are copied into the work, which may outlast the
// caller's own.
bool Ledger::Finish(std::int64_t id, const BoardResult& result, std::string& error)
{
    return Call(
        [id, result](Connection& c, std::string& failure) {
            return c.Transaction(failure, [&](std::string& stepFailure) {
                QSqlQuery update(c.Db());
                update.prepare(
                    QStringLiteral("UPDATE boards SET ended_at = :ended, blocks = :blocks, verify = :verify, "
                                   "status = :status, reason = :reason, ids = :ids WHERE id = :id"));
                update.bindValue(QStringLiteral(":ended"), Text(TimeText(result.ended)));
                update.bindValue(QStringLiteral(":blocks"), static_cast<int>(result.blocksWritten));
                update.bindValue(QStringLiteral(":verify"), QString::fromLatin1(VerifyName(result.verify)));
                update.bindValue(QStringLiteral(":status"), QString::fromLatin1(BoardStatusName(result.status)));
                update.bindValue(QStringLiteral(":reason"), Text(result.reason));
                update.bindValue(QStringLiteral(":ids"), Text(result.ids));
                update.bindValue(QStringLiteral(":id"), static_cast<qlonglong>(id));
                return ledgersql::UpdatedOne(update, id, stepFailure);
            });
        },
        error);
}

// Touches only a row still reserved, so a result stored by Finish is not overwritten; finding no
// such row counts as success too.
bool Ledger::MarkInterrupted(std::int64_t id, const std::string& reason, std::string& error)
{
    return Call(
        [id, reason](Connection& c, std::string& failure) {
            return c.Transaction(failure, [&](std::string& stepFailure) {
                QSqlQuery update(c.Db());
                update.prepare(QStringLiteral("UPDATE boards SET status = 'interrupted', reason = :reason, ended_at = "
                                              ":ended WHERE id = :id AND status = 'reserved'"));
                update.bindValue(QStringLiteral(":reason"), Text(reason));
                update.bindValue(QStringLiteral(":ended"), Text(TimeText(std::chrono::system_clock::now())));
                update.bindValue(QStringLiteral(":id"), static_cast<qlonglong>(id));
                if (!update.exec()) {
                    stepFailure = ErrorText(update.lastError());
                    return false;
                }
                return true;
            });
        },
        error);
}

std::optional<int> Ledger::MarkAbandoned(std::string& error)
{
    auto marked = std::make_shared<int>(0);
    const bool done = Call(
        [marked](Connection& c, std::string& failure) {
            return c.Transaction(
                failure, [&](std::string& stepFailure) { return ledgersql::MarkGone(c, *marked, stepFailure); });
        },
        error);
    return done ? std::optional<int>(*marked) : std::nullopt;
}

std::optional<std::vector<LedgerRecord>> Ledger::List(const LedgerFilter& filter, std::string& error)
{
    auto records = std::make_shared<std::vector<LedgerRecord>>();
    const bool done =
        Call([records, filter](Connection& c,
                               std::string& failure) { return ledgersql::ReadRecords(c, filter, *records, failure); },
             error);
    if (!done)
        return std::nullopt;
    return std::move(*records);
}

// UTC with a fixed width, so that comparing texts compares times: 1500 ms after the epoch gives
// "1970-01-01T00:00:01.500Z".
std::string Ledger::TimeText(std::chrono::system_clock::time_point time)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"))
        .toStdString();
}

// Gives the same form as TimeText. A time without a zone is local, and a date alone means the
// start of that local day: "2024-03-05" one hour ahead of UTC becomes "2024-03-04T23:00:00.000Z".
std::optional<std::string> Ledger::ParseTime(const std::string& text)
{
    const QString given = Text(text).trimmed();
    QDateTime time = QDateTime::fromString(given, Qt::ISODateWithMs);
    if (!time.isValid()) {
        const QDate date = QDate::fromString(given, Qt::ISODate);
        if (!date.isValid())
            return std::nullopt;
        time = date.startOfDay();
    }
    // Straight to the ledger's text, which compares as text: four-digit years only.
    const QDateTime utc = time.toUTC();
    // Checked after the shift to UTC, which can change the year: 9999-12-31 23:00 five hours
    // behind UTC falls into 10000.
    if (!utc.isValid() || utc.date().year() < 1 || utc.date().year() > 9999)
        return std::nullopt;
    return utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'")).toStdString();
}

} // namespace varnel
