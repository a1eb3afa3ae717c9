#pragma once

#include "production/LedgerReport.h"

#include <string>
#include <vector>

namespace varnel {

// What the report page shows: the report, and the same records by station and over time
// (by hour when they span two days or less, else by day) for its charts.
struct LedgerReportPage {
    LedgerReport report;
    std::vector<ReportFigures> stations;
    std::vector<ReportFigures> timeline;
    ReportGrouping timeStep = ReportGrouping::Hour;
    std::string ledger;      // the ledger's name, without any password
    std::string generatedAt; // UTC, as the ledger writes times
};

LedgerReportPage BuildLedgerReportPage(const std::vector<LedgerRecord>& records, ReportGrouping by,
                                       const std::string& since, const std::string& until, const std::string& ledger);

// One self-contained XHTML page: tables with the figures and charts drawn as inline SVG, no
// script, no style sheet or font from elsewhere. Each table has an id ("total", "groups",
// "stations", "timeline", "reasons") and each figure cell a class naming its figure.
std::string LedgerReportHtml(const LedgerReportPage& page);

// A figure as every report output writes it: one decimal, empty when there is none.
std::string FigureText(const std::optional<double>& value);

} // namespace varnel
