#pragma once

#include <QString>

#include <string>

namespace varnel {

// A read-only connection of the calling thread's own to a ledger, for Qt's SQL models, opened
// under `name`: it writes nothing, waits for no writer and takes a ledger of an older schema as
// it is. False with a reason (never a password); the connection is then removed again.
bool OpenLedgerView(const std::string& location, const QString& name, std::string& error);

// Closes and removes the connection.
void CloseLedgerView(const QString& name);

} // namespace varnel
