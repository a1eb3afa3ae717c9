#pragma once

#include "app/BackendChoice.h"

#include <optional>
#include <string>
#include <vector>

namespace varnel {

// The desktop program's own options. They are taken out of the command line before the
// application looks at it, so that none of them ever stands where "-c" is looked for.
struct GuiOptions {
    BackendChoice backend; // its machine root empty: the default one
    bool help = false;
    bool version = false;
    bool allCommands = false;    // --all-commands: the full control panel for this run
    bool noReaderUpdate = false; // --no-reader-update: no card reader update at start or exit
    std::string stationRecipe;   // --station RECIPE: operator mode, the station's window alone
    // The command line without our options; entry 0 is the program path.
    std::vector<std::string> arguments;
};

// Takes the options both programs share (app/StartOptions.h: --sim, --sim-state, --backend,
// --device-id, --machine-root, --all-commands, --help or -h, --version) out of the command line,
// in either GNU form; "--" ends them. Words of one dash stay in 'arguments' for the start-up.
// Nothing, with a reason, for an unknown "--" option, an option without its value, or a value
// given to an option that takes none.
std::optional<GuiOptions> ParseGuiOptions(const std::vector<std::string>& commandLine, std::string& error);

// The command line without the options Qt's application object takes for itself ("-platform
// NAME", "--style=NAME", "-reverse", ...), so that ours can be read before a display is opened.
std::vector<std::string> WithoutQtOptions(const std::vector<std::string>& commandLine);

// "-c" as the first argument asks for the cable test at start-up.
bool WantsCableTest(const std::vector<std::string>& arguments);

std::string GuiUsageText();

} // namespace varnel
