// ledger --report over 100,000 records against a plain scan of the same table (every column of
// every record read once) on SQLite, each from opening the ledger on: goal at most 3 times.
// Each figure is the median of a few trials.
#include "LedgerFill.h"
#include "Median.h"
#include "production/LedgerReport.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

using namespace varnel;

constexpr int kRecords = 100'000;
constexpr int kTrials = 5;

using varnel::bench::Median;

// Wall time of one call, so waiting on the disk counts as well as processor time.
template <class Work>
double Seconds(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every value of every record, through a connection of its own.
long long Scan(const std::string& path)
{
    // Stays 0 if the database does not open, which main's count check then rejects.
    long long values = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-scan"));
        db.setDatabaseName(QString::fromStdString(path));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            // Forward-only lets Qt drop rows already passed instead of caching them, which would
            // add to the reference's cost.
            query.setForwardOnly(true);
            query.exec(QStringLiteral("SELECT * FROM boards"));
            while (query.next())
                for (int i = 0; i < 18; ++i)
                    values += query.value(i).isValid() ? 1 : 0;
        }
    }
    // Qt wants no QSqlDatabase or QSqlQuery still using a connection when it is removed, hence the
    // inner block that ends both first. Removing it frees the name for the next trial.
    QSqlDatabase::removeDatabase(QStringLiteral("bench-scan"));
    return values;
}

// Gives the number of boards the report counted, or 0 when the ledger cannot be opened or listed;
// opening is part of the timed work, as in Scan.
std::size_t Report(const std::string& path)
{
    Ledger ledger(path, LedgerAccess::Read);
    std::string error;
    if (!ledger.Open(error))
        return 0;
    const auto records = ledger.List({}, error);
    if (!records)
        return 0;
    return BuildLedgerReport(*records, ReportGrouping::Station, {}, {}).total.boards;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt's SQL drivers are plugins and need an application object before the first connection.
    QCoreApplication app(argc, argv);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("varnel-report-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "ledger.sqlite").string();
    int status = 1;
    // Filling happens outside the timed calls; if it fails, status stays 1 and the folder is still
    // removed below.
    if (bench::FillLedger(path, kRecords)) {
        std::vector<double> scans, reports;
        bool right = true;
        for (int trial = 0; trial < kTrials; ++trial) {
            long long values = 0;
            std::size_t boards = 0;
            scans.push_back(Seconds([&] { values = Scan(path); }));
            reports.push_back(Seconds([&] { boards = Report(path); }));
            // One short trial spoils the whole run: each scan must count 18 × 100,000 = 1,800,000
            // values and each report 100,000 boards, so a fast but incomplete read never yields a
            // ratio.
            right = right && values == 18LL * kRecords && boards == static_cast<std::size_t>(kRecords);
            std::printf("trial %d: scan %.3f s, report %.3f s\n", trial, scans.back(), reports.back());
        }
        if (right) {
            // The medians are taken separately and then divided: 0.30 s over 0.12 s would print
            // 2.50.
            std::printf("ratio report_100k_over_scan %.2f goal<=3\n", Median(reports) / Median(scans));
            status = 0;
        } else {
            std::fprintf(stderr, "the scan or the report did not read every record\n");
        }
    }
    std::filesystem::remove_all(folder);
    return status;
}
