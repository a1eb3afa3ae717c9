// The ledger: one record per board, serials unique under the database's own constraint.
#include "production/Ledger.h"

#include "firmware/EepromSerial.h"
#include "platform/StrFormat.h"
#include "production/LedgerConnection.h"
#include "production/LedgerThread.h"

#include <QDateTime>
#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTimeZone>
#include <QVariant>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <random>
#include <signal.h>
#include <unistd.h>

namespace varnel {
namespace {

// Draws for one serial before the ledger counts as full.
constexpr int kSerialAttempts = 1000;
constexpr std::uint64_t kSerialLimit = 9'999'999'999ULL;

// How often a waiting call looks at the stop request, and how long calls may still take
// once it has come.
constexpr auto kWaitPoll = std::chrono::milliseconds(50);
constexpr auto kStopGrace = std::chrono::milliseconds(300);
// A server that has not answered for this long is worth a word.
constexpr auto kSlowAnswer = std::chrono::seconds(1);
// The server's own statement limit ends a statement first; this much later the call is given up.
constexpr auto kAnswerMargin = std::chrono::seconds(1);

std::atomic<unsigned> g_connections{0};

std::string ErrorText(const QSqlError& error)
{
    return LedgerErrorText(error);
}

unsigned DefaultRandom()
{
    static std::mutex mutex;
    static std::mt19937 generator{std::random_device{}()};
    std::lock_guard lock(mutex);
    return std::uniform_int_distribution<unsigned>(0, 32767)(generator);
}

QString HostName()
{
    return QSysInfo::machineHostName();
}

bool ProcessIsGone(std::int64_t pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

std::string SequenceText(std::uint64_t number)
{
    return StrFormat("%010llu", static_cast<unsigned long long>(number));
}

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

const char* kBoardColumns = "id, serial, image_name, image_sha256, ids, location, station, host, pid, started_at, "
                            "ended_at, blocks, verify, status, reason";

} // namespace

namespace {

using Connection = Ledger::Connection;

bool MigrateSchema(Connection& c, std::string& error)
{
    // One process at a time creates or migrates: the others wait and find it done.
    return c.Transaction(error, [&c](std::string& step) {
        if (c.address.postgres && !c.Exec(QStringLiteral("SELECT pg_advisory_xact_lock(2842001)"), step))
            return false;
        if (!c.Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS ledger_schema (version INTEGER NOT NULL)"), step))
            return false;
        QSqlQuery query(c.Db());
        if (!query.exec(QStringLiteral("SELECT MAX(version) FROM ledger_schema"))) {
            step = ErrorText(query.lastError());
            return false;
        }
        const int version = query.next() && !query.value(0).isNull() ? query.value(0).toInt() : 0;
        query.finish();
        if (version > kLedgerSchemaVersion) {
            step = StrFormat("the ledger's schema version %d is newer than this program's (%d)", version,
                             kLedgerSchemaVersion);
            return false;
        }
        if (version < 1) {
            const QString id = c.address.postgres ? QStringLiteral("id BIGSERIAL PRIMARY KEY")
                                                  : QStringLiteral("id INTEGER PRIMARY KEY AUTOINCREMENT");
            const QString create =
                QStringLiteral("CREATE TABLE boards (%1, serial TEXT UNIQUE, serial_kind TEXT NOT NULL, "
                               "image_name TEXT NOT NULL, image_sha256 TEXT NOT NULL, ids TEXT NOT NULL DEFAULT '', "
                               "location TEXT NOT NULL, station TEXT NOT NULL, host TEXT NOT NULL, pid BIGINT NOT "
                               "NULL, started_at TEXT NOT NULL, ended_at TEXT, blocks INTEGER NOT NULL DEFAULT 0, "
                               "verify TEXT NOT NULL DEFAULT 'not checked', status TEXT NOT NULL CHECK (status IN "
                               "('reserved', 'passed', 'failed', 'interrupted')), reason TEXT NOT NULL DEFAULT '')")
                    .arg(id);
            if (!c.Exec(create, step) ||
                !c.Exec(QStringLiteral("CREATE INDEX boards_started ON boards (started_at)"), step))
                return false;
        }
        if (version < kLedgerSchemaVersion)
            return c.Exec(QStringLiteral("DELETE FROM ledger_schema"), step) &&
                   c.Exec(QStringLiteral("INSERT INTO ledger_schema (version) VALUES (%1)").arg(kLedgerSchemaVersion),
                          step);
        return true;
    });
}

// A reader changes nothing: a ledger it cannot read records from is an error.
bool CheckSchema(Connection& c, std::string& error)
{
    QSqlQuery query(c.Db());
    if (!query.exec(QStringLiteral("SELECT MAX(version) FROM ledger_schema"))) {
        error = "not a ledger (no schema version): " + ErrorText(query.lastError());
        return false;
    }
    const int version = query.next() && !query.value(0).isNull() ? query.value(0).toInt() : 0;
    if (version > kLedgerSchemaVersion) {
        error = StrFormat("the ledger's schema version %d is newer than this program's (%d)", version,
                          kLedgerSchemaVersion);
        return false;
    }
    if (version < 1) {
        error = "the ledger has no records yet (its schema is not made)";
        return false;
    }
    return true;
}

// An UPDATE of one record, which must be there.
bool UpdatedOne(QSqlQuery& update, std::int64_t id, std::string& error)
{
    if (!update.exec()) {
        error = ErrorText(update.lastError());
        return false;
    }
    if (update.numRowsAffected() != 1) {
        error = StrFormat("the ledger holds no record %lld", static_cast<long long>(id));
        return false;
    }
    return true;
}

bool InsertReservation(Connection& c, const BoardIdentity& board, bool wantSerial, SerialPlan& plan,
                       std::string& serial, std::int64_t& id, std::string& error)
{
    QSqlDatabase db = c.Db();
    std::uint64_t next = plan.from.value_or(0);
    if (wantSerial && plan.from) {
        // Past the highest consecutive serial handed out from here on, so a long ledger does
        // not make each reservation walk through every earlier one.
        QSqlQuery highest(db);
        highest.prepare(
            QStringLiteral("SELECT MAX(serial) FROM boards WHERE serial_kind = 'sequence' AND serial >= :from"));
        highest.bindValue(QStringLiteral(":from"), Text(SequenceText(next)));
        if (!highest.exec()) {
            error = ErrorText(highest.lastError());
            return false;
        }
        if (highest.next() && !highest.value(0).isNull())
            next = std::max<std::uint64_t>(next, highest.value(0).toString().toULongLong() + 1);
    }

    for (int attempt = 0; attempt < kSerialAttempts; ++attempt) {
        if (c.Cancelled(error))
            return false;
        QVariant candidate; // null: no serial
        if (wantSerial) {
            if (plan.from) {
                if (next > kSerialLimit) {
                    error = "no serial numbers left below 10000000000";
                    return false;
                }
                candidate = Text(SequenceText(next));
            } else {
                const std::time_t now = plan.clock();
                candidate =
                    Text(ClockSerialText(static_cast<std::uint64_t>(now < 0 ? 0 : now), plan.random() & 0x7FFF));
            }
        }
        // A savepoint, so that a serial that is taken undoes only this attempt.
        if (!c.Exec(QStringLiteral("SAVEPOINT attempt"), error))
            return false;
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral(
            "INSERT INTO boards (serial, serial_kind, image_name, image_sha256, location, station, host, pid, "
            "started_at, status) VALUES (:serial, :kind, :image, :sha, :location, :station, :host, :pid, :started, "
            "'reserved') RETURNING id"));
        insert.bindValue(QStringLiteral(":serial"), wantSerial ? candidate : QVariant(QMetaType(QMetaType::QString)));
        insert.bindValue(QStringLiteral(":kind"), !wantSerial ? QStringLiteral("none")
                                                  : plan.from ? QStringLiteral("sequence")
                                                              : QStringLiteral("clock"));
        insert.bindValue(QStringLiteral(":image"), Text(board.imageName));
        insert.bindValue(QStringLiteral(":sha"), Text(board.imageSha256));
        insert.bindValue(QStringLiteral(":location"), Text(board.where));
        insert.bindValue(QStringLiteral(":station"), Text(board.station));
        insert.bindValue(QStringLiteral(":host"), HostName());
        insert.bindValue(QStringLiteral(":pid"), static_cast<qlonglong>(::getpid()));
        insert.bindValue(QStringLiteral(":started"), Text(Ledger::TimeText(std::chrono::system_clock::now())));
        if (insert.exec() && insert.next()) {
            id = insert.value(0).toLongLong();
            // The statement runs to its end here: what it wrote is part of the transaction.
            while (insert.next()) {
            }
            const bool ended = !insert.lastError().isValid();
            if (!ended) {
                error = ErrorText(insert.lastError());
                return false;
            }
            insert.finish();
            serial = wantSerial ? candidate.toString().toStdString() : std::string();
            if (wantSerial && plan.from)
                plan.from = next + 1;
            return c.Exec(QStringLiteral("RELEASE SAVEPOINT attempt"), error);
        }
        const std::string failure = ErrorText(insert.lastError());
        insert.finish();
        std::string ignored;
        c.Exec(QStringLiteral("ROLLBACK TO SAVEPOINT attempt"), ignored);
        // A serial that is taken draws again; anything else is the ledger refusing.
        QSqlQuery taken(db);
        taken.prepare(QStringLiteral("SELECT 1 FROM boards WHERE serial = :serial"));
        taken.bindValue(QStringLiteral(":serial"), candidate);
        if (!wantSerial || !taken.exec() || !taken.next()) {
            error = failure;
            return false;
        }
        ++next;
    }
    error = "no free serial number found";
    return false;
}

bool MarkGone(Connection& c, int& marked, std::string& error)
{
    QSqlDatabase db = c.Db();
    QSqlQuery pids(db);
    pids.prepare(QStringLiteral("SELECT DISTINCT pid FROM boards WHERE status = 'reserved' AND host = :host"));
    pids.bindValue(QStringLiteral(":host"), HostName());
    if (!pids.exec()) {
        error = ErrorText(pids.lastError());
        return false;
    }
    std::vector<std::int64_t> gone;
    while (pids.next())
        if (const std::int64_t pid = pids.value(0).toLongLong(); pid != ::getpid() && ProcessIsGone(pid))
            gone.push_back(pid);
    pids.finish();
    for (const std::int64_t pid : gone) {
        QSqlQuery update(db);
        update.prepare(QStringLiteral("UPDATE boards SET status = 'interrupted', reason = 'the program ended before "
                                      "the board was finished', ended_at = :ended WHERE status = 'reserved' AND host "
                                      "= :host AND pid = :pid"));
        update.bindValue(QStringLiteral(":ended"), Text(Ledger::TimeText(std::chrono::system_clock::now())));
        update.bindValue(QStringLiteral(":host"), HostName());
        update.bindValue(QStringLiteral(":pid"), static_cast<qlonglong>(pid));
        if (!update.exec()) {
            error = ErrorText(update.lastError());
            return false;
        }
        marked += update.numRowsAffected();
    }
    return true;
}

bool ReadRecords(Connection& c, const LedgerFilter& filter, std::vector<LedgerRecord>& records, std::string& error)
{
    QString statement = QStringLiteral("SELECT %1 FROM boards WHERE 1 = 1").arg(QString::fromLatin1(kBoardColumns));
    if (!filter.since.empty())
        statement += QStringLiteral(" AND started_at >= :since");
    if (!filter.serial.empty())
        statement += QStringLiteral(" AND serial = :serial");
    statement += QStringLiteral(" ORDER BY id");
    QSqlQuery query(c.Db());
    query.setForwardOnly(true);
    query.prepare(statement);
    if (!filter.since.empty())
        query.bindValue(QStringLiteral(":since"), Text(filter.since));
    if (!filter.serial.empty())
        query.bindValue(QStringLiteral(":serial"), Text(filter.serial));
    if (!query.exec()) {
        error = ErrorText(query.lastError());
        return false;
    }
    while (query.next()) {
        LedgerRecord r;
        int column = 0;
        r.id = query.value(column++).toLongLong();
        r.serial = query.value(column++).toString().toStdString();
        r.imageName = query.value(column++).toString().toStdString();
        r.imageSha256 = query.value(column++).toString().toStdString();
        r.ids = query.value(column++).toString().toStdString();
        r.where = query.value(column++).toString().toStdString();
        r.station = query.value(column++).toString().toStdString();
        r.host = query.value(column++).toString().toStdString();
        r.pid = query.value(column++).toLongLong();
        r.startedAt = query.value(column++).toString().toStdString();
        r.endedAt = query.value(column++).toString().toStdString();
        r.blocks = query.value(column++).toInt();
        r.verify = query.value(column++).toString().toStdString();
        r.status = query.value(column++).toString().toStdString();
        r.reason = query.value(column++).toString().toStdString();
        records.push_back(std::move(r));
    }
    if (query.lastError().isValid()) {
        error = ErrorText(query.lastError());
        return false;
    }
    return true;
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
    if (xdg && *xdg == '/')
        base = xdg;
    else
        base = QDir::homePath().toStdString() + "/.local/share";
    return base + "/varnel/ledger.sqlite";
}

void Ledger::SetLimits(const LedgerLimits& limits)
{
    m_limits = limits;
}

void Ledger::StopWaitingWhen(std::function<bool()> stop)
{
    m_stop = std::move(stop);
}

void Ledger::OnWait(std::function<void(const std::string& notice)> notice)
{
    m_notice = std::move(notice);
}

bool Ledger::IsPostgres() const
{
    return m_postgres;
}

std::string Ledger::Describe() const
{
    return DescribeLedgerAddress(m_location);
}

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
    auto outcome = std::make_shared<std::pair<bool, std::string>>(false, std::string());
    const auto call = m_thread->Post([connection, outcome, work = std::move(work)](const std::atomic<bool>& cancelled) {
        connection->cancelled = &cancelled;
        outcome->first = connection->Run(work, outcome->second);
        connection->cancelled = nullptr;
    });
    const auto allowed = (connection->open ? std::chrono::milliseconds(0) : m_limits.connect) + m_limits.statement;
    const auto limit = allowed + kAnswerMargin;
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> stopSeen;
    bool told = false;
    std::unique_lock lock(call->mutex);
    while (!call->done) {
        const auto now = std::chrono::steady_clock::now();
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
        if (!told && m_notice && (busy || (m_postgres && now - start >= kSlowAnswer))) {
            told = true;
            // A lock is waited for at most a statement's time; an answer at most the call's.
            const long long seconds =
                std::chrono::ceil<std::chrono::seconds>(busy ? m_limits.statement : allowed).count();
            lock.unlock();
            m_notice(busy ? StrFormat("the ledger is busy: another program is writing; waiting up to %lld s", seconds)
                          : StrFormat("the ledger %s has not answered for a second; waiting up to %lld s",
                                      Describe().c_str(), seconds));
            lock.lock();
            continue;
        }
        call->ended.wait_for(lock, kWaitPoll);
    }
    if (!call->done) {
        // The database call goes on without us: it writes nothing more, and its thread ends
        // whenever the call does.
        call->cancelled = true;
        lock.unlock();
        m_thread->Abandon();
        return false;
    }
    if (!outcome->first)
        error = outcome->second;
    return outcome->first;
}

bool Ledger::Open(std::string& error)
{
    const auto address = ParseLedgerAddress(m_location, error);
    if (!address)
        return false;
    m_connection = std::make_shared<Connection>();
    m_connection->address = *address;
    m_thread.reset();
    const LedgerAccess access = m_access;
    return Call(
        [access](Connection& c, std::string& failure) {
            return access == LedgerAccess::Write ? MigrateSchema(c, failure) : CheckSchema(c, failure);
        },
        error);
}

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
        [reservation, board, wantSerial](Connection& c, std::string& failure) {
            return c.Transaction(failure, [&](std::string& stepFailure) {
                return InsertReservation(c, board, wantSerial, reservation->plan, reservation->serial, reservation->id,
                                         stepFailure);
            });
        },
        error);
    if (!done)
        return std::nullopt;
    plan.from = reservation->plan.from;
    serial = reservation->serial;
    return reservation->id;
}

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
                return UpdatedOne(update, id, stepFailure);
            });
        },
        error);
}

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
            return c.Transaction(failure, [&](std::string& stepFailure) { return MarkGone(c, *marked, stepFailure); });
        },
        error);
    return done ? std::optional<int>(*marked) : std::nullopt;
}

std::optional<std::vector<LedgerRecord>> Ledger::List(const LedgerFilter& filter, std::string& error)
{
    auto records = std::make_shared<std::vector<LedgerRecord>>();
    const bool done = Call(
        [records, filter](Connection& c, std::string& failure) { return ReadRecords(c, filter, *records, failure); },
        error);
    if (!done)
        return std::nullopt;
    return std::move(*records);
}

std::string Ledger::TimeText(std::chrono::system_clock::time_point time)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"))
        .toStdString();
}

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
    if (!utc.isValid() || utc.date().year() < 1 || utc.date().year() > 9999)
        return std::nullopt;
    return utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'")).toStdString();
}

} // namespace varnel
