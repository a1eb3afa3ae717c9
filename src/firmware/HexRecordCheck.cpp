/*
 * Checks the text of a HEX file line by line and words the faults it finds. FindHexFaults splits
 * the text and feeds the lines in order to one Checker, which collects faults and says when the
 * end record has come. The order matters because the field layout found on one line carries over
 * to the next. HexFaultText then turns a single fault into a sentence.
 */
#include "firmware/HexRecordCheck.h"

#include "platform/StrFormat.h"

#include <cstddef>

namespace varnel {
namespace {

constexpr std::size_t kLineChars = 255;
constexpr unsigned kEndOfFileRecord = 1;

// Field positions of the two record layouts (see HexReader.cpp).
struct Layout {
    std::size_t count, address, type, data;
};
// Positions are those of ":10000000..." here and of ": 10 0000 00 ..." below.
constexpr Layout kCompact{1, 3, 7, 9};
constexpr Layout kSpaced{2, 5, 10, 13};

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// -1: past the line's end; -2: not hex digits.
int ByteAt(std::string_view line, std::size_t pos)
{
    // Valid bytes are 0 to 255, so the negative codes cannot be mistaken for data.
    if (pos + 2 > line.size())
        return -1;
    const int high = HexValue(line[pos]);
    const int low = HexValue(line[pos + 1]);
    return high < 0 || low < 0 ? -2 : high * 16 + low;
}

class Checker {
public:
    // False once the end record has been read.
    bool Line(std::string_view line, int number)
    {
        if (line.size() > kLineChars)
            return Fault(number, HexFault::LineTooLong);
        if (line.empty() || line[0] != ':')
            return Fault(number, HexFault::NotARecord);
        // Never switched back: once a line has the blank, later lines are read at the spaced
        // positions even if they have none.
        if (line.size() > 1 && line[1] == ' ')
            m_layout = &kSpaced;
        const int count = ByteAt(line, m_layout->count);
        const int high = ByteAt(line, m_layout->address);
        const int low = ByteAt(line, m_layout->address + 2);
        const int type = ByteAt(line, m_layout->type);
        // Tested before bad digits, so a line with both faults in its header fields is reported as
        // short.
        if (count == -1 || high == -1 || low == -1 || type == -1)
            return Fault(number, HexFault::ShortRecord);
        if (count < 0 || high < 0 || low < 0 || type < 0)
            return Fault(number, HexFault::BadDigits);
        unsigned sum = static_cast<unsigned>(count + high + low + type);
        for (int i = 0; i < count; ++i) {
            const int byte = ByteAt(line, m_layout->data + 2 * static_cast<std::size_t>(i));
            // Leaves at the first bad byte, since no sum can be formed; one record gives at most
            // one fault.
            if (byte < 0)
                return Fault(number, byte == -1 ? HexFault::ShortRecord : HexFault::BadDigits);
            sum += static_cast<unsigned>(byte);
        }
        const bool end = static_cast<unsigned>(type) == kEndOfFileRecord;
        const int checksum = ByteAt(line, m_layout->data + 2 * static_cast<std::size_t>(count));
        // The two's complement of the sum's low byte. For ":0300300002337A1E" the bytes add up to
        // 0xE2, and 0x100 - 0xE2 is 0x1E. A low byte of 0 gives 0x100, which the cast turns into
        // 0.
        const auto expected = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
        if (checksum == -1)
            Fault(number, HexFault::NoChecksum);
        else if (checksum == -2)
            Fault(number, HexFault::BadDigits);
        else if (static_cast<std::uint8_t>(checksum) != expected)
            m_faults.push_back({number, HexFault::WrongChecksum, static_cast<std::uint8_t>(checksum), expected});
        // A checksum fault does not change this, so an end record with a wrong checksum still ends
        // the check. An end record with a fault in its fields or data has returned true above, and
        // checking goes on.
        return !end;
    }

    std::vector<HexLineFault> m_faults;

private:
    bool Fault(int number, HexFault fault)
    {
        // Returns true so that Line can record a fault and ask for the next line in one statement.
        m_faults.push_back({number, fault, 0, 0});
        return true;
    }

    const Layout* m_layout = &kCompact;
};

} // namespace

std::vector<HexLineFault> FindHexFaults(std::string_view text)
{
    Checker checker;
    int number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t newline = text.find('\n', start);
        const std::size_t stop = newline == std::string_view::npos ? text.size() : newline;
        std::string_view line = text.substr(start, stop - start);
        // Drops the CR of a CRLF ending, so it does not count towards the 255 characters.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Steps over the newline, or past the end when there is none. A final newline therefore
        // adds no empty line, while a blank line in between is checked and reported as not a
        // record.
        start = stop + 1;
        // The move is spelled out because a member of a local object would otherwise be copied on
        // return.
        if (!checker.Line(line, ++number))
            return std::move(checker.m_faults);
    }
    // Carries the number of the last line, or 0 for an empty text.
    checker.m_faults.push_back({number, HexFault::NoEndRecord, 0, 0});
    return std::move(checker.m_faults);
}

std::string HexFaultText(const HexLineFault& fault)
{
    const char* what = "";
    switch (fault.fault) {
    case HexFault::WrongChecksum:
        // The one fault with values to show, so it returns its own sentence instead of filling
        // `what`.
        return StrFormat("Line %d: checksum is %02X, the record adds up to %02X.", fault.line, fault.stored,
                         fault.expected);
    case HexFault::NotARecord: what = "the line is not a record (it does not begin with ':')"; break;
    case HexFault::BadDigits: what = "the record holds characters that are not hex digits"; break;
    case HexFault::ShortRecord: what = "the record is shorter than its byte count"; break;
    case HexFault::LineTooLong: what = "the line is longer than 255 characters"; break;
    case HexFault::NoChecksum: what = "the record has no checksum"; break;
    case HexFault::NoEndRecord: what = "the file ends before its end record"; break;
    }
    return StrFormat("Line %d: %s.", fault.line, what);
}

} // namespace varnel
