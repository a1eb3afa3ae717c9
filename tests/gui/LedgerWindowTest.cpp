// The Ledger window on an SQLite ledger the test wrote: its filter, its charts, following new
// records, and export.
#include "gui/ledger/LedgerWindow.h"
#include "GuiFixture.h"
#include "RecordingUserInterface.h"
#include "TempFolder.h"
#include "gui/ledger/LedgerCharts.h"
#include "production/Ledger.h"

#include <QBarSet>
#include <QLineSeries>
#include <QSqlTableModel>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace varnel {
namespace {

// Each test gets its own temporary folder and a ledger of five records that SetUp writes. m_ledger
// stays open as the writing side while the test opens a LedgerWindow on the same path, so a record
// added with Board reaches the window through the database file and not through shared objects.
class LedgerWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt widgets need an application object, so it must exist before a test builds its window.
        test::EnsureQApplication();
        m_location = m_folder / "ledger.sqlite";
        std::string error;
        ASSERT_TRUE(m_ledger.Open(error)) << error;
        m_plan.from = 100;
        // line-1: two passed; line-2: one passed, one failed, one still reserved.
        for (const auto& [station, status] :
             std::vector<std::pair<std::string, BoardStatus>>{{"line-1", BoardStatus::Passed},
                                                              {"line-1", BoardStatus::Passed},
                                                              {"line-2", BoardStatus::Passed},
                                                              {"line-2", BoardStatus::Failed}})
            Board(station, status, status == BoardStatus::Failed ? "verify: byte 0x0010 differs" : "");
        // Reserved but not finished, so this record counts as a row and not as a result: the table
        // shows five rows while the yields rest on four boards.
        std::string serial;
        ASSERT_TRUE(m_ledger.Reserve({"a.bix", "aa", "sim 4", "line-2"}, true, m_plan, serial, error)) << error;
    }

    // Reserves a serial and finishes it at once with the given status. A failed ASSERT here
    // returns from this helper only, so the caller carries on with fewer records.
    void Board(const std::string& station, BoardStatus status, const std::string& reason)
    {
        std::string serial, error;
        const auto id = m_ledger.Reserve({"a.bix", "aa", "sim 0", station}, true, m_plan, serial, error);
        // The id is dereferenced below, so a failed reservation has to stop here.
        ASSERT_TRUE(id) << error;
        BoardResult result;
        result.status = status;
        result.reason = reason;
        result.ended = std::chrono::system_clock::now();
        ASSERT_TRUE(m_ledger.Finish(*id, result, error)) << error;
    }

    // Counts the rows the filter lets through. QSqlTableModel loads rows in batches where the
    // driver can't tell the size of a result, as with SQLite, and rowCount() covers only those
    // loaded, so the rest is fetched first.
    static int Rows(LedgerWindow& window)
    {
        QSqlTableModel& model = window.Records();
        while (model.canFetchMore())
            model.fetchMore();
        return model.rowCount();
    }

    // Copies the bars into a vector so that a whole set compares in one EXPECT_EQ, in bar order.
    static std::vector<double> Values(const QBarSet& set)
    {
        std::vector<double> values;
        for (int i = 0; i < set.count(); ++i)
            values.push_back(set.at(i));
        return values;
    }

    // Must stay declared before m_ledger, whose initializer uses it. Members are destroyed in
    // reverse, so the ledger also goes before its folder.
    test::TempFolder m_folder;
    std::string m_location;
    Ledger m_ledger{std::string(m_folder / "ledger.sqlite")};
    SerialPlan m_plan;
    test::RecordingUserInterface m_ui;
};

TEST_F(LedgerWindowTest, TheFilterShowsTheMatchingRecords)
{
    LedgerWindow window(m_location, m_ui);
    ASSERT_TRUE(window.IsOpen()) << window.StatusText().toStdString();
    // An empty string leaves that field out of the filter, and the fields that are given must
    // match together: "line-2" alone finds three rows, with "passed" it finds one.
    const struct {
        const char* serial;
        const char* station;
        const char* status;
        const char* since;
        const char* until;
        int rows;
    } cases[] = {
        {"", "", "", "", "", 5},
        {"0102", "", "", "", "", 1},
        {"%", "", "", "", "", 0}, // a wildcard is a character like any other
        {"", "line-2", "", "", "", 3},
        {"", "", "failed", "", "", 1},
        {"", "line-2", "passed", "", "", 1},
        {"01", "line-1", "passed", "", "", 2},
        {"", "", "", "2999-01-01", "", 0},
        {"", "", "", "2000-01-01", "2999-01-01", 5},
        {"", "", "", "", "2000-01-01T00:00:00Z", 0},
    };
    // One window serves every case, so each SetFilter call must replace the previous filter
    // completely.
    for (const auto& c : cases) {
        window.SetFilter(c.serial, c.station, c.status, c.since, c.until);
        EXPECT_EQ(Rows(window), c.rows) << c.serial << "|" << c.station << "|" << c.status << "|" << c.since << "|"
                                        << c.until;
        // A right count could still come from wrong rows, so where a station is given its column
        // is read too. Rows has already fetched everything, so rowCount() is complete here.
        if (!*c.station)
            continue;
        QSqlTableModel& model = window.Records();
        for (int row = 0; row < model.rowCount(); ++row)
            EXPECT_EQ(model.data(model.index(row, model.fieldIndex(QStringLiteral("station")))).toString(),
                      QString::fromLatin1(c.station));
    }
    // "soon" is no date. The bound is dropped and the status text says so, which leaves all five
    // rows instead of none.
    window.SetFilter("", "", "", "soon", "");
    EXPECT_EQ(Rows(window), 5);
    EXPECT_TRUE(window.StatusText().contains(QStringLiteral("left out")));
}

