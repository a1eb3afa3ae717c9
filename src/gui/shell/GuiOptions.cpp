/*
 * Reads the desktop program's command line. WithoutQtOptions drops the words meant for Qt, and
 * ParseGuiOptions sorts the rest into settings and remaining arguments. Option rows shared with
 * StartOptions and the rows here form one list, which serves both the parser and the help text.
 * WantsCableTest then looks at the remaining arguments.
 */
#include "gui/shell/GuiOptions.h"

#include "app/StartOptions.h"

#include <algorithm>
#include <string_view>

namespace varnel {
namespace {

// The desktop program's own options, beside those both programs take.
constexpr OptionRow<GuiOptions> kDesktopRows[] = {
    {{"no-reader-update",
      0,
      {},
      OptionScope::Global,
      "no card reader update offer at start-up and, as nothing was\n"
      "switched, no restore at exit (also the setting Settings/NoReaderUpdate)"},
     [](GuiOptions& options, const std::string&, std::string&) {
         options.noReaderUpdate = true;
         return true;
     }},
    {{"station", 0, "RECIPE", OptionScope::Global,
      "operator mode: the station's window alone, programming each board\n"
      "that arrives as the recipe file says; no settings, no image choice"},
     [](GuiOptions& options, const std::string& recipe, std::string&) {
         // The recipe's path is only stored; the file is not opened while parsing.
         options.stationRecipe = recipe;
         return true;
     }},
};

std::span<const OptionInfo* const> GuiOptionInfos()
{
    // Built once and kept, since the returned span points into it. It holds addresses of rows, so
    // the rows of both tables must stay in place.
    static const std::vector<const OptionInfo*> options = [] {
        std::vector<const OptionInfo*> all;
        for (const auto& row : StartOptionRows())
            all.push_back(&row.option);
        for (const auto& row : kDesktopRows)
            all.push_back(&row.option);
        return all;
    }();
    return options;
}

// Qt's own command-line options, of one dash or two: those that take a value, then flags.
constexpr std::string_view kQtValueOptions[] = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",
    "style",       "stylesheet",         "title",         "visual"};
constexpr std::string_view kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// The option name of a word of one or two dashes, without its "=VALUE"; empty for a word.
std::string_view OptionName(std::string_view word)
{
    // A lone "-", a "--" and a plain word give an empty name, which matches no Qt option.
    // "--style=fusion" and "-style" both give "style".
    if (word.size() < 2 || word[0] != '-' || word == "--")
        return {};
    word.remove_prefix(word[1] == '-' ? 2 : 1);
    return word.substr(0, word.find('='));
}

bool IsOneOf(std::string_view name, std::span<const std::string_view> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

// For "varnel -platform offscreen --sim -- -style" the result is "varnel --sim -- -style". The
// program path at entry 0 is never taken for an option.
std::vector<std::string> WithoutQtOptions(const std::vector<std::string>& commandLine)
{
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < commandLine.size(); ++i) {
        const std::string& word = commandLine[i];
        if (i > 0 && word == "--") {
            // The "--" is kept along with all that follows, because ParseGuiOptions still needs it
            // to see where the options end.
            kept.insert(kept.end(), commandLine.begin() + static_cast<std::ptrdiff_t>(i), commandLine.end());
            break;
        }
        const std::string_view name = i > 0 ? OptionName(word) : std::string_view();
        if (IsOneOf(name, kQtFlags))
            continue;
        if (IsOneOf(name, kQtValueOptions)) {
            if (word.find('=') == std::string::npos)
                ++i; // its value is the next word
            continue;
        }
        kept.push_back(word);
    }
    return kept;
}

std::optional<GuiOptions> ParseGuiOptions(const std::vector<std::string>& commandLine, std::string& error)
{
    GuiOptions options;
    // Must come before entry 0 is read and subspan(1) is taken, as both need at least one word.
    if (commandLine.empty())
        return options;
    options.arguments.push_back(commandLine[0]);
    // Words of one dash that are not ours ("-c", "-C") stay for the start-up to read.
    const auto items =
        ScanCommandLine(std::span(commandLine).subspan(1), GuiOptionInfos(), /*keepUnknownShort=*/true, error);
    if (!items)
        return std::nullopt;
    StartOptions start;
    // The default goes in before the rows are applied, so that an option on the command line can
    // replace it.
    start.backend = DefaultBackendName();
    // An item without an option is a plain argument and keeps its order. Otherwise the shared rows
    // are tried first, then the desktop rows; a row that refuses its value ends the parse with
    // nothing.
    for (const CommandLineItem& item : *items) {
        if (!item.option)
            options.arguments.push_back(item.text);
        else if (const auto* row = RowOf(StartOptionRows(), item.option); row && !row->apply(start, item.text, error))
            return std::nullopt;
        else if (const auto* own = RowOf<GuiOptions>(kDesktopRows, item.option);
                 own && !own->apply(options, item.text, error))
            return std::nullopt;
    }
    options.backend = start;
    options.help = start.help;
    options.version = start.version;
    options.allCommands = start.allCommands;
    return options;
}

bool WantsCableTest(const std::vector<std::string>& arguments)
{
    // Entry 0 is the program path, so the first argument is entry 1. "varnel --station r.txt -c"
    // leaves "varnel -c" and gives true, while "varnel x -c" gives false.
    return arguments.size() > 1 && arguments[1] == "-c";
}

// The option part comes from the list the parser uses, so a new row shows up here by itself; the
// text above it is written by hand.
std::string GuiUsageText()
{
    return "Usage: varnel [OPTIONS] [-c]\n"
           "\n"
           "The Vexa control panel. -c as the first argument runs the cable test at start-up.\n"
           "Options > Enable All Commands keeps --all-commands on.\n"
           "\n"
           "Options (GNU style: --name VALUE or --name=VALUE; -- ends the options):\n" +
           OptionHelpText(GuiOptionInfos());
}

} // namespace varnel
