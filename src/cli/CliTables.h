#pragma once

// The tables of varnel-cli: its commands and its own options. The parser, a batch line, the
// dispatch, --help and --completion-words read them; a new command or option is one row here.
#include "app/OptionTable.h"
#include "cli/CliOptions.h"

#include <span>
#include <string_view>

namespace varnel::cli {

class CliSession;

// Words of a blank-separated list, one at a time: true when 'word' is one of them.
constexpr bool ListHas(std::string_view list, std::string_view word)
{
    while (!list.empty()) {
        const auto end = list.find(' ');
        if (list.substr(0, end) == word)
            return true;
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    }
    return false;
}

// How many positional arguments a command's argument text names: a "quoted text" is one
// argument, a [BRACKETED] one may be left out.
struct ArgumentCount {
    std::size_t required = 0;
    std::size_t optional = 0;
};
constexpr ArgumentCount CountArguments(std::string_view text)
{
    ArgumentCount count;
    bool inWord = false;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"')
            quoted = !quoted;
        if (c == ' ' && !quoted) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++(c == '[' ? count.optional : count.required);
        }
    }
    return count;
}

// A command of varnel-cli.
struct CommandRow {
    std::string_view name;
    std::string_view arguments; // its positional arguments as the help names them
    int (*run)(CliSession& session);
    std::string_view lineOptions; // the per-line options it takes, long names without "--"
    std::string_view help;        // '\n' starts a further line
};

std::span<const CommandRow> CommandRows();
// The command of that name, or null.
const CommandRow* FindCommandRow(std::string_view name);

// varnel-cli's own options, beside the shared StartOptionRows().
std::span<const OptionRow<CliOptions>> CliOptionRows();
// Every option of varnel-cli, the shared ones first.
std::span<const OptionInfo* const> AllCliOptions();
// Stores an option of AllCliOptions() into 'options'.
bool ApplyCliOption(CliOptions& options, const OptionInfo& option, const std::string& value, std::string& error);

// The kinds --completion-words takes.
inline constexpr std::string_view kCompletionKinds = "commands options presets operations panel-commands devices";

} // namespace varnel::cli
