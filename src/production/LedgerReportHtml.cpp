// The report as one page a browser shows offline: tables and inline SVG charts.
#include "production/LedgerReportHtml.h"

#include "platform/StrFormat.h"

#include <algorithm>
#include <chrono>

namespace varnel {
namespace {

// The longest span between the first and the last start that is still charted by hour.
constexpr long long kTwoDaysMs = 2 * 86400 * 1000LL;
// Chart geometry, in SVG user units.
constexpr int kChartWidth = 720;
// Labels end 6 units left of this line and the bars start on it.
constexpr int kLabelWidth = 220;
// The step from one row to the next; the bar itself is 6 units lower, which leaves the gap between
// rows.
constexpr int kBarHeight = 22;
constexpr int kColumnChartHeight = 220;

std::string Escaped(const std::string& text)
{
    // Works for element text and for quoted attributes. Going character by character escapes an
    // ampersand once: A<B & C becomes A&lt;B &amp; C. The cast to unsigned char below keeps the
    // bytes of UTF-8 letters, negative where char is signed, from passing for control characters.
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
            // Control characters have no place in XML text.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t')
                out += "&#xFFFD;";
            else
                out += c;
        }
    }
    return out;
}

std::string Cell(const char* figure, const std::string& text)
{
    // Escapes the text itself, so callers hand it over raw; escaping it before would show the
    // entities on the page. The class name goes in as it is and has to be a plain word.
    return StrFormat("<td class=\"%s\">%s</td>", figure, Escaped(text).c_str());
}

std::string FiguresTable(const char* id, const char* keyHead, const std::vector<ReportFigures>& rows)
{
    // `id` and `keyHead` are written unescaped: callers pass literals or names from
    // ReportGroupingName. The cells below follow the order of these heads. A percent sign is
    // doubled here because the text is a format, unlike in ReasonsTable.
    std::string html = StrFormat("<table id=\"%s\">\n<tr><th>%s</th><th>boards</th><th>passed</th><th>failed</th>"
                                 "<th>interrupted</th><th>in progress</th><th>yield %%</th><th>first-pass yield %%</th>"
                                 "<th>median s</th><th>95th percentile s</th></tr>\n",
                                 id, keyHead);
    for (const ReportFigures& f : rows) {
        html += "<tr>" + Cell("key", f.key) + Cell("boards", std::to_string(f.boards)) +
                Cell("passed", std::to_string(f.passed)) + Cell("failed", std::to_string(f.failed)) +
                Cell("interrupted", std::to_string(f.interrupted)) + Cell("reserved", std::to_string(f.reserved)) +
                Cell("yield", FigureText(f.YieldPercent())) +
                Cell("first_pass_yield", FigureText(f.FirstPassYieldPercent())) +
                Cell("median_seconds", FigureText(f.medianSeconds)) + Cell("p95_seconds", FigureText(f.p95Seconds)) +
                "</tr>\n";
    }
    return html + "</table>\n";
}

std::string ReasonsTable(const LedgerReport& report)
{
    std::string html = "<table id=\"reasons\">\n<tr><th>rank</th><th>reason</th><th>failures</th><th>share %</th>"
                       "<th>cumulative %</th></tr>\n";
    std::size_t running = 0;
    // The loop divides by this count. A report from BuildLedgerReport lists a reason only when a
    // failed board gave it, so the count is not zero when there is a row. Reasons with 6 and 2
    // failures get shares of 75.0 and 25.0 and cumulative figures of 75.0 and 100.0.
    const std::size_t failed = report.total.failed;
    for (std::size_t i = 0; i < report.reasons.size(); ++i) {
        const ReasonCount& r = report.reasons[i];
        running += r.failures;
        html += "<tr>" + Cell("rank", std::to_string(i + 1)) +
                Cell("reason", r.reason.empty() ? "(none given)" : r.reason) +
                Cell("failures", std::to_string(r.failures)) +
                Cell("share", FigureText(100.0 * static_cast<double>(r.failures) / static_cast<double>(failed))) +
                Cell("cumulative", FigureText(100.0 * static_cast<double>(running) / static_cast<double>(failed))) +
                "</tr>\n";
    }
    return html + "</table>\n";
}

struct Bar {
    std::string label;
    double value = 0;
    std::string text; // written at the bar's end
    bool good = true;
};

