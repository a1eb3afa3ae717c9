#pragma once

#include "cli/CliOptions.h"
#include "production/Ledger.h"
#include "production/LedgerCsv.h"
#include "production/ProductionRun.h"

#include <QJsonObject>

#include <string>

namespace varnel::cli {

// The lines program-all, station and ledger print: plain text for people, JSON Lines for
// scripts (one object a line, each with an "event" member), CSV for spreadsheets. A run that
// takes boards as they arrive (`arrivals`) names each board's arrival in JSON, and its summary
// counts the boards already programmed.

// A board as it ends (the runner rings the bell after a failed board's line at a station).
std::string BoardLine(const ProductionEvent& event);
// Arrived, reserved, board; empty for events that print nothing.
std::string EventJson(const ProductionEvent& event, bool arrivals);
std::string SummaryLine(const ProductionSummary& summary, bool arrivals);
std::string SummaryJson(const ProductionSummary& summary, const std::string& ledger, bool arrivals);
std::string ErrorJson(const std::string& message);
// The message on standard error, and with --json as an error object on standard output too.
void ReportError(const CliOptions& options, const std::string& message);
// One JSON object on one line, as every command's JSON Lines print it.
std::string CompactJson(const QJsonObject& object);

std::string RecordLine(const LedgerRecord& record);
std::string RecordJson(const LedgerRecord& record);

} // namespace varnel::cli
