#pragma once

#include "production/BoardJob.h"

#include <QString>

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

// The settings value that names the ledger when --ledger does not.
inline constexpr const char* kLedgerSetting = "Production/Ledger";

// The schema version this program writes; older ledgers are brought up to it on first use.
inline constexpr int kLedgerSchemaVersion = 1;

// One board in the ledger.
struct LedgerRecord {
    std::int64_t id = 0;
    std::string serial; // empty for an image without a serial
    std::string imageName;
    std::string imageSha256;
    std::string ids;
    std::string where;
    std::string station;
    std::string host;
    std::int64_t pid = 0;
    std::string startedAt; // UTC, "YYYY-MM-DDTHH:MM:SS.mmmZ"
    std::string endedAt;   // empty while reserved
    int blocks = 0;
    std::string verify; // "ok", "failed", "not checked"
    std::string status; // "reserved", "passed", "failed", "interrupted"
    std::string reason;
};

// Where serial numbers come from. Without `from`: the clock's seven lowest digits and three
// random ones; with it: consecutive numbers from it, ten digits. Either way a serial that is
// in the ledger already is never handed out: a collision draws again (or takes the next).
struct SerialPlan {
    std::optional<std::uint64_t> from;
    std::function<std::time_t()> clock; // default: time()
    std::function<unsigned()> random;   // default: a generator seeded once per process; 0..32767
};

// What a reservation records beside its serial.
struct BoardIdentity {
    std::string imageName;
    std::string imageSha256;
    std::string where;
    std::string station;
};

struct LedgerFilter {
    std::string since;  // records started at or after this UTC text; empty: all
    std::string serial; // one serial; empty: all
};

// The record of every programmed board, in an SQLite file or a PostgreSQL database (Qt SQL).
// One object per thread: a connection is used by the thread that opened it.
class Ledger {
public:
    // "postgresql://USER:PASSWORD@HOST:PORT/DATABASE?host=SOCKETDIR" (postgres:// too) for
    // PostgreSQL; "sqlite:PATH", "file:PATH" or a plain path for SQLite.
    explicit Ledger(std::string location);
    ~Ledger();
    Ledger(const Ledger&) = delete;
    Ledger& operator=(const Ledger&) = delete;

    // $XDG_DATA_HOME/varnel/ledger.sqlite (~/.local/share when XDG_DATA_HOME is not set).
    static std::string DefaultLocation();

    // Connects and creates or migrates the schema; false with a reason.
    bool Open(std::string& error);
    // The location without a password, for messages.
    std::string Describe() const;

    // Inserts a record with status "reserved" and a serial no record holds (none when
    // `wantSerial` is false). Returns its id; nothing with a reason when the ledger refuses.
    std::optional<std::int64_t> Reserve(const BoardIdentity& board, bool wantSerial, SerialPlan& plan,
                                        std::string& serial, std::string& error);
    // Writes how the board's job ended into its record.
    bool Finish(std::int64_t id, const BoardResult& result, std::string& error);
    // Marks a record interrupted (a run stopped before its board started).
    bool MarkInterrupted(std::int64_t id, const std::string& reason, std::string& error);
    // Reserved records left by processes of this host that are gone (killed): "interrupted".
    // Returns how many.
    std::optional<int> MarkAbandoned(std::string& error);

    std::optional<std::vector<LedgerRecord>> List(const LedgerFilter& filter, std::string& error);

    // A time as the ledger writes it.
    static std::string TimeText(std::chrono::system_clock::time_point time);
    // A time given by a user (ISO 8601; a date alone is its midnight, local time unless it
    // names a zone) as the ledger's UTC text; nothing when it does not read as a time.
    static std::optional<std::string> ParseTime(const std::string& text);

private:
    bool Migrate(std::string& error);
    bool Exec(const QString& statement, std::string& error);

    std::string m_location;
    QString m_connection;
    bool m_postgres = false;
};

} // namespace varnel
