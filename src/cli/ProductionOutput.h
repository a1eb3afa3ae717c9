#pragma once

#include "production/Ledger.h"
#include "production/LedgerCsv.h"
#include "production/ProductionRun.h"

#include <QJsonObject>

#include <string>

namespace varnel::cli {

// The lines program-all and ledger print: plain text for people, JSON Lines for scripts (one
// object a line, each with an "event" member), CSV for spreadsheets.
std::string BoardLine(const BoardEvent& event);
std::string BoardJson(const BoardEvent& event);
std::string SummaryLine(const ProductionSummary& summary);
std::string SummaryJson(const ProductionSummary& summary, const std::string& ledger);
std::string ErrorJson(const std::string& message);

// The objects behind BoardJson and SummaryJson, for the station to add its own members to.
QJsonObject BoardObject(const BoardEvent& event);
QJsonObject SummaryObject(const ProductionSummary& summary, const std::string& ledger);
std::string CompactJson(const QJsonObject& object);

std::string RecordLine(const LedgerRecord& record);
std::string RecordJson(const LedgerRecord& record);

} // namespace varnel::cli
