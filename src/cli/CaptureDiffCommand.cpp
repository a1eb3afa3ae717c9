// varnel-cli capture-diff: two captures compared request by request.
#include "cli/CliSession.h"
#include "cli/ProductionOutput.h"

#include "driver/CaptureDiff.h"
#include "platform/StrFormat.h"

#include <QJsonArray>
#include <QJsonObject>

#include <iostream>

namespace varnel::cli {
namespace {

// The differences printed in full; the summary counts them all.
constexpr std::size_t kShownDifferences = 10;

// One capture as loaded: the path for the summary line and the paired requests. Since and Record
// take an index into 'requests' and don't check it; Since also reads the first element, so neither
// may be called on an empty capture.
struct Side {
    std::string path;
    std::vector<CapturedRequest> requests;

    // Seconds since the capture's first request.
    double Since(std::size_t i) const { return requests[i].time - requests.front().time; }
    // The record number shown for a request: that of its submission, or of its completion when
    // submitRecord is 0.
    std::size_t Record(std::size_t i) const
    {
        return requests[i].submitRecord ? requests[i].submitRecord : requests[i].completeRecord;
    }
};

// Fills 'side' only once the capture has been read; on failure the reason goes to standard error
// and 'side' stays as it was. Events are paired here because the comparison works on whole
// requests.
bool Load(const std::string& path, Side& side)
{
    std::string error;
    const auto events = ReadUsbCapture(path, error);
    if (!events) {
        std::cerr << "varnel-cli: " << error << '\n';
        return false;
    }
    side.path = path;
    side.requests = PairRequests(*events);
    return true;
}

// Up to 'count' bytes from index 'from', separated by spaces. The loop also stops at the end of
// 'bytes', so callers need not check the length: of 6 bytes, from 4 with count 4 gives two, and
// from 6 gives "(end)".
std::string Hex(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t count)
{
    std::string text;
    for (std::size_t k = from; k < bytes.size() && k < from + count; ++k)
        text += StrFormat(k == from ? "%02x" : " %02x", bytes[k]);
    return text.empty() ? "(end)" : text;
}

// What a changed pair differs in, in words.
std::string Change(const CaptureDifference& d, const CapturedRequest& a, const CapturedRequest& b)
{
    if (d.field == "setup" || d.field == "length")
        return StrFormat("%s: %s / %s", d.field.c_str(), a.Describe().c_str(), b.Describe().c_str());
    // An absent status is a difference of its own, printed as "never completed" on the side that
    // lacks it.
    if (d.field == "status")
        return StrFormat("status: %s / %s", a.status ? UrbStatusName(*a.status).c_str() : "never completed",
                         b.status ? UrbStatusName(*b.status).c_str() : "never completed");
    // Any other field is shown as data, from byte 0 if no offset is given. When one side merely
    // stops earlier, say 8 bytes against 12 with offset 8, the shorter side prints "(end)" and the
    // longer its last four bytes.
    const std::size_t at = d.offset.value_or(0);
    return StrFormat("data at byte %zu of %zu / %zu: %s / %s", at, a.data.size(), b.data.size(),
                     Hex(a.data, at, 4).c_str(), Hex(b.data, at, 4).c_str());
}

std::string Where(const Side& side, std::size_t i)
{
    return StrFormat("#%zu at %.6f s", side.Record(i), side.Since(i));
}

void PrintText(const Side& a, const Side& b, const CaptureComparison& c)
{
    std::size_t shown = 0;
    for (const CaptureDifference& d : c.differences) {
        // The count is compared before it is raised, so ten differences print and the eleventh
        // only brings the remainder line: 13 differences end with "... 3 more differences",
        // exactly ten with no such line.
        if (shown++ == kShownDifferences) {
            std::cout << "... " << c.differences.size() - kShownDifferences << " more differences\n";
            break;
        }
        // The kind decides which index may be dereferenced: Changed needs both a and b, Inserted
        // only b, Missing only a.
        switch (d.kind) {
        case CaptureDifference::Kind::Changed:
            std::cout << "changed   A " << Where(a, *d.a) << ", B " << Where(b, *d.b) << ": "
                      << a.requests[*d.a].Describe() << "\n          " << Change(d, a.requests[*d.a], b.requests[*d.b])
                      << '\n';
            break;
        case CaptureDifference::Kind::Inserted:
            std::cout << "inserted  B " << Where(b, *d.b) << ": " << b.requests[*d.b].Describe() << '\n';
            break;
        case CaptureDifference::Kind::Missing:
            std::cout << "missing   A " << Where(a, *d.a) << ": " << a.requests[*d.a].Describe() << '\n';
            break;
        }
    }
    std::cout << StrFormat("%s: %zu requests, %s: %zu requests; %zu aligned, %zu changed, %zu only in A, %zu only "
                           "in B: %s\n",
                           a.path.c_str(), a.requests.size(), b.path.c_str(), b.requests.size(), c.aligned, c.changed,
                           c.missing, c.inserted, c.Equal() ? "equal" : "different");
}

QJsonObject SideObject(const Side& side, std::size_t i)
{
    QJsonObject o;
    // QJsonValue has no constructor for std::size_t, and the call would be ambiguous without the
    // cast to qint64.
    o["record"] = static_cast<qint64>(side.Record(i));
    o["time"] = side.Since(i);
    o["request"] = QString::fromStdString(side.requests[i].Describe());
    return o;
}

// Unlike the text form this has no cut-off: each difference is one line, and the summary object
// comes last. The keys a, b, field and offset are left out when the difference lacks them, so a
// consumer has to test for them.
void PrintJson(const Side& a, const Side& b, const CaptureComparison& c)
{
    for (const CaptureDifference& d : c.differences) {
        QJsonObject o;
        o["event"] = "difference";
        o["kind"] = DifferenceKindName(d.kind);
        if (d.a)
            o["a"] = SideObject(a, *d.a);
        if (d.b)
            o["b"] = SideObject(b, *d.b);
        if (!d.field.empty())
            o["field"] = QString::fromStdString(d.field);
        if (d.offset)
            o["offset"] = static_cast<qint64>(*d.offset);
        std::cout << CompactJson(o) << '\n';
    }
    QJsonObject s;
    s["event"] = "summary";
    s["a"] = QString::fromStdString(a.path);
    s["b"] = QString::fromStdString(b.path);
    s["requests_a"] = static_cast<qint64>(a.requests.size());
    s["requests_b"] = static_cast<qint64>(b.requests.size());
    s["aligned"] = static_cast<qint64>(c.aligned);
    s["changed"] = static_cast<qint64>(c.changed);
    s["missing"] = static_cast<qint64>(c.missing);
    s["inserted"] = static_cast<qint64>(c.inserted);
    s["equal"] = c.Equal();
    std::cout << CompactJson(s) << '\n';
}

} // namespace

// Loading stops at the first capture that can't be read, so a single error is printed and nothing
// reaches standard output. The status is the same for both output forms: 0 for equal, 1 for an
// unreadable capture, 3 for different.
int RunCaptureDiff(CliSession& session)
{
    Side a, b;
    if (!Load(session.options.arguments.at(0), a) || !Load(session.options.arguments.at(1), b))
        return kExitFailed;
    const CaptureComparison comparison = CompareCaptures(a.requests, b.requests);
    if (session.options.json)
        PrintJson(a, b, comparison);
    else
        PrintText(a, b, comparison);
    return comparison.Equal() ? kExitOk : kExitDifferent;
}

} // namespace varnel::cli
