// The symbol readers over firmware built here: a C program compiled with sdcc --debug, checked
// against the compiler's own relocated listing (.rst), and our loader firmware's as31 listing,
// checked by disassembling the image at each line's address.
#include "Mcs51Reference.h"
#include "debug/CdbReader.h"
#include "debug/Disassembler.h"
#include "debug/SymbolFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include <unistd.h>

namespace varnel::debug {

// GoogleTest finds this printer by the argument's type, so it stands outside the unnamed namespace
// below, which that lookup would not search.
void PrintTo(const SourceLine& line, std::ostream* out)
{
    *out << line.file << ":" << line.line;
}

namespace {

namespace fs = std::filesystem;

// Gives the code with the vector index equal to the code address, as the Disassemble calls below
// need. The extension picks the path: a .bix file is already the raw image, anything else is
// parsed as hex text. Hex that does not parse gives an empty vector.
std::vector<std::uint8_t> ReadCode(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    if (file.extension() == ".bix")
        return {bytes.begin(), bytes.end()};
    auto image = std::make_unique<FirmwareImage>();
    if (!testing::LoadHexText(bytes, *image))
        return {};
    return {image->code.begin(), image->code.end()};
}

// What sdcc's relocated listing says: the first instruction after each "file.c:N:" comment,
// and where each label lies.
struct CompilerListing {
    // In listing order. The same source line may come more than once with different addresses, as
    // the parts of a for statement can, so this is not a map.
    std::vector<std::pair<SourceLine, std::uint16_t>> lines;
    std::map<std::string, std::uint16_t> labels;
};

// One pass with one piece of state: a source comment is held in 'waiting' until the first line
// with code bytes, which supplies the address and clears it. Of two comments with no code between
// them the later replaces the earlier, which then gets no entry. A file that cannot be opened
// gives an empty listing.
CompilerListing ReadRst(const fs::path& file)
{
    const std::regex comment(R"(^\s+\d+ ;\s+(\S+\.c):(\d+):)");
    const std::regex instruction(R"(^\s+([0-9A-F]{6}) [0-9A-F]{2} )");
    const std::regex label(R"(^\s+([0-9A-F]{6})\s+\d+ (_\w+)::?)");
    CompilerListing listing;
    std::optional<SourceLine> waiting;
    std::ifstream in(file);
    std::smatch match;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, match, comment))
            waiting = SourceLine{match[1], std::stoi(match[2])};
        else if (std::regex_search(line, match, label))
            listing.labels[match[2]] = static_cast<std::uint16_t>(std::stoul(match[1], nullptr, 16));
        else if (waiting && std::regex_search(line, match, instruction)) {
            listing.lines.emplace_back(*waiting, static_cast<std::uint16_t>(std::stoul(match[1], nullptr, 16)));
            waiting.reset();
        }
    }
    return listing;
}

class CdbSymbols : public ::testing::Test {
protected:
    // Compiles once for the whole suite; each test then reads the outputs afresh in SetUp. The
    // process id in the directory's name keeps test processes running at the same time apart.
    static void SetUpTestSuite()
    {
        s_work = fs::temp_directory_path() / ("varnel-cdb-" + std::to_string(::getpid()));
        fs::create_directories(s_work);
        fs::copy_file(fs::path(VARNEL_DEBUG_PROGRAMS) / "counter.c", s_work / "counter.c",
                      fs::copy_options::overwrite_existing);
        // Runs inside the directory because sdcc writes its outputs to the current one. The result
        // is not judged here: SetUp looks for the image and prints this log when there is none.
        s_log = testing::RunCapture("cd '" + s_work.string() + "' && sdcc -mmcs51 --debug counter.c 2>&1");
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        fs::remove_all(s_work, ignored);
    }
    void SetUp() override
    {
        if (!testing::ToolPresent("sdcc"))
            GTEST_FAIL() << "sdcc is not installed: the symbol tests build a C firmware with it "
                            "(Debian package sdcc, scripts/install-deps installs it)";
        ASSERT_TRUE(fs::exists(s_work / "counter.ihx")) << s_log;
        auto loaded = LoadSymbolsBeside(s_work / "counter.ihx");
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->file.filename(), "counter.cdb");
        m_symbols = std::move(loaded->table);
        m_listing = ReadRst(s_work / "counter.rst");
        m_code = ReadCode(s_work / "counter.ihx");
    }

    static fs::path s_work;
    static std::string s_log;
    SymbolTable m_symbols;
    CompilerListing m_listing;
    std::vector<std::uint8_t> m_code;
};

