#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varnel::sim {

// Keeps one device's boot EEPROM in a file, so a programmed device stays programmed
// across runs. An empty path keeps it in memory only.
class EepromFile {
public:
    EepromFile() = default;
    explicit EepromFile(std::string path) : m_path(std::move(path)) {}

    // The stored contents sized to 'size' bytes; erased cells (0xFF) where the file has none.
    std::vector<std::uint8_t> Load(std::size_t size) const;
    // Replaces the file whole (write beside it, then rename), so a kill leaves old or new.
    bool Store(const std::vector<std::uint8_t>& contents) const;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Creates the folder (and its parents) if missing; false with 'error' when that fails.
bool EnsureStateDir(const std::string& dir, std::string& error);

} // namespace varnel::sim
