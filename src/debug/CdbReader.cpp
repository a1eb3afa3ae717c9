/*
 * Turns CDB debug records, read line by line from a stream, into entries of a SymbolTable. A
 * Reader picks a parser by each line's first letter; small helpers split names, numbers, scopes
 * and type chains and return nullopt for text they can't read, which makes the record count as
 * skipped. Struct layouts and line addresses go to the table at once. Functions and variables wait
 * in maps, because their addresses come in separate linker records that are matched by the name as
 * written. These linker records must therefore follow the records they complete, and Finish must
 * run after the last line.
 */
#include "debug/CdbReader.h"

#include <charconv>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace varnel::debug {

namespace {

// The parts are views into 'text', so they live only as long as it does. Empty parts are kept:
// "a,,b" gives three, and an empty text gives one empty part, so the result is never empty.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

// The whole text must be digits of the base: "12x", an empty text, a minus sign or a value too
// large for unsigned all give nullopt, never a partial number.
std::optional<unsigned> Number(std::string_view text, int base = 10)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// A symbol's scope as written before its first '$': "G", "Fmodule", "Lmodule.function" (or
// "Lfunction" from older compilers).
struct ScopeName {
    Scope scope = Scope::Global;
    std::string module;
    std::string function;
};

std::optional<ScopeName> ParseScope(std::string_view text)
{
    if (text == "G")
        return ScopeName{};
    // A lone "F" or "L" has no name after it and is refused here.
    if (text.size() < 2)
        return std::nullopt;
    if (text[0] == 'F')
        return ScopeName{Scope::FileStatic, std::string(text.substr(1)), {}};
    if (text[0] == 'L') {
        text.remove_prefix(1);
        // "Lblink.add" gives module "blink" and function "add". "Ladd" leaves the module empty,
        // and SymbolRecord then fills in the current one.
        const std::size_t dot = text.find('.');
        if (dot == std::string_view::npos)
            return ScopeName{Scope::Local, {}, std::string(text)};
        return ScopeName{Scope::Local, std::string(text.substr(0, dot)), std::string(text.substr(dot + 1))};
    }
    return std::nullopt;
}

// A letter not listed gives Unknown and does not reject the symbol. SymbolRecord may still replace
// the result with Stack when the record's stack flag is set.
Storage StorageOf(char space)
{
    switch (space) {
    case 'A':
    case 'B': return Storage::Stack;
    case 'C':
    case 'D': return Storage::Code;
    case 'E':
    case 'H': return Storage::InternalRam;
    case 'F': return Storage::ExternalRam;
    case 'G': return Storage::IndirectRam;
    case 'I': return Storage::Sfr;
    case 'J': return Storage::SfrBit;
    case 'P': return Storage::PagedRam;
    case 'R': return Storage::Registers;
    case 'X': return Storage::Bit;
    default: return Storage::Unknown;
    }
}

std::string BaseTypeName(std::string_view base)
{
    // The sign suffix is cut off before the lookup: "SC:U" becomes "SC" and gives "unsigned char".
    // Without a colon, substr(0, npos) keeps the whole text.
    const std::size_t colon = base.find(':');
    const bool isUnsigned = colon != std::string_view::npos && base.substr(colon + 1) == "U";
    base = base.substr(0, colon);
    if (base.size() > 2 && base.substr(0, 2) == "ST")
        return "struct " + std::string(base.substr(2));
    static const std::map<std::string_view, std::string_view> kNames = {
        {"SC", "char"}, {"SS", "short"}, {"SI", "int"},  {"SL", "long"},      {"SF", "float"},
        {"SV", "void"}, {"SB", "bit"},   {"SX", "sbit"}, {"SQ", "long long"},
    };
    // Only the first two letters are looked up, so anything after them, as in a bit field's type,
    // is ignored. An unknown code is shown as it was written.
    const auto it = kNames.find(base.substr(0, 2));
    const std::string name = it == kNames.end() ? std::string(base) : std::string(it->second);
    return isUnsigned ? "unsigned " + name : name;
}

// "({size}chain)" at the start of the text: the size and the chain; 'rest' is what follows.
struct TypeField {
    int size = 0;
    std::string chain;
    std::string_view rest;
};

// For "({2}SI:U),R,0,0,[r6,r7]" the size is 2, the chain "SI:U" and the rest ",R,0,0,[r6,r7]". The
// rest is a view into the caller's text, while the chain is a copy.
std::optional<TypeField> ParseTypeField(std::string_view text)
{
    if (text.size() < 4 || text[0] != '(' || text[1] != '{')
        return std::nullopt;
    const std::size_t sizeEnd = text.find('}');
    if (sizeEnd == std::string_view::npos)
        return std::nullopt;
    const auto size = Number(text.substr(2, sizeEnd - 2));
    // The chain of a struct type may hold no parentheses, so its end is the first ')'.
    const std::size_t close = text.find(')', sizeEnd);
    if (!size || close == std::string_view::npos)
        return std::nullopt;
    return TypeField{static_cast<int>(*size), std::string(text.substr(sizeEnd + 1, close - sizeEnd - 1)),
                     text.substr(close + 1)};
}

struct PendingFunction {
    Function function;
    ScopeName scope;
    // Whether each linker address has arrived. Address 0 is a valid place for code, so the value
    // alone could not tell.
    bool hasLow = false;
    bool hasHigh = false;
};

class Reader {
public:
    explicit Reader(SymbolTable& table) : m_table(table) {}