fs::path CdbSymbols::s_work;
std::string CdbSymbols::s_log;

TEST_F(CdbSymbols, LinesAgreeWithTheCompilersListing)
{
    // Without a minimum, a listing whose format no longer fits the patterns would give no lines,
    // and the loop would pass having compared nothing.
    ASSERT_GE(m_listing.lines.size(), 8u);
    for (const auto& [line, address] : m_listing.lines) {
        SCOPED_TRACE(line.file + ":" + std::to_string(line.line));
        // Checked both ways: the line's addresses must include this one, as a line may have
        // several, and the address must lead back to this very line.
        const auto addresses = m_symbols.AddressesOf(line);
        EXPECT_NE(std::find(addresses.begin(), addresses.end(), address), addresses.end());
        EXPECT_EQ(m_symbols.LineAt(address), line);
        // The instruction's last byte is still the same line (the C records win over the
        // assembler ones there).
        const auto last = static_cast<std::uint16_t>(address + Disassemble(m_code, address).length - 1);
        EXPECT_EQ(m_symbols.LineAt(last), line);
    }
    EXPECT_FALSE(m_symbols.AddressesOf({"counter.c", 25}).empty()) << "a file may be named by its path too";
    EXPECT_TRUE(m_symbols.AddressesOf({"counter.c", 2}).empty()) << "a comment has no code";
}

TEST_F(CdbSymbols, FunctionsRunFromTheirLabelToTheirReturn)
{
    for (const char* name : {"add", "main"}) {
        SCOPED_TRACE(name);
        const Function* function = m_symbols.FunctionNamed(name);
        ASSERT_TRUE(function);
        EXPECT_EQ(function->low, m_listing.labels.at(std::string("_") + name));
        EXPECT_EQ(function->module, "counter");
        EXPECT_EQ(m_symbols.FunctionAt(function->low), function);
        // 'high' is inclusive: the last byte still belongs to the function and the byte after it
        // does not.
        EXPECT_EQ(m_symbols.FunctionAt(function->high), function);
        EXPECT_NE(m_symbols.FunctionAt(static_cast<std::uint16_t>(function->high + 1)), function);
    }
    // RET is a single byte, so the function's last byte is also the start of its last instruction
    // and can be disassembled by itself.
    EXPECT_EQ(Disassemble(m_code, m_symbols.FunctionNamed("add")->high).Text(), "RET");
    EXPECT_EQ(m_symbols.FunctionNamed("add")->returnType, "unsigned int");
}

