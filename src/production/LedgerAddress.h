#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnel {

// Where a ledger is, read from what --ledger or the setting names: an SQLite file, or a
// PostgreSQL database given as "postgresql://USER:PASSWORD@HOST:PORT/DATABASE?NAME=VALUE&..."
// (postgres:// too) with the client library's connection parameters in the query.
struct LedgerAddress {
    bool postgres = false;
    std::string path; // SQLite: the file
    // PostgreSQL; empty (0) where the address leaves it to the client library.
    std::string user;
    std::string password;
    std::string host;
    int port = 0;
    std::string database;
    // Every other parameter, by its name in the client library, in the order given.
    std::vector<std::pair<std::string, std::string>> parameters;
};

// The address read; nothing with a reason (that never holds a password) when it does not read.
// The password is everything between the user's ':' and the last '@', so it may hold '/', '#',
// '?' and '@' unencoded; unknown parameters are refused by name.
std::optional<LedgerAddress> ParseLedgerAddress(const std::string& location, std::string& error);

// The address for messages: never any part of a password, whatever the text's form.
std::string DescribeLedgerAddress(const std::string& location);

} // namespace varnel