    bool Record(std::string_view line)
    {
        if (line.size() < 3 || line[1] != ':')
            return false;
        const char kind = line[0];
        line.remove_prefix(2);
        switch (kind) {
        case 'M': m_module = std::string(line); return true;
        case 'F': return FunctionRecord(line);
        case 'S': return SymbolRecord(line);
        case 'T': return StructRecord(line);
        case 'L': return LinkerRecord(line);
        default: return false;
        }
    }

    // Runs once, after all records, since it moves the collected entries out. A function that
    // never got a start address is dropped; a variable without an address is still added.
    void Finish()
    {
        for (auto& [key, pending] : m_functions)
            if (pending.hasLow) {
                // A missing or damaged end leaves a function of one instruction.
                if (!pending.hasHigh || pending.function.high < pending.function.low)
                    pending.function.high = pending.function.low;
                m_table.AddFunction(std::move(pending.function));
            }
        for (auto& [key, variable] : m_variables)
            m_table.AddVariable(std::move(variable));
    }

private:
    // "F:G$add$0_0$0({2}DF,SI:U),C,0,0,0,0,0"
    bool FunctionRecord(std::string_view text)
    {
        const std::size_t paren = text.find('(');
        const auto names = Split(text.substr(0, paren), '$');
        if (paren == std::string_view::npos || names.size() < 2)
            return false;
        const auto scope = ParseScope(names[0]);
        const auto type = ParseTypeField(text.substr(paren));
        if (!scope || !type)
            return false;
        // The key is the scope and name as written, "G$add" here, without level and block;
        // LinkerRecord must build the same key to find the function. A repeated record refreshes
        // the names and keeps addresses already set.
        PendingFunction& pending = m_functions[FunctionKey(names[0], names[1])];
        pending.scope = *scope;
        pending.function.name = std::string(names[1]);
        // A file-static function names its module in its scope; any other belongs to the module of
        // the latest M record.
        pending.function.module = scope->scope == Scope::FileStatic ? scope->module : m_module;
        pending.function.fileStatic = scope->scope == Scope::FileStatic;
        // The chain starts with the function marker, so the return type is what follows the first
        // comma: "DF,SI:U" gives "unsigned int". Without a comma the type name is empty.
        const std::size_t comma = type->chain.find(',');
        pending.function.returnType = CdbTypeName(comma == std::string::npos ? "" : type->chain.substr(comma + 1));
        return true;
    }

