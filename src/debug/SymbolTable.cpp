/*
 * Stores symbols as the readers add them and answers lookups by address, line, name and scope.
 * Lines are kept twice, by address for LineAt and by source line for AddressesOf, and AddLine
 * fills both. Lookups return pointers into the table's own containers, so adding functions or
 * variables can invalidate earlier results; fill the table first, then query it.
 */
#include "debug/SymbolTable.h"

#include <algorithm>
#include <filesystem>

namespace varnel::debug {

namespace {

bool SameFile(const std::string& recorded, const std::string& asked)
{
    if (recorded == asked)
        return true;
    // Compares only the last path component, so "src/blink.c" matches "blink.c", and so do files
    // of that name in two different folders.
    return std::filesystem::path(recorded).filename() == std::filesystem::path(asked).filename();
}

} // namespace

void SymbolTable::AddLine(const SourceLine& line, std::uint16_t address, bool fromAssembler)
{
    m_lines.emplace(address, LineRecord{line, fromAssembler});
    auto& addresses = m_addresses[line];
    // Inserting at the upper bound keeps the list sorted whatever order the records arrive in. A
    // repeated address is kept twice.
    addresses.insert(std::upper_bound(addresses.begin(), addresses.end(), address), address);
}

void SymbolTable::AddFunction(Function function)
{
    m_functions.push_back(std::move(function));
}

void SymbolTable::AddVariable(Variable variable)
{
    m_variables.push_back(std::move(variable));
}

void SymbolTable::AddStruct(const std::string& name, std::vector<StructMember> members)
{
    m_structs[name] = std::move(members);
}

std::optional<SourceLine> SymbolTable::LineAt(std::uint16_t address) const
{
    // sdcc writes both C and assembler line records for a C module: the C ones win there, and
    // assembler modules (no C records) keep theirs.
    const Function* function = FunctionAt(address);
    // The test covers the address range of the function found, so one C record within it is enough
    // to pass over the assembler records.
    bool moduleHasCLines = false;
    if (function)
        for (auto it = m_lines.lower_bound(function->low); it != m_lines.upper_bound(function->high); ++it)
            if (!it->second.fromAssembler) {
                moduleHasCLines = true;
                break;
            }
    // Walks down from the last record at or below the address. With C records at 0x100 and
    // assembler ones at 0x102, address 0x103 gives the C line of 0x100. Outside any function the
    // first record met is taken, whatever its kind.
    auto it = m_lines.upper_bound(address);
    while (it != m_lines.begin()) {
        --it;
        // Stops at the function's start, so that its code is not credited to a line of the
        // function before it.
        if (function && it->first < function->low)
            break;
        if (!it->second.fromAssembler || !moduleHasCLines)
            return it->second.line;
    }
    if (function)
        return std::nullopt;
    it = m_lines.upper_bound(address);
    return it == m_lines.begin() ? std::nullopt : std::optional(std::prev(it)->second.line);
}

std::vector<std::uint16_t> SymbolTable::AddressesOf(const SourceLine& line) const
{
    // An exact match wins outright, which keeps files of the same name in other folders out of the
    // result.
    if (auto it = m_addresses.find(line); it != m_addresses.end())
        return it->second;
    std::vector<std::uint16_t> found;
    for (const auto& [recorded, addresses] : m_addresses)
        if (recorded.line == line.line && SameFile(recorded.file, line.file))
            found.insert(found.end(), addresses.begin(), addresses.end());
    // The matches were gathered file by file, so the joined list needs sorting to be lowest first.
    std::sort(found.begin(), found.end());
    return found;
}

const Function* SymbolTable::FunctionAt(std::uint16_t address) const
{
    // Both ends are inclusive, and if ranges overlap, the function added first wins.
    for (const Function& function : m_functions)
        if (address >= function.low && address <= function.high)
            return &function;
    return nullptr;
}

const Function* SymbolTable::FunctionNamed(const std::string& name) const
{
    for (const Function& function : m_functions)
        if (function.name == name)
            return &function;
    return nullptr;
}

std::vector<const Variable*> SymbolTable::Globals() const
{
    std::vector<const Variable*> found;
    for (const Variable& variable : m_variables)
        if (variable.scope != Scope::Local)
            found.push_back(&variable);
    return found;
}

std::vector<const Variable*> SymbolTable::LocalsOf(const std::string& function) const
{
    std::vector<const Variable*> found;
    for (const Variable& variable : m_variables)
        if (variable.scope == Scope::Local && variable.function == function)
            found.push_back(&variable);
    return found;
}

const std::vector<StructMember>* SymbolTable::StructNamed(const std::string& name) const
{
    auto it = m_structs.find(name);
    return it == m_structs.end() ? nullptr : &it->second;
}

} // namespace varnel::debug
