#include "driver/CaptureDiff.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace varnel {
namespace {

// What a request asks, as the alignment compares it.
using Ask = std::tuple<std::uint8_t, std::uint8_t, std::array<std::uint8_t, 8>, std::uint32_t>;

Ask AskOf(const CapturedRequest& r)
{
    return {r.transferType, r.endpoint, r.setup.value_or(std::array<std::uint8_t, 8>{}), r.length};
}

// Each request's ask as a small number, equal numbers for equal asks across both captures.
std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> Classes(const std::vector<CapturedRequest>& a,
                                                                          const std::vector<CapturedRequest>& b)
{
    std::map<Ask, std::uint32_t> seen;
    auto number = [&](const std::vector<CapturedRequest>& requests) {
        std::vector<std::uint32_t> out;
        out.reserve(requests.size());
        for (const CapturedRequest& r : requests)
            out.push_back(seen.emplace(AskOf(r), static_cast<std::uint32_t>(seen.size())).first->second);
        return out;
    };
    auto first = number(a);
    auto second = number(b);
    return {std::move(first), std::move(second)};
}

// The longest common subsequence of x and y as index pairs, by the classic table kept as one
// bit of direction per cell. Common ends are matched first so that the table covers only the
// stretch in between, which in practice is small.
std::vector<std::pair<std::size_t, std::size_t>> Align(const std::vector<std::uint32_t>& x,
                                                       const std::vector<std::uint32_t>& y)
{
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    std::size_t head = 0;
    while (head < x.size() && head < y.size() && x[head] == y[head]) {
        pairs.emplace_back(head, head);
        ++head;
    }
    std::size_t tail = 0;
    while (tail < x.size() - head && tail < y.size() - head && x[x.size() - 1 - tail] == y[y.size() - 1 - tail])
        ++tail;
    const std::size_t n = x.size() - head - tail, m = y.size() - head - tail;
    // Bounded so that two unrelated long captures cost at most a few hundred megabits; beyond
    // that the middle is matched greedily.
    constexpr std::size_t kLargestTable = std::size_t{1} << 28;
    if (n > 0 && m > 0 && n * m <= kLargestTable) {
        std::vector<std::uint32_t> row(m + 1, 0), next(m + 1, 0);
        std::vector<bool> takeX((n + 1) * (m + 1)); // true: the step drops x[i] rather than y[j]
        std::vector<bool> match((n + 1) * (m + 1));
        for (std::size_t i = n; i-- > 0;) {
            next.assign(m + 1, 0);
            for (std::size_t j = m; j-- > 0;) {
                const std::size_t cell = i * (m + 1) + j;
                if (x[head + i] == y[head + j]) {
                    next[j] = row[j + 1] + 1;
                    match[cell] = true;
                } else if (row[j] >= next[j + 1]) {
                    next[j] = row[j];
                    takeX[cell] = true;
                } else {
                    next[j] = next[j + 1];
                }
            }
            std::swap(row, next);
        }
        for (std::size_t i = 0, j = 0; i < n && j < m;) {
            const std::size_t cell = i * (m + 1) + j;
            if (match[cell])
                pairs.emplace_back(head + i++, head + j++);
            else if (takeX[cell])
                ++i;
            else
                ++j;
        }
    } else if (n > 0 && m > 0) {
        for (std::size_t i = 0, j = 0; i < n && j < m; ++i) {
            const auto found = std::find(y.begin() + static_cast<std::ptrdiff_t>(head + j),
                                         y.begin() + static_cast<std::ptrdiff_t>(head + m), x[head + i]);
            if (found != y.begin() + static_cast<std::ptrdiff_t>(head + m)) {
                j = static_cast<std::size_t>(found - y.begin()) - head;
                pairs.emplace_back(head + i, head + j++);
            }
        }
    }
    for (std::size_t k = tail; k-- > 0;)
        pairs.emplace_back(x.size() - 1 - k, y.size() - 1 - k);
    return pairs;
}

// How two requests that ask the same differ, if they do.
std::optional<CaptureDifference> Contrast(const CapturedRequest& a, const CapturedRequest& b)
{
    CaptureDifference d;
    if (a.setup != b.setup)
        d.field = "setup";
    else if (a.length != b.length)
        d.field = "length";
    else if (a.status != b.status)
        d.field = "status";
    else if (a.data != b.data) {
        d.field = "data";
        const auto [ia, ib] = std::mismatch(a.data.begin(), a.data.end(), b.data.begin(), b.data.end());
        d.offset = static_cast<std::size_t>(ia - a.data.begin());
    } else
        return std::nullopt;
    return d;
}

bool SamePipe(const CapturedRequest& a, const CapturedRequest& b)
{
    return a.transferType == b.transferType && a.endpoint == b.endpoint;
}

} // namespace

CaptureComparison CompareCaptures(const std::vector<CapturedRequest>& a, const std::vector<CapturedRequest>& b)
{
    const auto [x, y] = Classes(a, b);
    auto pairs = Align(x, y);
    pairs.emplace_back(a.size(), b.size()); // the end, so the last stretch is looked at too

    CaptureComparison result;
    std::size_t i = 0, j = 0;
    for (const auto& [pi, pj] : pairs) {
        // The unmatched stretch before this pair: same-pipe requests pair up as changed ones,
        // the rest are missing from B or inserted into it, in capture order.
        while (i < pi || j < pj) {
            if (i < pi && j < pj && SamePipe(a[i], b[j])) {
                // (Equal asks the alignment happened to leave apart are no difference.)
                if (auto d = Contrast(a[i], b[j])) {
                    d->kind = CaptureDifference::Kind::Changed;
                    d->a = i;
                    d->b = j;
                    ++result.changed;
                    result.differences.push_back(std::move(*d));
                }
                ++i;
                ++j;
                ++result.aligned;
            } else if (i < pi && (j >= pj || a[i].time - a.front().time <= b[j].time - b.front().time)) {
                result.differences.push_back({CaptureDifference::Kind::Missing, i++, std::nullopt, {}, {}});
                ++result.missing;
            } else {
                result.differences.push_back({CaptureDifference::Kind::Inserted, std::nullopt, j++, {}, {}});
                ++result.inserted;
            }
        }
        if (pi == a.size())
            break;
        ++result.aligned;
        if (auto d = Contrast(a[pi], b[pj])) {
            d->kind = CaptureDifference::Kind::Changed;
            d->a = pi;
            d->b = pj;
            ++result.changed;
            result.differences.push_back(std::move(*d));
        }
        i = pi + 1;
        j = pj + 1;
    }
    return result;
}

const char* DifferenceKindName(CaptureDifference::Kind kind)
{
    switch (kind) {
    case CaptureDifference::Kind::Changed: return "changed";
    case CaptureDifference::Kind::Inserted: return "inserted";
    case CaptureDifference::Kind::Missing: return "missing";
    }
    return "";
}

} // namespace varnel
