// Every opcode, each with several operand bytes, disassembled by us and by s51 (sdcc's simulator,
// whose "dc" command disassembles code memory); the texts must agree once the formatting
// differences listed at Normalise are taken out.
#include "debug/Disassembler.h"
#include "Mcs51Reference.h"
#include "debug/OpcodeTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace varnel::debug {
namespace {

namespace fs = std::filesystem;

// Operand bytes tried after every opcode: the ends of each range (0x00, 0x7F/0x80 where bits and
// direct addresses change from RAM to SFRs, 0xFF), named SFRs and bits (SP, ACC.7, PSW.0), an
// unnamed SFR, and backward and forward jumps.
constexpr std::array<std::array<std::uint8_t, 2>, 7> kOperandBytes{{
    {0x00, 0x00},
    {0x7F, 0x80},
    {0x80, 0x7F},
    {0xFF, 0xFF},
    {0x81, 0xE7},
    {0xD0, 0xC3},
    {0xE0, 0xF5},
}};

// Where the program sits: away from 0 so backward jumps stay inside the address space, and long
// enough to cross a 2 KB page, where AJMP/ACALL change page.
constexpr std::uint16_t kOrigin = 0x0700;

std::string HexRecord(std::uint16_t address, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> record{static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
                                     static_cast<std::uint8_t>(address), 0};
    record.insert(record.end(), data.begin(), data.end());
    unsigned sum = 0;
    std::ostringstream text;
    text << ':' << std::hex << std::uppercase;
    for (std::uint8_t byte : record) {
        sum += byte;
        text << (byte >> 4) << (byte & 0xF);
    }
    const unsigned check = (0x100 - (sum & 0xFF)) & 0xFF;
    text << (check >> 4) << (check & 0xF) << '\n';
    return text.str();
}

// s51's formatting, turned into ours. Each rule is one difference of format, not of meaning:
std::string Normalise(std::string text)
{
    // 1. s51 pads its columns; we separate mnemonic and operands by one space and use no spaces
    //    inside the operands.
    text = std::regex_replace(text, std::regex(R"(\s+)"), " ");
    text = std::regex_replace(text, std::regex(R"(^ | $)"), "");
    // 2. s51 writes a bit of a named SFR as bit address, register address and name ("0xe70xe0
    //    <ACC>.7"); we write the name and bit ("ACC.7").
    text = std::regex_replace(text, std::regex(R"(0x[0-9a-f]{2}0x[0-9a-f]{2} <([A-Z0-9_]+)>(\.[0-7]))"), "$1$2");
    // 3. s51 writes a named SFR as its address and name ("0x81 <SP>"); we write the name.
    text = std::regex_replace(text, std::regex(R"(0x[0-9a-f]{2} <([A-Z0-9_]+)>)"), "$1");
    // 4. s51 names code addresses after its own labels ("<.label$0>"); we are given no symbols here.
    text = std::regex_replace(text, std::regex(R"( <\.[^>]*>)"), "");
    // 5. s51 shows the undefined opcode 0xA5 as "-"; we show the byte as data.
    if (text == "-")
        text = "DB 0xa5";
    return text;
}

// Differences in single operands, where the opcode tells what the operand is:
// 6. s51 names direct addresses 0x00-0x07 after bank 0's registers ("R3"); we keep the address,
//    since which bank is in use is known only while the code runs.
// 7. s51 writes a bit of an SFR it has no name for by its bit address ("0xff"); we write the
//    register's address and the bit ("0xf8.7"), as for named ones.
std::string NormaliseOperands(const std::string& text, std::uint8_t opcode)
{
    const std::size_t space = text.find(' ');
    if (space == std::string::npos)
        return text;
    std::string result = text.substr(0, space + 1);
    std::istringstream operands(text.substr(space + 1));
    std::string token;
    const std::regex bankRegister(R"(R([0-7]))");
    const std::regex sfrBit(R"((/?)0x([89a-f][0-9a-f]))");
    std::smatch match;
    int kind = 0;
    const auto& kinds = kOpcodeTable[opcode].operands;
    for (std::size_t i = 0; std::getline(operands, token, ','); ++i, ++kind) {
        const Operand operand = kind < 3 ? kinds[kind] : Operand::None;
        const bool direct = operand == Operand::Direct || operand == Operand::DirectSource;
        const bool bit = operand == Operand::Bit || operand == Operand::NotBit;
        if (direct && std::regex_match(token, match, bankRegister))
            token = "0x0" + match[1].str();
        else if (bit && std::regex_match(token, match, sfrBit)) {
            const unsigned address = std::stoul(match[2], nullptr, 16);
            char text[16];
            std::snprintf(text, sizeof text, "0x%02x.%u", address & 0xF8u, address & 7u);
            token = match[1].str() + text;
        }
        result += (i ? "," : "") + token;
    }
    return result;
}

struct ReferenceLine {
    std::uint16_t address = 0;
    std::string text;
};

// The lines of s51's "dc" listing: address, bytes, text.
std::vector<ReferenceLine> ReferenceListing(const std::string& output)
{
    std::vector<ReferenceLine> lines;
    const std::regex line(R"(^0x([0-9a-f]{4}) +\?? *((?:[0-9a-f]{2} )+) *(.*)$)");
    std::istringstream in(output);
    std::string text;
    std::smatch match;
    while (std::getline(in, text))
        if (std::regex_match(text, match, line))
            lines.push_back({static_cast<std::uint16_t>(std::stoul(match[1], nullptr, 16)), Normalise(match[3])});
    return lines;
}

TEST(Disassembler, AgreesWithS51OverEveryOpcode)
{
    if (!testing::ToolPresent("s51"))
        GTEST_FAIL() << "s51 is not installed: the disassembler is checked against sdcc's simulator, "
                        "Debian package sdcc-ucsim (scripts/install-deps installs it)";
    std::vector<std::uint8_t> program;
    for (int opcode = 0; opcode < 256; ++opcode)
        for (const auto& operands : kOperandBytes) {
            program.push_back(static_cast<std::uint8_t>(opcode));
            for (int i = 1; i < InstructionLength(static_cast<std::uint8_t>(opcode)); ++i)
                program.push_back(operands[i - 1]);
        }
    ASSERT_GT(kOrigin + program.size(), 0x0800u) << "the program should cross a 2 KB page";

    const fs::path work = fs::temp_directory_path() / ("varnel-disasm-" + std::to_string(::getpid()));
    fs::create_directories(work);
    {
        std::ofstream hex(work / "all.hex");
        for (std::size_t at = 0; at < program.size(); at += 16)
            hex << HexRecord(static_cast<std::uint16_t>(kOrigin + at),
                             {program.begin() + at, program.begin() + std::min(at + 16, program.size())});
        hex << ":00000001FF\n";
        std::ofstream commands(work / "all.s51");
        commands << "load \"" << (work / "all.hex").string() << "\"\ndc 0x" << std::hex << kOrigin << " 0x"
                 << kOrigin + program.size() - 1 << "\nquit\n";
    }
    const std::string output =
        testing::RunCapture("timeout 120 s51 -t 8052 -b -C '" + (work / "all.s51").string() + "' </dev/null 2>&1");
    fs::remove_all(work);

    const auto reference = ReferenceListing(output);
    std::vector<std::uint8_t> code(0x10000, 0);
    for (std::size_t i = 0; i < program.size(); ++i)
        code[kOrigin + i] = program[i];
    std::size_t line = 0;
    for (std::size_t at = kOrigin; at < kOrigin + program.size(); ++line) {
        ASSERT_LT(line, reference.size()) << "s51 listed fewer instructions than there are:\n" << output;
        const Instruction ours = Disassemble(code, static_cast<std::uint16_t>(at));
        ASSERT_EQ(reference[line].address, at) << "lengths differ before this address";
        EXPECT_EQ(ours.Text(), NormaliseOperands(reference[line].text, code[at]))
            << "at " << std::hex << at << " opcode " << unsigned(code[at]);
        at += ours.length;
    }
}

// What the comparison with s51 cannot show: names from a symbol table, and names switched off.
TEST(Disassembler, NamesCodeTargetsAndRegistersAsAsked)
{
    const CodeSymbolLookup symbols = [](std::uint16_t address) -> std::optional<std::string> {
        if (address == 0x1234)
            return "main";
        return std::nullopt;
    };
    struct Case {
        std::uint16_t address;
        std::array<std::uint8_t, 3> bytes;
        bool sfrNames;
        const char* text;
    } const cases[] = {
        {0x0000, {0x12, 0x12, 0x34}, true, "LCALL 0x1234 <main>"},
        {0x0000, {0x02, 0x12, 0x35}, true, "LJMP 0x1235"},
        {0x1232, {0x80, 0x00}, true, "SJMP 0x1234 <main>"},
        {0x1000, {0x31, 0x34}, true, "ACALL 0x1134"},
        {0x07FE, {0x21, 0x10}, true, "AJMP 0x0910"}, // the page of the next instruction
        {0x0000, {0x75, 0x81, 0x30}, true, "MOV SP,#0x30"},
        {0x0000, {0x75, 0x81, 0x30}, false, "MOV 0x81,#0x30"},
        {0x0000, {0xD2, 0xE7}, false, "SETB 0xe0.7"},
        {0x0000, {0xB0, 0xD7}, true, "ANL C,/PSW.7"},
        {0x0000, {0x85, 0xE0, 0xF0}, true, "MOV B,ACC"},
    };
    for (const Case& c : cases) {
        const DisassemblyOptions options{symbols, c.sfrNames};
        EXPECT_EQ(Disassemble(c.address, c.bytes, options).Text(), c.text);
    }
}

TEST(Disassembler, ReadsZeroPastTheEndOfTheCode)
{
    const std::uint8_t code[] = {0x00, 0x02, 0x12};
    const Instruction jump = Disassemble(code, 1);
    EXPECT_EQ(jump.length, 3);
    EXPECT_EQ(jump.Text(), "LJMP 0x1200");
}

} // namespace
} // namespace varnel::debug