TEST_F(CdbSymbols, VariablesSayWhereTheyLive)
{
    // Null when no variable has the name, which the callers assert on before they use the result.
    const auto named = [&](const std::vector<const Variable*>& variables, const std::string& name) -> const Variable* {
        for (const Variable* variable : variables)
            if (variable->name == name)
                return variable;
        return nullptr;
    };
    const auto globals = m_symbols.Globals();
    struct Case {
        const char* name;
        Scope scope;
        Storage storage;
        const char* type;
        // Bytes in the target's memory. The struct takes 3, one for 'a' and two for 'b', because
        // sdcc puts no padding between them.
        int size;
    } const cases[] = {
        {"counter", Scope::Global, Storage::ExternalRam, "unsigned char", 1},
        {"total", Scope::FileStatic, Storage::InternalRam, "unsigned int", 2},
        {"table", Scope::Global, Storage::InternalRam, "unsigned char [4]", 4},
        {"last", Scope::Global, Storage::InternalRam, "struct pair", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Variable* variable = named(globals, c.name);
        ASSERT_TRUE(variable);
        EXPECT_EQ(variable->scope, c.scope);
        EXPECT_EQ(variable->storage, c.storage);
        EXPECT_EQ(variable->type, c.type);
        EXPECT_EQ(variable->size, c.size);
        ASSERT_TRUE(variable->address);
        EXPECT_EQ(*variable->address, m_listing.labels.at(std::string("_") + c.name));
    }

    // sdcc keeps add's first parameter and main's loop counter in registers of the current bank.
    for (const auto& [function, name] : {std::pair{"add", "x"}, std::pair{"main", "i"}}) {
        SCOPED_TRACE(name);
        const Variable* local = named(m_symbols.LocalsOf(function), name);
        ASSERT_TRUE(local);
        EXPECT_EQ(local->scope, Scope::Local);
        EXPECT_EQ(local->storage, Storage::Registers);
        // One register name for each byte: the 16-bit x must have two, the 8-bit i one.
        ASSERT_EQ(local->registers.size(), static_cast<std::size_t>(local->size));
        for (const std::string& reg : local->registers)
            EXPECT_TRUE(std::regex_match(reg, std::regex("r[0-7]"))) << reg;
    }
    // A parameter sdcc passes in memory has the address the linker gave it.
    const Variable* y = named(m_symbols.LocalsOf("add"), "y");
    ASSERT_TRUE(y);
    ASSERT_TRUE(y->address);
    // sdcc names a parameter in memory after its function and its position counted from 1, so y,
    // the second of add, is "_add_PARM_2".
    EXPECT_EQ(*y->address, m_listing.labels.at("_add_PARM_2"));

    const auto* pair = m_symbols.StructNamed("pair");
    ASSERT_TRUE(pair);
    ASSERT_EQ(pair->size(), 2u);
    EXPECT_EQ((*pair)[1].name, "b");
    EXPECT_EQ((*pair)[1].offset, 1);
    EXPECT_EQ((*pair)[1].type, "unsigned int");
}

TEST(CdbTypes, ChainsReadAsC)
{
    // A chain reads from the outside in: "DA4d,DC,SC:S" is an array of 4 pointers into code
    // memory, to signed char, and comes out as "char * [4]". The memory a pointer reaches does not
    // show in the name: DG, DX and DC all give a plain "*".
    const std::pair<const char*, const char*> cases[] = {
        {"SC:U", "unsigned char"},        {"SI:S", "int"},
        {"SL:U", "unsigned long"},        {"DG,SC:U", "unsigned char *"},
        {"DX,STpair:S", "struct pair *"}, {"DA2d,DA3d,SI:S", "int [2][3]"},
        {"DA4d,DC,SC:S", "char * [4]"},   {"", ""},
    };
    for (const auto& [chain, name] : cases)
        EXPECT_EQ(CdbTypeName(chain), name) << chain;
}

// Lines the reader does not understand are counted and left out; the rest still reads.
TEST(CdbReader, SkipsDamagedRecords)
{
    std::istringstream in("M:m\n"
                          "F:G$f$0_0$0({2}DF,SV:S),C,0,0,0,0,0\n"
                          "S:G$v$0_0$0({1}SC:U),E,0,0\n"
                          "S:G$w$0_0$0({1}SC:U),R,0,0\n"            // registers without their list
                          "S:G$broken({x}SC:U),E,0,0\n"             // size not a number
                          "T:Fm$s[({0}S:S$a$0_0$0({1}SC:U),Z,0,0\n" // cut short
                          "L:G$f$0$0:10\n"
                          "L:XG$f$0$0:1F\n"
                          "L:G$v$0_0$0:30\n"
                          "L:C$m.c$3$0_0$1:10000\n" // beyond the code space
                          "L:C$m.c$4$0_0$1:12\n"
                          "nonsense\n"
                          "\n");
    SymbolTable table;
    const CdbReport report = ReadCdb(in, table);
    // Thirteen lines in all, 7 read and 6 left out; the empty last line is among the six.
    EXPECT_EQ(report.records, 7);
    EXPECT_EQ(report.skipped, 6);
    ASSERT_TRUE(table.FunctionNamed("f"));
    EXPECT_EQ(table.FunctionNamed("f")->high, 0x1F);
    ASSERT_EQ(table.Globals().size(), 1u);
    EXPECT_EQ(table.Globals()[0]->address, 0x30);
    EXPECT_EQ(table.LineAt(0x15), (SourceLine{"m.c", 4}));
}

// Our loader: the listing beside its source maps to the source's lines (its included files'
// too); installed beside the image, without sources, to the listing's own lines. Either way the
// image holds, at each line's address, the instruction written on that line.
TEST(ListingSymbols, LinesHoldTheirInstructions)
{
    if (!testing::ToolPresent("as31"))
        GTEST_FAIL() << "as31 is not installed (Debian package as31, scripts/install-deps)";
    const fs::path work = fs::temp_directory_path() / ("varnel-lst-" + std::to_string(::getpid()));
    fs::create_directories(work);
    fs::copy(VARNEL_FIRMWARE_SOURCES, work, fs::copy_options::overwrite_existing | fs::copy_options::recursive);
    const std::string log =
        testing::RunCapture("cd '" + work.string() + "' && as31 -l -Fbin -Oloader.bix loader.asm 2>&1");

    const fs::path installed = fs::path(VARNEL_FIRMWARE_IMAGES) / "ExtLoad.bix";
    struct Case {
        fs::path image;
        // In the second case this is the image's path again: LoadSymbolsBeside has to find the
        // listing from it, and its directory is where the line's text is read.
        fs::path listing;
        bool fromSource;
    } const cases[] = {{work / "loader.bix", work / "loader.lst", true}, {installed, installed, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listing.string());
        const auto loaded = c.fromSource ? LoadSymbols(c.listing) : LoadSymbolsBeside(c.listing);
        ASSERT_TRUE(loaded) << log;
        const auto code = ReadCode(c.image);
        ASSERT_FALSE(code.empty());
        const SymbolTable& table = loaded->table;
        const Function* main = table.FunctionNamed("main");
        ASSERT_TRUE(main);
        const Function* dispatch = table.FunctionNamed("dispatch");
        ASSERT_TRUE(dispatch);
        EXPECT_EQ(main->high + 1, dispatch->low);
        EXPECT_EQ(table.FunctionAt(main->high), main);

        // Counts the comparisons made, since the loop skips many addresses and would also pass by
        // skipping them all.
        int checked = 0;
        std::map<std::string, int> files;
        const std::regex instruction(R"(^\s*(?:[A-Za-z_]\w*:)?\s*([a-z]+)\b)");
        for (const Function& function : table.Functions())
            for (std::uint16_t at = function.low; at <= function.high && at < code.size();) {
                const auto line = table.LineAt(at);
                const Instruction decoded = Disassemble(code, at);
                // Moves on before the tests below, so each 'continue' has already advanced; from
                // here on the instruction's own address is at - decoded.length.
                at = static_cast<std::uint16_t>(at + decoded.length);
                // A line is compared at its first address alone. At a later one, such as the
                // middle of a row of data bytes, the decoded instruction is not what the text
                // begins with.
                if (!line || table.AddressesOf(*line).front() != at - decoded.length)
                    continue;
                // The line's own text, from the source or the listing.
                std::ifstream in(c.fromSource ? work / line->file : c.listing.parent_path() / line->file);
                std::string text;
                for (int n = 0; n < line->line; ++n)
                    std::getline(in, text);
                // The first 19 columns of a listing line come before the source text and are cut
                // off, so the same pattern fits both cases. A shorter line becomes empty and is
                // skipped below.
                if (!c.fromSource)
                    text = text.size() > 19 ? text.substr(19) : "";
                std::smatch match;
                if (!std::regex_search(text, match, instruction) || text.find(".byte") != std::string::npos)
                    continue;
                std::string mnemonic = decoded.mnemonic;
                std::transform(mnemonic.begin(), mnemonic.end(), mnemonic.begin(), ::tolower);
                EXPECT_EQ(match[1].str(), mnemonic) << line->file << ":" << line->line << " " << text;
                ++checked;
                ++files[line->file];
            }
        EXPECT_GT(checked, 100);
        if (c.fromSource)
            EXPECT_GT(files.size(), 1u) << "an included file's lines should be among them";
        else
            EXPECT_EQ(files.size(), 1u);
    }
    fs::remove_all(work);
}

} // namespace
} // namespace varnel::debug
