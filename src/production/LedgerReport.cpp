// Yield, first-pass yield, board times and failure reasons from the ledger's records.
#include "production/LedgerReport.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace varnel {
namespace {

constexpr struct {
    ReportGrouping grouping;
    const char* name;
} kGroupings[] = {
    {ReportGrouping::None, "all"}, {ReportGrouping::Station, "station"}, {ReportGrouping::Image, "image"},
    {ReportGrouping::Day, "day"},  {ReportGrouping::Hour, "hour"},
};

// Ledger times are UTC texts of fixed width: a day or an hour is a prefix.
std::string GroupKey(const LedgerRecord& r, ReportGrouping by)
{
    // A record started at "2026-12-18T08:15:30.123Z" gets the key "2026-12-18" by day and
    // "2026-12-18T08:00Z" by hour. Because the keys keep the fixed width, their text order is
    // their time order, which Groups relies on.
    switch (by) {
    case ReportGrouping::None: return "all";
    case ReportGrouping::Station: return r.station;
    case ReportGrouping::Image: return r.imageName;
    case ReportGrouping::Day: return r.startedAt.substr(0, 10);
    case ReportGrouping::Hour: return r.startedAt.substr(0, 13) + ":00Z";
    }
    return {};
}

bool InWindow(const LedgerRecord& r, const std::string& since, const std::string& until)
{
    // Compares times as texts, which works because they have one fixed width. The start belongs to
    // the window and the end does not, so of two windows that meet, a record falls into one.
    return (since.empty() || r.startedAt >= since) && (until.empty() || r.startedAt < until);
}

// Nearest rank: the smallest time that `share` of the boards did not exceed.
double Percentile(const std::vector<double>& sorted, double share)
{
    // Needs at least one time, sorted upwards. With 30 times and a share of 0.95 the rank is
    // ceil(28.5) = 29, so the result is sorted[28]; the clamp keeps a share of 0 or 1 inside the
    // list.
    const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

double Median(const std::vector<double>& sorted)
{
    // Needs a sorted list that is not empty. An even count takes the mean of the two middle times:
    // 2 and 4 give 3.
    const std::size_t n = sorted.size();
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

// Sums one group up while its records come in.
struct Tally {
    ReportFigures figures;
    std::vector<double> seconds;

    void Add(const LedgerRecord& r, const std::unordered_set<std::string>& triedAgain)
    {
        // A reserved record has no outcome yet: it leaves here, before it could count as a board
        // and lower the yield or add a time.
        if (r.status == "reserved") {
            ++figures.reserved;
            return;
        }
        ++figures.boards;
        if (r.status == "passed")
            ++figures.passed;
        else if (r.status == "failed")
            ++figures.failed;
        else
            ++figures.interrupted;
        // A retry names the serial of the board it repeats, so a record without one is a first
        // try. It counts as passed first time unless that serial turns up in triedAgain; a board
        // without a serial cannot be named by a retry.
        if (r.retryOf.empty()) {
            ++figures.firstTries;
            if (r.status == "passed" && (r.serial.empty() || !triedAgain.contains(r.serial)))
                ++figures.passedFirstTime;
        }
        // A record whose start or end is not a ledger time still counts as a board but adds no
        // time. An end before the start, as after a clock was set back, counts as zero seconds.
        const auto start = LedgerMilliseconds(r.startedAt);
        const auto end = LedgerMilliseconds(r.endedAt);
        if (start && end)
            seconds.push_back(static_cast<double>(std::max(0LL, *end - *start)) / 1000.0);
    }

    // To be called once, after the last Add: it sorts the times and moves the figures out. Without
    // times the median and the percentile stay unset.
    ReportFigures Done()
    {
        if (!seconds.empty()) {
            std::sort(seconds.begin(), seconds.end());
            figures.medianSeconds = Median(seconds);
            figures.p95Seconds = Percentile(seconds, 0.95);
        }
        return std::move(figures);
    }
};

// Callers pass the records unfiltered, not just those of the window, so that a retry started after
// the window still takes the first-pass mark from the board's first try.
std::unordered_set<std::string> SerialsTriedAgain(const std::vector<LedgerRecord>& records)
{
    std::unordered_set<std::string> serials;
    for (const LedgerRecord& r : records)
        if (!r.retryOf.empty())
            serials.insert(r.retryOf);
    return serials;
}

std::vector<ReportFigures> Groups(const std::vector<LedgerRecord>& records, ReportGrouping by, const std::string& since,
                                  const std::string& until, const std::unordered_set<std::string>& triedAgain)
{
    // The ordered map gives the groups in the order of their keys. A key appears once a record in
    // the window has it, so an hour or a day without records leaves a gap and not a row of zeros.
    std::map<std::string, Tally> tallies;
    for (const LedgerRecord& r : records)
        if (InWindow(r, since, until))
            tallies[GroupKey(r, by)].Add(r, triedAgain);
    std::vector<ReportFigures> groups;
    groups.reserve(tallies.size());
    for (auto& [key, tally] : tallies) {
        groups.push_back(tally.Done());
        groups.back().key = key;
    }
    return groups;
}

std::optional<double> Percent(std::size_t part, std::size_t whole)
{
    if (whole == 0)
        return std::nullopt;
    return 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

int Digits(const std::string& text, std::size_t at, std::size_t count)
{
    // Reads `count` digits from `at`, or gives -1 when one is not a digit. The caller makes sure
    // that the text is long enough.
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
long long DaysFromCivil(int year, int month, int day)
{
    // Years are counted from March, which puts the leap day at a year's end. For 1970-01-01 the
    // year becomes 1969, era 4, year of era 369, day of year 306 and day of era 135080; 4 * 146097
    // + 135080 - 719468 is 0.
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

} // namespace

const char* ReportGroupingName(ReportGrouping grouping)
{
    for (const auto& row : kGroupings)
        if (row.grouping == grouping)
            return row.name;
    return "all";
}

std::optional<ReportGrouping> ParseReportGrouping(const std::string& name)
{
    // "all" is not accepted as a name, although ReportGroupingName writes it for None.
    for (const auto& row : kGroupings)
        if (row.grouping != ReportGrouping::None && name == row.name)
            return row.grouping;
    return std::nullopt;
}

std::optional<double> ReportFigures::YieldPercent() const
{
    return Percent(passed, boards);
}

std::optional<double> ReportFigures::FirstPassYieldPercent() const
{
    return Percent(passedFirstTime, firstTries);
}

std::optional<long long> LedgerMilliseconds(const std::string& text)
{
    // "YYYY-MM-DDTHH:MM:SS.mmmZ"
    if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != '.' || text[23] != 'Z')
        return std::nullopt;
    const int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
    const int hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
    const int ms = Digits(text, 20, 3);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || minute < 0 || second < 0 || ms < 0)
        return std::nullopt;
    // Worked for "1970-01-02T00:00:01.500Z": one day and one second are 86401 seconds, which gives
    // 86401500.
    const long long days = DaysFromCivil(year, month, day);
    return (days * 86400 + hour * 3600 + minute * 60 + second) * 1000 + ms;
}

std::vector<ReportFigures> GroupFigures(const std::vector<LedgerRecord>& records, ReportGrouping by,
                                        const std::string& since, const std::string& until)
{
    return Groups(records, by, since, until, SerialsTriedAgain(records));
}

LedgerReport BuildLedgerReport(const std::vector<LedgerRecord>& records, ReportGrouping by, const std::string& since,
                               const std::string& until)
{
    LedgerReport report;
    report.by = by;
    report.since = since;
    report.until = until;
    const std::unordered_set<std::string> triedAgain = SerialsTriedAgain(records);
    Tally total;
    std::unordered_map<std::string, std::size_t> reasons;
    for (const LedgerRecord& r : records) {
        if (!InWindow(r, since, until))
            continue;
        total.Add(r, triedAgain);
        // Counts the same records as the total's `failed`, so the failures of all reasons add up
        // to it; the shares in the page's reasons table rest on that.
        if (r.status == "failed")
            ++reasons[r.reason];
    }
    report.total = total.Done();
    report.total.key = "all";
    if (by != ReportGrouping::None)
        report.groups = Groups(records, by, since, until, triedAgain);
    for (auto& [reason, failures] : reasons)
        report.reasons.push_back({reason, failures});
    // The hash map yields the reasons in no fixed order; breaking ties by the text makes the same
    // records give the same report.
    std::sort(report.reasons.begin(), report.reasons.end(), [](const ReasonCount& a, const ReasonCount& b) {
        return a.failures != b.failures ? a.failures > b.failures : a.reason < b.reason;
    });
    return report;
}

} // namespace varnel
