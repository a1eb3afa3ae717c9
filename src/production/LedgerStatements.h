#pragma once

#include "production/Ledger.h"

#include <cstdint>
#include <string>
#include <vector>

class QSqlDatabase;
class QSqlQuery;

namespace varnel::ledgersql {

using Connection = Ledger::Connection;

// Creates the schema or brings it up to this program's version, in one transaction.
bool MigrateSchema(Connection& c, std::string& error);
// A reader changes nothing: a ledger it cannot read records from is an error.
bool CheckSchema(Connection& c, std::string& error);
bool ReadableSchema(const QSqlDatabase& db, int& version, std::string& error);
// Executes an UPDATE of one record, which must be there.
bool UpdatedOne(QSqlQuery& update, std::int64_t id, std::string& error);
// Inserts a reserved record with a serial no record holds; within the caller's transaction.
bool InsertReservation(Connection& c, const BoardIdentity& board, const std::string& recipe, bool wantSerial,
                       SerialPlan& plan, std::string& serial, std::int64_t& id, std::string& error);
// Marks the reserved records of this host's processes that are gone as interrupted.
bool MarkGone(Connection& c, int& marked, std::string& error);
bool ReadRecords(Connection& c, const LedgerFilter& filter, std::vector<LedgerRecord>& records, std::string& error);

} // namespace varnel::ledgersql
