// varnel-cli ledger --report: the boards' figures as text, JSON Lines, CSV or a web page.
#include "cli/LedgerReportOutput.h"

#include "cli/CliSession.h"
#include "cli/ProductionOutput.h"
#include "platform/PrintableText.h"
#include "platform/WholeFile.h"
#include "production/LedgerCsv.h"
#include "production/LedgerReportHtml.h"

#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cstring>
#include <iostream>

namespace varnel::cli {
namespace {

// A figure that does not exist becomes JSON null, so a reader can tell it from a real zero.
QJsonValue Number(const std::optional<double>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Shared by the group and total lines, which therefore carry the same figures; the caller adds
// what is particular to its line. The event name is read as Latin-1.
QJsonObject FiguresObject(const char* event, const ReportFigures& f)
{
    QJsonObject o;
    o[QStringLiteral("event")] = QString::fromLatin1(event);
    o[QStringLiteral("boards")] = static_cast<qint64>(f.boards);
    o[QStringLiteral("passed")] = static_cast<qint64>(f.passed);
    o[QStringLiteral("failed")] = static_cast<qint64>(f.failed);
    o[QStringLiteral("interrupted")] = static_cast<qint64>(f.interrupted);
    // Boards that are only reserved are reported as in progress, here and in the CSV and text
    // headings.
    o[QStringLiteral("in_progress")] = static_cast<qint64>(f.reserved);
    o[QStringLiteral("first_tries")] = static_cast<qint64>(f.firstTries);
    o[QStringLiteral("passed_first_time")] = static_cast<qint64>(f.passedFirstTime);
    o[QStringLiteral("yield")] = Number(f.YieldPercent());
    o[QStringLiteral("first_pass_yield")] = Number(f.FirstPassYieldPercent());
    o[QStringLiteral("median_seconds")] = Number(f.medianSeconds);
    o[QStringLiteral("p95_seconds")] = Number(f.p95Seconds);
    return o;
}

// Writes one object a line: the groups, then the total, then the failure reasons. The time window
// stands on the total line only.
void PrintJson(const LedgerReport& report)
{
    for (const ReportFigures& group : report.groups) {
        QJsonObject o = FiguresObject("group", group);
        o[QStringLiteral("by")] = QString::fromLatin1(ReportGroupingName(report.by));
        o[QStringLiteral("key")] = QString::fromStdString(group.key);
        std::cout << CompactJson(o) << '\n';
    }
    QJsonObject total = FiguresObject("total", report.total);
    total[QStringLiteral("since")] = QString::fromStdString(report.since);
    total[QStringLiteral("until")] = QString::fromStdString(report.until);
    std::cout << CompactJson(total) << '\n';
    for (std::size_t i = 0; i < report.reasons.size(); ++i) {
        QJsonObject o;
        o[QStringLiteral("event")] = QStringLiteral("reason");
        // The rank is the reason's place in the report counted from 1, so it relies on the order
        // the report already has.
        o[QStringLiteral("rank")] = static_cast<qint64>(i + 1);
        o[QStringLiteral("reason")] = QString::fromStdString(report.reasons[i].reason);
        o[QStringLiteral("failures")] = static_cast<qint64>(report.reasons[i].failures);
        std::cout << CompactJson(o) << '\n';
    }
}

// Gives eleven fields in the order of the CSV header. PrintText drops the first and sets the other
// ten under its own headings, so a field added or moved here must change in both headings and in
// the CSV reason rows too.
std::vector<std::string> FigureFields(const char* row, const ReportFigures& f)
{
    return {row,
            f.key,
            std::to_string(f.boards),
            std::to_string(f.passed),
            std::to_string(f.failed),
            std::to_string(f.interrupted),
            std::to_string(f.reserved),
            FigureText(f.YieldPercent()),
            FigureText(f.FirstPassYieldPercent()),
            FigureText(f.medianSeconds),
            FigureText(f.p95Seconds)};
}

// Groups, total and reasons share one table of eleven columns, told apart by the first. A reason
// row fills only its kind, its text and the fifth column, and pads the rest with empty fields so
// that the column count holds.
void PrintCsv(const LedgerReport& report)
{
    std::cout << "row,key,boards,passed,failed,interrupted,in_progress,yield_percent,first_pass_yield_percent,"
                 "median_seconds,p95_seconds\n";
    for (const ReportFigures& group : report.groups)
        std::cout << CsvLine(FigureFields("group", group)) << '\n';
    std::cout << CsvLine(FigureFields("total", report.total)) << '\n';
    // A reason's row holds its failures in the column of failed boards.
    for (const ReasonCount& r : report.reasons)
        std::cout << CsvLine({"reason", r.reason, "", "", std::to_string(r.failures), "", "", "", "", "", ""}) << '\n';
}

// Collects the whole table before printing, because a column's width is known only after its
// longest cell has been seen. The failure reasons follow as a numbered list.
void PrintText(const LedgerReport& report)
{
    std::vector<std::vector<std::string>> rows;
    rows.push_back({report.by == ReportGrouping::None ? "" : ReportGroupingName(report.by), "boards", "passed",
                    "failed", "interrupted", "in progress", "yield %", "first-pass %", "median s", "p95 s"});
    // A copy of the groups, so that the total can go through the same loop as the last line of the
    // table.
    std::vector<ReportFigures> lines = report.groups;
    lines.push_back(report.total);
    for (const ReportFigures& f : lines) {
        std::vector<std::string> fields = FigureFields("", f);
        // The row kind has no column in the text table; without this each cell would stand one
        // heading too far to the right.
        fields.erase(fields.begin());
        // A cell without text, be it a missing figure or an empty key, shows as a dash.
        for (std::string& field : fields)
            if (field.empty())
                field = "-";
        rows.push_back(std::move(fields));
    }
    // Sized by the heading row, so no later row may have more cells than there are headings.
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) {
            // Made printable before it is measured, since the replacement can change a cell's
            // length and the padding must fit what is printed.
            row[i] = Printable(row[i]);
            widths[i] = std::max(widths[i], row[i].size());
        }
    for (const auto& row : rows) {
        // The first column is set to the left, the others to the right after a gap of two spaces.
        // Under the heading "passed", six wide if no cell is longer, the count 12 gets those two
        // spaces and four more.
        std::string line = row[0] + std::string(widths[0] - row[0].size(), ' ');
        for (std::size_t i = 1; i < row.size(); ++i)
            line += "  " + std::string(widths[i] - row[i].size(), ' ') + row[i];
        std::cout << line << '\n';
    }
    if (report.reasons.empty())
        return;
    std::cout << "failure reasons:\n";
    for (std::size_t i = 0; i < report.reasons.size(); ++i)
        std::cout << "  " << i + 1 << ". " << report.reasons[i].failures << "  "
                  << Printable(report.reasons[i].reason.empty() ? "(none given)" : report.reasons[i].reason) << '\n';
}

// An option that was not given succeeds and leaves the time as it was. A text that does not parse
// is reported and also leaves it alone; otherwise the time becomes the form ParseTime returns.
bool ReadTime(const CliOptions& options, const char* name, const std::string& given, std::string& time)
{
    if (given.empty())
        return true;
    const auto parsed = Ledger::ParseTime(given);
    if (!parsed) {
        ReportError(options, std::string("--") + name +
                                 " wants a time such as 2026-12-16 or 2026-12-16T08:00:00Z, not \"" + given + "\"");
        return false;
    }
    time = *parsed;
    return true;
}

} // namespace

// Stops at the first bad time, so only that one is reported. When --until is the bad one, the
// filter's start may already be set, so the filter is not to be used after false.
bool ReadLedgerWindow(const CliOptions& options, LedgerFilter& filter)
{
    return ReadTime(options, "since", options.since, filter.since) &&
           ReadTime(options, "until", options.until, filter.until);
}

bool WantsLedgerReport(const CliOptions& options)
{
    return options.report || !options.by.empty() || !options.html.empty();
}

// Checks the options before it reads the ledger, so a usage error costs no database work. The
// ledger must already be open.
int PrintLedgerReport(const CliOptions& o, Ledger& ledger, const LedgerFilter& filter)
{
    ReportGrouping by = ReportGrouping::None;
    if (!o.by.empty()) {
        const auto parsed = ParseReportGrouping(o.by);
        if (!parsed) {
            ReportError(o, "--by wants station, image, day or hour, not \"" + o.by + "\"");
            return kExitUsage;
        }
        by = *parsed;
    }
    if (!o.serial.empty()) {
        ReportError(o, "--report covers every serial: --serial lists one record");
        return kExitUsage;
    }
    // Later records, whatever --until says, tell which boards were tried again.
    LedgerFilter read = filter;
    // Only this copy loses its end; the report below is still built with filter.until. A board
    // that failed inside the window and was tried again after it thus has its later record at
    // hand.
    read.until.clear();
    std::string error;
    const auto records = ledger.List(read, error);
    if (!records) {
        ReportError(o, "the ledger " + ledger.Describe() + " cannot be read: " + error);
        return kExitFailed;
    }
    // A web page takes precedence over --json and --csv: it goes to the file, and nothing is
    // printed on success.
    if (!o.html.empty()) {
        const std::string page =
            LedgerReportHtml(BuildLedgerReportPage(*records, by, filter.since, filter.until, ledger.Describe()));
        // The error is a system error number, with 0 for success, which is why strerror can put it
        // into words.
        if (const ReplaceResult written = ReplaceFile(o.html, page); written.error != 0) {
            ReportError(o, "cannot write " + o.html + ": " + std::strerror(written.error));
            return kExitFailed;
        }
        return kExitOk;
    }
    const LedgerReport report = BuildLedgerReport(*records, by, filter.since, filter.until);
    if (o.json)
        PrintJson(report);
    else if (o.csv)
        PrintCsv(report);
    else
        PrintText(report);
    std::cout << std::flush;
    return kExitOk;
}

} // namespace varnel::cli
