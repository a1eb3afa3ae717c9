#pragma once

// Pieces the two halves of MachineRoot share; not for other code.
#include <filesystem>
#include <string_view>

namespace varnel::machine_root {

// What is at a path, without following a symbolic link; missing paths read as not_found.
inline std::filesystem::file_status Look(const std::filesystem::path& path)
{
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec);
}

// The folder of the HKEY_LOCAL_MACHINE key.
inline std::filesystem::path HivePath(const std::filesystem::path& root)
{
    return root / "registry" / "HKEY_LOCAL_MACHINE";
}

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
