/*
 * Prints a station's events and totals by turning them into the board events and summaries that
 * program-all prints, so both share one format. Boards that were already programmed are the
 * exception: their line and their JSON object are built here. The JSON functions then add the
 * arrival number, or the count of boards already programmed, before the object becomes one line.
 */
#include "cli/StationOutput.h"

#include "cli/ProductionOutput.h"
#include "platform/StrFormat.h"

#include <QJsonObject>

namespace varnel::cli {
namespace {

// The same board as program-all tells it.
BoardEvent AsBoardEvent(const StationEvent& event)
{
    // Any kind other than Reserved comes out as Finished, so StationJson deals with Progress and
    // Arrived before it gets here.
    const auto kind =
        event.kind == StationEvent::Kind::Reserved ? BoardEvent::Kind::Reserved : BoardEvent::Kind::Finished;
    return {kind, event.target, event.serial, event.record, event.result, event.ledgerError};
}

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

std::string StationLine(const StationEvent& event)
{
    if (event.outcome == StationOutcome::AlreadyProgrammed)
        return event.target.device + "  " + event.target.where + "  already programmed, serial " + event.serial;
    return BoardLine(AsBoardEvent(event));
}

std::string StationJson(const StationEvent& event)
{
    QJsonObject o;
    switch (event.kind) {
    case StationEvent::Kind::Progress: return {};
    case StationEvent::Kind::Arrived:
        o[QStringLiteral("event")] = QStringLiteral("arrived");
        o[QStringLiteral("device")] = Q(event.target.device);
        o[QStringLiteral("where")] = Q(event.target.where);
        break;
    case StationEvent::Kind::Reserved: o = BoardObject(AsBoardEvent(event)); break;
    case StationEvent::Kind::Finished:
        if (event.outcome != StationOutcome::AlreadyProgrammed) {
            o = BoardObject(AsBoardEvent(event));
            break;
        }
        o[QStringLiteral("event")] = QStringLiteral("board");
        o[QStringLiteral("device")] = Q(event.target.device);
        o[QStringLiteral("where")] = Q(event.target.where);
        o[QStringLiteral("serial")] = Q(event.serial);
        // Record 0 goes with recorded false below: this event reports no new ledger record.
        o[QStringLiteral("record")] = 0;
        o[QStringLiteral("ids")] = Q(event.result.ids);
        o[QStringLiteral("status")] = QString::fromLatin1(StationOutcomeName(event.outcome));
        o[QStringLiteral("recorded")] = false;
        break;
    }
    // Reached by every kind but Progress, which has returned an empty string above.
    o[QStringLiteral("arrival")] = static_cast<qint64>(event.arrival);
    return CompactJson(o);
}

std::string StationSummaryLine(const StationSummary& s)
{
    std::string line = StrFormat("%zu board%s: %zu passed, %zu failed, %zu already programmed, %zu interrupted in "
                                 "%.2f s",
                                 s.boards, s.boards == 1 ? "" : "s", s.passed, s.failed, s.alreadyProgrammed,
                                 s.interrupted, s.seconds);
    if (s.unrecorded > 0)
        line += StrFormat("; %zu not recorded in the ledger", s.unrecorded);
    return line;
}

std::string StationSummaryJson(const StationSummary& s, const std::string& ledger)
{
    // Filled by position, so the order must follow ProductionSummary's members; alreadyProgrammed
    // has no place in it and is added to the object below.
    const ProductionSummary counts{s.boards, s.passed, s.failed, s.interrupted, s.unrecorded, s.seconds, {}};
    QJsonObject o = SummaryObject(counts, ledger);
    o[QStringLiteral("already_programmed")] = static_cast<qint64>(s.alreadyProgrammed);
    return CompactJson(o);
}

} // namespace varnel::cli
