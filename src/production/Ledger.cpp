// The ledger: one record per board, serials unique under the database's own constraint.
#include "production/Ledger.h"

#include "firmware/EepromSerial.h"
#include "platform/StrFormat.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTimeZone>
#include <QUrl>
#include <QUrlQuery>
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

std::atomic<unsigned> g_connections{0};

std::string ErrorText(const QSqlError& error)
{
    QString text = error.text().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("unknown database error");
    return text.toStdString();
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

Ledger::Ledger(std::string location)
    : m_location(std::move(location)), m_connection(QStringLiteral("varnel-ledger-%1").arg(g_connections.fetch_add(1)))
{
    m_postgres = m_location.starts_with("postgresql://") || m_location.starts_with("postgres://");
}

Ledger::~Ledger()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isValid())
            db.close();
    }
    if (QSqlDatabase::contains(m_connection))
        QSqlDatabase::removeDatabase(m_connection);
}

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

std::string Ledger::Describe() const
{
    if (!m_postgres)
        return "sqlite:" + m_location.substr(m_location.starts_with("sqlite:") ? 7
                                             : m_location.starts_with("file:") ? 5
                                                                               : 0);
    QUrl url(Text(m_location));
    url.setPassword(QString());
    return url.toString().toStdString();
}

bool Ledger::Open(std::string& error)
{
    if (m_postgres) {
        const QUrl url(Text(m_location));
        if (!url.isValid()) {
            error = "not a PostgreSQL address: " + Describe();
            return false;
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection);
        const QUrlQuery query(url);
        QString host = url.host();
        if (query.hasQueryItem(QStringLiteral("host")))
            host = query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
        if (!host.isEmpty())
            db.setHostName(host);
        if (url.port() > 0)
            db.setPort(url.port());
        if (!url.userName().isEmpty())
            db.setUserName(url.userName());
        if (!url.password().isEmpty())
            db.setPassword(url.password());
        QString name = url.path();
        if (name.startsWith(QLatin1Char('/')))
            name.remove(0, 1);
        if (!name.isEmpty())
            db.setDatabaseName(name);
        db.setConnectOptions(QStringLiteral("connect_timeout=10"));
    } else {
        std::string path = m_location;
        for (const char* prefix : {"sqlite:", "file:"})
            if (path.starts_with(prefix))
                path = path.substr(std::string(prefix).size());
        if (path.empty()) {
            error = "no ledger file named";
            return false;
        }
        const QFileInfo info(Text(path));
        if (!QDir().mkpath(info.absolutePath())) {
            error = "cannot make the folder " + info.absolutePath().toStdString();
            return false;
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(info.absoluteFilePath());
        // Other processes write the same file: wait for their locks instead of failing.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.isValid()) {
        error = std::string("the Qt SQL driver ") + (m_postgres ? "QPSQL" : "QSQLITE") + " is not installed";
        return false;
    }
    if (!db.open()) {
        error = ErrorText(db.lastError());
        return false;
    }
    std::string ignored;
    if (m_postgres) {
        // "already exists, skipping" is no news for a ledger that is in use.
        Exec(QStringLiteral("SET client_min_messages = warning"), ignored);
    } else {
        // Readers do not block the writer; a committed write survives a crash of the program.
        Exec(QStringLiteral("PRAGMA journal_mode=WAL"), ignored);
        Exec(QStringLiteral("PRAGMA synchronous=NORMAL"), ignored);
    }
    return Migrate(error);
}

bool Ledger::Exec(const QString& statement, std::string& error)
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(statement)) {
        error = ErrorText(query.lastError());
        return false;
    }
    return true;
}

