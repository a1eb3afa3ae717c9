#pragma once

// Reads the debug file sdcc writes for a firmware built with --debug (FIRMWARE.cdb: one record a
// line, for all modules the linker put together).

#include "debug/SymbolTable.h"

#include <istream>

namespace varnel::debug {

struct CdbReport {
    int records = 0; // records taken into the table
    int skipped = 0; // lines not understood (other record kinds, damaged lines)
};

CdbReport ReadCdb(std::istream& in, SymbolTable& table);

// A type chain of a symbol record ("DA4d,SC:U") in C words ("unsigned char [4]").
std::string CdbTypeName(const std::string& chain);

} // namespace varnel::debug
