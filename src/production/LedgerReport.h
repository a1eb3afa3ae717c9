#pragma once

#include "production/Ledger.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

// How a report splits the records: by the station or image named in them, or by the UTC day
// or hour they started in.
enum class ReportGrouping { None, Station, Image, Day, Hour };

const char* ReportGroupingName(ReportGrouping grouping);
std::optional<ReportGrouping> ParseReportGrouping(const std::string& name);

// The figures of one group of records. A board is a record that has ended (passed, failed or
// interrupted); records still reserved are counted apart. A first try is a record that is no
// board's second try; it passes first time when it passed and no later record tried its board
// again.
struct ReportFigures {
    std::string key; // the station, image, day ("2026-12-18") or hour ("2026-12-18T08:00Z")
    std::size_t boards = 0;
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t interrupted = 0;
    std::size_t reserved = 0;
    std::size_t firstTries = 0;
    std::size_t passedFirstTime = 0;
    std::optional<double> medianSeconds; // board time, start to end; none without boards
    std::optional<double> p95Seconds;

    std::optional<double> YieldPercent() const;
    std::optional<double> FirstPassYieldPercent() const;
};

// A failure reason and how many failed boards gave it.
struct ReasonCount {
    std::string reason;
    std::size_t failures = 0;
};

struct LedgerReport {
    ReportGrouping by = ReportGrouping::None;
    std::string since; // UTC texts as the ledger writes them; empty: open
    std::string until;
    ReportFigures total;
    std::vector<ReportFigures> groups; // in the order of their keys
    std::vector<ReasonCount> reasons;  // most failures first; ties by reason
};

// The report over `records` (in the order the ledger wrote them) that started in
// [since, until); records from `since` on that started later still tell which boards were
// tried again.
LedgerReport BuildLedgerReport(const std::vector<LedgerRecord>& records, ReportGrouping by, const std::string& since,
                               const std::string& until);

// The groups alone, for charts that split the same records another way.
std::vector<ReportFigures> GroupFigures(const std::vector<LedgerRecord>& records, ReportGrouping by,
                                        const std::string& since, const std::string& until);

// Milliseconds since 1970 of a ledger time text ("YYYY-MM-DDTHH:MM:SS.mmmZ"); none for another text.
std::optional<long long> LedgerMilliseconds(const std::string& text);

} // namespace varnel