bool Ledger::Migrate(std::string& error)
{
    // One process at a time creates or migrates: the others wait and find it done.
    if (m_postgres) {
        if (!Exec(QStringLiteral("BEGIN"), error) ||
            !Exec(QStringLiteral("SELECT pg_advisory_xact_lock(2842001)"), error))
            return false;
    } else if (!Exec(QStringLiteral("BEGIN IMMEDIATE"), error)) {
        return false;
    }
    auto fail = [&](std::string text) {
        std::string ignored;
        Exec(QStringLiteral("ROLLBACK"), ignored);
        error = std::move(text);
        return false;
    };
    std::string step;
    if (!Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS ledger_schema (version INTEGER NOT NULL)"), step))
        return fail(step);
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(QStringLiteral("SELECT MAX(version) FROM ledger_schema")))
        return fail(ErrorText(query.lastError()));
    const int version = query.next() && !query.value(0).isNull() ? query.value(0).toInt() : 0;
    query.finish();
    if (version > kLedgerSchemaVersion)
        return fail(StrFormat("the ledger's schema version %d is newer than this program's (%d)", version,
                              kLedgerSchemaVersion));
    if (version < 1) {
        const QString id = m_postgres ? QStringLiteral("id BIGSERIAL PRIMARY KEY")
                                      : QStringLiteral("id INTEGER PRIMARY KEY AUTOINCREMENT");
        const QString create =
            QStringLiteral("CREATE TABLE boards (%1, serial TEXT UNIQUE, serial_kind TEXT NOT NULL, "
                           "image_name TEXT NOT NULL, image_sha256 TEXT NOT NULL, ids TEXT NOT NULL DEFAULT '', "
                           "location TEXT NOT NULL, station TEXT NOT NULL, host TEXT NOT NULL, pid BIGINT NOT NULL, "
                           "started_at TEXT NOT NULL, ended_at TEXT, blocks INTEGER NOT NULL DEFAULT 0, "
                           "verify TEXT NOT NULL DEFAULT 'not checked', status TEXT NOT NULL CHECK (status IN "
                           "('reserved', 'passed', 'failed', 'interrupted')), reason TEXT NOT NULL DEFAULT '')")
                .arg(id);
        if (!Exec(create, step) || !Exec(QStringLiteral("CREATE INDEX boards_started ON boards (started_at)"), step))
            return fail(step);
    }
    if (version < kLedgerSchemaVersion) {
        if (!Exec(QStringLiteral("DELETE FROM ledger_schema"), step) ||
            !Exec(QStringLiteral("INSERT INTO ledger_schema (version) VALUES (%1)").arg(kLedgerSchemaVersion), step))
            return fail(step);
    }
    if (!Exec(QStringLiteral("COMMIT"), step))
        return fail(step);
    return true;
}

std::optional<std::int64_t> Ledger::Reserve(const BoardIdentity& board, bool wantSerial, SerialPlan& plan,
                                            std::string& serial, std::string& error)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!plan.clock)
        plan.clock = [] { return std::time(nullptr); };
    if (!plan.random)
        plan.random = DefaultRandom;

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
            return std::nullopt;
        }
        if (highest.next() && !highest.value(0).isNull())
            next = std::max<std::uint64_t>(next, highest.value(0).toString().toULongLong() + 1);
    }

    for (int attempt = 0; attempt < kSerialAttempts; ++attempt) {
        QVariant candidate; // null: no serial
        if (wantSerial) {
            if (plan.from) {
                if (next > kSerialLimit) {
                    error = "no serial numbers left below 10000000000";
                    return std::nullopt;
                }
                candidate = Text(SequenceText(next));
            } else {
                const std::time_t now = plan.clock();
                candidate =
                    Text(ClockSerialText(static_cast<std::uint64_t>(now < 0 ? 0 : now), plan.random() & 0x7FFF));
            }
        }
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
        insert.bindValue(QStringLiteral(":started"), Text(TimeText(std::chrono::system_clock::now())));
        if (insert.exec() && insert.next()) {
            serial = wantSerial ? candidate.toString().toStdString() : std::string();
            if (wantSerial && plan.from)
                plan.from = next + 1;
            return insert.value(0).toLongLong();
        }
        const std::string failure = ErrorText(insert.lastError());
        insert.finish();
        // A serial that is taken draws again; anything else is the ledger refusing.
        QSqlQuery taken(db);
        taken.prepare(QStringLiteral("SELECT 1 FROM boards WHERE serial = :serial"));
        taken.bindValue(QStringLiteral(":serial"), candidate);
        if (!wantSerial || !taken.exec() || !taken.next()) {
            error = failure;
            return std::nullopt;
        }
        ++next;
    }
    error = "no free serial number found";
    return std::nullopt;
}

bool Ledger::Finish(std::int64_t id, const BoardResult& result, std::string& error)
{
    QSqlQuery update(QSqlDatabase::database(m_connection, false));
    update.prepare(QStringLiteral("UPDATE boards SET ended_at = :ended, blocks = :blocks, verify = :verify, "
                                  "status = :status, reason = :reason, ids = :ids WHERE id = :id"));
    update.bindValue(QStringLiteral(":ended"), Text(TimeText(result.ended)));
    update.bindValue(QStringLiteral(":blocks"), static_cast<int>(result.blocksWritten));
    update.bindValue(QStringLiteral(":verify"), QString::fromLatin1(VerifyName(result.verify)));
    update.bindValue(QStringLiteral(":status"), QString::fromLatin1(BoardStatusName(result.status)));
    update.bindValue(QStringLiteral(":reason"), Text(result.reason));
    update.bindValue(QStringLiteral(":ids"), Text(result.ids));
    update.bindValue(QStringLiteral(":id"), static_cast<qlonglong>(id));
    if (!update.exec()) {
        error = ErrorText(update.lastError());
        return false;
    }
    return true;
}

