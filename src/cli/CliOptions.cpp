#include "cli/CliOptions.h"

#include "app/BackendChoice.h"

#include <charconv>
#include <cstdlib>

namespace varnel::cli {
namespace {

struct CommandShape {
    const char* name;
    std::size_t arguments;
    std::size_t optionalArguments = 0;
};

constexpr CommandShape kCommands[] = {
    {"list", 0},    {"op", 2},  {"download", 2}, {"eeprom", 2}, {"init-machine", 0}, {"update-reader", 1}, {"send", 3},
    {"receive", 3}, {"cmd", 2}, {"batch", 0, 1}, {"loop", 1},   {"cable-test", 0},   {"power-cycle", 1},
};

// A whole number from 1 to 'limit'.
bool ParseCount(const std::string& text, int limit, int& value)
{
    int parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (ec != std::errc() || end != text.data() + text.size() || parsed < 1 || parsed > limit)
        return false;
    value = parsed;
    return true;
}

const CommandShape* FindCommand(const std::string& name)
{
    for (const auto& shape : kCommands)
        if (name == shape.name)
            return &shape;
    return nullptr;
}

bool ParseSetting(const std::string& text, std::pair<unsigned, std::string>& setting)
{
    const auto equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        return false;
    unsigned id = 0;
    const char* first = text.data();
    const char* last = text.data() + equals;
    const auto [end, ec] = std::from_chars(first, last, id);
    if (ec != std::errc() || end != last)
        return false;
    setting = {id, text.substr(equals + 1)};
    return true;
}

} // namespace

std::optional<CliOptions> ParseCommandLine(const std::vector<std::string>& args, std::string& error)
{
    CliOptions options;
    options.backend = DefaultBackendName();
    bool simGiven = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto takeValue = [&](std::string& target) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            target = args[++i];
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (TakeBackendOption(args, i, options, error)) {
            simGiven = simGiven || arg == "--sim";
            if (!error.empty())
                return std::nullopt;
        } else if (arg == "--trace") {
            options.trace = true;
        } else if (arg == "--yes") {
            options.yes = true;
        } else if (arg == "--verify") {
            options.verify = true;
        } else if (arg == "--all-commands") {
            options.allCommands = true;
        } else if (arg == "--keep-going") {
            options.keepGoing = true;
        } else if (arg == "--length") {
            std::string text;
            if (!takeValue(text))
                return std::nullopt;
            std::uint32_t length = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
            if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
                error = "--length wants a byte count, not \"" + text + "\"";
                return std::nullopt;
            }
            options.length = length;
        } else if (arg == "--file") {
            std::string path;
            if (!takeValue(path))
                return std::nullopt;
            options.files.push_back(std::move(path));
        } else if (arg == "--set") {
            std::string text;
            if (!takeValue(text))
                return std::nullopt;
            std::pair<unsigned, std::string> setting;
            if (!ParseSetting(text, setting)) {
                error = "--set wants ID=TEXT with a numeric control id, not \"" + text + "\"";
                return std::nullopt;
            }
            options.settings.push_back(std::move(setting));
        } else if (arg == "--ticks" || arg == "--cycles" || arg == "--period") {
            std::string text;
            if (!takeValue(text))
                return std::nullopt;
            int value = 0;
            const int limit = arg == "--period" ? 3600000 : 1000000;
            if (!ParseCount(text, limit, value)) {
                error = arg + " wants a whole number from 1 to " + std::to_string(limit) + ", not \"" + text + "\"";
                return std::nullopt;
            }
            if (arg == "--ticks")
                options.ticks = value;
            else if (arg == "--cycles")
                options.cycles = value;
            else
                options.periodMs = value;
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            error = "unknown option " + arg;
            return std::nullopt;
        } else if (options.command.empty()) {
            options.command = arg;
        } else {
            options.arguments.push_back(arg);
        }
    }

    if (options.help || options.version)
        return options;
    if (options.backend != "sim" && options.backend != "usb") {
        error = "unknown backend \"" + options.backend + "\" (sim or usb)";
        return std::nullopt;
    }
    if (options.command.empty()) {
        error = "no command given";
        return std::nullopt;
    }
    const CommandShape* shape = FindCommand(options.command);
    if (!shape) {
        error = "unknown command \"" + options.command + "\"";
        return std::nullopt;
    }
    if (options.arguments.size() < shape->arguments ||
        options.arguments.size() > shape->arguments + shape->optionalArguments) {
        error = options.command + " takes " + std::to_string(shape->arguments) +
                (shape->optionalArguments ? " or " + std::to_string(shape->arguments + shape->optionalArguments) : "") +
                " argument(s)";
        return std::nullopt;
    }
    if (options.length && options.command != "receive") {
        error = "--length goes with receive only";
        return std::nullopt;
    }
    // The cable test wants the two ends of a cable; on simulated devices it gets them unasked.
    if (options.command == "cable-test" && options.backend == "sim" && !simGiven)
        options.simPresets = "cable,cable";
    return options;
}