// One bar a line, the longest as long as `full`.
std::string BarChart(const char* title, const std::vector<Bar>& bars, double full)
{
    const int height = kBarHeight * static_cast<int>(bars.size()) + 30;
    std::string svg = StrFormat("<figure><figcaption>%s</figcaption>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                "width=\"%d\" height=\"%d\" role=\"img\">\n",
                                title, kChartWidth, height);
    // The 80 units kept free on the right hold the text behind a full bar. That leaves 420 for the
    // bars, so a value of 50 with a `full` of 100 is drawn 210 long.
    const double room = kChartWidth - kLabelWidth - 80;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const Bar& bar = bars[i];
        const int y = 10 + kBarHeight * static_cast<int>(i);
        // A `full` of zero gives bars without length instead of a division by zero, and the clamp
        // keeps a value beyond `full` inside the chart.
        const double length = full > 0 ? room * std::clamp(bar.value / full, 0.0, 1.0) : 0;
        svg += StrFormat("<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%s</text>"
                         "<rect x=\"%d\" y=\"%d\" width=\"%.1f\" height=\"%d\" fill=\"%s\"/>"
                         "<text x=\"%.1f\" y=\"%d\">%s</text>\n",
                         kLabelWidth - 6, y + 15, Escaped(bar.label.substr(0, 40)).c_str(), kLabelWidth, y + 3, length,
                         kBarHeight - 6, bar.good ? "#3b8f4f" : "#c0463b", kLabelWidth + length + 4, y + 15,
                         Escaped(bar.text).c_str());
    }
    return svg + "</svg></figure>\n";
}

// Yield per period as columns from 0 to 100 %, with the first-pass yield as a line over them.
std::string YieldOverTime(const std::vector<ReportFigures>& timeline, const char* step)
{
    const int left = 40, bottom = kColumnChartHeight - 40, top = 10;
    const double plot = bottom - top;
    std::string svg = StrFormat("<figure><figcaption>Yield by %s (columns) and first-pass yield (line), %%"
                                "</figcaption>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                                "role=\"img\">\n",
                                step, kChartWidth, kColumnChartHeight);
    for (const int percent : {0, 50, 100}) {
        // SVG counts y downwards, so a height is taken off the bottom line: with the bottom at 180
        // and a plot of 170, 50 % lies at 95. The columns and the line below use the same scale.
        const double y = bottom - plot * percent / 100.0;
        svg += StrFormat("<line x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\" stroke=\"#bbb\"/>"
                         "<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\">%d</text>\n",
                         left, y, kChartWidth - 10, y, left - 4, y + 4, percent);
    }
    const std::size_t n = timeline.size();
    // The width each period gets: 24 hours share 660 units, 27.5 each. The column fills 0.7 of it,
    // at least one unit so that a long timeline stays visible.
    const double slot = n ? static_cast<double>(kChartWidth - left - 20) / static_cast<double>(n) : 0;
    std::string line;
    for (std::size_t i = 0; i < n; ++i) {
        const ReportFigures& f = timeline[i];
        const double x = left + 10 + slot * static_cast<double>(i);
        // A period with nothing but reserved records has no yield: its column has no height and
        // its tooltip no figure, where a true yield of zero reads 0.0.
        const double yield = f.YieldPercent().value_or(0);
        const double h = plot * yield / 100.0;
        svg += StrFormat("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#5b8fd0\">"
                         "<title>%s: %s %%</title></rect>\n",
                         x, bottom - h, std::max(1.0, slot * 0.7), h, Escaped(f.key).c_str(),
                         FigureText(f.YieldPercent()).c_str());
        // The point sits over the middle of the column, half of 0.7 slots in. A period without
        // first tries adds none, so the line runs straight from its neighbour before to the one
        // after and does not drop to zero.
        if (const auto first = f.FirstPassYieldPercent())
            line += StrFormat("%.1f,%.1f ", x + slot * 0.35, bottom - plot * *first / 100.0);
        // Label the first, the last and a few between, so that the labels do not run together.
        if (i == 0 || i + 1 == n || i % std::max<std::size_t>(1, n / 6) == 0)
            svg += StrFormat("<text x=\"%.1f\" y=\"%d\" font-size=\"10\">%s</text>\n", x, bottom + 14,
                             Escaped(f.key).c_str());
    }
    if (!line.empty())
        svg += "<polyline fill=\"none\" stroke=\"#d08a1e\" stroke-width=\"2\" points=\"" + line + "\"/>\n";
    return svg + "</svg></figure>\n";
}

