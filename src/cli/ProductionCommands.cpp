// varnel-cli program-all IMAGE, station IMAGE and ledger: production programming from a terminal.
#include "app/ProductionSetup.h"
#include "cli/CliSession.h"
#include "cli/LedgerReportOutput.h"
#include "cli/ProductionOutput.h"
#include "cli/StationOutput.h"
#include "driver/VexaDriver.h"
#include "platform/ExitSignals.h"
#include "platform/PrintableText.h"
#include "production/Ledger.h"
#include "production/ProductionRun.h"
#include "production/Station.h"

#include <QSysInfo>

#include <iostream>

namespace varnel::cli {
namespace {

void ReportError(const CliOptions& options, const std::string& message)
{
    std::cerr << "varnel-cli: " << Printable(message) << '\n';
    if (options.json)
        std::cout << ErrorJson(message) << std::endl;
}

// A wait for the database ends at Ctrl-C or SIGTERM, and a wait that goes on is told of.
void WatchLedgerWaits(Ledger& ledger)
{
    ledger.StopWaitingWhen([] { return ExitSignals::Received() != 0; });
    ledger.OnWait([](const std::string& notice) { std::cerr << "varnel-cli: " << notice << std::endl; });
}

// Nothing is programmed without its record: a ledger that cannot be used ends the run first.
bool OpenLedgerToProgram(const CliOptions& options, Ledger& ledger)
{
    WatchLedgerWaits(ledger);
    std::string error;
    if (ledger.Open(error))
        return true;
    ReportError(options, "the ledger " + ledger.Describe() + " cannot be used: " + error + "; nothing was programmed");
    return false;
}

std::string StationName(const CliOptions& options)
{
    return options.station.empty() ? QSysInfo::machineHostName().toStdString() : options.station;
}

std::vector<BoardTarget> BoardsToProgram(CliSession& session)
{
    std::vector<BoardLeftOut> leftOut;
    std::vector<BoardTarget> targets = AttachedBoards(session.backend, &leftOut);
    for (const BoardLeftOut& board : leftOut)
        std::cerr << "varnel-cli: " << Printable(board.device) << " left out: " << Printable(board.reason) << '\n';
    return targets;
}

} // namespace

int RunProgramAll(CliSession& session)
{
    const CliOptions& o = session.options;
    Ledger ledger(LedgerLocation(o.ledger));
    if (!OpenLedgerToProgram(o, ledger))
        return kExitFailed;
    const std::vector<BoardTarget> targets = BoardsToProgram(session);
    if (targets.empty()) {
        ReportError(o, "no Vexa device attached");
        return kExitFailed;
    }
    ProductionOptions production;
    production.imagePath = o.arguments[0];
    production.verify = o.verify;
    production.station = StationName(o);
    production.serials.from = o.serialFrom;
    production.rawImage = o.rawImage;

    auto print = [&o](const BoardEvent& event) {
        if (o.json)
            std::cout << BoardJson(event) << std::endl;
        else if (event.kind == BoardEvent::Kind::Finished)
            std::cout << Printable(BoardLine(event)) << std::endl;
    };
    const ProductionSummary summary =
        RunProduction(production, targets, ledger, print, [] { return ExitSignals::Received() != 0; });
    if (!summary.error.empty()) {
        ReportError(o, summary.error + "; nothing was programmed");
        return kExitFailed;
    }
    std::cout << (o.json ? SummaryJson(summary, ledger.Describe()) : Printable(SummaryLine(summary))) << std::endl;
    if (summary.unrecorded > 0)
        return kExitFailed;
    return summary.passed == summary.boards ? kExitOk : kExitSomeBoardsFailed;
}

int RunLedger(CliSession& session)
{
    const CliOptions& o = session.options;
    if (o.json && o.csv) {
        ReportError(o, "--json and --csv exclude each other");
        return kExitUsage;
    }
    LedgerFilter filter;
    filter.serial = o.serial;
    if (!ReadLedgerWindow(o, filter))
        return kExitUsage;
    Ledger ledger(LedgerLocation(o.ledger), LedgerAccess::Read);
    WatchLedgerWaits(ledger);
    std::string error;
    if (!ledger.Open(error)) {
        ReportError(o, "the ledger " + ledger.Describe() + " cannot be used: " + error);
        return kExitFailed;
    }
    if (WantsLedgerReport(o))
        return PrintLedgerReport(o, ledger, filter);
    const auto records = ledger.List(filter, error);
    if (!records) {
        ReportError(o, "the ledger " + ledger.Describe() + " cannot be read: " + error);
        return kExitFailed;
    }
    if (o.csv)
        std::cout << RecordCsvHeader() << '\n';
    for (const LedgerRecord& record : *records)
        std::cout << (o.json ? RecordJson(record) : o.csv ? RecordCsv(record) : Printable(RecordLine(record))) << '\n';
    if (o.json)
        std::cout << "{\"event\":\"summary\",\"records\":" << records->size() << "}\n";
    std::cout << std::flush;
    return kExitOk;
}

int RunStationCommand(CliSession& session)
{
    const CliOptions& o = session.options;
    // Ended by SIGINT or SIGTERM: that is its way out, so its own status stands.
    session.endsOnSignal = true;
    VexaDriver* driver = session.backend.driver.get();
    if (!driver) {
        ReportError(o, "the station needs the Vexa driver's arrivals");
        return kExitFailed;
    }
    Ledger ledger(LedgerLocation(o.ledger));
    if (!OpenLedgerToProgram(o, ledger))
        return kExitFailed;
    StationOptions station;
    station.imagePath = o.arguments[0];
    station.verify = o.verify;
    station.station = StationName(o);
    station.serials.from = o.serialFrom;
    station.reprogram = o.reprogram;
    station.rawImage = o.rawImage;

    auto print = [&o](const StationEvent& event) {
        if (o.json) {
            if (const std::string line = StationJson(event); !line.empty())
                std::cout << line << std::endl;
        } else if (event.kind == StationEvent::Kind::Finished) {
            // A failed board rings the terminal's bell, for an operator who is not looking.
            const bool bell = event.outcome == StationOutcome::Failed;
            std::cout << Printable(StationLine(event)) << (bell ? "\a" : "") << std::endl;
        }
    };
    auto where = [&session](unsigned number) { return BoardPlace(session.backend, number); };
    const StationSummary summary =
        RunStation(station, *driver, where, ledger, print, [] { return ExitSignals::Received() != 0; });
    if (!summary.error.empty()) {
        ReportError(o, summary.error + "; nothing was programmed");
        return kExitFailed;
    }
    std::cout << (o.json ? StationSummaryJson(summary, ledger.Describe()) : Printable(StationSummaryLine(summary)))
              << std::endl;
    if (summary.unrecorded > 0)
        return kExitFailed;
    return summary.failed + summary.interrupted == 0 ? kExitOk : kExitSomeBoardsFailed;
}

} // namespace varnel::cli
