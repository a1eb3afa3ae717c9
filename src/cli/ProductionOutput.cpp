/*
 * Turns production events, run summaries, ledger records and errors into single lines, as text for
 * people or as compact JSON for programs. Except for ReportError, which prints, the functions
 * return their line without a line break and leave output to the caller. The JSON forms all end in
 * CompactJson and name their kind under the key "event". The text forms do not escape what comes
 * from boards or the ledger, so the caller passes them through Printable before a terminal sees
 * them.
 */
#include "cli/ProductionOutput.h"

#include "platform/PrintableText.h"
#include "platform/StrFormat.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <iostream>

namespace varnel::cli {
namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Gives fractions of a second: a board that took 1500 ms yields 1.5.
double Seconds(const BoardResult& result)
{
    return std::chrono::duration<double>(result.ended - result.started).count();
}

} // namespace

// A board that was already programmed gets a short line, since it has no blocks or verify result
// to show. For others the reason and a ledger failure are added only when there are any, so a
// plain pass ends with its status.
std::string BoardLine(const ProductionEvent& event)
{
    if (event.outcome == BoardOutcome::AlreadyProgrammed)
        return event.target.device + "  " + event.target.where + "  already programmed, serial " + event.serial;
    const BoardResult& r = event.result;
    // An empty serial prints as a dash, which keeps the parts of the line in their places.
    std::string line =
        StrFormat("%s  %s  serial %s  %zu/%zu blocks  verify %s  %.2f s  %s", event.target.device.c_str(),
                  event.target.where.c_str(), event.serial.empty() ? "-" : event.serial.c_str(), r.blocksWritten,
                  r.blocks, VerifyName(r.verify), Seconds(r), BoardStatusName(r.status));
    if (!r.reason.empty())
        line += ": " + r.reason;
    if (!event.ledgerError.empty())
        line += " (not recorded in the ledger: " + event.ledgerError + ")";
    return line;
}

// Builds the object in stages and returns as soon as the event's kind has all it can tell:
// arrival, then reservation, then the board's result. Progress gives an empty string, which the
// caller must skip instead of printing a blank line.
std::string EventJson(const ProductionEvent& event, bool arrivals)
{
    if (event.kind == ProductionEvent::Kind::Progress)
        return {};
    QJsonObject o;
    o[QStringLiteral("device")] = Q(event.target.device);
    o[QStringLiteral("where")] = Q(event.target.where);
    // The arrival number appears only in a run on arriving boards.
    if (arrivals)
        o[QStringLiteral("arrival")] = static_cast<qint64>(event.arrival);
    if (event.kind == ProductionEvent::Kind::Arrived) {
        o[QStringLiteral("event")] = QStringLiteral("arrived");
        return CompactJson(o);
    }
    // Set after the arrival event has returned, because a board that has just arrived has no
    // serial or record yet.
    o[QStringLiteral("serial")] = Q(event.serial);
    o[QStringLiteral("record")] = static_cast<qint64>(event.record);
    if (event.kind == ProductionEvent::Kind::Reserved) {
        o[QStringLiteral("event")] = QStringLiteral("reserved");
        return CompactJson(o);
    }
    const BoardResult& r = event.result;
    o[QStringLiteral("event")] = QStringLiteral("board");
    o[QStringLiteral("ids")] = Q(r.ids);
    if (event.outcome == BoardOutcome::AlreadyProgrammed) {
        // Nothing was written and nothing recorded: the ledger has the board already.
        o[QStringLiteral("status")] = QString::fromLatin1(BoardOutcomeName(event.outcome));
        o[QStringLiteral("recorded")] = false;
        return CompactJson(o);
    }
    o[QStringLiteral("blocks")] = static_cast<qint64>(r.blocksWritten);
    o[QStringLiteral("blocks_total")] = static_cast<qint64>(r.blocks);
    o[QStringLiteral("verify")] = QString::fromLatin1(VerifyName(r.verify));
    o[QStringLiteral("status")] = QString::fromLatin1(BoardStatusName(r.status));
    o[QStringLiteral("reason")] = Q(r.reason);
    o[QStringLiteral("seconds")] = Seconds(r);
    // False here comes with ledger_error. An already programmed board also has recorded false but
    // no such key, so false alone does not mean that the ledger failed.
    o[QStringLiteral("recorded")] = event.ledgerError.empty();
    if (!event.ledgerError.empty())
        o[QStringLiteral("ledger_error")] = Q(event.ledgerError);
    return CompactJson(o);
}

