#pragma once

// Finding and reading a firmware's symbols: sdcc's .cdb or an as31 .lst, beside the firmware
// file under its base name, or a file the user names.

#include "debug/SymbolTable.h"

#include <filesystem>
#include <optional>

namespace varnel::debug {

struct LoadedSymbols {
    SymbolTable table;
    std::filesystem::path file; // what was read
};

// Reads a symbol file by its kind (".cdb", else an as31 listing); nothing when it cannot be read.
std::optional<LoadedSymbols> LoadSymbols(const std::filesystem::path& file);

// The symbols beside a firmware file ("fw.ihx" -> "fw.cdb", else "fw.lst"); nothing when neither
// is there.
std::optional<LoadedSymbols> LoadSymbolsBeside(const std::filesystem::path& firmware);

} // namespace varnel::debug
