#include "sim/FirmwareIdentity.h"

#include "sim/SimIds.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace varnel::sim {

std::string RecogniseFirmware(std::span<const std::uint8_t> memory)
{
    static constexpr std::array<std::string_view, 4> known{kLoaderName, kMonitorName, kBulkLoopName,
                                                           kCableTestName};
    const std::string_view tag(kFirmwareTag);
    auto from = memory.begin();
    while (true) {
        auto at = std::search(from, memory.end(), tag.begin(), tag.end());
        if (at == memory.end())
            return {};
        const auto nameStart = at + static_cast<std::ptrdiff_t>(tag.size());
        const auto nameEnd = std::find(nameStart, memory.end(), std::uint8_t{0});
        if (nameEnd != memory.end()) {
            const std::string name(nameStart, nameEnd);
            if (std::find(known.begin(), known.end(), name) != known.end())
                return name;
        }
        from = at + 1;
    }
}

} // namespace varnel::sim
