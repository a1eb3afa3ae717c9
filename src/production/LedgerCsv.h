#pragma once

#include "production/Ledger.h"

#include <string>
#include <vector>

namespace varnel {

// One line of comma-separated values; a field is quoted when it holds a comma, a quote or a
// line break.
std::string CsvLine(const std::vector<std::string>& fields);

// The ledger's records as comma-separated values, a header line first.
std::string RecordCsvHeader();
std::string RecordCsv(const LedgerRecord& record);

} // namespace varnel