std::string UsageText()
{
    return "Usage: varnel-cli [OPTIONS] COMMAND [ARGUMENTS]\n"
           "\n"
           "Commands:\n"
           "  list                          print the device names that open, one per line\n"
           "  op DEVICE \"OPERATION NAME\"    run one operation on a device's control panel\n"
           "                                and print its output window\n"
           "  download DEVICE FILE          download firmware (.hex or .bix) into the 8051\n"
           "  eeprom DEVICE IMAGE           program the boot EEPROM with a .bix image\n"
           "  init-machine                  lay down a machine root with the card reader installed\n"
           "  update-reader IMAGE           switch the reader to the Vexa driver, program it,\n"
           "                                and switch it back\n"
           "  send DEVICE PIPE FILE         File Transfer of FILE to an OUT pipe (bulk or\n"
           "                                isochronous); PIPE is the pipe number\n"
           "  receive DEVICE PIPE FILE      File Transfer from an IN pipe into FILE\n"
           "                                (--length N: bytes of a bulk read, default 64)\n"
           "  cmd DEVICE \"COMMAND\"          click a command of the control panel, by its name\n"
           "                                (\"Isochronous Transfer\", \"Bulk Transfer\", ...)\n"
           "  batch [FILE]                  run commands from FILE or standard input, one per\n"
           "                                line (shell quoting, # comments), on the same\n"
           "                                devices and windows; stops at the first failure\n"
           "  loop DEVICE                   run the bulk loopback test with the loopback firmware\n"
           "                                for --ticks ticks and print the output window\n"
           "  cable-test                    run the two-port cable test on Vexa-0 and Vexa-1 for\n"
           "                                --cycles loop checks (simulated: a cable, unless --sim\n"
           "                                names other devices)\n"
           "  power-cycle DEVICE            unplug a simulated board and plug it in again: its\n"
           "                                chip powers up and boots from its EEPROM\n"
           "\n"
           "Options:\n"
           "  --sim PRESETS        simulated devices, a comma list such as board,board@2\n"
           "  --sim-state DIR      keep each simulated device's EEPROM in DIR/Vexa-N.eeprom\n"
           "  --backend sim|usb    where device names lead (default sim; also VARNEL_BACKEND)\n"
           "  --device-id VVVV:PPPP  also a Vexa device on the usb backend (repeatable)\n"
           "  --machine-root DIR   the folder that stands for the system's driver store\n"
           "  --set ID=TEXT        write a bar control by its id before the operation\n"
           "  --length N           receive: the byte count of a bulk read\n"
           "  --file PATH          cmd: the answer to the command's file dialog (repeatable)\n"
           "  --all-commands       the full control panel: every command and field available\n"
           "  --keep-going         batch: run the remaining lines after a failing one\n"
           "  --verify             read the EEPROM back and compare it with the image\n"
           "  --ticks N            loop: ticks to run (default 3)\n"
           "  --cycles N           cable-test: loop checks to run (default 3)\n"
           "  --period MS          loop: time between ticks (default 2000); cable-test: time\n"
           "                       between scans (default 1000; the loop check comes 3/4 later)\n"
           "  --yes                answer OK to every question\n"
           "  --trace              write the debug trace to stderr\n"
           "  --help, --version\n"
           "\n"
           "Exit status: 0 success, 1 an operation failed or a warning was raised, 2 usage error.\n";
}

} // namespace varnel::cli
