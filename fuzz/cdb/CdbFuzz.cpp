// libFuzzer target: any text read as an sdcc debug file must neither crash the reader nor leave
// a table that breaks its own rules (functions whose range runs backwards, lines it cannot find
// again by address).
#include "debug/CdbReader.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    varnel::debug::SymbolTable table;
    const auto report = varnel::debug::ReadCdb(in, table);
    if (report.records < 0 || report.skipped < 0)
        __builtin_trap();
    for (const auto& function : table.Functions())
        if (function.high < function.low || table.FunctionAt(function.low) == nullptr)
            __builtin_trap();
    for (unsigned address = 0; address < 0x10000; address += 0x101)
        if (const auto line = table.LineAt(static_cast<std::uint16_t>(address)))
            if (table.AddressesOf(*line).empty())
                __builtin_trap();
    for (const auto* variable : table.Globals())
        if (variable->scope == varnel::debug::Scope::Local)
            __builtin_trap();
    return 0;
}