    // "S:Lblink.add$x$1_0$1({2}SI:U),R,0,0,[r6,r7]"
    bool SymbolRecord(std::string_view text)
    {
        const std::size_t paren = text.find('(');
        if (paren == std::string_view::npos)
            return false;
        // The full key, with level and block, keeps variables of the same name in different blocks
        // of a function apart.
        const std::string_view key = text.substr(0, paren);
        const auto names = Split(key, '$');
        const auto type = names.size() >= 2 ? ParseTypeField(text.substr(paren)) : std::nullopt;
        const auto scope = type ? ParseScope(names[0]) : std::nullopt;
        if (!scope)
            return false;
        if (type->chain.rfind("DF", 0) == 0)
            return true; // the function itself, known from its F record
        // The rest begins with a comma, so fields[0] is empty: fields[1] is the address space,
        // fields[2] the stack flag and fields[3] the stack offset.
        const auto fields = Split(type->rest, ',');
        if (fields.size() < 4 || fields[1].size() != 1)
            return false;
        Variable variable;
        variable.name = std::string(names[1]);
        variable.scope = scope->scope;
        variable.module = scope->scope == Scope::Global ? std::string() : scope->module;
        if (scope->scope == Scope::Local && variable.module.empty())
            variable.module = m_module;
        variable.function = scope->function;
        variable.size = type->size;
        variable.type = CdbTypeName(type->chain);
        variable.storage = StorageOf(fields[1][0]);
        // The flag wins over the space letter. Number reads no sign, so "-3" is split into a minus
        // and 3; an unreadable offset becomes 0 and the variable is kept.
        if (fields[2] == "1") {
            variable.storage = Storage::Stack;
            const std::string_view offset = fields[3];
            const bool negative = !offset.empty() && offset[0] == '-';
            const auto magnitude = Number(negative ? offset.substr(1) : offset);
            variable.stackOffset =
                magnitude ? (negative ? -static_cast<int>(*magnitude) : static_cast<int>(*magnitude)) : 0;
        }
        if (variable.storage == Storage::Registers) {
            // "[r6,r7]" was split at its commas: take everything after the stack fields.
            const std::size_t open = type->rest.find('[');
            if (open == std::string_view::npos)
                return false;
            std::string_view registers = type->rest.substr(open);
            if (registers.size() < 2 || registers.back() != ']')
                return false;
            registers = registers.substr(1, registers.size() - 2);
            // Split would turn an empty list, "[]", into one register with no name.
            if (!registers.empty())
                for (std::string_view name : Split(registers, ','))
                    variable.registers.emplace_back(name);
        }
        m_variables[std::string(key)] = std::move(variable);
        return true;
    }

    // "T:Fblink$pair[({0}S:S$a$0_0$0({1}SC:U),Z,0,0)({1}S:S$b$0_0$0({2}SI:U),Z,0,0)]"
    bool StructRecord(std::string_view text)
    {
        const std::size_t open = text.find('[');
        if (open == std::string_view::npos || text.back() != ']')
            return false;
        const auto names = Split(text.substr(0, open), '$');
        if (names.size() != 2)
            return false;
        // Members are collected first and handed over only when the whole body has been read, so a
        // record damaged halfway adds nothing.
        std::vector<StructMember> members;
        std::string_view body = text.substr(open + 1, text.size() - open - 2);
        while (!body.empty()) {
            // "({offset}S:S$name$level$block({size}chain),Z,0,0)"
            if (body.size() < 3 || body[0] != '(' || body[1] != '{')
                return false;
            const std::size_t offsetEnd = body.find('}');
            const std::size_t inner = body.find('(', 2);
            if (offsetEnd == std::string_view::npos || inner == std::string_view::npos)
                return false;
            const auto offset = Number(body.substr(2, offsetEnd - 2));
            const auto memberNames = Split(body.substr(offsetEnd + 1, inner - offsetEnd - 1), '$');
            const auto type = ParseTypeField(body.substr(inner));
            // The member's type has its own parentheses, so the first ')' after the type field
            // closes the member. In the second member above, the offset is 1, the name "b", the
            // size 2 and the type "unsigned int"; the body then is empty and the loop ends.
            const std::size_t end = type ? type->rest.find(')') : std::string_view::npos;
            if (!offset || memberNames.size() < 2 || end == std::string_view::npos)
                return false;
            members.push_back(
                {std::string(memberNames[1]), static_cast<int>(*offset), type->size, CdbTypeName(type->chain)});
            body = type->rest.substr(end + 1);
        }
        m_table.AddStruct(std::string(names[1]), std::move(members));
        return true;
    }

