#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// Where an option may stand.
enum class OptionScope {
    Backend, // chooses the devices; the desktop program takes it too
    Global,  // belongs to the whole run: before the command, never on a batch line
    Line,    // a command's own option: on the command line or on a batch line
};

// One option of a command line, as the parser, the help and the shell completion see it.
struct OptionInfo {
    std::string_view name;     // the long name, without its "--"
    char shortName;            // '\0': none
    std::string_view argument; // the value's name in the help; empty: the option takes no value
    OptionScope scope;
    std::string_view help; // '\n' starts a further line
    // An empty value means something (no boards); for every other option
    // it is refused like any other bad value.
    bool takesEmpty = false;
};

// A row of an option table: the option and what it does to the options of type Target. 'apply'
// gets the value (empty for an option without one) and fails with a reason for a bad one.
template <class Target>
struct OptionRow {
    OptionInfo option;
    bool (*apply)(Target& target, const std::string& value, std::string& error);
};

// The row of 'rows' that 'option' belongs to, or null.
template <class Target>
const OptionRow<Target>* RowOf(std::span<const OptionRow<Target>> rows, const OptionInfo* option)
{
    for (const auto& row : rows)
        if (&row.option == option)
            return &row;
    return nullptr;
}

// One item of a scanned command line: an option with its value, or a word that is no option.
struct CommandLineItem {
    const OptionInfo* option = nullptr; // null: a word
    std::string text;                   // the option's value, or the word
};

// Reads a command line the GNU way: "--name VALUE" and "--name=VALUE", "-x VALUE" for a short
// name, "--" ends the options, "-" is a word. Options are looked up in 'options'. Nothing, with a
// reason, for an unknown option, a missing or empty value, or a value given to an option that
// takes none.
// With 'keepUnknownShort' a word of one dash that is no known option stays a word (the desktop
// program's start-up reads such words itself).
std::optional<std::vector<CommandLineItem>> ScanCommandLine(std::span<const std::string> args,
                                                            std::span<const OptionInfo* const> options,
                                                            bool keepUnknownShort, std::string& error);

// The options' part of a --help text: one option a line ("  --name ARG, -x  help"), further
// help lines indented below.
std::string OptionHelpText(std::span<const OptionInfo* const> options);

// One entry of a --help table: 'head' padded to 'column', then the help text, its further
// lines indented to 'column'.
std::string HelpEntry(std::string head, std::string_view help, std::size_t column);

} // namespace varnel