// Three boards with two passes and one failure in 12.5 seconds read "3 boards: 2 passed, 1 failed,
// 0 interrupted in 12.50 s". Boards missing from the ledger are mentioned only when there are
// some.
std::string SummaryLine(const ProductionSummary& s, bool arrivals)
{
    std::string line =
        StrFormat("%zu board%s: %zu passed, %zu failed, ", s.boards, s.boards == 1 ? "" : "s", s.passed, s.failed);
    if (arrivals)
        line += StrFormat("%zu already programmed, ", s.alreadyProgrammed);
    line += StrFormat("%zu interrupted in %.2f s", s.interrupted, s.seconds);
    if (s.unrecorded > 0)
        line += StrFormat("; %zu not recorded in the ledger", s.unrecorded);
    return line;
}

// Unlike the text line, this gives the unrecorded count even when it is 0, so a reader finds the
// key in every summary. The already programmed count is still left out unless the run took
// arrivals.
std::string SummaryJson(const ProductionSummary& s, const std::string& ledger, bool arrivals)
{
    QJsonObject o;
    o[QStringLiteral("event")] = QStringLiteral("summary");
    o[QStringLiteral("boards")] = static_cast<qint64>(s.boards);
    o[QStringLiteral("passed")] = static_cast<qint64>(s.passed);
    o[QStringLiteral("failed")] = static_cast<qint64>(s.failed);
    o[QStringLiteral("interrupted")] = static_cast<qint64>(s.interrupted);
    o[QStringLiteral("unrecorded")] = static_cast<qint64>(s.unrecorded);
    o[QStringLiteral("seconds")] = s.seconds;
    o[QStringLiteral("ledger")] = Q(ledger);
    if (arrivals)
        o[QStringLiteral("already_programmed")] = static_cast<qint64>(s.alreadyProgrammed);
    return CompactJson(o);
}

// The compact form has no line breaks, which lets callers print one object a line. QJsonObject
// keeps its keys sorted, so the order in which they are set does not show in the output.
std::string CompactJson(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::string ErrorJson(const std::string& message)
{
    QJsonObject o;
    o[QStringLiteral("event")] = QStringLiteral("error");
    o[QStringLiteral("message")] = Q(message);
    return CompactJson(o);
}

// The message goes to stderr in either mode; with --json it also goes to stdout as an error event,
// flushed at once for a program reading along. Only the stderr text is made printable, as JSON
// does its own escaping.
void ReportError(const CliOptions& options, const std::string& message)
{
    std::cerr << "varnel-cli: " << Printable(message) << '\n';
    if (options.json)
        std::cout << ErrorJson(message) << std::endl;
}

// Shows only the first twelve characters of the image's SHA-256 to keep the line short; RecordJson
// carries it whole. A missing serial, ids or end time prints as a dash.
std::string RecordLine(const LedgerRecord& r)
{
    std::string line =
        StrFormat("%lld  %s  %s  verify %s  %d blocks  %s %.12s  %s  %s  %s  %s .. %s", static_cast<long long>(r.id),
                  r.serial.empty() ? "-" : r.serial.c_str(), r.status.c_str(), r.verify.c_str(), r.blocks,
                  r.imageName.c_str(), r.imageSha256.c_str(), r.ids.empty() ? "-" : r.ids.c_str(), r.where.c_str(),
                  r.station.c_str(), r.startedAt.c_str(), r.endedAt.empty() ? "-" : r.endedAt.c_str());
    if (!r.reason.empty())
        line += ": " + r.reason;
    return line;
}

// Empty texts stay empty strings here, not dashes, so a record without an end time has "ended" set
// to "".
std::string RecordJson(const LedgerRecord& r)
{
    QJsonObject o;
    o[QStringLiteral("event")] = QStringLiteral("record");
    o[QStringLiteral("id")] = static_cast<qint64>(r.id);
    o[QStringLiteral("serial")] = Q(r.serial);
    o[QStringLiteral("status")] = Q(r.status);
    o[QStringLiteral("verify")] = Q(r.verify);
    o[QStringLiteral("blocks")] = r.blocks;
    o[QStringLiteral("image")] = Q(r.imageName);
    o[QStringLiteral("image_sha256")] = Q(r.imageSha256);
    o[QStringLiteral("ids")] = Q(r.ids);
    o[QStringLiteral("where")] = Q(r.where);
    o[QStringLiteral("station")] = Q(r.station);
    o[QStringLiteral("host")] = Q(r.host);
    o[QStringLiteral("pid")] = static_cast<qint64>(r.pid);
    o[QStringLiteral("started")] = Q(r.startedAt);
    o[QStringLiteral("ended")] = Q(r.endedAt);
    o[QStringLiteral("reason")] = Q(r.reason);
    o[QStringLiteral("program_version")] = Q(r.programVersion);
    o[QStringLiteral("recipe")] = Q(r.recipe);
    o[QStringLiteral("retry_of")] = Q(r.retryOf);
    return CompactJson(o);
}

} // namespace varnel::cli
