// varnel-cli check: a device's descriptors and its answers to the standard requests, checked.
#include "cli/CliSession.h"
#include "cli/ProductionOutput.h"

#include "device/DescriptorRead.h"
#include "device/DeviceCheck.h"
#include "platform/DriverApi.h"
#include "platform/StrFormat.h"

#include <QJsonObject>

#include <iostream>

namespace varnel::cli {
namespace {

// Writes one object per finding, in the report's order, then the summary; without findings the
// summary is the only line. A finding without an offset has no "offset" key, so 0 there means a
// real position.
void PrintJson(const std::string& device, const CheckReport& report)
{
    for (const CheckFinding& f : report.findings) {
        QJsonObject o;
        o["event"] = "finding";
        o["device"] = QString::fromStdString(device);
        o["severity"] = SeverityName(f.severity);
        o["rule"] = QString::fromStdString(f.rule);
        o["section"] = QString::fromStdString(f.section);
        o["where"] = QString::fromStdString(f.where);
        if (f.offset)
            o["offset"] = static_cast<qint64>(*f.offset);
        o["bytes"] = QString::fromStdString(HexBytes(f.bytes));
        o["text"] = QString::fromStdString(f.text);
        std::cout << CompactJson(o) << '\n';
    }
    QJsonObject s;
    s["event"] = "summary";
    s["device"] = QString::fromStdString(device);
    s["errors"] = static_cast<qint64>(report.Errors());
    s["warnings"] = static_cast<qint64>(report.Warnings());
    s["checks"] = static_cast<qint64>(report.checks);
    std::cout << CompactJson(s) << '\n';
}

} // namespace

// Works on the driver directly and opens no panel, so the exit status comes from the report rather
// than from the session's Outcome.
int RunCheck(CliSession& session)
{
    const std::string& name = session.options.arguments.at(0);
    CheckReport report;
    // A nonzero result is a system error: its text goes to standard error and no report is
    // printed, not even a partial one.
    if (const int error = CheckDevice(*session.backend.driver, name, report)) {
        std::cerr << "varnel-cli: " << name << ": " << SystemErrorText(error) << '\n';
        return kExitFailed;
    }
    if (session.options.json)
        PrintJson(name, report);
    else
        for (const std::string& line : CheckReportLines(name, report))
            std::cout << line << '\n';
    // Warnings alone still count as success: two warnings and no error give 0, a single error
    // gives 3.
    return report.Errors() ? kExitDifferent : kExitOk;
}

} // namespace varnel::cli
