// The ledger's database connection, on the ledger's thread: connect, reconnect, transactions,
// and SQLite's lock waits that give up when asked to.
#include "production/LedgerConnection.h"

#include "platform/StrFormat.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>

#include <sqlite3.h>
#include <thread>
#include <unistd.h>

namespace varnel {
namespace {

// SQLite's own error numbers, as the SQL driver gives them.
constexpr int kSqliteBusy = 5;

// How long SQLite sleeps between looks at a lock another program holds.
constexpr auto kLockPoll = std::chrono::milliseconds(10);

extern "C" int OnSqliteBusy(void* connection, int count)
{
    return static_cast<Ledger::Connection*>(connection)->KeepWaitingForLock(count) ? 1 : 0;
}

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// A value for the client library's connection text: quoted, with its quotes and backslashes
// escaped.
QString Quoted(const std::string& value)
{
    QString text = Text(value);
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

long long Seconds(std::chrono::milliseconds time)
{
    return std::chrono::ceil<std::chrono::seconds>(time).count();
}

} // namespace

std::string LedgerErrorText(const QSqlError& error)
{
    if (error.nativeErrorCode() == QString::number(kSqliteBusy))
        return "another program held the ledger too long";
    // The database's own words; the driver's ("Unable to fetch row") only when it gives none.
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("unknown database error");
    return text.toStdString();
}

Ledger::Connection::~Connection()
{
    // Closed on the ledger's thread as it ended; this is for one that never ran.
    if (QSqlDatabase::contains(name))
        Close();
}

void Ledger::Connection::Close()
{
    open = false;
    {
        QSqlDatabase db = Db();
        if (db.isValid())
            db.close();
    }
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
}

bool Ledger::Connection::Run(const std::function<bool(Connection&, std::string&)>& work, std::string& error)
{
    if (open && suspect) {
        // A server that restarted dropped this connection: connect again.
        std::string ignored;
        if (!Exec(QStringLiteral("SELECT 1"), ignored))
            Close();
    }
    suspect = false;
    if (!open && !Connect(error))
        return false;
    const bool done = work(*this, error);
    if (!done && address.postgres)
        suspect = true;
    return done;
}

bool Ledger::Connection::Connect(std::string& error)
{
    Close();
    if (!AddLedgerDatabase(name, address, access, limits, error))
        return false;
    bool opened = false;
    {
        QSqlDatabase db = Db(); // gone before Close, which forgets the connection
        if (!db.isValid())
            error = std::string("the Qt SQL driver ") + (address.postgres ? "QPSQL" : "QSQLITE") + " is not installed";
        else if (!(opened = db.open()))
            error = LedgerErrorText(db.lastError());
    }
    if (!opened) {
        Close();
        return false;
    }
    QSqlDatabase db = Db();
    std::string ignored;
    if (address.postgres) {
        // "already exists, skipping" is no news for a ledger in use, nor is a ROLLBACK after a
        // COMMIT that failed.
        Exec(QStringLiteral("SET client_min_messages = error"), ignored);
    } else {
        const QVariant handle = db.driver()->handle();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
            if (sqlite3* sqlite = *static_cast<sqlite3* const*>(handle.constData()))
                sqlite3_busy_handler(sqlite, OnSqliteBusy, this);
        if (access == LedgerAccess::Write) {
            // Readers do not block the writer; a committed record is on the disk.
            Exec(QStringLiteral("PRAGMA journal_mode=WAL"), ignored);
            Exec(QStringLiteral("PRAGMA synchronous=FULL"), ignored);
        }
    }
    open = true;
    return true;
}

namespace {

bool AddSqlite(const QString& name, const LedgerAddress& address, LedgerAccess access, std::string& error)
{
    const QFileInfo info(Text(address.path));
    if (access == LedgerAccess::Read) {
        if (!info.exists()) {
            error = "there is no ledger file " + address.path;
            return false;
        }
    } else if (!QDir().mkpath(info.absolutePath())) {
        error = "cannot make the folder " + info.absolutePath().toStdString();
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(info.absoluteFilePath());
    if (access == LedgerAccess::Read) {
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        // A reader who may not write the folder cannot make the shared-memory file that reading
        // a WAL ledger takes. With no writer's files beside it (none is at work), the file is
        // read as it stands.
        const QString path = info.absoluteFilePath();
        const bool writerFiles =
            QFileInfo::exists(path + QStringLiteral("-wal")) || QFileInfo::exists(path + QStringLiteral("-shm"));
        if (!writerFiles && ::access(info.absolutePath().toLocal8Bit().constData(), W_OK) != 0) {
            db.setDatabaseName(QStringLiteral("file:%1?immutable=1")
                                   .arg(QString::fromLatin1(QUrl::toPercentEncoding(path, QByteArrayLiteral("/")))));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
        }
    }
    return true;
}

void AddPostgres(const QString& name, const LedgerAddress& address, LedgerAccess access, const LedgerLimits& limits)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    if (!address.host.empty())
        db.setHostName(Text(address.host));
    if (address.port > 0)
        db.setPort(address.port);
    if (!address.user.empty())
        db.setUserName(Text(address.user));
    if (!address.password.empty())
        db.setPassword(Text(address.password));
    if (!address.database.empty())
        db.setDatabaseName(Text(address.database));
    // The server ends a statement that takes too long; a reader's session writes nothing.
    std::string serverOptions =
        StrFormat("-c statement_timeout=%lld", static_cast<long long>(limits.statement.count()));
    if (access == LedgerAccess::Read)
        serverOptions += " -c default_transaction_read_only=on";
    QStringList options;
    bool connectTimeout = false;
    for (const auto& [key, value] : address.parameters) {
        if (key == "options") {
            serverOptions += " " + value;
            continue;
        }
        connectTimeout = connectTimeout || key == "connect_timeout";
        options << Text(key) + QLatin1Char('=') + Quoted(value);
    }
    if (!connectTimeout) // the client library takes at least 2 s
        options << QStringLiteral("connect_timeout=%1").arg(std::max(2LL, Seconds(limits.connect)));
    options << QStringLiteral("options=") + Quoted(serverOptions);
    db.setConnectOptions(options.join(QLatin1Char(';')));
}

} // namespace

bool AddLedgerDatabase(const QString& name, const LedgerAddress& address, LedgerAccess access,
                       const LedgerLimits& limits, std::string& error)
{
    if (!address.postgres)
        return AddSqlite(name, address, access, error);
    AddPostgres(name, address, access, limits);
    return true;
}

bool Ledger::Connection::Exec(const QString& statement, std::string& error)
{
    QSqlQuery query(Db());
    if (!query.exec(statement)) {
        error = LedgerErrorText(query.lastError());
        return false;
    }
    return true;
}

bool Ledger::Connection::Cancelled(std::string& error) const
{
    if (!cancelled || !cancelled->load())
        return false;
    error = "stopped while waiting for the ledger";
    return true;
}

bool Ledger::Connection::Transaction(std::string& error, const std::function<bool(std::string&)>& steps)
{
    if (!Exec(address.postgres ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"), error))
        return false;
    if (!steps(error) || Cancelled(error) || !Exec(QStringLiteral("COMMIT"), error)) {
        std::string ignored;
        Exec(QStringLiteral("ROLLBACK"), ignored);
        return false;
    }
    return true;
}

bool Ledger::Connection::KeepWaitingForLock(int count)
{
    const auto now = std::chrono::steady_clock::now();
    if (count == 0)
        busySince = now;
    busy = true;
    if ((cancelled && cancelled->load()) || now - busySince >= limits.statement)
        return false;
    std::this_thread::sleep_for(kLockPoll);
    return true;
}

} // namespace varnel
