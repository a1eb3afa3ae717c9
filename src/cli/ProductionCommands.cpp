// varnel-cli program-all, station (an IMAGE or a --recipe) and ledger: production programming from a terminal.
#include "app/ProductionSetup.h"
#include "cli/CliSession.h"
#include "cli/LedgerReportOutput.h"
#include "cli/ProductionOutput.h"
#include "platform/ExitSignals.h"
#include "platform/PrintableText.h"
#include "production/Ledger.h"
#include "production/ProductionRun.h"
#include "production/Recipe.h"

#include <QSysInfo>

#include <iostream>

namespace varnel::cli {
namespace {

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

// The run's image and settings: from the command line, or from a recipe that fixes them all.
// Nothing with the exit status when the two do not go together or the recipe is unusable.
std::optional<ProductionOptions> RunSettings(const CliOptions& o, std::optional<Recipe>& recipe, int& status)
{
    status = kExitUsage;
    ProductionOptions production;
    if (o.recipe.empty()) {
        if (o.arguments.empty()) {
            ReportError(o, o.command + " wants IMAGE or --recipe FILE");
            return std::nullopt;
        }
        production.imagePath = o.arguments[0];
        production.verify = o.verify;
        production.station = StationName(o);
        production.serials.from = o.serialFrom;
        production.rawImage = o.rawImage;
        return production;
    }
    if (!o.arguments.empty() || o.verify || !o.station.empty() || o.serialFrom || o.rawImage) {
        ReportError(o, "--recipe fixes the image, verify, the station, the serials and raw images: leave out IMAGE, "
                       "--verify, --station, --serial-from and --raw-image");
        return std::nullopt;
    }
    std::string error;
    recipe = LoadRecipe(o.recipe, error);
    if (!recipe) {
        status = kExitFailed;
        ReportError(o, error + "; nothing was programmed");
        return std::nullopt;
    }
    return RecipeRunOptions(*recipe, StationName(o));
}

// A tray short of boards is told of before the run; the run then goes on with those there.
bool TrayShort(const CliOptions& o, const Recipe& recipe, std::size_t boards)
{
    const std::string notice = TrayShortNotice(recipe, boards);
    if (notice.empty())
        return false;
    std::cerr << "varnel-cli: " << Printable(notice) << std::endl;
    if (o.json)
        std::cout << "{\"event\":\"tray\",\"boards\":" << boards << ",\"expected\":" << *recipe.boards << "}"
                  << std::endl;
    return true;
}

// One production run: on the boards attached now (program-all: every serial reserved before
// the first board is written, the run over when they are done), or on each board that arrives
// until a signal ends it (station: a serial reserved as each board is ready).
int RunBoards(CliSession& session, bool arrivals)
{
    const CliOptions& o = session.options;
    std::optional<Recipe> recipe;
    int status = kExitOk;
    std::optional<ProductionOptions> production = RunSettings(o, recipe, status);
    if (!production)
        return status;
    ProductionBoards boards;
    if (arrivals) {
        // Ended by SIGINT or SIGTERM: that is its way out, so its own status stands.
        session.endsOnSignal = true;
        if (!session.backend.driver) {
            ReportError(o, "the station needs the Vexa driver's arrivals");
            return kExitFailed;
        }
        boards = ArrivingBoards(session.backend);
    }
    Ledger ledger(LedgerLocation(o.ledger));
    if (!OpenLedgerToProgram(o, ledger))
        return kExitFailed;
    if (!arrivals) {
        boards.present = BoardsToProgram(session);
        if (boards.present.empty()) {
            ReportError(o, "no Vexa device attached");
            return kExitFailed;
        }
    }
    const bool trayShort = recipe && !arrivals && TrayShort(o, *recipe, boards.present.size());
    if (recipe)
        LabelPlaces(*recipe, boards);
    production->reservation = arrivals ? SerialReservation::EachBoard : SerialReservation::AllBeforeWriting;
    production->reprogram = o.reprogram;

    auto print = [&o, arrivals](const ProductionEvent& event) {
        if (o.json) {
            if (const std::string line = EventJson(event, arrivals); !line.empty())
                std::cout << line << std::endl;
        } else if (event.kind == ProductionEvent::Kind::Finished) {
            // At a station a failed board rings the terminal's bell, for an operator who is not looking.
            const bool bell = arrivals && event.outcome == BoardOutcome::Failed;
            std::cout << Printable(BoardLine(event)) << (bell ? "\a" : "") << std::endl;
        }
    };
    const ProductionSummary summary =
        RunProduction(*production, boards, ledger, print, [] { return ExitSignals::Received() != 0; });
    if (!summary.error.empty()) {
        ReportError(o, (recipe ? "recipe " + recipe->name + ": " : std::string()) + summary.error +
                           "; nothing was programmed");
        return summary.imageNotApproved ? kExitImageNotApproved : kExitFailed;
    }
    std::cout << (o.json ? SummaryJson(summary, ledger.Describe(), arrivals)
                         : Printable(SummaryLine(summary, arrivals)))
              << std::endl;
    if (summary.unrecorded > 0)
        return kExitFailed;
    if (summary.failed + summary.interrupted > 0)
        return kExitSomeBoardsFailed;
    return trayShort ? kExitFailed : kExitOk; // a short tray is a warning
}

} // namespace

int RunProgramAll(CliSession& session)
{
    return RunBoards(session, false);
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
    return RunBoards(session, true);
}

} // namespace varnel::cli
