#pragma once

// Pieces the two halves of MachineRoot share; not for other code.
#include <string_view>

namespace varnel::machine_root {

// The file holding a key's string values; no key part may begin with this name.
inline constexpr std::string_view kValuesFile = ".values";

// Letter case does not count in key and value names (ASCII letters, as the registry folds them).
inline bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

} // namespace varnel::machine_root
