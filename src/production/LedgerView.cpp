// The ledger as the desktop's tables read it: a connection on the window's thread.
#include "production/LedgerView.h"

#include "production/LedgerConnection.h"
#include "production/LedgerStatements.h"

#include <QSqlDatabase>
#include <QSqlError>

namespace varnel {

bool OpenLedgerView(const std::string& location, const QString& name, std::string& error)
{
    const auto address = ParseLedgerAddress(location, error);
    if (!address || !AddLedgerDatabase(name, *address, LedgerAccess::Read, LedgerLimits{}, error))
        return false;
    bool opened = false;
    {
        // Passing false keeps database() from opening the connection itself, so a missing driver
        // and a failed open get separate error texts. The block ends the handle's life before
        // CloseLedgerView removes the connection.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        int version = 0;
        if (!db.isValid())
            error = std::string("the Qt SQL driver ") + (address->postgres ? "QPSQL" : "QSQLITE") + " is not installed";
        else if (!db.open())
            error = LedgerErrorText(db.lastError());
        else
            opened = ledgersql::ReadableSchema(db, version, error);
    }
    if (!opened)
        CloseLedgerView(name);
    return opened;
}

void CloseLedgerView(const QString& name)
{
    // A name never added or already removed ends here, so closing twice is harmless.
    if (!QSqlDatabase::contains(name))
        return;
    {
        // Qt requires that no QSqlDatabase handle is alive when removeDatabase runs, hence the
        // inner block.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace varnel
