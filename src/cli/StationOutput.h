#pragma once

#include "production/Station.h"

#include <string>

namespace varnel::cli {

// The lines the station prints: one per board as it ends (plain text; the runner rings the bell
// after a failed board's line), or JSON Lines (arrived, reserved, board, summary).
std::string StationLine(const StationEvent& event);
// Empty for events that print nothing.
std::string StationJson(const StationEvent& event);
std::string StationSummaryLine(const StationSummary& summary);
std::string StationSummaryJson(const StationSummary& summary, const std::string& ledger);

} // namespace varnel::cli
