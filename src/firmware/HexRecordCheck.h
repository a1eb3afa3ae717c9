#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// What can be wrong with one line of an Intel HEX file. The reader stops at the first form
// fault (and sends what it stored before it); a wrong or missing checksum it does not notice.
enum class HexFault {
    NotARecord,    // the line does not begin with ':'
    BadDigits,     // a field holds something other than hex digits
    ShortRecord,   // the line ends before the data its byte count calls for
    LineTooLong,   // longer than the 255 characters the reader keeps of a line
    NoChecksum,    // the line ends right after the data
    WrongChecksum, // the checksum does not match the record's bytes
    NoEndRecord,   // the file ends before its end record
};

struct HexLineFault {
    int line = 0; // counted from 1
    HexFault fault = HexFault::NotARecord;
    std::uint8_t stored = 0;   // WrongChecksum: the checksum the line carries
    std::uint8_t expected = 0; // WrongChecksum: the checksum its bytes call for
};

// The faults of a HEX file's text, in line order, up to its end record (the reader reads
// nothing after it). Checking goes on past a line that is not a record, so an editor can mark
// every fault; a download only needs the first.
std::vector<HexLineFault> FindHexFaults(std::string_view text);

// "Line N: checksum is XX, the record adds up to YY." or "Line N: " and the form fault.
std::string HexFaultText(const HexLineFault& fault);

} // namespace varnel
