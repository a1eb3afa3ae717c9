// varnel-cli program-all IMAGE and varnel-cli ledger: production programming from a terminal.
#include "app/AppSettings.h"
#include "app/UsbHardware.h"
#include "app/UserSettingsStore.h"
#include "cli/CliSession.h"
#include "cli/ProductionOutput.h"
#include "driver/VexaDriver.h"
#include "platform/DriverApi.h"
#include "platform/ExitSignals.h"
#include "production/Ledger.h"
#include "production/ProductionRun.h"

#include <QSettings>
#include <QSysInfo>

#include <iostream>
#include <map>

namespace varnel::cli {
namespace {

// --ledger, else the setting, else the file in the user's data folder.
std::string LedgerLocation(const CliOptions& options)
{
    if (!options.ledger.empty())
        return options.ledger;
    UserSettingsStore settings; // the same checked file as every other reader of the settings
    const QString configured = settings.Store().value(QString::fromLatin1(kLedgerSetting)).toString().trimmed();
    return configured.isEmpty() ? Ledger::DefaultLocation() : configured.toStdString();
}

void ReportError(const CliOptions& options, const std::string& message)
{
    std::cerr << "varnel-cli: " << message << '\n';
    if (options.json)
        std::cout << ErrorJson(message) << std::endl;
}

// Every Vexa device that opens now, with where it sits. One that another program holds is
// left out, with a note: it is that program's board.
std::vector<BoardTarget> AttachedBoards(CliSession& session)
{
    auto* driver = dynamic_cast<VexaDriver*>(session.backend.get());
    if (!driver)
        return {};
    std::map<unsigned, std::string> places;
    if (const auto usb = HardwareDeviceLocations(*session.backend))
        places.insert(usb->begin(), usb->end());
    std::vector<BoardTarget> targets;
    for (const unsigned number : driver->PresentNumbers()) {
        const std::string name = DeviceName(number);
        ScopedDriver probe(name);
        if (!probe.IsOpen()) {
            std::cerr << "varnel-cli: " << name << " left out: " << SystemErrorText(GetLastDriverError()) << '\n';
            continue;
        }
        const auto place = places.find(number);
        targets.push_back({name, place != places.end() ? place->second : "sim " + std::to_string(number)});
    }
    return targets;
}

} // namespace

int RunProgramAll(CliSession& session)
{
    const CliOptions& o = session.options;
    Ledger ledger(LedgerLocation(o));
    std::string error;
    if (!ledger.Open(error)) {
        ReportError(o, "the ledger " + ledger.Describe() + " cannot be used: " + error + "; nothing was programmed");
        return kExitFailed;
    }
    const std::vector<BoardTarget> targets = AttachedBoards(session);
    if (targets.empty()) {
        ReportError(o, "no Vexa device attached");
        return kExitFailed;
    }
    ProductionOptions production;
    production.imagePath = o.arguments[0];
    production.verify = o.verify;
    production.station = o.station.empty() ? QSysInfo::machineHostName().toStdString() : o.station;
    production.serials.from = o.serialFrom;

    auto print = [&o](const BoardEvent& event) {
        if (o.json)
            std::cout << BoardJson(event) << std::endl;
        else if (event.kind == BoardEvent::Kind::Finished)
            std::cout << BoardLine(event) << std::endl;
    };
    const ProductionSummary summary =
        RunProduction(production, targets, ledger, print, [] { return ExitSignals::Received() != 0; });
    if (!summary.error.empty()) {
        ReportError(o, summary.error + "; nothing was programmed");
        return kExitFailed;
    }
    std::cout << (o.json ? SummaryJson(summary, ledger.Describe()) : SummaryLine(summary)) << std::endl;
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
    if (!o.since.empty()) {
        const auto since = Ledger::ParseTime(o.since);
        if (!since) {
            ReportError(o, "--since wants a time such as 2026-12-16 or 2026-12-16T08:00:00Z, not \"" + o.since + "\"");
            return kExitUsage;
        }
        filter.since = *since;
    }
    Ledger ledger(LedgerLocation(o));
    std::string error;
    if (!ledger.Open(error)) {
        ReportError(o, "the ledger " + ledger.Describe() + " cannot be used: " + error);
        return kExitFailed;
    }
    const auto records = ledger.List(filter, error);
    if (!records) {
        ReportError(o, "the ledger " + ledger.Describe() + " cannot be read: " + error);
        return kExitFailed;
    }
    if (o.csv)
        std::cout << RecordCsvHeader() << '\n';
    for (const LedgerRecord& record : *records)
        std::cout << (o.json ? RecordJson(record) : o.csv ? RecordCsv(record) : RecordLine(record)) << '\n';
    if (o.json)
        std::cout << "{\"event\":\"summary\",\"records\":" << records->size() << "}\n";
    std::cout << std::flush;
    return kExitOk;
}

} // namespace varnel::cli
