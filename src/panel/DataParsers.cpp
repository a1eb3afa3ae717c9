/*
 * Turns the text of a data field into buffer bytes and decides what the length field shows. Both
 * parsers tokenise the list first, then either repeat a single byte over the requested length or
 * report a length fixed to the byte count.
 */
#include "panel/DataParsers.h"

#include "panel/ByteListParser.h"
#include "panel/NumberParser.h"

#include <algorithm>

namespace varnel {

namespace {

// The byte is passed by value, so overwriting buffer[0], where callers take it from, cannot change
// the fill.
std::size_t Fill(std::span<std::uint8_t> buffer, std::size_t count, std::uint8_t byte)
{
    count = std::min(count, buffer.size());
    std::fill_n(buffer.begin(), count, byte);
    return count;
}

// The byte count written into the length field, which then cannot be changed by hand.
LengthFieldUpdate FixedLength(std::size_t count)
{
    return {std::to_string(count), true};
}

} // namespace

ByteListResult ParseVendorText(std::string_view data, std::string_view lengthText, bool directionIn,
                               std::span<std::uint8_t> buffer)
{
    ByteListResult result;
    result.stored = TokeniseByteList(data, buffer);
    // A stored count of 1 also proves that the buffer is not empty, so reading buffer[0] is valid.
    if (result.stored == 1)
        result.filled = Fill(buffer, LeadingDecimal(lengthText), buffer[0]);
    else if (!directionIn)
        result.length = FixedLength(result.stored);
    return result;
}

ByteListResult ParseBulkText(std::string_view data, std::string_view lengthText, bool pipeIsIn,
                             std::span<std::uint8_t> buffer)
{
    ByteListResult result;
    result.stored = TokeniseByteList(data, buffer);
    if (pipeIsIn)
        return result;
    if (result.stored != 1) {
        result.length = FixedLength(result.stored);
        return result;
    }
    std::size_t count = LeadingDecimal(lengthText);
    // With an 8192-byte buffer, "9000" fills 8192 bytes and puts "8192" in the field, which stays
    // editable.
    if (count > buffer.size()) {
        count = buffer.size();
        result.truncated = true;
        result.length.text = std::to_string(count);
    }
    result.filled = Fill(buffer, count, buffer[0]);
    return result;
}

} // namespace varnel
