// The ledger's records and reports as comma-separated values, for spreadsheets.
#include "production/LedgerCsv.h"

namespace varnel {
namespace {

// Doubles each quote inside a field that needs quoting, so that a reader can tell it from the
// closing one: 5" reel, A becomes "5"" reel, A". Other text, the empty one too, passes unchanged.
std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

} // namespace

std::string CsvLine(const std::vector<std::string>& fields)
{
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i)
        line += (i == 0 ? "" : ",") + CsvField(fields[i]);
    return line;
}

std::string RecordCsvHeader()
{
    return "id,serial,status,verify,blocks,image,image_sha256,ids,where,station,host,pid,started,ended,reason,"
           "program_version,recipe,retry_of";
}

std::string RecordCsv(const LedgerRecord& r)
{
    // The values stand in the order of the names in RecordCsvHeader; a column added or moved in
    // one has to change at the same place in the other.
    return CsvLine({std::to_string(r.id), r.serial, r.status, r.verify, std::to_string(r.blocks), r.imageName,
                    r.imageSha256, r.ids, r.where, r.station, r.host, std::to_string(r.pid), r.startedAt, r.endedAt,
                    r.reason, r.programVersion, r.recipe, r.retryOf});
}

} // namespace varnel