bool Ledger::MarkInterrupted(std::int64_t id, const std::string& reason, std::string& error)
{
    QSqlQuery update(QSqlDatabase::database(m_connection, false));
    update.prepare(QStringLiteral(
        "UPDATE boards SET status = 'interrupted', reason = :reason, ended_at = :ended WHERE id = :id AND status = 'reserved'"));
    update.bindValue(QStringLiteral(":reason"), Text(reason));
    update.bindValue(QStringLiteral(":ended"), Text(TimeText(std::chrono::system_clock::now())));
    update.bindValue(QStringLiteral(":id"), static_cast<qlonglong>(id));
    if (!update.exec()) {
        error = ErrorText(update.lastError());
        return false;
    }
    return true;
}

std::optional<int> Ledger::MarkAbandoned(std::string& error)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery pids(db);
    pids.prepare(QStringLiteral("SELECT DISTINCT pid FROM boards WHERE status = 'reserved' AND host = :host"));
    pids.bindValue(QStringLiteral(":host"), HostName());
    if (!pids.exec()) {
        error = ErrorText(pids.lastError());
        return std::nullopt;
    }
    std::vector<std::int64_t> gone;
    while (pids.next())
        if (const std::int64_t pid = pids.value(0).toLongLong(); pid != ::getpid() && ProcessIsGone(pid))
            gone.push_back(pid);
    pids.finish();
    int marked = 0;
    for (const std::int64_t pid : gone) {
        QSqlQuery update(db);
        update.prepare(QStringLiteral("UPDATE boards SET status = 'interrupted', reason = 'the program ended before "
                                      "the board was finished', ended_at = :ended WHERE status = 'reserved' AND host "
                                      "= :host AND pid = :pid"));
        update.bindValue(QStringLiteral(":ended"), Text(TimeText(std::chrono::system_clock::now())));
        update.bindValue(QStringLiteral(":host"), HostName());
        update.bindValue(QStringLiteral(":pid"), static_cast<qlonglong>(pid));
        if (!update.exec()) {
            error = ErrorText(update.lastError());
            return std::nullopt;
        }
        marked += update.numRowsAffected();
    }
    return marked;
}

std::optional<std::vector<LedgerRecord>> Ledger::List(const LedgerFilter& filter, std::string& error)
{
    QString statement = QStringLiteral("SELECT %1 FROM boards WHERE 1 = 1").arg(QString::fromLatin1(kBoardColumns));
    if (!filter.since.empty())
        statement += QStringLiteral(" AND started_at >= :since");
    if (!filter.serial.empty())
        statement += QStringLiteral(" AND serial = :serial");
    statement += QStringLiteral(" ORDER BY id");
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    query.prepare(statement);
    if (!filter.since.empty())
        query.bindValue(QStringLiteral(":since"), Text(filter.since));
    if (!filter.serial.empty())
        query.bindValue(QStringLiteral(":serial"), Text(filter.serial));
    if (!query.exec()) {
        error = ErrorText(query.lastError());
        return std::nullopt;
    }
    std::vector<LedgerRecord> records;
    while (query.next()) {
        LedgerRecord r;
        int c = 0;
        r.id = query.value(c++).toLongLong();
        r.serial = query.value(c++).toString().toStdString();
        r.imageName = query.value(c++).toString().toStdString();
        r.imageSha256 = query.value(c++).toString().toStdString();
        r.ids = query.value(c++).toString().toStdString();
        r.where = query.value(c++).toString().toStdString();
        r.station = query.value(c++).toString().toStdString();
        r.host = query.value(c++).toString().toStdString();
        r.pid = query.value(c++).toLongLong();
        r.startedAt = query.value(c++).toString().toStdString();
        r.endedAt = query.value(c++).toString().toStdString();
        r.blocks = query.value(c++).toInt();
        r.verify = query.value(c++).toString().toStdString();
        r.status = query.value(c++).toString().toStdString();
        r.reason = query.value(c++).toString().toStdString();
        records.push_back(std::move(r));
    }
    return records;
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
    return TimeText(std::chrono::system_clock::time_point(std::chrono::milliseconds(time.toMSecsSinceEpoch())));
}

} // namespace varnel
