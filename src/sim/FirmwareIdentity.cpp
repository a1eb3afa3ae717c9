/*
 * Searches a memory image for the firmware tag and returns the first well-formed name behind it,
 * or an empty string.
 */
#include "sim/FirmwareIdentity.h"

#include "sim/SimIds.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace varnel::sim {
namespace {

constexpr std::size_t kMaxName = 32;

bool NameCharacter(std::uint8_t c)
{
    return std::isalnum(c) || c == '_';
}

} // namespace

std::string FirmwareName(std::span<const std::uint8_t> memory)
{
    const std::string_view tag(kFirmwareTag);
    for (auto from = memory.begin();; ++from) {
        const auto at = std::search(from, memory.end(), tag.begin(), tag.end());
        if (at == memory.end())
            return {};
        const auto nameStart = at + static_cast<std::ptrdiff_t>(tag.size());
        const auto nameEnd = std::find_if_not(nameStart, memory.end(), NameCharacter);
        const auto length = static_cast<std::size_t>(nameEnd - nameStart);
        if (nameEnd != memory.end() && *nameEnd == 0 && length > 0 && length <= kMaxName)
            return std::string(nameStart, nameEnd);
        // A rejected tag does not end the search: the loop's ++from resumes one byte past its
        // start, so a later valid block is still found.
        from = at;
    }
}

} // namespace varnel::sim