std::string Charts(const LedgerReportPage& page)
{
    std::string html;
    if (!page.timeline.empty())
        html += YieldOverTime(page.timeline, ReportGroupingName(page.timeStep));
    std::vector<Bar> stations;
    // A station whose records are all still reserved has no yield and is left out; a bar of length
    // zero would look like a station where each board failed.
    for (const ReportFigures& f : page.stations)
        if (f.boards > 0)
            stations.push_back({f.key, f.YieldPercent().value_or(0), FigureText(f.YieldPercent()) + " %", true});
    if (!stations.empty())
        html += BarChart("Yield by station, %", stations, 100);
    std::vector<Bar> reasons;
    // The reason bars are scaled to the most frequent reason, the station bars to a fixed 100, so
    // that a station's bar shows its yield and not its rank.
    std::size_t most = 0;
    for (const ReasonCount& r : page.report.reasons) {
        reasons.push_back({r.reason.empty() ? "(none given)" : r.reason, static_cast<double>(r.failures),
                           std::to_string(r.failures), false});
        most = std::max(most, r.failures);
    }
    if (!reasons.empty())
        html += BarChart("Failure reasons, most first", reasons, static_cast<double>(most));
    return html;
}

std::string Window(const LedgerReport& report)
{
    if (report.since.empty() && report.until.empty())
        return "every record";
    // With both ends set this reads "records started from A before B"; an open end drops its part
    // and the blank between them.
    return "records started " + (report.since.empty() ? std::string() : "from " + report.since) +
           (report.since.empty() || report.until.empty() ? "" : " ") +
           (report.until.empty() ? std::string() : "before " + report.until);
}

} // namespace

std::string FigureText(const std::optional<double>& value)
{
    // An absent figure stays distinct from zero, which is written as 0.0.
    return value ? StrFormat("%.1f", *value) : std::string();
}

LedgerReportPage BuildLedgerReportPage(const std::vector<LedgerRecord>& records, ReportGrouping by,
                                       const std::string& since, const std::string& until, const std::string& ledger)
{
    LedgerReportPage page;
    page.report = BuildLedgerReport(records, by, since, until);
    // This and the other figures get the full list of records and apply the window themselves;
    // records filtered beforehand would lose the retries that started after it.
    page.stations = GroupFigures(records, ReportGrouping::Station, since, until);
    std::optional<long long> first, last;
    for (const LedgerRecord& r : records) {
        // The same window test as the report's own. The span has to come from the records that the
        // timeline will show, or records outside could switch the step to days.
        if ((!since.empty() && r.startedAt < since) || (!until.empty() && r.startedAt >= until))
            continue;
        if (const auto t = LedgerMilliseconds(r.startedAt)) {
            first = first ? std::min(*first, *t) : *t;
            last = last ? std::max(*last, *t) : *t;
        }
    }
    // Starts exactly two days apart are still shown by hour; one millisecond more makes it days.
    // Without a readable start the step is hours. The step has to be set before the timeline is
    // built from it.
    page.timeStep = first && *last - *first > kTwoDaysMs ? ReportGrouping::Day : ReportGrouping::Hour;
    page.timeline = GroupFigures(records, page.timeStep, since, until);
    page.ledger = ledger;
    page.generatedAt = Ledger::TimeText(std::chrono::system_clock::now());
    return page;
}

std::string LedgerReportHtml(const LedgerReportPage& page)
{
    const LedgerReport& report = page.report;
    // The classes td.key and td.reason in the style are those FiguresTable and ReasonsTable give
    // to their text cells, which are aligned left while the figures stay right.
    std::string html =
        "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n"
        "<meta charset=\"utf-8\"/>\n<title>Production report</title>\n<style>\n"
        "body{font-family:sans-serif;margin:2em;color:#222}table{border-collapse:collapse;margin:1em 0}"
        "th,td{border:1px solid #ccc;padding:3px 8px}td{text-align:right}td.key,td.reason{text-align:left}"
        "th{background:#eee}svg text{font-size:12px;font-family:sans-serif}figcaption{font-weight:bold}\n"
        "</style>\n</head>\n<body>\n<h1>Production report</h1>\n";
    html += "<p>Ledger " + Escaped(page.ledger) + "; " + Escaped(Window(report)) + "; made " +
            Escaped(page.generatedAt) + ".</p>\n";
    // The total goes through the same table as the groups, as a list of one row. The "groups"
    // table below is missing from the page when no grouping was asked for, while the others are
    // written even without rows.
    html += "<h2>All boards</h2>\n" + FiguresTable("total", "", {report.total});
    if (report.by != ReportGrouping::None)
        html += StrFormat("<h2>By %s</h2>\n", ReportGroupingName(report.by)) +
                FiguresTable("groups", ReportGroupingName(report.by), report.groups);
    html += "<h2>Charts</h2>\n" + Charts(page);
    html += "<h2>By station</h2>\n" + FiguresTable("stations", "station", page.stations);
    html += StrFormat("<h2>By %s</h2>\n", ReportGroupingName(page.timeStep)) +
            FiguresTable("timeline", ReportGroupingName(page.timeStep), page.timeline);
    html += "<h2>Failure reasons</h2>\n" + ReasonsTable(report);
    return html + "</body>\n</html>\n";
}

} // namespace varnel