    bool LinkerRecord(std::string_view text)
    {
        const std::size_t colon = text.rfind(':');
        if (colon == std::string_view::npos)
            return false;
        const auto address = Number(text.substr(colon + 1), 16);
        if (!address || *address > 0xFFFF)
            return false;
        const auto at = static_cast<std::uint16_t>(*address);
        const std::string_view key = text.substr(0, colon);
        const auto names = Split(key, '$');
        if (names.size() < 2)
            return false;
        if (names[0] == "C") { // C$file$line$level$block
            const auto line = names.size() >= 3 ? Number(names[2]) : std::nullopt;
            if (!line)
                return false;
            m_table.AddLine({std::string(names[1]), static_cast<int>(*line)}, at);
            return true;
        }
        if (names[0] == "A") { // A$module$line
            const auto line = names.size() >= 3 ? Number(names[2]) : std::nullopt;
            if (!line)
                return false;
            m_table.AddLine({std::string(names[1]) + ".asm", static_cast<int>(*line)}, at, true);
            return true;
        }
        if (names[0].size() > 1 && names[0][0] == 'X') { // the end of a function
            // Dropping the 'X' gives the key of the F record: "XG$add$0$0" finds "G$add". An end
            // for an unknown function counts as skipped.
            auto it = m_functions.find(FunctionKey(names[0].substr(1), names[1]));
            if (it == m_functions.end())
                return false;
            it->second.function.high = at;
            it->second.hasHigh = true;
            return true;
        }
        if (auto it = m_functions.find(FunctionKey(names[0], names[1])); it != m_functions.end()) {
            it->second.function.low = at;
            it->second.hasLow = true;
            return true;
        }
        // Variables are looked up by the whole text before the address, which must equal the S
        // record's text before its '('.
        auto variable = m_variables.find(std::string(key));
        if (variable == m_variables.end())
            return false;
        variable->second.address = at;
        return true;
    }

    static std::string FunctionKey(std::string_view scope, std::string_view name)
    {
        return std::string(scope) + "$" + std::string(name);
    }

    SymbolTable& m_table;
    // Name from the latest M record; it applies to the F and S records that follow until the next
    // one.
    std::string m_module;
    std::map<std::string, PendingFunction> m_functions;
    std::map<std::string, Variable> m_variables;
};

} // namespace

// The last part of the chain is the base type, and those before it wrap it. "DG,SC:U" gives
// "unsigned char *"; "DA4d,SI:U" gives "unsigned int [4]", where the letter after the array's
// length is cut off. An empty chain gives an empty name.
std::string CdbTypeName(const std::string& chain)
{
    const auto parts = Split(chain, ',');
    if (parts.empty() || parts.back().empty())
        return {};
    std::string pointers;
    std::string arrays;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string_view part = parts[i];
        if (part.size() >= 3 && part.substr(0, 2) == "DA")
            arrays += "[" + std::string(part.substr(2, part.size() - 3)) + "]";
        else if (part.size() == 2 && part[0] == 'D' && part[1] != 'F')
            pointers += "*";
    }
    std::string name = BaseTypeName(parts.back());
    if (!pointers.empty())
        name += " " + pointers;
    if (!arrays.empty())
        name += " " + arrays;
    return name;
}

CdbReport ReadCdb(std::istream& in, SymbolTable& table)
{
    CdbReport report;
    Reader reader(table);
    std::string line;
    while (std::getline(in, line)) {
        // A file with CRLF line ends leaves the '\r' on the line, which would spoil the checks for
        // a closing ']' and the linker addresses at the end of a line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Blank lines and unknown record kinds count as skipped too; a bad record never stops the
        // reading.
        if (reader.Record(line))
            ++report.records;
        else
            ++report.skipped;
    }
    reader.Finish();
    return report;
}

} // namespace varnel::debug
