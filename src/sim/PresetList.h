#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::sim {

struct PresetPlacement {
    std::string preset;
    unsigned number = 0;
};

// Parses "board,board@2": a comma list of preset names, each optionally placed at a device
// number. Unplaced devices take the lowest free numbers in list order. An empty text means
// no device. On error returns nothing and says why in 'error'.
std::optional<std::vector<PresetPlacement>> ParsePresetList(std::string_view text, std::string& error);

} // namespace varnel::sim
