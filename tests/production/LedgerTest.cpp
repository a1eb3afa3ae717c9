// The ledger on both databases: the same tests against an SQLite file and a real PostgreSQL
// server started for the test.
#include "production/Ledger.h"
#include "LedgerDatabaseTest.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <memory>
#include <set>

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
    {
        const QString connection = QStringLiteral("ledger-test-raw");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(
                GetParam() == "postgresql" ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), connection);
            if (GetParam() == "postgresql") {
                db.setHostName(QString::fromStdString(m_location.substr(m_location.find("host=") + 5)));
                db.setUserName(QStringLiteral("postgres"));
                db.setDatabaseName(QStringLiteral("postgres"));
            } else {
                db.setDatabaseName(QString::fromStdString(m_location));
            }
            ASSERT_TRUE(db.open());
            QSqlQuery query(db);
            ASSERT_TRUE(query.exec(QStringLiteral("UPDATE ledger_schema SET version = 99")));
        }
        QSqlDatabase::removeDatabase(connection);
    }
    Ledger newer(m_location);
    std::string error;
    EXPECT_FALSE(newer.Open(error));
    EXPECT_EQ(error, "the ledger's schema version 99 is newer than this program's (1)");
}

TEST(LedgerTime, UserTimesBecomeTheLedgersUtcText)
{
    EXPECT_EQ(Ledger::ParseTime("2026-12-16T08:30:00Z"), "2026-12-16T08:30:00.000Z");
    EXPECT_EQ(Ledger::ParseTime("2026-12-16T08:30:00+02:00"), "2026-12-16T06:30:00.000Z");
    EXPECT_EQ(Ledger::ParseTime("yesterday"), std::nullopt);
    EXPECT_TRUE(Ledger::ParseTime("2026-12-16").has_value());
}

INSTANTIATE_TEST_SUITE_P(Databases, LedgerTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

} // namespace
} // namespace varnel
