#pragma once

// What the debugger knows about a firmware's source: lines and their code addresses, functions
// with their address ranges, and variables with their types and where they live. Filled by the
// readers of sdcc's debug files (CdbReader) and of as31 listings (ListingReader).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varnel::debug {

struct SourceLine {
    std::string file; // as the tool names it: "blink.c", "loader.asm"
    int line = 0;
    bool operator==(const SourceLine&) const = default;
    auto operator<=>(const SourceLine&) const = default;
};

struct Function {
    std::string name;
    std::string module; // the object module (a C or assembler file's base name)
    bool fileStatic = false;
    std::uint16_t low = 0;  // first instruction
    std::uint16_t high = 0; // start of its last instruction (the return), inclusive
    std::string returnType;
};

// Where a variable lives.
enum class Storage {
    Code,
    InternalRam, // directly addressed internal RAM (and bit-addressable bytes)
    IndirectRam, // internal RAM reached through @Ri (0x80-0xFF of an 8052)
    ExternalRam, // movx space
    PagedRam,    // movx @Ri, one 256-byte page
    Bit,
    Sfr,
    SfrBit,
    Registers, // registers of the current bank, named in 'registers'
    Stack,     // on the stack, at 'stackOffset' from the frame
    Unknown,
};

enum class Scope { Global, FileStatic, Local };

struct Variable {
    std::string name;
    Scope scope = Scope::Global;
    std::string module;   // file statics and locals: their module
    std::string function; // locals and parameters: their function
    bool parameter = false;
    int size = 0;     // bytes
    std::string type; // in C words: "unsigned int", "unsigned char [4]", "struct pair"
    Storage storage = Storage::Unknown;
    std::optional<std::uint16_t> address; // in its memory space, once the linker placed it
    std::vector<std::string> registers;   // Registers: lowest byte first ("r6", "r7")
    int stackOffset = 0;
};

struct StructMember {
    std::string name;
    int offset = 0;
    int size = 0;
    std::string type;
};

class SymbolTable {
public:
    void AddLine(const SourceLine& line, std::uint16_t address, bool fromAssembler = false);
    void AddFunction(Function function);
    void AddVariable(Variable variable);
    void AddStruct(const std::string& name, std::vector<StructMember> members);

    // The source line whose code holds 'address': the line record at or nearest below it, among
    // the C lines where the code's module has them and the assembler lines otherwise.
    std::optional<SourceLine> LineAt(std::uint16_t address) const;
    // Code addresses of a line, lowest first; a file may be named with or without its folder.
    std::vector<std::uint16_t> AddressesOf(const SourceLine& line) const;
    const Function* FunctionAt(std::uint16_t address) const;
    const Function* FunctionNamed(const std::string& name) const;
    // Globals and file statics.
    std::vector<const Variable*> Globals() const;
    // Locals and parameters of a function.
    std::vector<const Variable*> LocalsOf(const std::string& function) const;
    const std::vector<StructMember>* StructNamed(const std::string& name) const;

    const std::vector<Function>& Functions() const { return m_functions; }
    // Every line with code, and its addresses.
    const std::map<SourceLine, std::vector<std::uint16_t>>& LineAddresses() const { return m_addresses; }
    const std::vector<Variable>& Variables() const { return m_variables; }
    bool Empty() const { return m_lines.empty() && m_functions.empty() && m_variables.empty(); }

private:
    struct LineRecord {
        SourceLine line;
        bool fromAssembler = false;
    };
    std::multimap<std::uint16_t, LineRecord> m_lines;
    std::map<SourceLine, std::vector<std::uint16_t>> m_addresses;
    std::vector<Function> m_functions;
    std::vector<Variable> m_variables;
    std::map<std::string, std::vector<StructMember>> m_structs;
};

} // namespace varnel::debug
