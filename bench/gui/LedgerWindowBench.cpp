// The Ledger window opening on 100,000 records against one on an empty ledger, from the
// window made to its table shown and its first rows there: goal at most 2 times. Each figure
// is the median of a few trials.
#include "LedgerFill.h"
#include "Median.h"
#include "SilentUi.h"
#include "gui/ledger/LedgerWindow.h"

#include <QApplication>
#include <QSqlTableModel>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

using namespace varnel;

constexpr int kRecords = 100'000;
constexpr int kTrials = 7;

using varnel::bench::Median;

// Seconds to open the window and show it with its first rows; the rows it showed.
double Open(const std::string& path, UserInterface& ui, int& rows)
{
    const auto start = std::chrono::steady_clock::now();
    LedgerWindow window(path, ui);
    window.show();
    QApplication::processEvents();
    rows = window.Records().rowCount();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("varnel-ledger-window-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string empty = (folder / "empty.sqlite").string(), full = (folder / "full.sqlite").string();
    bench::SilentUi ui;
    int status = 1;
    if (bench::FillLedger(empty, 0) && bench::FillLedger(full, kRecords)) {
        std::vector<double> emptyTimes, fullTimes;
        bool right = true;
        for (int trial = 0; trial < kTrials; ++trial) {
            int emptyRows = -1, fullRows = -1;
            emptyTimes.push_back(Open(empty, ui, emptyRows));
            fullTimes.push_back(Open(full, ui, fullRows));
            right = right && emptyRows == 0 && fullRows > 0;
            std::printf("trial %d: empty %.1f ms, 100k %.1f ms (%d rows at first)\n", trial, emptyTimes.back() * 1000,
                        fullTimes.back() * 1000, fullRows);
        }
        if (right) {
            std::printf("ratio ledger_window_100k_over_empty %.2f goal<=2\n", Median(fullTimes) / Median(emptyTimes));
            status = 0;
        } else {
            std::fprintf(stderr, "a window did not show its records\n");
        }
    }
    std::filesystem::remove_all(folder);
    return status;
}
