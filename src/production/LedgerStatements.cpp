// The ledger's statements, run on the ledger's thread within one call.
#include "production/LedgerStatements.h"

#include "firmware/EepromSerial.h"
#include "platform/StrFormat.h"
#include "production/LedgerConnection.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QVariant>

#include <cerrno>
#include <signal.h>
#include <unistd.h>

namespace varnel::ledgersql {
namespace {

// Draws for one serial before the ledger counts as full.
constexpr int kSerialAttempts = 1000;
// The largest number that fits the ten digits of SequenceText. An eleventh digit would break the
// text order that the search for the highest serial depends on.
constexpr std::uint64_t kSerialLimit = 9'999'999'999ULL;

QString HostName()
{
    return QSysInfo::machineHostName();
}

bool ProcessIsGone(std::int64_t pid)
{
    // Signal 0 delivers nothing and just checks the process. Only ESRCH means gone: EPERM comes
    // from a live process of another user. A pid of 0 or below would address a process group, so
    // it is ruled out first.
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

std::string SequenceText(std::uint64_t number)
{
    // The leading zeros make text order equal number order, which MAX(serial) and the comparison
    // in InsertReservation need: 42 becomes "0000000042", which sorts before "0000000100".
    return StrFormat("%010llu", static_cast<unsigned long long>(number));
}

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string ErrorText(const QSqlError& error)
{
    return LedgerErrorText(error);
}

// ReadRecords takes the columns by position, so this order and the order of its reads have to
// change together.
const char* kBoardColumns = "id, serial, image_name, image_sha256, ids, location, station, host, pid, started_at, "
                            "ended_at, blocks, verify, status, reason";
// Read as empty from a ledger of version 1.
const char* kVersion2Columns = "program_version, recipe, retry_of";
// Three columns like the list above, so that the positions in ReadRecords hold for both versions.
const char* kVersion2Absent = "NULL, NULL, NULL";

// Version 2: what each record names beside the board, and the views dashboards read. Both
// databases take the same statements; a record's hour is the first 13 characters of its time.
bool MigrateToVersion2(Connection& c, std::string& step)
{
    // Run in this order inside the caller's transaction; the first failure ends it and the
    // caller's rollback undoes the ones before. ALTER TABLE fails on a column that exists, so this
    // must not run on a ledger that already has version 2.
    const char* statements[] = {
        "ALTER TABLE boards ADD COLUMN program_version TEXT",
        "ALTER TABLE boards ADD COLUMN recipe TEXT",
        "ALTER TABLE boards ADD COLUMN retry_of TEXT",
        "CREATE INDEX boards_retry_of ON boards (retry_of)",
        "CREATE INDEX boards_station ON boards (station)",
        "CREATE VIEW yield_by_station_hour AS SELECT station, substr(started_at, 1, 13) || ':00:00Z' AS hour, "
        "COUNT(*) AS boards, SUM(CASE WHEN status = 'passed' THEN 1 ELSE 0 END) AS passed, "
        "SUM(CASE WHEN status = 'failed' THEN 1 ELSE 0 END) AS failed, "
        "SUM(CASE WHEN status = 'interrupted' THEN 1 ELSE 0 END) AS interrupted, "
        "ROUND(100.0 * SUM(CASE WHEN status = 'passed' THEN 1 ELSE 0 END) / COUNT(*), 1) AS yield_percent "
        "FROM boards WHERE status <> 'reserved' GROUP BY station, substr(started_at, 1, 13)",
        "CREATE VIEW failure_reasons AS SELECT reason, COUNT(*) AS failures, MAX(started_at) AS last_seen "
        "FROM boards WHERE status = 'failed' GROUP BY reason",
    };
    for (const char* statement : statements)
        if (!c.Exec(QString::fromLatin1(statement), step))
            return false;
    return true;
}

int SchemaVersion(QSqlQuery& query)
{
    // MAX over an empty table gives one row holding NULL, so a schema table without a version
    // counts as 0, like a ledger not made yet.
    return query.next() && !query.value(0).isNull() ? query.value(0).toInt() : 0;
}

} // namespace

bool MigrateSchema(Connection& c, std::string& error)
{
    // One process at a time creates or migrates: the others wait and find it done.
    const bool done = c.Transaction(error, [&c](std::string& step) {
        // PostgreSQL holds this lock until the transaction ends, by commit or rollback, so it
        // needs no release. It comes before the first look at the schema: a process that waited
        // here then reads the version the other one stored.
        if (c.address.postgres && !c.Exec(QStringLiteral("SELECT pg_advisory_xact_lock(2842001)"), step))
            return false;
        if (!c.Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS ledger_schema (version INTEGER NOT NULL)"), step))
            return false;
        QSqlQuery query(c.Db());
        if (!query.exec(QStringLiteral("SELECT MAX(version) FROM ledger_schema"))) {
            step = ErrorText(query.lastError());
            return false;
        }
        const int version = SchemaVersion(query);
        // Ends the read before the same connection creates and alters tables.
        query.finish();
        if (version > kLedgerSchemaVersion) {
            step = StrFormat("the ledger's schema version %d is newer than this program's (%d)", version,
                             kLedgerSchemaVersion);
            return false;
        }
        // A new ledger takes the same path as an old one: version 0 makes the table of version 1
        // here and then goes through the step to version 2 below. The UNIQUE serial lets many
        // boards have none, since NULLs do not collide.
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
        if (version < 2 && !MigrateToVersion2(c, step))
            return false;
        // Replaces what was there with one row, in the same transaction as the changes it stands
        // for, so the version and the tables cannot disagree after a failure.
        if (version < kLedgerSchemaVersion)
            return c.Exec(QStringLiteral("DELETE FROM ledger_schema"), step) &&
                   c.Exec(QStringLiteral("INSERT INTO ledger_schema (version) VALUES (%1)").arg(kLedgerSchemaVersion),
                          step);
        return true;
    });
    // Set after the commit only; a migration that was rolled back leaves the value as it was.
    if (done)
        c.schemaVersion = kLedgerSchemaVersion;
    return done;
}

// A reader changes nothing: a ledger it cannot read records from is an error. An older
// version is read as it is.
bool ReadableSchema(const QSqlDatabase& db, int& version, std::string& error)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT MAX(version) FROM ledger_schema"))) {
        error = "not a ledger (no schema version): " + ErrorText(query.lastError());
        return false;
    }
    // Handed out before the checks, so the caller has the version found even when it is refused.
    version = SchemaVersion(query);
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

bool CheckSchema(Connection& c, std::string& error)
{
    // The version found is kept on the connection, where ReadRecords uses it to choose between the
    // columns of version 2 and NULLs.
    return ReadableSchema(c.Db(), c.schemaVersion, error);
}

// An UPDATE of one record, which must be there.
bool UpdatedOne(QSqlQuery& update, std::int64_t id, std::string& error)
{
    if (!update.exec()) {
        error = ErrorText(update.lastError());
        return false;
    }
    // An UPDATE that matches no row succeeds as a statement, so the row count has to be checked to
    // notice a missing record.
    if (update.numRowsAffected() != 1) {
        error = StrFormat("the ledger holds no record %lld", static_cast<long long>(id));
        return false;
    }
    return true;
}

bool InsertReservation(Connection& c, const BoardIdentity& board, const std::string& recipe, bool wantSerial,
                       SerialPlan& plan, std::string& serial, std::int64_t& id, std::string& error)
{
    // Runs inside the caller's transaction, which its savepoints need on PostgreSQL. It first
    // finds out whether this is a retry and where a sequence goes on, then tries serials until an
    // INSERT succeeds, the serials run out or the ledger refuses for another reason.
    QSqlDatabase db = c.Db();
    QVariant retryOf{QMetaType(QMetaType::QString)}; // null: a first try
    if (!board.heldSerial.empty()) {
        QSqlQuery earlier(db);
        // A held serial makes a retry only when the ledger knows it. A board that brings an
        // unknown serial is a first try, and the reports count it as one.
        earlier.prepare(QStringLiteral("SELECT 1 FROM boards WHERE serial = :held"));
        earlier.bindValue(QStringLiteral(":held"), Text(board.heldSerial));
        if (!earlier.exec()) {
            error = ErrorText(earlier.lastError());
            return false;
        }
        if (earlier.next())
            retryOf = Text(board.heldSerial);
    }
    std::uint64_t next = plan.from.value_or(0);
    if (wantSerial && plan.from) {
        // Past the highest consecutive serial handed out from here on, so a long ledger does
        // not make each reservation walk through every earlier one.
        QSqlQuery highest(db);
        // With a start of 100 and "0000000141" as the highest, the next try is 142. Serials from
        // lists or the clock are left out, since one high number among them would make the
        // sequence jump.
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

    // A list takes precedence over a sequence when the plan has both; the kind stored below is
    // chosen in the same order.
    const bool fromList = !plan.list.empty();
    // A list is walked to its end, however many of its serials the ledger holds.
    for (int attempt = 0; fromList || attempt < kSerialAttempts; ++attempt) {
        // Asked before each attempt, because a long list of taken serials can keep this loop busy
        // for a while.
        if (c.Cancelled(error))
            return false;
        QVariant candidate; // null: no serial
        if (wantSerial) {
            if (fromList) {
                if (plan.listNext >= plan.list.size()) {
                    error = "the serial list " + plan.listName + " has no serial left that the ledger does not hold";
                    return false;
                }
                // The position moves on before the INSERT, so a serial that turns out to be taken
                // is passed over for good and the next reservation starts behind it.
                candidate = Text(plan.list[plan.listNext++]);
            } else if (plan.from) {
                if (next > kSerialLimit) {
                    error = "no serial numbers left below 10000000000";
                    return false;
                }
                candidate = Text(SequenceText(next));
            } else {
                // A time before 1970 counts as 0, as the seconds go in unsigned. The mask keeps 15
                // random bits, 0 to 32767, so that draws within one second can differ.
                const std::time_t now = plan.clock();
                candidate =
                    Text(ClockSerialText(static_cast<std::uint64_t>(now < 0 ? 0 : now), plan.random() & 0x7FFF));
            }
        }
        // A savepoint, so that a serial that is taken undoes only this attempt.
        if (!c.Exec(QStringLiteral("SAVEPOINT attempt"), error))
            return false;
        QSqlQuery insert(db);
        // RETURNING hands back the new id from the INSERT itself, in the same form for both
        // databases.
        insert.prepare(QStringLiteral(
            "INSERT INTO boards (serial, serial_kind, image_name, image_sha256, location, station, host, pid, "
            "started_at, status, program_version, recipe, retry_of) VALUES (:serial, :kind, :image, :sha, :location, "
            ":station, :host, :pid, :started, 'reserved', :version, :recipe, :retry) RETURNING id"));
        insert.bindValue(QStringLiteral(":serial"), wantSerial ? candidate : QVariant(QMetaType(QMetaType::QString)));
        insert.bindValue(QStringLiteral(":kind"), !wantSerial ? QStringLiteral("none")
                                                  : fromList  ? QStringLiteral("list")
                                                  : plan.from ? QStringLiteral("sequence")
                                                              : QStringLiteral("clock"));
        insert.bindValue(QStringLiteral(":image"), Text(board.imageName));
        insert.bindValue(QStringLiteral(":sha"), Text(board.imageSha256));
        insert.bindValue(QStringLiteral(":location"), Text(board.where));
        insert.bindValue(QStringLiteral(":station"), Text(board.station));
        insert.bindValue(QStringLiteral(":host"), HostName());
        insert.bindValue(QStringLiteral(":pid"), static_cast<qlonglong>(::getpid()));
        insert.bindValue(QStringLiteral(":started"), Text(Ledger::TimeText(std::chrono::system_clock::now())));
        insert.bindValue(QStringLiteral(":version"), QString::fromLatin1(ProgramVersion()));
        // An empty recipe is stored as NULL, which ReadRecords turns back into an empty text.
        insert.bindValue(QStringLiteral(":recipe"),
                         recipe.empty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(Text(recipe)));
        insert.bindValue(QStringLiteral(":retry"), retryOf);
        if (insert.exec() && insert.next()) {
            id = insert.value(0).toLongLong();
            // The statement runs to its end here: what it wrote is part of the transaction.
            while (insert.next()) {
            }
            // next() returns false at the end of the rows and on an error alike; the query's error
            // tells the two apart.
            const bool ended = !insert.lastError().isValid();
            if (!ended) {
                error = ErrorText(insert.lastError());
                return false;
            }
            insert.finish();
            serial = wantSerial ? candidate.toString().toStdString() : std::string();
            // The next reservation of this plan starts behind the serial just used. Lists keep
            // their own position and clock serials have none.
            if (wantSerial && plan.from && !fromList)
                plan.from = next + 1;
            return c.Exec(QStringLiteral("RELEASE SAVEPOINT attempt"), error);
        }
        // Taken before the rollback and the lookup run further statements, since this is the text
        // the caller gets when a taken serial was not the cause.
        const std::string failure = ErrorText(insert.lastError());
        insert.finish();
        std::string ignored;
        // Has to come before the lookup: after a failed INSERT, PostgreSQL refuses further
        // statements in the transaction until it is rolled back to the savepoint.
        c.Exec(QStringLiteral("ROLLBACK TO SAVEPOINT attempt"), ignored);
        // A serial that is taken draws again; anything else is the ledger refusing.
        QSqlQuery taken(db);
        // Looking the serial up tells a taken one from other failures without depending on either
        // database's error codes.
        taken.prepare(QStringLiteral("SELECT 1 FROM boards WHERE serial = :serial"));
        taken.bindValue(QStringLiteral(":serial"), candidate);
        if (!wantSerial || !taken.exec() || !taken.next()) {
            error = failure;
            return false;
        }
        // Matters to a sequence only: when another program took 142 in the meantime, the next
        // attempt is 143. The list and the clock make their own next candidate.
        ++next;
    }
    // Reached when a sequence or the clock met a taken serial in each of its attempts; a list ends
    // with its own message above.
    error = "no free serial number found";
    return false;
}

bool MarkGone(Connection& c, int& marked, std::string& error)
{
    QSqlDatabase db = c.Db();
    QSqlQuery pids(db);
    // Limited to this host, because a pid says nothing about processes on another machine.
    pids.prepare(QStringLiteral("SELECT DISTINCT pid FROM boards WHERE status = 'reserved' AND host = :host"));
    pids.bindValue(QStringLiteral(":host"), HostName());
    if (!pids.exec()) {
        error = ErrorText(pids.lastError());
        return false;
    }
    // The pids are gathered and the query ended before the first UPDATE, so the table is not
    // changed while it is being read. This process's own reservations are skipped: its boards may
    // still be in work.
    std::vector<std::int64_t> gone;
    while (pids.next())
        if (const std::int64_t pid = pids.value(0).toLongLong(); pid != ::getpid() && ProcessIsGone(pid))
            gone.push_back(pid);
    pids.finish();
    for (const std::int64_t pid : gone) {
        QSqlQuery update(db);
        // Asks for the reserved status again, so a record that got its outcome since the search
        // keeps it.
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
        // Adds to the caller's count, which therefore has to start at a set value.
        marked += update.numRowsAffected();
    }
    return true;
}

bool ReadRecords(Connection& c, const LedgerFilter& filter, std::vector<LedgerRecord>& records, std::string& error)
{
    // The condition that is true for each row lets every filter add its part with AND, whichever
    // of them are set. The filter values are bound as parameters and not written into the
    // statement.
    QString statement = QStringLiteral("SELECT %1, %2 FROM boards WHERE 1 = 1")
                            .arg(QString::fromLatin1(kBoardColumns),
                                 QString::fromLatin1(c.schemaVersion >= 2 ? kVersion2Columns : kVersion2Absent));
    if (!filter.since.empty())
        statement += QStringLiteral(" AND started_at >= :since");
    if (!filter.until.empty())
        statement += QStringLiteral(" AND started_at < :until");
    if (!filter.serial.empty())
        statement += QStringLiteral(" AND serial = :serial");
    // Ids grow with each reservation, so this gives the order of writing that the reports expect.
    statement += QStringLiteral(" ORDER BY id");
    QSqlQuery query(c.Db());
    // Each row is read once and in order, so Qt need not keep earlier rows; this has to be set
    // before the query runs.
    query.setForwardOnly(true);
    query.prepare(statement);
    // The tests repeat those above, so that exactly the placeholders in the statement get a value.
    if (!filter.since.empty())
        query.bindValue(QStringLiteral(":since"), Text(filter.since));
    if (!filter.until.empty())
        query.bindValue(QStringLiteral(":until"), Text(filter.until));
    if (!filter.serial.empty())
        query.bindValue(QStringLiteral(":serial"), Text(filter.serial));
    if (!query.exec()) {
        error = ErrorText(query.lastError());
        return false;
    }
    while (query.next()) {
        LedgerRecord r;
        // Counts along the order of the SELECT. A NULL comes out as an empty text, as for a board
        // without a serial, one not ended or the columns missing from version 1.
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
        r.programVersion = query.value(column++).toString().toStdString();
        r.recipe = query.value(column++).toString().toStdString();
        r.retryOf = query.value(column++).toString().toStdString();
        records.push_back(std::move(r));
    }
    // A read that breaks off ends the loop just like the last row. The rows read until then stay
    // in `records`, so the caller must go by the result and not by the list.
    if (query.lastError().isValid()) {
        error = ErrorText(query.lastError());
        return false;
    }
    return true;
}

} // namespace varnel::ledgersql