TEST_F(LedgerWindowTest, ChartsHoldTheReportsFiguresAndFollowNewRecords)
{
    LedgerWindow window(m_location, m_ui);
    ASSERT_TRUE(window.IsOpen()) << window.StatusText().toStdString();
    window.Tabs().setCurrentWidget(&window.Charts());
    // Taken once and read again after Refresh, so the window must update this same object and not
    // replace it.
    const LedgerCharts& charts = window.Charts();
    EXPECT_EQ(charts.Stations(), (QStringList{"line-1", "line-2"}));
    // Yield is passed boards out of finished ones: line-1 has 2 of 2, line-2 has 1 of 2, and its
    // reserved board is not counted.
    EXPECT_EQ(Values(charts.StationYield()), (std::vector<double>{100.0, 50.0}));
    EXPECT_EQ(charts.Reasons(), (QStringList{"verify: byte 0x0010 differs"}));
    EXPECT_EQ(Values(charts.ReasonFailures()), (std::vector<double>{1.0}));
    ASSERT_EQ(charts.YieldOverTime().count(), 1); // all within this hour
    // Three passed out of four finished boards over both stations gives 75.
    EXPECT_DOUBLE_EQ(charts.YieldOverTime().at(0).y(), 75.0);

    // A station at work: its records reach the table and the charts at the next look.
    Board("line-3", BoardStatus::Failed, "device left during block 2");
    Board("line-3", BoardStatus::Failed, "device left during block 2");
    window.Refresh();
    // The five records from SetUp and the two just added.
    EXPECT_EQ(Rows(window), 7);
    EXPECT_EQ(charts.Stations(), (QStringList{"line-1", "line-2", "line-3"}));
    EXPECT_EQ(Values(charts.StationYield()), (std::vector<double>{100.0, 50.0, 0.0}));
    // Drawn from the bottom up: the most frequent reason last, at the top.
    EXPECT_EQ(charts.Reasons(), (QStringList{"verify: byte 0x0010 differs", "device left during block 2"}));
    EXPECT_EQ(Values(charts.ReasonFailures()), (std::vector<double>{1.0, 2.0}));
    // Still three passed, now out of six finished boards, so the same point falls from 75 to 50.
    EXPECT_DOUBLE_EQ(charts.YieldOverTime().at(0).y(), 50.0);
}

TEST_F(LedgerWindowTest, ExportWritesTheRowsShownAndTheReport)
{
    LedgerWindow window(m_location, m_ui);
    ASSERT_TRUE(window.IsOpen()) << window.StatusText().toStdString();
    // The filter narrows the CSV export only; the HTML report below still holds line-2.
    window.SetFilter("", "line-1", "", "", "");
    const std::string csv = m_folder / "shown.csv", html = m_folder / "report.html";
    std::string error;
    ASSERT_TRUE(window.ExportCsv(csv, error)) << error;
    std::ifstream csvIn(csv);
    std::vector<std::string> lines;
    for (std::string line; std::getline(csvIn, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u); // the header and line-1's two records
    EXPECT_EQ(lines[0].substr(0, 24), "id,serial,status,station");
    // Starts at 1 to pass over the header. The pattern relies on status and station being
    // neighbouring columns, in the order the header check fixes.
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_NE(lines[i].find(",passed,line-1,"), std::string::npos) << lines[i];

    ASSERT_TRUE(window.ExportHtml(html, error)) << error;
    std::ifstream htmlIn(html);
    const std::string page(std::istreambuf_iterator<char>(htmlIn), {});
    // Two boards, although line-2 has three records: the reserved one is left out of the report as
    // it is out of the charts.
    EXPECT_NE(page.find("<td class=\"key\">line-2</td><td class=\"boards\">2</td>"), std::string::npos);

    // The folder is not created for the caller: the export fails and hands back the system's own
    // error text.
    EXPECT_FALSE(window.ExportCsv(m_folder / "no-such-folder/x.csv", error));
    EXPECT_EQ(error, "No such file or directory");
}

} // namespace
} // namespace varnel
