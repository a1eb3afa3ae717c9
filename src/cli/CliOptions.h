#pragma once

#include "app/BackendChoice.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnel::cli {

// What the command line asks for. Global options may stand anywhere before the command; the
// backend options (--sim, --sim-state, --backend, --machine-root) are the desktop program's too.
struct CliOptions : BackendChoice {
    bool trace = false;
    bool yes = false;
    bool verify = false;
    bool help = false;
    bool version = false;
    bool allCommands = false;     // the full control panel
    bool keepGoing = false;       // batch: on after a failing line
    bool ignoreChecksums = false; // download HEX files with faulty records all the same

    // loop: ticks to run and the time between them; cable-test: loop checks to run and the
    // time between scans. Nothing: the command's default.
    int ticks = 3;
    int cycles = 3;
    std::optional<int> periodMs;

    std::string command;                                    // list, op, download, eeprom, init-machine, update-reader,
                                                            // loop, cable-test, send, receive, cmd, batch
    std::vector<std::string> arguments;                     // the command's own positional arguments
    std::vector<std::pair<unsigned, std::string>> settings; // --set ID=TEXT, in order
    std::optional<std::uint32_t> length;                    // receive --length N
    std::vector<std::string> files;                         // cmd --file PATH: file dialog answers, in order
};

// Parses argv (without the program name). Returns the options, or an error text for a usage
// error.
std::optional<CliOptions> ParseCommandLine(const std::vector<std::string>& args, std::string& error);

// The machine root the options name: --machine-root, else the per-user default.
std::string MachineRootDir(const CliOptions& options);

// The usage text printed by --help.
std::string UsageText();

} // namespace varnel::cli
