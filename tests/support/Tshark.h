#pragma once

// tshark, the packet analyser's terminal program, reading a capture file: the fields of the
// packets a display filter lets through. Run without any preloaded library (the emulated-bus
// tests run under one), so it reads the file as a user's tshark would.

#include "CommandOutput.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace varnel::test {

inline std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// One row per packet, one cell per field; several values of a field in one cell, split by ','.
// 'luaScript', when given, is loaded as a plugin for this run (-X lua_script:).
inline std::vector<std::vector<std::string>> TsharkFields(const std::string& file, const std::string& filter,
                                                          const std::vector<std::string>& fields,
                                                          const std::string& luaScript = {})
{
    std::string command = "env -u LD_PRELOAD tshark -r " + ShellQuoted(file) + " -Y " + ShellQuoted(filter) +
                          (luaScript.empty() ? std::string() : " -X " + ShellQuoted("lua_script:" + luaScript)) +
                          " -T fields -E occurrence=a -E aggregator=,";
    for (const std::string& f : fields)
        command += " -e " + ShellQuoted(f);
    command += " 2>/dev/null"; // its warnings (such as running as root) are no fields
    int status = 0;
    const std::string text = RunCapture(command, &status);
    EXPECT_EQ(status, 0) << command;
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> row;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            row.push_back(cell);
        rows.push_back(row);
    }
    return rows;
}

// Bytes as tshark prints them ("0a1b..." or "0a:1b"), as plain lower-case hexadecimal.
inline std::string HexDigits(const std::string& text)
{
    std::string hex;
    for (const char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex;
}

} // namespace varnel::test
