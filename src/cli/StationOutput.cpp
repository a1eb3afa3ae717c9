#include "cli/StationOutput.h"

#include "cli/ProductionOutput.h"
#include "platform/StrFormat.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace varnel::cli {
namespace {

// The same board as program-all tells it.
BoardEvent AsBoardEvent(const StationEvent& event)
{
    const auto kind =
        event.kind == StationEvent::Kind::Reserved ? BoardEvent::Kind::Reserved : BoardEvent::Kind::Finished;
    return {kind, event.target, event.serial, event.record, event.result, event.ledgerError};
}

std::string WithArrival(const std::string& json, std::uint64_t arrival)
{
    QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    o[QStringLiteral("arrival")] = static_cast<qint64>(arrival);
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace

std::string StationLine(const StationEvent& event)
{
    if (event.outcome == StationOutcome::AlreadyProgrammed)
        return event.target.device + "  " + event.target.where + "  already programmed, serial " + event.serial;
    std::string line = BoardLine(AsBoardEvent(event));
    if (event.outcome == StationOutcome::Failed)
        line += '\a';
    return line;
}

std::string StationJson(const StationEvent& event)
{
    QJsonObject o;
    switch (event.kind) {
    case StationEvent::Kind::Progress: return {};
    case StationEvent::Kind::Arrived:
        o[QStringLiteral("event")] = QStringLiteral("arrived");
        o[QStringLiteral("device")] = QString::fromStdString(event.target.device);
        o[QStringLiteral("where")] = QString::fromStdString(event.target.where);
        break;
    case StationEvent::Kind::Reserved: return WithArrival(BoardJson(AsBoardEvent(event)), event.arrival);
    case StationEvent::Kind::Finished:
        if (event.outcome != StationOutcome::AlreadyProgrammed)
            return WithArrival(BoardJson(AsBoardEvent(event)), event.arrival);
        o[QStringLiteral("event")] = QStringLiteral("board");
        o[QStringLiteral("device")] = QString::fromStdString(event.target.device);
        o[QStringLiteral("where")] = QString::fromStdString(event.target.where);
        o[QStringLiteral("serial")] = QString::fromStdString(event.serial);
        o[QStringLiteral("record")] = 0;
        o[QStringLiteral("ids")] = QString::fromStdString(event.result.ids);
        o[QStringLiteral("status")] = QString::fromLatin1(StationOutcomeName(event.outcome));
        o[QStringLiteral("recorded")] = false;
        break;
    }
    o[QStringLiteral("arrival")] = static_cast<qint64>(event.arrival);
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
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
    QJsonObject o;
    o[QStringLiteral("event")] = QStringLiteral("summary");
    o[QStringLiteral("boards")] = static_cast<qint64>(s.boards);
    o[QStringLiteral("passed")] = static_cast<qint64>(s.passed);
    o[QStringLiteral("failed")] = static_cast<qint64>(s.failed);
    o[QStringLiteral("already_programmed")] = static_cast<qint64>(s.alreadyProgrammed);
    o[QStringLiteral("interrupted")] = static_cast<qint64>(s.interrupted);
    o[QStringLiteral("unrecorded")] = static_cast<qint64>(s.unrecorded);
    o[QStringLiteral("seconds")] = s.seconds;
    o[QStringLiteral("ledger")] = QString::fromStdString(ledger);
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace varnel::cli
