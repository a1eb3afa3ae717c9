#pragma once

// Reads an as31 listing (FIRMWARE.lst): each source line with the address and bytes it
// assembled to. The listing names no files and numbers no lines, so where the source it came
// from lies beside it (same base name, ".asm"), its lines are matched to the source's, the
// included files' too; otherwise the listing itself is the source, line by line. Labels become
// functions that reach to the next label.

#include "debug/SymbolTable.h"

#include <filesystem>
#include <istream>

namespace varnel::debug {

struct ListingReport {
    bool read = false;       // the listing could be opened
    bool fromSource = false; // lines are those of the source files (else of the listing)
    int codeLines = 0;       // lines that assembled to bytes
};

ListingReport ReadAs31Listing(const std::filesystem::path& listing, SymbolTable& table);

} // namespace varnel::debug
