// The ledger on both databases: the same tests against an SQLite file and a real PostgreSQL
// server started for the test.
#include "production/Ledger.h"
#include "LedgerDatabaseTest.h"
#include "TinyDisk.h"
#include "production/LedgerAddress.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <tuple>

namespace varnel {
namespace {

using test::PgCluster;
using test::TempFolder;

class LedgerTest : public test::LedgerDatabaseTest {
protected:
    std::unique_ptr<Ledger> Open()
    {
        auto ledger = std::make_unique<Ledger>(m_location);
        std::string error;
        EXPECT_TRUE(ledger->Open(error)) << error;
        return ledger;
    }

    static BoardIdentity Board(const std::string& where)
    {
        return {"tolvane.bix", std::string(64, 'a'), where, "bench-1"};
    }
};

TEST_P(LedgerTest, ClockSerialsThatCollideAreDrawnAgain)
{
    auto ledger = Open();
    // A clock that stands still and a generator that repeats itself: every second draw collides.
    SerialPlan plan;
    plan.clock = [] { return std::time_t{1234567}; };
    unsigned draws = 0;
    plan.random = [&draws] { return (draws++ / 2) % 4; };
    std::set<std::string> serials;
    for (int i = 0; i < 4; ++i) {
        std::string serial, error;
        const auto id = ledger->Reserve(Board("sim " + std::to_string(i)), true, plan, serial, error);
        ASSERT_TRUE(id) << error;
        EXPECT_EQ(serial.substr(0, 7), "7654321");
        serials.insert(serial);
    }
    EXPECT_EQ(serials.size(), 4u);
    EXPECT_GT(draws, 4u);

    // Every suffix of that second taken: the ledger says so instead of looping.
    plan.random = [] { return 0u; };
    std::string serial, error;
    EXPECT_FALSE(ledger->Reserve(Board("sim 9"), true, plan, serial, error));
    EXPECT_EQ(error, "no free serial number found");
}

TEST_P(LedgerTest, ConsecutiveSerialsGoOnWhereAnyConnectionLeftOff)
{
    auto first = Open();
    auto second = Open();
    SerialPlan a, b;
    a.from = 1000;
    b.from = 1000;
    std::vector<std::string> got;
    for (int i = 0; i < 3; ++i) {
        for (Ledger* ledger : {first.get(), second.get()}) {
            std::string serial, error;
            ASSERT_TRUE(ledger->Reserve(Board("sim"), true, ledger == first.get() ? a : b, serial, error)) << error;
            got.push_back(serial);
        }
    }
    EXPECT_EQ(got, (std::vector<std::string>{"0000001000", "0000001001", "0000001002", "0000001003", "0000001004",
                                             "0000001005"}));

    // A clock serial already holding the next number is stepped over.
    SerialPlan clock;
    clock.clock = [] { return std::time_t{6001000}; }; // digits read "0001006", then "000"
    clock.random = [] { return 0u; };
    std::string taken, serial, error;
    ASSERT_TRUE(first->Reserve(Board("sim"), true, clock, taken, error)) << error;
    EXPECT_EQ(taken, "0001006000");
    SerialPlan high;
    high.from = 1006000;
    ASSERT_TRUE(first->Reserve(Board("sim"), true, high, serial, error)) << error;
    EXPECT_EQ(serial, "0001006001");
}

TEST_P(LedgerTest, RecordsKeepHowEachBoardEndedAndFilter)
{
    auto ledger = Open();
    SerialPlan plan;
    plan.from = 7;
    std::string serial, error;
    const auto reserved = ledger->Reserve(Board("bus 1 port 2.1"), true, plan, serial, error);
    ASSERT_TRUE(reserved) << error;
    const auto plain = ledger->Reserve(Board("sim 1"), false, plan, serial, error);
    ASSERT_TRUE(plain) << error;
    EXPECT_EQ(serial, "");

    BoardResult result;
    result.status = BoardStatus::Failed;
    result.reason = "EEPROM block at 0x1000: Vendor Request failed, it's \"stalled\"";
    result.blocksWritten = 1;
    result.verify = VerifyOutcome::NotChecked;
    result.ids = "1209:0001";
    result.ended = std::chrono::system_clock::now();
    ASSERT_TRUE(ledger->Finish(*plain, result, error)) << error;

    const auto all = ledger->List({}, error);
    ASSERT_TRUE(all) << error;
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ((*all)[0].serial, "0000000007");
    EXPECT_EQ((*all)[0].status, "reserved");
    EXPECT_EQ((*all)[0].where, "bus 1 port 2.1");
    EXPECT_EQ((*all)[0].endedAt, "");
    EXPECT_EQ((*all)[1].status, "failed");
    EXPECT_EQ((*all)[1].reason, result.reason);
    EXPECT_EQ((*all)[1].ids, "1209:0001");
    EXPECT_EQ((*all)[1].blocks, 1);
    EXPECT_EQ((*all)[1].station, "bench-1");

    const auto one = ledger->List({.since = {}, .serial = "0000000007"}, error);
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ(one->front().id, *reserved);
    const auto later = ledger->List({.since = "2999-01-01T00:00:00.000Z", .serial = {}}, error);
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->empty());
}

TEST_P(LedgerTest, ANewerSchemaIsRefusedAndAnOlderOneKept)
{
    {
        auto ledger = Open();
        std::string serial, error;
        SerialPlan plan;
        ASSERT_TRUE(ledger->Reserve(Board("sim 0"), true, plan, serial, error)) << error;
    }
    // Opening again keeps what is there (the schema is made once).
    {
        auto again = Open();
        std::string error;
        const auto records = again->List({}, error);
        ASSERT_TRUE(records) << error;
        EXPECT_EQ(records->size(), 1u);
    }
    std::string error;
    ASSERT_TRUE(Sql({QStringLiteral("UPDATE ledger_schema SET version = 99")}, error)) << error;
    Ledger newer(m_location);
    EXPECT_FALSE(newer.Open(error));
    EXPECT_EQ(error, "the ledger's schema version 99 is newer than this program's (2)");
}

// Where a write is refused: a full disk at the migration, at the reservation, at the end
// record. On SQLite a tmpfs of 64 KiB filled up (where mounting is allowed); on PostgreSQL a
// trigger that refuses at COMMIT, the way a server that cannot write its log refuses.
enum class Stage { Migration, Reservation, EndRecord };

TEST_P(LedgerTest, AWriteThatIsNotStoredIsAFailureAtEveryStage)
{
    const bool postgres = GetParam() == "postgresql";
    const QString refuse =
        QStringLiteral("CREATE OR REPLACE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                       "$$ BEGIN RAISE EXCEPTION 'could not write: No space left on device'; END $$");
    for (const Stage stage : {Stage::Migration, Stage::Reservation, Stage::EndRecord}) {
        SCOPED_TRACE(static_cast<int>(stage));
        // Room for the schema and a record, filled up before the write that is to fail.
        test::TinyDisk disk(m_folder / ("disk" + std::to_string(static_cast<int>(stage))), 256 * 1024);
        if (!postgres) {
            if (!disk.Mounted())
                GTEST_SKIP() << "no tmpfs can be mounted here";
            m_location = disk / "ledger.sqlite";
        }
        std::string error;
        if (stage == Stage::Migration) {
            if (postgres) {
                ASSERT_TRUE(Sql({QStringLiteral("CREATE OR REPLACE FUNCTION refuse_ddl() RETURNS event_trigger "
                                                "LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'could not write: No "
                                                "space left on device'; END $$"),
                                 QStringLiteral("CREATE EVENT TRIGGER full_disk ON ddl_command_end EXECUTE FUNCTION "
                                                "refuse_ddl()")},
                                error))
                    << error;
            } else {
                disk.Fill();
            }
            Ledger ledger(m_location);
            EXPECT_FALSE(ledger.Open(error));
            EXPECT_FALSE(error.empty());
            if (postgres) {
                ASSERT_TRUE(Sql({QStringLiteral("DROP EVENT TRIGGER full_disk")}, error)) << error;
            }
            continue;
        }
        auto ledger = Open();
        SerialPlan plan;
        plan.from = 100;
        std::string serial;
        std::optional<std::int64_t> reserved;
        if (stage == Stage::EndRecord) {
            reserved = ledger->Reserve(Board("sim 0"), true, plan, serial, error);
            ASSERT_TRUE(reserved) << error;
        }
        if (postgres) {
            ASSERT_TRUE(
                Sql({refuse, QStringLiteral("DROP TRIGGER IF EXISTS full_disk ON boards"),
                     QStringLiteral("CREATE CONSTRAINT TRIGGER full_disk AFTER %1 ON boards DEFERRABLE "
                                    "INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION refuse()")
                         .arg(stage == Stage::Reservation ? QStringLiteral("INSERT") : QStringLiteral("UPDATE"))},
                    error))
                << error;
        } else {
            disk.Fill();
        }
        if (stage == Stage::Reservation) {
            EXPECT_FALSE(ledger->Reserve(Board("sim 1"), true, plan, serial, error));
            EXPECT_NE(error.find(postgres ? "No space left on device" : "full"), std::string::npos) << error;
        } else {
            BoardResult passed;
            passed.status = BoardStatus::Passed;
            passed.ended = std::chrono::system_clock::now();
            EXPECT_FALSE(ledger->Finish(*reserved, passed, error));
        }
        // What a reader finds is what the writer was told: no record, or the record as it was.
        Ledger reader(m_location, LedgerAccess::Read);
        ASSERT_TRUE(reader.Open(error)) << error;
        const auto records = reader.List({}, error);
        ASSERT_TRUE(records) << error;
        if (stage == Stage::Reservation) {
            EXPECT_TRUE(std::none_of(records->begin(), records->end(),
                                     [](const LedgerRecord& r) { return r.where == "sim 1"; }));
        } else {
            ASSERT_FALSE(records->empty());
            EXPECT_EQ(records->back().status, "reserved");
        }
        if (postgres) {
            ASSERT_TRUE(Sql({QStringLiteral("DROP TRIGGER full_disk ON boards")}, error)) << error;
        }
    }
}

TEST_P(LedgerTest, AFinishedRecordMustBeThere)
{
    auto ledger = Open();
    BoardResult result;
    result.ended = std::chrono::system_clock::now();
    std::string error;
    EXPECT_FALSE(ledger->Finish(4242, result, error));
    EXPECT_EQ(error, "the ledger holds no record 4242");
}

// A ledger as the first schema made it, with records of each kind.
std::vector<QString> VersionOneLedger(bool postgres)
{
    const QString id =
        postgres ? QStringLiteral("id BIGSERIAL PRIMARY KEY") : QStringLiteral("id INTEGER PRIMARY KEY AUTOINCREMENT");
    const QString insert = QStringLiteral(
        "INSERT INTO boards (serial, serial_kind, image_name, image_sha256, location, station, host, pid, started_at, "
        "ended_at, blocks, verify, status, reason) VALUES ");
    return {
        QStringLiteral("CREATE TABLE ledger_schema (version INTEGER NOT NULL)"),
        QStringLiteral("INSERT INTO ledger_schema (version) VALUES (1)"),
        QStringLiteral("CREATE TABLE boards (%1, serial TEXT UNIQUE, serial_kind TEXT NOT NULL, image_name TEXT NOT "
                       "NULL, image_sha256 TEXT NOT NULL, ids TEXT NOT NULL DEFAULT '', location TEXT NOT NULL, "
                       "station TEXT NOT NULL, host TEXT NOT NULL, pid BIGINT NOT NULL, started_at TEXT NOT NULL, "
                       "ended_at TEXT, blocks INTEGER NOT NULL DEFAULT 0, verify TEXT NOT NULL DEFAULT 'not checked', "
                       "status TEXT NOT NULL CHECK (status IN ('reserved', 'passed', 'failed', 'interrupted')), "
                       "reason TEXT NOT NULL DEFAULT '')")
            .arg(id),
        QStringLiteral("CREATE INDEX boards_started ON boards (started_at)"),
        insert + "('0000000001', 'sequence', 'a.bix', 'aa', 'sim 0', 'line-1', 'h', 1, '2026-12-01T08:10:00.000Z', "
                 "'2026-12-01T08:10:05.000Z', 3, 'ok', 'passed', '')",
        insert + "('0000000002', 'sequence', 'a.bix', 'aa', 'sim 1', 'line-1', 'h', 1, '2026-12-01T08:20:00.000Z', "
                 "'2026-12-01T08:20:02.000Z', 1, 'not checked', 'failed', 'EEPROM block at 0x0100: stalled')",
        insert + "(NULL, 'none', 'b.bix', 'bb', 'sim 2', 'line-2', 'h', 1, '2026-12-01T09:00:00.000Z', "
                 "'2026-12-01T09:00:01.000Z', 0, 'not checked', 'interrupted', 'stopped')",
        insert + "('0000000003', 'sequence', 'a.bix', 'aa', 'sim 0', 'line-1', 'h', 1, '2026-12-01T08:30:00.000Z', "
                 "NULL, 0, 'not checked', 'reserved', '')",
    };
}

TEST_P(LedgerTest, AVersionOneLedgerIsReadAsItIsAndMigratedKeepingEveryRecord)
{
    std::string error;
    ASSERT_TRUE(Sql(VersionOneLedger(GetParam() == "postgresql"), error)) << error;

    // A reader leaves it as it is and reads it all the same.
    Ledger reader(m_location, LedgerAccess::Read);
    ASSERT_TRUE(reader.Open(error)) << error;
    const auto before = reader.List({}, error);
    ASSERT_TRUE(before) << error;
    ASSERT_EQ(before->size(), 4u);
    auto version = Rows(QStringLiteral("SELECT version FROM ledger_schema"), error);
    ASSERT_TRUE(version) << error;
    EXPECT_EQ(version->at(0).at(0), "1");

    auto writer = Open();
    const auto after = writer->List({}, error);
    ASSERT_TRUE(after) << error;
    ASSERT_EQ(after->size(), before->size());
    for (std::size_t i = 0; i < after->size(); ++i) {
        const LedgerRecord &was = (*before)[i], &is = (*after)[i];
        EXPECT_EQ(std::tie(is.id, is.serial, is.imageName, is.where, is.station, is.startedAt, is.endedAt, is.blocks,
                           is.verify, is.status, is.reason),
                  std::tie(was.id, was.serial, was.imageName, was.where, was.station, was.startedAt, was.endedAt,
                           was.blocks, was.verify, was.status, was.reason));
        EXPECT_EQ(is.programVersion, "");
    }
    version = Rows(QStringLiteral("SELECT version FROM ledger_schema"), error);
    ASSERT_TRUE(version) << error;
    EXPECT_EQ(version->at(0).at(0), QString::number(kLedgerSchemaVersion));

    // The views count the old records: per station and hour, ended boards only.
    const auto hours = Rows(QStringLiteral("SELECT station, hour, boards, passed, failed, interrupted, yield_percent "
                                           "FROM yield_by_station_hour ORDER BY station, hour"),
                            error);
    ASSERT_TRUE(hours) << error;
    const std::vector<QStringList> expected = {{"line-1", "2026-12-01T08:00:00Z", "2", "1", "1", "0", "50"},
                                               {"line-2", "2026-12-01T09:00:00Z", "1", "0", "0", "1", "0"}};
    ASSERT_EQ(hours->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QStringList row = hours->at(i);
        row[6] = QString::number(row[6].toDouble()); // "50.0" on one database, "50" on the other
        EXPECT_EQ(row, expected[i]);
    }
    const auto reasons = Rows(QStringLiteral("SELECT reason, failures FROM failure_reasons"), error);
    ASSERT_TRUE(reasons) << error;
    EXPECT_EQ(*reasons, (std::vector<QStringList>{{"EEPROM block at 0x0100: stalled", "1"}}));

    // New records name this program's version and the recipe; opening again changes nothing.
    writer->SetRecipe("tolvane-rev-b");
    SerialPlan plan;
    plan.from = 10;
    std::string serial;
    ASSERT_TRUE(writer->Reserve(Board("sim 3"), true, plan, serial, error)) << error;
    auto again = Open();
    const auto last = again->List({.since = {}, .serial = serial}, error);
    ASSERT_TRUE(last && last->size() == 1) << error;
    EXPECT_EQ(last->front().programVersion, ProgramVersion());
    EXPECT_EQ(last->front().recipe, "tolvane-rev-b");
}

TEST_P(LedgerTest, ABoardHoldingASerialOfTheLedgerIsRecordedAsItsSecondTry)
{
    auto ledger = Open();
    SerialPlan plan;
    plan.from = 100;
    std::string first, error;
    ASSERT_TRUE(ledger->Reserve(Board("sim 0"), true, plan, first, error)) << error;

    const struct {
        std::string held;
        std::string retryOf;
    } cases[] = {
        {first, first},     // the ledger's own serial: a second try of that board
        {"0000999999", ""}, // a serial from elsewhere: a first try here
        {"", ""},           // a blank EEPROM
    };
    for (const auto& c : cases) {
        BoardIdentity board = Board("sim 0");
        board.heldSerial = c.held;
        std::string serial;
        ASSERT_TRUE(ledger->Reserve(board, true, plan, serial, error)) << error;
        const auto record = ledger->List({.since = {}, .serial = serial}, error);
        ASSERT_TRUE(record && record->size() == 1) << error;
        EXPECT_EQ(record->front().retryOf, c.retryOf) << "held " << c.held;
    }
}

TEST(LedgerOnPostgres, AServerThatRestartedIsConnectedAgain)
{
    test::EnsureCoreApp();
    PgCluster cluster;
    std::string error;
    ASSERT_TRUE(cluster.Start(error)) << error;
    Ledger ledger(cluster.Url());
    ASSERT_TRUE(ledger.Open(error)) << error;
    SerialPlan plan;
    std::string serial;
    ASSERT_TRUE(ledger.Reserve({"a.bix", "00", "sim 0", "s"}, true, plan, serial, error)) << error;
    cluster.StopServer();
    EXPECT_FALSE(ledger.Reserve({"a.bix", "00", "sim 1", "s"}, true, plan, serial, error));
    ASSERT_TRUE(cluster.StartServer(error)) << error;
    // The call after the one that found the server gone connects again.
    EXPECT_TRUE(ledger.Reserve({"a.bix", "00", "sim 2", "s"}, true, plan, serial, error)) << error;
    const auto records = ledger.List({}, error);
    ASSERT_TRUE(records) << error;
    EXPECT_EQ(records->size(), 2u);
}

TEST(LedgerTime, UserTimesBecomeTheLedgersUtcText)
{
    EXPECT_EQ(Ledger::ParseTime("2026-12-16T08:30:00Z"), "2026-12-16T08:30:00.000Z");
    EXPECT_EQ(Ledger::ParseTime("2026-12-16T08:30:00+02:00"), "2026-12-16T06:30:00.000Z");
    EXPECT_EQ(Ledger::ParseTime("yesterday"), std::nullopt);
    EXPECT_TRUE(Ledger::ParseTime("2026-12-16").has_value());
}

TEST(LedgerTime, EveryDateTheOptionTakesStaysInItsYear)
{
    // Far dates once wrapped around through a nanosecond clock; the ledger's text holds years
    // of four digits, so beyond them a time is refused rather than bent.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"2262-04-11T23:47:16Z", "2262-04-11T23:47:16.000Z"},
        {"2262-04-12T00:00:00Z", "2262-04-12T00:00:00.000Z"},
        {"3000-01-01T00:00:00Z", "3000-01-01T00:00:00.000Z"},
        {"9999-12-31T23:59:59.999Z", "9999-12-31T23:59:59.999Z"},
        {"1969-12-31T23:59:59Z", "1969-12-31T23:59:59.000Z"},
        {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00.000Z"},
        {"9999-12-31T23:00:00-05:00", std::nullopt}, // year 10000 in UTC
        {"0000-06-01T00:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(Ledger::ParseTime(given), expected) << given;
    const auto date = Ledger::ParseTime("2300-07-01");
    ASSERT_TRUE(date);
    EXPECT_TRUE(date->starts_with("2300-0")) << *date;
}

TEST(LedgerAddress, NoPartOfAPasswordIsEverShown)
{
    struct Case {
        std::string location;
        std::string password; // what the address holds as the password
        std::string shown;
    };
    const Case cases[] = {
        {"postgresql://varnel:Secr/etLEAK@db.example:5433/line?sslmode=require", "Secr/etLEAK",
         "postgresql://varnel@db.example:5433/line?sslmode=require"},
        {"postgresql://varnel:Se#cr?et@LEAK@db/line", "Se#cr?et@LEAK", "postgresql://varnel@db/line"},
        {"postgres://varnel:p%40ss%2Fw@db/line", "p@ss/w", "postgres://varnel@db/line"},
        {"postgresql://db/line?user=varnel&password=SecretLEAK&port=5433", "SecretLEAK",
         "postgresql://db/line?user=varnel&password=(not shown)&port=5433"},
        {"postgresql://varnel@/line?host=/run/pg&sslpassword=KeyLEAK", "",
         "postgresql://varnel@/line?host=/run/pg&sslpassword=(not shown)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DescribeLedgerAddress(c.location), c.shown) << c.location;
        std::string error;
        const auto address = ParseLedgerAddress(c.location, error);
        ASSERT_TRUE(address) << c.location << ": " << error;
        EXPECT_EQ(address->password, c.password);
    }
    // Refusals name what is wrong, never the password.
    const std::pair<std::string, std::string> refused[] = {
        {"postgresql://u:LEAK@db/line?colour=blue",
         "the ledger address has a parameter \"colour\" that PostgreSQL does not know"},
        {"postgresql://u:LEAK@db:99999/line", "the port in the ledger address is not a number from 1 to 65535"},
        {"postgresql://u:LEAK@db/line?port=http", "the port in the ledger address is not a number from 1 to 65535"},
        {"postgresql://u:LEAK@db/line?replication=true",
         "the ledger address has a parameter \"replication\" that PostgreSQL does not know"},
        {"postgresql://u:LEAK@db/li#ne", "the ledger address holds a '#' outside its password (write it as %23)"},
        {"postgresql://u:LEAK@db/line?sslmode", "the parameter \"sslmode\" of the ledger address has no value"},
    };
    for (const auto& [location, error] : refused) {
        std::string got;
        EXPECT_FALSE(ParseLedgerAddress(location, got)) << location;
        EXPECT_EQ(got, error);
        Ledger ledger(location);
        std::string openError;
        EXPECT_FALSE(ledger.Open(openError));
        EXPECT_EQ(openError.find("LEAK"), std::string::npos) << openError;
        EXPECT_EQ(ledger.Describe().find("LEAK"), std::string::npos) << ledger.Describe();
    }
}

TEST(LedgerAddress, ParametersReachTheServerByName)
{
    std::string error;
    const auto address = ParseLedgerAddress(
        "postgresql://u@h/d?port=6000&sslmode=disable&application_name=line%201&connect_timeout=3", error);
    ASSERT_TRUE(address) << error;
    EXPECT_EQ(address->port, 6000);
    EXPECT_EQ(address->host, "h");
    EXPECT_EQ(address->database, "d");
    using Parameter = std::pair<std::string, std::string>;
    EXPECT_EQ(address->parameters,
              (std::vector<Parameter>{Parameter{"sslmode", "disable"}, Parameter{"application_name", "line 1"},
                                      Parameter{"connect_timeout", "3"}}));
}

INSTANTIATE_TEST_SUITE_P(Databases, LedgerTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

} // namespace
} // namespace varnel
