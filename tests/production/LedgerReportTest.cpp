// ledger --report on both databases: figures from a ledger whose outcomes the test wrote,
// through varnel-cli as users run it, in JSON Lines and in the web page read back.
#include "CliProcess.h"
#include "LedgerDatabaseTest.h"
#include "production/Ledger.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

namespace varnel {
namespace {

// One board as the ledger holds it; no end time while reserved.
struct Row {
    std::string serial; // empty: none
    std::string station;
    std::string started; // HH:MM on 2026-12-01, UTC
    // A negative value leaves ended_at NULL, as for the reserved row.
    double seconds;      // board time
    std::string status;
    std::string reason;
    std::string retryOf;
};

// boards counts finished rows only: five rows with one reserved give 4 boards and 1 in progress.
// Yield is passed over boards, so interrupted boards lower it: 3 of 5 is 60. An empty optional
// means that there is nothing to work the figure out from, which is not the same as 0.
struct Figures {
    std::size_t boards, passed, failed, interrupted, inProgress;
    std::optional<double> yield, firstPassYield, median, p95;
};

// Expected line for one value of --by. Order counts, because groups are compared by index.
struct Group {
    std::string key;
    std::size_t boards;
    std::optional<double> yield;
};

// One ledger content with the report options and the figures they must give. Without --by in the
// options no groups are expected. Reasons come from failed boards only, so the "stopped" of an
// interrupted one is not listed.
struct Case {
    const char* name;
    std::vector<Row> rows;
    QStringList options;
    Figures total;
    std::vector<Group> groups;
    std::vector<std::pair<std::string, std::size_t>> reasons;
};

const std::nullopt_t none = std::nullopt;

// First-pass yield divides by first tries, the rows with no retry_of. In the retries case these
// are a, c, d, f and g; only c passed and was not tried again, so it is 1 of 5, or 20. Times
// include failed boards: 10, 20, 30 and 40 give a median of 25 and a 95th percentile of 40, a
// measured value and not one in between. In the window case w, started at exactly 10:00, is
// already outside.
const Case kCases[] = {
    {"empty ledger", {}, {}, {0, 0, 0, 0, 0, none, none, none, none}, {}, {}},
    {"one station",
     {{"s1", "line-1", "08:00", 10, "passed", "", ""},
      {"s2", "line-1", "08:05", 20, "passed", "", ""},
      {"s3", "line-1", "08:10", 30, "passed", "", ""},
      {"s4", "line-1", "08:15", 40, "failed", "verify: byte 0x0010 differs", ""},
      {"s5", "line-1", "08:20", -1, "reserved", "", ""}},
     {"--by", "station"},
     {4, 3, 1, 0, 1, 75.0, 75.0, 25.0, 40.0},
     {{"line-1", 4, 75.0}},
     {{"verify: byte 0x0010 differs", 1}}},
    // b and e are second tries of a and d: d passed, yet its board was tried again.
    {"retries count against first-pass yield",
     {{"a", "line-1", "08:00", 5, "failed", "device left during block 2", ""},
      {"b", "line-1", "08:01", 10, "passed", "", "a"},
      {"c", "line-1", "08:02", 10, "passed", "", ""},
      {"d", "line-1", "08:03", 10, "passed", "", ""},
      {"e", "line-1", "08:04", 10, "passed", "", "d"},
      {"f", "line-1", "08:05", 5, "failed", "device left during block 2", ""},
      {"g", "line-1", "08:06", 5, "failed", "loader: Endpoint Error", ""}},
     {},
     {7, 4, 3, 0, 0, 400.0 / 7, 20.0, 10.0, 10.0},
     {},
     {{"device left during block 2", 2}, {"loader: Endpoint Error", 1}}},
    // The window takes 09:10 and 09:50; z's second try after it still counts against z.
    {"a time window by hour",
     {{"x", "line-1", "08:30", 3, "passed", "", ""},
      {"y", "line-1", "09:10", 4, "failed", "no loader answer", ""},
      {"z", "line-2", "09:50", 6, "passed", "", ""},
      {"w", "line-1", "10:00", 3, "passed", "", ""},
      {"v", "line-2", "10:30", 3, "passed", "", "z"}},
     {"--since", "2026-12-01T09:00:00Z", "--until", "2026-12-01T10:00:00Z", "--by", "hour"},
     {2, 1, 1, 0, 0, 50.0, 0.0, 5.0, 6.0},
     {{"2026-12-01T09:00Z", 2, 50.0}},
     {{"no loader answer", 1}}},
    {"two stations",
     {{"p", "line-1", "08:00", 2, "passed", "", ""},
      {"q", "line-1", "08:01", 2, "passed", "", ""},
      {"r", "line-2", "08:02", 2, "passed", "", ""},
      {"s", "line-2", "08:03", 2, "failed", "EEPROM block at 0x0100: stalled", ""},
      {"", "line-2", "08:04", 1, "interrupted", "stopped", ""}},
     {"--by", "station"},
     {5, 3, 1, 1, 0, 60.0, 60.0, 2.0, 2.0},
     {{"line-1", 2, 100.0}, {"line-2", 3, 100.0 / 3}},
     {{"EEPROM block at 0x0100: stalled", 1}}},
};

// Builds the timestamp from seconds since midnight: "08:05" plus 20 is 29120, which prints as
// 08:05:20. Fractions of a second are cut off, and the date is fixed, so a row has to end before
// midnight.
std::string Time(const std::string& hhmm, double plusSeconds = 0)
{
    const int minutes = std::stoi(hhmm.substr(0, 2)) * 60 + std::stoi(hhmm.substr(3, 2));
    const int at = minutes * 60 + static_cast<int>(plusSeconds);
    char text[32];
    std::snprintf(text, sizeof text, "2026-12-01T%02d:%02d:%02d.000Z", at / 3600, at / 60 % 60, at % 60);
    return text;
}

// Empty text becomes NULL, which is how a row without a serial or without an earlier try is
// stored.
QString Quoted(const std::string& text)
{
    return text.empty() ? QStringLiteral("NULL") : QStringLiteral("'%1'").arg(QString::fromStdString(text));
}

QString Insert(const Row& r)
{
    // All values go into one arg call, which fills the places in a single pass, so a percent sign
    // in a value is not taken for another place. The reason is quoted by hand because an empty one
    // must be stored as '' and not as NULL, which Quoted would give.
    return QStringLiteral("INSERT INTO boards (serial, serial_kind, image_name, image_sha256, location, station, "
                          "host, pid, started_at, ended_at, status, reason, retry_of) VALUES (%1, 'sequence', "
                          "'a.bix', 'aa', 'sim 0', %2, 'h', 1, %3, %4, %5, %6, %7)")
        .arg(Quoted(r.serial), Quoted(r.station), Quoted(Time(r.started)),
             r.seconds < 0 ? QStringLiteral("NULL") : Quoted(Time(r.started, r.seconds)), Quoted(r.status),
             QStringLiteral("'%1'").arg(QString::fromStdString(r.reason)), Quoted(r.retryOf));
}

// JSON null stands for no figure. A key that is absent is undefined rather than null and reads as
// 0, so a case that expects none still fails on it.
std::optional<double> Value(const QJsonValue& value)
{
    return value.isNull() ? std::nullopt : std::optional(value.toDouble());
}

void ExpectFigure(const std::optional<double>& got, const std::optional<double>& want, const char* what)
{
    // Guards the dereference below. A failed ASSERT leaves only this helper, so the test goes on
    // to the next figure.
    ASSERT_EQ(got.has_value(), want.has_value()) << what;
    if (want) {
        // Yields such as 400/7 have no exact binary value, hence the tolerance.
        EXPECT_NEAR(*got, *want, 1e-9) << what;
    }
}

// The figure as the page writes it: one decimal, empty for none.
std::string Shown(const std::optional<double>& value)
{
    if (!value)
        return {};
    // Fixed with one decimal turns 400/7 into 57.1 and 25 into 25.0.
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(1);
    out << *value;
    return out.str();
}

// Each table of the page by its id, each row as its cells by class.
using Table = std::vector<std::map<std::string, std::string>>;

// Reads the page as XML, so it must be well formed; otherwise error gets the parser's message. The
// id of the last table opened decides where rows go, and a table gets an entry only once it has a
// row.
std::map<std::string, Table> PageTables(const std::string& html, std::string& error)
{
    std::map<std::string, Table> tables;
    QXmlStreamReader xml(QByteArray::fromStdString(html));
    std::string table, cell;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("table")) {
            table = xml.attributes().value(QLatin1String("id")).toString().toStdString();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("tr")) {
            // Each row starts as an empty map; a heading row made of other cells than td stays
            // empty.
            tables[table].emplace_back();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("td")) {
            // The class has to be read first, because readElementText moves the reader on to the
            // end tag. It also reports an error if a cell holds further elements.
            cell = xml.attributes().value(QLatin1String("class")).toString().toStdString();
            tables[table].back()[cell] = xml.readElementText().toStdString();
        }
    }
    if (xml.hasError())
        error = xml.errorString().toStdString();
    // The first row is dropped without a look at it, so each table must begin with a heading row.
    for (auto& [id, rows] : tables)
        if (!rows.empty())
            rows.erase(rows.begin()); // the heading
    return tables;
}

