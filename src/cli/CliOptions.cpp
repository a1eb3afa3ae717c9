/*
 * Turns the words of a command line or batch line into checked options, and builds the help text.
 * The same option and command tables drive parsing, error messages and help, so a new table row
 * shows up in all of them. Parsing first applies the scanned items in order, then checks the
 * result as a whole, because an option may stand before the command it belongs to. A refusal
 * returns nothing and leaves its reason in 'error'.
 */
#include "cli/CliOptions.h"

#include "cli/CliTables.h"

namespace varnel::cli {
namespace {

// The message for a global option on a batch line. It lists the options of Line scope from the
// table, the first with "--" and later ones with ", --" in front.
std::string LineOptionsRefusal()
{
    std::string names;
    for (const OptionInfo* option : AllCliOptions())
        if (option->scope == OptionScope::Line)
            names += (names.empty() ? "--" : ", --") + std::string(option->name);
    return "only a command's own options (" + names + ") go on a batch line; the other options stand before \"batch\"";
}

// "op, send, receive": the commands that take a per-line option.
std::string CommandsTaking(std::string_view option)
{
    std::string names;
    for (const CommandRow& command : CommandRows())
        if (ListHas(command.lineOptions, option))
            names += (names.empty() ? "" : ", ") + std::string(command.name);
    return names;
}

} // namespace

// The first plain word becomes the command and later ones its arguments, wherever options stand
// between them. A successful parse, unless it returns early for help, version or completion words,
// guarantees a command of the table, which RunCommand relies on, and an accepted number of
// arguments.
std::optional<CliOptions> ParseCommandLine(const std::vector<std::string>& args, std::string& error,
                                           CommandLineKind kind)
{
    CliOptions options;
    // Set before any option is applied, so that an option given by the user replaces the default.
    options.backend = DefaultBackendName();
    const auto items = ScanCommandLine(args, AllCliOptions(), false, error);
    if (!items)
        return std::nullopt;
    // Both are remembered for the checks after the loop: simGiven keeps the cable-test default
    // from replacing presets the user chose, and lineOptions can only be judged once the command
    // is known.
    bool simGiven = false;
    std::vector<const OptionInfo*> lineOptions;
    for (const CommandLineItem& item : *items) {
        if (!item.option) {
            if (options.command.empty())
                options.command = item.text;
            else
                options.arguments.push_back(item.text);
            continue;
        }
        // Refused before it is applied: a batch line may change only its own command's part, not
        // settings of the whole run.
        if (kind == CommandLineKind::BatchLine && item.option->scope != OptionScope::Line) {
            error = LineOptionsRefusal();
            return std::nullopt;
        }
        if (!ApplyCliOption(options, *item.option, item.text, error))
            return std::nullopt;
        simGiven = simGiven || item.option->name == "sim";
        if (item.option->scope == OptionScope::Line)
            lineOptions.push_back(item.option);
    }

    // These need no command, so they leave before the checks below; a faulty option in the same
    // line has been refused by then.
    if (options.help || options.version || !options.completionWords.empty())
        return options;
    if (options.backend != "sim" && options.backend != "usb") {
        error = "unknown backend \"" + options.backend + "\" (sim or usb)";
        return std::nullopt;
    }
    if (options.command.empty()) {
        error = "no command given";
        return std::nullopt;
    }
    const CommandRow* command = FindCommandRow(options.command);
    if (!command) {
        error = "unknown command \"" + options.command + "\"";
        return std::nullopt;
    }
    // With one required and one optional argument, one or two are accepted, and the message reads
    // "takes 1 or 2 argument(s)".
    const ArgumentCount count = CountArguments(command->arguments);
    if (options.arguments.size() < count.required || options.arguments.size() > count.required + count.optional) {
        error = options.command + " takes " + std::to_string(count.required) +
                (count.optional ? " or " + std::to_string(count.required + count.optional) : "") + " argument(s)";
        return std::nullopt;
    }
    // Stops at the first option, in the order given, that the command doesn't take, and names the
    // commands that do.
    for (const OptionInfo* option : lineOptions) {
        if (!ListHas(command->lineOptions, option->name)) {
            error = "--" + std::string(option->name) + " goes with " + CommandsTaking(option->name) + " only";
            return std::nullopt;
        }
    }
    // The cable test wants the two ends of a cable; on simulated devices it gets them unasked.
    if (options.command == "cable-test" && options.backend == "sim" && !simGiven)
        options.simPresets = "cable,cable";
    return options;
}

std::string UsageText()
{
    std::string text = "Usage: varnel-cli [OPTIONS] COMMAND [ARGUMENTS]\n"
                       "\n"
                       "Commands:\n";
    // The space after the name is added only if the command has arguments, so that no entry has a
    // trailing blank.
    for (const CommandRow& command : CommandRows())
        text += HelpEntry("  " + std::string(command.name) + (command.arguments.empty() ? "" : " ") +
                              std::string(command.arguments),
                          command.help, 32);
    text += "\nOptions (GNU style: --name VALUE or --name=VALUE; -- ends the options):\n";
    text += OptionHelpText(AllCliOptions());
    text += "\nExit status: 0 success, 1 an operation failed or a warning was raised, 2 usage error,\n"
            "3 program-all: some boards failed or were interrupted (the others passed).\n";
    return text;
}

} // namespace varnel::cli
