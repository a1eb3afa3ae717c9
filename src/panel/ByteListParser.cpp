/*
 * Converts space-separated hex tokens into bytes, stopping at the output's limit or an empty
 * token, which a leading space also produces.
 */
#include "panel/ByteListParser.h"

#include "panel/NumberParser.h"

#include <algorithm>

namespace varnel {

std::size_t TokeniseByteList(std::string_view text, std::span<std::uint8_t> out)
{
    text = text.substr(0, kByteListTextLimit);
    const std::size_t limit = std::min(kByteListMaxBytes, out.size());
    std::uint8_t byte = 0; // what a first token that is no number stores
    std::size_t stored = 0;
    while (stored < limit) {
        const std::string_view token = text.substr(0, text.find(' '));
        if (token.empty())
            break;
        std::uint32_t value = 0;
        // When ScanHex returns 0, the previous byte is stored again; larger values keep their low
        // eight bits, so 0x1FF gives 0xFF.
        if (ScanHex(token, value) != 0)
            byte = static_cast<std::uint8_t>(value & 0xFFu);
        out[stored++] = byte;
        text.remove_prefix(token.size());
        while (!text.empty() && IsSpaceChar(text.front()))
            text.remove_prefix(1);
    }
    return stored;
}

} // namespace varnel
