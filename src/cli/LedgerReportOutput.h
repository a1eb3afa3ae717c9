#pragma once

#include "cli/CliOptions.h"
#include "production/Ledger.h"

namespace varnel::cli {

// --since and --until as the ledger's UTC texts; false, told on stderr, for a time that does
// not read as one.
bool ReadLedgerWindow(const CliOptions& options, LedgerFilter& filter);

// ledger --report (also meant by --by and --html): the report of an opened ledger's records in
// the filter's window, as text, JSON Lines or CSV on stdout, or as a web page into --html's
// file. Returns the exit status.
int PrintLedgerReport(const CliOptions& options, Ledger& ledger, const LedgerFilter& filter);

// True when the options ask for the report rather than the records.
bool WantsLedgerReport(const CliOptions& options);

} // namespace varnel::cli
