#pragma once

#include "production/Ledger.h"
#include "production/LedgerAddress.h"

#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

namespace varnel {

// The database connection behind a ledger; used on the ledger's thread only, except for the
// atomics, which the asking thread reads.
struct Ledger::Connection {
    QString name;
    LedgerAddress address;
    LedgerAccess access = LedgerAccess::Write;
    LedgerLimits limits;

    std::atomic<bool> open{false};
    std::atomic<bool> busy{false};                // this call waits for another program's lock
    const std::atomic<bool>* cancelled = nullptr; // the asker gave up on this call
    int schemaVersion = 0;                        // as found at the opening
    bool suspect = false;                         // a call failed: see whether the server is still there first
    std::chrono::steady_clock::time_point busySince;

    ~Connection();

    // Runs one call's work: connects first when not connected (again, after a server that went
    // away), then `work`.
    bool Run(const std::function<bool(Connection&, std::string&)>& work, std::string& error);

    QSqlDatabase Db() const { return QSqlDatabase::database(name, false); }
    bool Exec(const QString& statement, std::string& error);
    // `steps` in one transaction, stored once its COMMIT succeeds; rolled back otherwise, or
    // when the asker gave up before the COMMIT.
    bool Transaction(std::string& error, const std::function<bool(std::string&)>& steps);
    // True (with the reason) when the asker gave up.
    bool Cancelled(std::string& error) const;

    // Closes and forgets the connection; on the ledger's thread, as it ends.
    void Close();

    // Called by SQLite while another connection holds the lock it needs: waits on in short
    // steps until the lock is free, the statement limit passes or the asker gives up.
    bool KeepWaitingForLock(int count);

private:
    bool Connect(std::string& error);
};

// Adds (not opens) a Qt SQL connection by `name` for the calling thread, set up as the ledger's
// own: a reader's is read-only and waits for no writer, a server's statements are limited.
bool AddLedgerDatabase(const QString& name, const LedgerAddress& address, LedgerAccess access,
                       const LedgerLimits& limits, std::string& error);

std::string LedgerErrorText(const class QSqlError& error);

} // namespace varnel
