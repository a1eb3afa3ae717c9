/*
 * Splits the command line into options for the desktop program and arguments that are left for
 * later. ParseGuiOptions takes out what it recognises and keeps the rest in order, and
 * WantsCableTest then looks at that remainder. The usage text is a fixed string.
 */
#include "gui/GuiOptions.h"

namespace varnel {

std::optional<GuiOptions> ParseGuiOptions(const std::vector<std::string>& commandLine, std::string& error)
{
    GuiOptions options;
    // Set before the loop, so the default stands when no backend option replaces it.
    options.backend.backend = DefaultBackendName();
    for (std::size_t i = 0; i < commandLine.size(); ++i) {
        const std::string& arg = commandLine[i];
        if (i == 0) {
            // The program name is kept, so the remaining arguments start at index 1.
            options.arguments.push_back(arg);
        } else if (TakeBackendOption(commandLine, i, options.backend, error)) {
            // A backend option can be recognised and still be wrong; its error text then ends the
            // whole parse.
            if (!error.empty())
                return std::nullopt;
        } else if (arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--all-commands") {
            options.allCommands = true;
        } else if (arg == "--no-reader-update") {
            options.noReaderUpdate = true;
        } else {
            // An unknown option is not an error here; it stays among the arguments.
            options.arguments.push_back(arg);
        }
    }
    return options;
}

bool WantsCableTest(const std::vector<std::string>& arguments)
{
    // Position counts after the options are taken out: "varnel --all-commands -c" leaves "varnel
    // -c" and gives true, while "varnel x -c" gives false.
    return arguments.size() > 1 && arguments[1] == "-c";
}

std::string GuiUsageText()
{
    return "Usage: varnel [options] [-c]\n"
           "\n"
           "The Vexa control panel. -c as the first argument runs the cable test at start-up.\n"
           "\n"
           "Options:\n"
           "  --sim PRESETS        simulated devices (default backend; default preset \"board\")\n"
           "  --sim-state DIR      keep the simulated devices' EEPROMs in DIR\n"
           "  --backend sim|usb    where device names lead (also VARNEL_BACKEND)\n"
           "  --device-id VVVV:PPPP  also a Vexa device on the usb backend (repeatable)\n"
           "  --machine-root DIR   the folder that stands for the machine's drivers and registry\n"
           "  --all-commands       the full control panel: every command and field available\n"
           "                       (Options > Enable All Commands keeps it on)\n"
           "  --no-reader-update   no card reader update offer at start-up and, as nothing was\n"
           "                       switched, no restore at exit (setting Settings/NoReaderUpdate)\n"
           "  --help, --version\n";
}

} // namespace varnel
