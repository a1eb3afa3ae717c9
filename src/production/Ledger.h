#pragma once

#include "production/BoardJob.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

// The settings value that names the ledger when --ledger does not.
inline constexpr const char* kLedgerSetting = "Production/Ledger";

// The schema version this program writes; older ledgers are brought up to it on first use.
// Version 2 adds the program's version, the recipe and the earlier try of a board to each
// record, and the views `yield_by_station_hour` and `failure_reasons` for dashboards.
inline constexpr int kLedgerSchemaVersion = 2;

// The version of this program, as each record it writes names it.
const char* ProgramVersion();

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
    std::string programVersion; // empty in records of a ledger before version 2
    std::string recipe;         // empty: written without a recipe
    std::string retryOf;        // the serial of this board's earlier try; empty: a first try
};

// Where serial numbers come from. Without `from` or `list`: the clock's seven lowest digits
// and three random ones; with `from`: consecutive numbers from it, ten digits; with `list`:
// the list's serials in their order. Either way a serial that is in the ledger already is
// never handed out: a collision draws again (or takes the next); a list that has no serial
// left refuses the reservation.
struct SerialPlan {
    std::optional<std::uint64_t> from;
    std::vector<std::string> list;
    std::string listName;               // for messages: the list's file
    std::size_t listNext = 0;           // the first entry of `list` not yet tried
    std::function<std::time_t()> clock; // default: time()
    std::function<unsigned()> random;   // default: a generator seeded once per process; 0..32767
};

// What a reservation records beside its serial.
struct BoardIdentity {
    std::string imageName;
    std::string imageSha256;
    std::string where;
    std::string station;
    // The serial the board's EEPROM held as it arrived. When the ledger has a record of it,
    // this board was tried before, and its record names that serial as the earlier try.
    std::string heldSerial{};
};

// A ledger opened to write creates and migrates the schema; one opened to read changes
// nothing, needs no write access to the file and never waits for a writer.
enum class LedgerAccess { Write, Read };

// How long a database call may take before the ledger counts as not answering: the connect,
// and each statement (an SQLite lock held by another program included).
struct LedgerLimits {
    std::chrono::milliseconds connect{10000};
    std::chrono::milliseconds statement{30000};
};

struct LedgerFilter {
    std::string since;   // records started at or after this UTC text; empty: all
    std::string serial;  // one serial; empty: all
    std::string until{}; // records started before this UTC text; empty: all
};

class LedgerThread;

// The record of every programmed board, in an SQLite file or a PostgreSQL database (Qt SQL).
// The connection lives on a thread of the ledger's own; a call waits for it there, at most the
// limits, and no longer than 0.3 s once `StopWaitingWhen` says so: the call then fails
// ("stopped while waiting for the ledger"), nothing more is written by it, and every later call
// fails at once (a call that is answered in time after the stop is done as usual). Every write
// is a transaction whose COMMIT is checked: a call that returns true has its record stored.
// One object is used by one thread at a time.
class Ledger {
public:
    // "postgresql://USER:PASSWORD@HOST:PORT/DATABASE?NAME=VALUE&..." (postgres:// too) for
    // PostgreSQL, NAME a connection parameter of the client library (host=SOCKETDIR, sslmode,
    // connect_timeout...); "sqlite:PATH", "file:PATH" or a plain path for SQLite.
    explicit Ledger(std::string location, LedgerAccess access = LedgerAccess::Write);
    ~Ledger();
    Ledger(const Ledger&) = delete;
    Ledger& operator=(const Ledger&) = delete;

    // $XDG_DATA_HOME/varnel/ledger.sqlite (~/.local/share when XDG_DATA_HOME is not set).
    static std::string DefaultLocation();

    // Before Open.
    void SetLimits(const LedgerLimits& limits);
    // Polled while a call waits for the database.
    void StopWaitingWhen(std::function<bool()> stop);
    // Told once per call, on the calling thread, when the call has to wait: another program
    // holds the SQLite file ("the ledger is busy: another program is writing; waiting up to
    // 30 s"), or a server has not answered for a second.
    void OnWait(std::function<void(const std::string& notice)> notice);
    // The recipe each later reservation names; empty: none.
    void SetRecipe(std::string name);

    // Connects and (to write) creates or migrates the schema; false with a reason.
    bool Open(std::string& error);
    // The location without any part of a password, for messages.
    std::string Describe() const;

    // Inserts a record with status "reserved" and a serial no record holds (none when
    // `wantSerial` is false). Returns its id once it is stored; nothing with a reason when the
    // ledger refuses or the record could not be stored.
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
    // names a zone) as the ledger's UTC text; nothing when it does not read as a time of the
    // years 1 to 9999.
    static std::optional<std::string> ParseTime(const std::string& text);

    struct Connection; // on the ledger's thread

private:
    // Runs `work` on the ledger's thread and waits for it as the class says.
    bool Call(std::function<bool(Connection&, std::string&)> work, std::string& error);

    std::string m_location;
    LedgerAccess m_access;
    LedgerLimits m_limits;
    bool m_postgres = false;
    std::shared_ptr<Connection> m_connection;
    std::unique_ptr<LedgerThread> m_thread;
    std::function<bool()> m_stop;
    std::function<void(const std::string&)> m_notice;
    std::string m_recipe;
    bool m_stoppedWaiting = false; // a call was given up for the stop: no more calls wait
};

} // namespace varnel