// Adds the command line to the database fixture, whose SetUp has filled m_location for SQLite or
// PostgreSQL before a test body runs.
class LedgerReportTest : public test::LedgerDatabaseTest {
protected:
    test::CliResult Cli(QStringList args) const
    {
        // Each prepend goes to the front, so the words end up as ledger, --ledger, the location
        // and then args.
        args.prepend(QString::fromStdString(m_location));
        args.prepend(QStringLiteral("--ledger"));
        args.prepend(QStringLiteral("ledger"));
        return test::RunCliProcess(args, QString::fromStdString(m_folder / "config"));
    }
};

TEST_P(LedgerReportTest, FiguresMatchTheRecordsInJsonAndInTheWebPage)
{
    {
        // Opening the ledger once prepares the boards table that the statements below use. The
        // block ends this object before the test's own connection and the child processes turn to
        // the same database.
        Ledger ledger(m_location);
        std::string error;
        ASSERT_TRUE(ledger.Open(error)) << error;
    }
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The cases share one database, so each first removes the rows of the case before it.
        std::vector<QString> statements = {QStringLiteral("DELETE FROM boards")};
        for (const Row& row : c.rows)
            statements.push_back(Insert(row));
        std::string error;
        ASSERT_TRUE(Sql(statements, error)) << error;

        const test::CliResult run = Cli(QStringList{"--report", "--json"} + c.options);
        ASSERT_EQ(run.status, 0) << run.err;
        // The output is one JSON object per line, sorted here by its event; lines with other
        // events are passed over.
        std::vector<QJsonObject> groups, reasons;
        QJsonObject total;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            const QString event = o[QStringLiteral("event")].toString();
            if (event == "group")
                groups.push_back(o);
            else if (event == "reason")
                reasons.push_back(o);
            else if (event == "total")
                total = o;
        }
        const Figures& f = c.total;
        EXPECT_EQ(total["boards"].toInteger(), static_cast<qint64>(f.boards));
        EXPECT_EQ(total["passed"].toInteger(), static_cast<qint64>(f.passed));
        EXPECT_EQ(total["failed"].toInteger(), static_cast<qint64>(f.failed));
        EXPECT_EQ(total["interrupted"].toInteger(), static_cast<qint64>(f.interrupted));
        EXPECT_EQ(total["in_progress"].toInteger(), static_cast<qint64>(f.inProgress));
        ExpectFigure(Value(total["yield"]), f.yield, "yield");
        ExpectFigure(Value(total["first_pass_yield"]), f.firstPassYield, "first-pass yield");
        ExpectFigure(Value(total["median_seconds"]), f.median, "median");
        ExpectFigure(Value(total["p95_seconds"]), f.p95, "95th percentile");
        // The sizes must match before the loop, which uses the same index for both lists.
        ASSERT_EQ(groups.size(), c.groups.size());
        for (std::size_t i = 0; i < groups.size(); ++i) {
            EXPECT_EQ(groups[i]["key"].toString().toStdString(), c.groups[i].key);
            EXPECT_EQ(groups[i]["boards"].toInteger(), static_cast<qint64>(c.groups[i].boards));
            ExpectFigure(Value(groups[i]["yield"]), c.groups[i].yield, "group yield");
        }
        // Reasons are compared in order: in the retries case the one with 2 failures comes before
        // the one with 1.
        ASSERT_EQ(reasons.size(), c.reasons.size());
        for (std::size_t i = 0; i < reasons.size(); ++i) {
            EXPECT_EQ(reasons[i]["reason"].toString().toStdString(), c.reasons[i].first);
            EXPECT_EQ(reasons[i]["failures"].toInteger(), static_cast<qint64>(c.reasons[i].second));
        }

        // The page holds the same numbers.
        const std::string page = m_folder / "report.html";
        // A second run with the same options on unchanged rows, so both forms must give the same
        // figures.
        const test::CliResult html = Cli(QStringList{"--report", "--html", QString::fromStdString(page)} + c.options);
        ASSERT_EQ(html.status, 0) << html.err;
        std::ifstream in(page);
        const auto tables = PageTables(std::string(std::istreambuf_iterator<char>(in), {}), error);
        ASSERT_EQ(error, "");
        ASSERT_EQ(tables.count("total"), 1u);
        // The heading is already gone, so row 0 holds the figures. They are compared as text,
        // which checks the rounding too, and at() throws if a cell is missing.
        const auto& shown = tables.at("total").at(0);
        EXPECT_EQ(shown.at("boards"), std::to_string(f.boards));
        EXPECT_EQ(shown.at("passed"), std::to_string(f.passed));
        EXPECT_EQ(shown.at("failed"), std::to_string(f.failed));
        EXPECT_EQ(shown.at("yield"), Shown(f.yield));
        EXPECT_EQ(shown.at("first_pass_yield"), Shown(f.firstPassYield));
        EXPECT_EQ(shown.at("median_seconds"), Shown(f.median));
        EXPECT_EQ(shown.at("p95_seconds"), Shown(f.p95));
        const Table noGroups;
        // A page without a groups table counts as one with no groups, which suits the cases
        // without --by.
        const Table& pageGroups = tables.count("groups") ? tables.at("groups") : noGroups;
        ASSERT_EQ(pageGroups.size(), c.groups.size());
        for (std::size_t i = 0; i < c.groups.size(); ++i) {
            EXPECT_EQ(pageGroups[i].at("key"), c.groups[i].key);
            EXPECT_EQ(pageGroups[i].at("yield"), Shown(c.groups[i].yield));
        }
        // This table must be there even with no failures: for the empty ledger its heading row
        // alone gives it an entry.
        const Table& pageReasons = tables.at("reasons");
        ASSERT_EQ(pageReasons.size(), c.reasons.size());
        for (std::size_t i = 0; i < c.reasons.size(); ++i) {
            EXPECT_EQ(pageReasons[i].at("reason"), c.reasons[i].first);
            EXPECT_EQ(pageReasons[i].at("failures"), std::to_string(c.reasons[i].second));
        }
    }
}

TEST_P(LedgerReportTest, WordsItCannotUseAreUsageErrors)
{
    {
        // With a ledger that opens, the errors below can come only from the words on the command
        // line.
        Ledger ledger(m_location);
        std::string error;
        ASSERT_TRUE(ledger.Open(error)) << error;
    }
    const struct {
        QStringList args;
        // Only a part of the error text, searched for anywhere in it.
        const char* message;
    } cases[] = {
        {{"--report", "--by", "week"}, "--by wants station, image, day or hour, not \"week\""},
        {{"--report", "--until", "soon"}, "--until wants a time such as"},
        {{"--report", "--serial", "0000000001"}, "--report covers every serial"},
    };
    for (const auto& c : cases) {
        const test::CliResult run = Cli(c.args);
        // Usage errors end with status 2, while the reports above end with 0.
        EXPECT_EQ(run.status, 2) << c.args.join(' ').toStdString();
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

// The value picks the database in SetUp and also ends the test's name, so it may hold only
// letters, digits and underscores. Each test runs once for each database.
INSTANTIATE_TEST_SUITE_P(Databases, LedgerReportTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

} // namespace
} // namespace varnel
