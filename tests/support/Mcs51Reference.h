#pragma once

// Assembling 8051 test programs with as31 and running them on sdcc's simulator s51, the
// reference our core is compared with (tests/mcs51) and measured against (bench/mcs51).

#include "firmware/FirmwareImage.h"
#include "firmware/HexReader.h"

#include "CommandOutput.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace varnel::testing {

using varnel::test::RunCapture;

inline bool ToolPresent(const std::string& name)
{
    const std::string probe = "command -v " + name + " >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

// Intel HEX text into a 64 KB image; false when the text does not load.
inline bool LoadHexText(const std::string& text, FirmwareImage& image)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(fmemopen(const_cast<char*>(text.data()), text.size(), "r"),
                                                         std::fclose);
    return file && LoadHexFile(file.get(), image, [](std::string_view) {}) >= 0;
}

// Assembles 'source' (as31 runs in its folder, so includes beside it are found) into Intel
// HEX text; empty with the assembler's messages in 'log' on failure.
inline std::string Assemble(const std::filesystem::path& source, const std::filesystem::path& workDir, std::string& log)
{
    const std::filesystem::path out = workDir / (source.stem().string() + ".hex");
    log = RunCapture("cd '" + source.parent_path().string() + "' && as31 -Fhex '-O" + out.string() + "' '" +
                     source.filename().string() + "' 2>&1");
    std::ifstream in(out);
    if (!in)
        return {};
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What s51 reports after running a program to its stop address.
struct ReferenceRun {
    bool stopped = false; // reached the stop address
    std::uint16_t pc = 0;
    std::uint64_t cycles = 0; // machine cycles (s51 counts 12 clocks each)
    double hostSeconds = 0;   // s51's own measure of the run
    std::array<std::uint8_t, 256> iram{};
    std::array<std::uint8_t, 128> sfr{};
    std::vector<std::uint8_t> xram; // from xramFirst
    std::string transcript;
};

namespace detail {

// The Intel HEX blocks of the output, one per dump command, each ended by its end record.
inline std::vector<std::string> HexBlocks(const std::string& output)
{
    std::vector<std::string> blocks;
    std::string current;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] != ':')
            continue;
        current += line + "\n";
        if (line.rfind(":00000001FF", 0) == 0) {
            blocks.push_back(current);
            current.clear();
        }
    }
    return blocks;
}

// The number that follows the last 'key' (and then 'then', when given) in the text.
inline std::optional<std::uint64_t> NumberAfter(const std::string& text, const std::string& key, int base,
                                                const std::string& then = {})
{
    std::size_t at = text.rfind(key);
    if (at == std::string::npos)
        return std::nullopt;
    at += key.size();
    if (!then.empty()) {
        at = text.find(then, at);
        if (at == std::string::npos)
            return std::nullopt;
        at += then.size();
    }
    return std::strtoull(text.c_str() + at, nullptr, base);
}

} // namespace detail

// Runs the HEX file in s51 (an 8052: 256 bytes of internal RAM) from reset with internal
// RAM and external memory cleared, until 'stopAt' or 'timeoutSeconds'; then reads back
// the state and external memory [xramFirst, xramLast].
inline ReferenceRun RunReference(const std::filesystem::path& hexFile, std::uint16_t stopAt, std::uint16_t xramFirst,
                                 std::uint16_t xramLast, int timeoutSeconds = 60)
{
    const std::filesystem::path commands = hexFile.parent_path() / (hexFile.stem().string() + ".s51");
    {
        std::ofstream out(commands);
        out << std::hex << std::showbase;
        out << "fill iram 0 0xff 0\nfill xram 0 0xffff 0\nload \"" << hexFile.string() << "\"\n"
            << "break " << stopAt << "\nrun\n"
            << "dump /i iram 0 0xff\ndump /i sfr 0x80 0xff\ndump /i xram " << xramFirst << " " << xramLast
            << "\nstate\nquit\n";
    }
    ReferenceRun run;
    run.transcript = RunCapture("timeout " + std::to_string(timeoutSeconds) + " s51 -t 8052 -b -C '" +
                                commands.string() + "' </dev/null 2>&1");
    const auto blocks = detail::HexBlocks(run.transcript);
    const auto clocks = detail::NumberAfter(run.transcript, "Total time since last reset=", 10, "(");
    const auto pc = detail::NumberAfter(run.transcript, "PC= ", 16);
    if (blocks.size() != 3 || !clocks || !pc)
        return run;
    auto image = std::make_unique<FirmwareImage>();
    if (!LoadHexText(blocks[0], *image))
        return run;
    std::copy_n(image->code.begin(), 256, run.iram.begin());
    image->code.fill(0);
    if (!LoadHexText(blocks[1], *image))
        return run;
    std::copy_n(image->code.begin() + 0x80, 128, run.sfr.begin());
    image->code.fill(0);
    if (!LoadHexText(blocks[2], *image))
        return run;
    run.xram.assign(image->code.begin() + xramFirst, image->code.begin() + xramLast + 1);
    run.pc = static_cast<std::uint16_t>(*pc);
    run.cycles = *clocks / 12;
    if (const std::size_t at = run.transcript.find("Host usage: "); at != std::string::npos)
        run.hostSeconds = std::strtod(run.transcript.c_str() + at + 12, nullptr);
    run.stopped = run.pc == stopAt;
    return run;
}

} // namespace varnel::testing
