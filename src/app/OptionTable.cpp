/*
 * Splits a command line into options and plain words in the order given, and lays out the help
 * from the same option descriptions. Scanning only pairs options with their values: it neither
 * applies them nor checks their scope, which is left to the caller. The items point at the
 * caller's OptionInfo objects, so those must outlive them, and RowOf finds a row by that same
 * address.
 */
#include "app/OptionTable.h"

namespace varnel {
namespace {

const OptionInfo* FindLong(std::span<const OptionInfo* const> options, std::string_view name)
{
    for (const OptionInfo* option : options)
        if (option->name == name)
            return option;
    return nullptr;
}

const OptionInfo* FindShort(std::span<const OptionInfo* const> options, char name)
{
    for (const OptionInfo* option : options)
        if (option->shortName != '\0' && option->shortName == name)
            return option;
    return nullptr;
}

// Where the help text of an option begins.
constexpr std::size_t kHelpColumn = 23;

} // namespace

std::optional<std::vector<CommandLineItem>> ScanCommandLine(std::span<const std::string> args,
                                                            std::span<const OptionInfo* const> options,
                                                            bool keepUnknownShort, std::string& error)
{
    std::vector<CommandLineItem> items;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty argument are words, and so is everything after "--": the
        // arguments "--", "-x" yield the single word "-x".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            items.push_back({nullptr, arg});
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const bool isLong = arg[1] == '-';
        // Only a long option can carry "=". Without one, npos makes the substr below take the
        // whole argument.
        const auto equals = isLong ? arg.find('=') : std::string::npos;
        const std::string written = arg.substr(0, equals);
        // A short option must be exactly two characters, so "-xVALUE" and grouped letters match
        // nothing here.
        const OptionInfo* option = isLong ? FindLong(options, std::string_view(written).substr(2))
                                          : (arg.size() == 2 ? FindShort(options, arg[1]) : nullptr);
        if (!option) {
            if (!isLong && keepUnknownShort) {
                items.push_back({nullptr, arg});
                continue;
            }
            error = "unknown option " + written;
            return std::nullopt;
        }
        CommandLineItem item{option, {}};
        if (option->argument.empty()) {
            if (equals != std::string::npos) {
                error = written + " takes no value";
                return std::nullopt;
            }
        } else if (equals != std::string::npos) {
            item.text = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like, even "--" or one with a leading
            // dash; advancing i keeps the loop from reading it again.
            item.text = args[++i];
        } else {
            error = written + " needs a value";
            return std::nullopt;
        }
        // Catches both "--name=" and a separate empty argument.
        if (!option->argument.empty() && item.text.empty() && !option->takesEmpty) {
            error = written + " needs a value, not an empty one";
            return std::nullopt;
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::string OptionHelpText(std::span<const OptionInfo* const> options)
{
    std::string text;
    for (const OptionInfo* option : options) {
        std::string head = "  --" + std::string(option->name);
        if (!option->argument.empty())
            head += " " + std::string(option->argument);
        if (option->shortName != '\0')
            head += std::string(", -") + option->shortName;
        text += HelpEntry(std::move(head), option->help, kHelpColumn);
    }
    return text;
}

// At least two spaces part head and help. With column 23, a head of 16 characters gets 7 spaces
// and one of 21 gets 2; one of 22 also gets 2, so its first help line starts one place late while
// further lines keep to the column.
std::string HelpEntry(std::string head, std::string_view help, std::size_t column)
{
    head += head.size() + 2 > column ? std::string(2, ' ') : std::string(column - head.size(), ' ');
    std::string text;
    // The first pass runs even for an empty help text, so the head is still printed. A '\n' at the
    // very end adds no blank line.
    for (bool first = true; first || !help.empty(); first = false) {
        const auto end = help.find('\n');
        text += (first ? head : std::string(column, ' ')) + std::string(help.substr(0, end)) + '\n';
        help = end == std::string_view::npos ? std::string_view() : help.substr(end + 1);
    }
    return text;
}

} // namespace varnel
