#pragma once

#include "app/StartOptions.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnel::cli {

// What one command takes: a batch line carries exactly this part, over the run's other options.
// A per-line option (OptionScope::Line) keeps its field here.
struct CommandOptions {
    std::string command;                // a name of the command table (CliTables.h)
    std::vector<std::string> arguments; // the command's own positional arguments
    bool verify = false;
    bool json = false; // list, descriptors, program-all, ledger: JSON Lines

    // loop: ticks to run and the time between them; cable-test: loop checks to run and the
    // time between scans. Nothing: the command's default.
    int ticks = 3;
    int cycles = 3;
    std::optional<int> periodMs;

    std::vector<std::pair<unsigned, std::string>> settings; // --set ID=TEXT, in order
    std::optional<std::uint32_t> length;                    // receive --length N
    std::vector<std::string> files;                         // cmd --file PATH: file dialog answers, in order

    // program-all, station and ledger
    std::string ledger;                      // --ledger URL; empty: the setting, else the default file
    std::string station;                     // --station NAME; empty: the host name
    bool csv = false;                        // ledger: comma-separated values
    std::string since;                       // ledger --since TIME, as given
    std::string serial;                      // ledger --serial S
    std::optional<std::uint64_t> serialFrom; // program-all --serial-from N
    bool rawImage = false;                   // program-all, station: an image without a boot header
    bool reprogram = false;                  // station: write boards the ledger has as passed

    std::string debugScript; // debug --batch FILE: the debugger's commands from a file
};

// What the command line asks for. Options may stand anywhere before "--"; the backend options
// and --all-commands are the desktop program's too.
struct CliOptions : StartOptions, CommandOptions {
    bool trace = false;
    bool yes = false;
    bool keepGoing = false;       // batch: on after a failing line
    bool ignoreChecksums = false; // download HEX files with faulty records all the same
    std::string completionWords;  // --completion-words KIND: print those words and exit
    std::string symbols;          // --symbols FILE: the firmware's symbols (debug, --coverage)
    std::string coverage;         // --coverage FILE: an lcov tracefile of the simulated firmware
    std::string trace8051;        // --trace-8051 FILE: one line per instruction it ran
};

// Parses argv (without the program name). Returns the options, or an error text for a usage
// error. A batch line takes only the per-line options.
enum class CommandLineKind { Program, BatchLine };
std::optional<CliOptions> ParseCommandLine(const std::vector<std::string>& args, std::string& error,
                                           CommandLineKind kind = CommandLineKind::Program);

// The machine root the options name: --machine-root, else the per-user default.
std::string MachineRootDir(const CliOptions& options);

// The usage text printed by --help.
std::string UsageText();

} // namespace varnel::cli
