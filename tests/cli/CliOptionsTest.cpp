/*
 * Feeds argument lists to the command line parser and raw text to the batch line splitter, and
 * compares the results with the expected options, words or refusal texts. ParseCommandLine returns
 * an optional: a test reads the options when it is set, and the error string passed by reference
 * when it is not. One parser serves both the program's own arguments and the lines of a batch,
 * told apart by the CommandLineKind argument. Some tests walk the option and command tables
 * themselves, so a new row there is checked without a new case here.
 */
#include "cli/CliOptions.h"
#include "cli/BatchLine.h"
#include "cli/CliTables.h"

#include <set>

#include <gtest/gtest.h>

namespace varnel::cli {
namespace {

// Options may stand before, between or after the positional words. Here --set follows the
// operation name and --trace comes last, yet the arguments hold just the device and the operation.
TEST(CliOptions, GlobalOptionsAndCommandArguments)
{
    std::string error;
    const auto options = ParseCommandLine({"--sim", "board,board@2", "--sim-state", "/tmp/s", "op", "Vexa-2",
                                           "Get Pipe Info", "--set", "1013=0xA3", "--set", "1016=8", "--trace"},
                                          error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->backend, "sim");
    EXPECT_EQ(options->simPresets, "board,board@2");
    EXPECT_EQ(options->simStateDir, "/tmp/s");
    EXPECT_EQ(options->command, "op");
    EXPECT_EQ(options->arguments, (std::vector<std::string>{"Vexa-2", "Get Pipe Info"}));
    ASSERT_EQ(options->settings.size(), 2u);
    // The part before the equals sign becomes a number, while the text after it stays as typed:
    // 0xA3 is not converted. The settings keep the order of the command line.
    EXPECT_EQ(options->settings[0], (std::pair<unsigned, std::string>{1013, "0xA3"}));
    EXPECT_EQ(options->settings[1], (std::pair<unsigned, std::string>{1016, "8"}));
    EXPECT_TRUE(options->trace);
}

TEST(CliOptions, DeviceIdsRepeatForTheUsbBackend)
{
    std::string error;
    const auto options =
        ParseCommandLine({"--backend", "usb", "--device-id", "04b4:8613", "list", "--device-id", "1209:0009"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->backend, "usb");
    // A repeated --device-id adds to the list instead of replacing the earlier value, and it
    // counts on either side of the command.
    EXPECT_EQ(options->deviceIds, (std::vector<std::string>{"04b4:8613", "1209:0009"}));
}

TEST(CliOptions, UsageErrorsSayWhat)
{
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // The messages are compared in full, so a change of wording must be made here as well. 12x and
    // 10x show that a number followed by other characters is refused whole, not read as 12 or 10,
    // and 0 ticks lies just below the allowed range.
    const Case cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command \"frobnicate\""},
        {{"op", "Vexa-0"}, "op takes 2 argument(s)"},
        {{"list", "--sim"}, "--sim needs a value"},
        {{"list", "--device-id"}, "--device-id needs a value"},
        {{"--bogus", "list"}, "unknown option --bogus"},
        {{"--backend", "pci", "list"}, "unknown backend \"pci\" (sim or usb)"},
        {{"op", "Vexa-0", "Reset Port", "--set", "abc=1"},
         "--set wants ID=TEXT with a numeric control id, not \"abc=1\""},
        {{"batch", "a", "b"}, "batch takes 0 or 1 argument(s)"},
        {{"receive", "Vexa-0", "0", "out", "--length", "12x"}, "--length wants a byte count, not \"12x\""},
        {{"send", "Vexa-0", "1", "in", "--length", "12"}, "--length goes with receive only"},
        {{"loop", "Vexa-0", "--ticks", "0"}, "--ticks wants a whole number from 1 to 1000000, not \"0\""},
        {{"cable-test", "--period", "10x"}, "--period wants a whole number from 1 to 3600000, not \"10x\""},
        {{"loop"}, "loop takes 1 argument(s)"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseCommandLine(c.args, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(CliOptions, TransferAndBatchOptions)
{
    std::string error;
    const auto receive = ParseCommandLine({"receive", "Vexa-0", "0", "out.bin", "--length", "64"}, error);
    ASSERT_TRUE(receive) << error;
    EXPECT_EQ(receive->length, std::optional<std::uint32_t>(64));
    const auto batch = ParseCommandLine({"--keep-going", "--all-commands", "batch"}, error);
    ASSERT_TRUE(batch) << error;
    EXPECT_TRUE(batch->keepGoing);
    EXPECT_TRUE(batch->allCommands);
    EXPECT_TRUE(batch->arguments.empty());
}

TEST(BatchLine, SplitsLikeAShellWithoutExpanding)
{
    struct Case {
        std::string line;
        std::vector<std::string> words;
    };
    // A number sign starts a comment only at the start of a word, so c#d stays one word. In double
    // quotes a backslash disappears before a quote but stays before n. Single quotes keep $HOME as
    // text, an empty pair of quotes gives an empty word, and a carriage return at the end is
    // dropped, so lines ending in CR LF work.
    const Case cases[] = {
        {"", {}},
        {"   # only a comment", {}},
        {"send Vexa-0 1 FILE", {"send", "Vexa-0", "1", "FILE"}},
        {"\tcmd  Vexa-0 \"Isochronous Transfer\" --set 1022=16 # why",
         {"cmd", "Vexa-0", "Isochronous Transfer", "--set", "1022=16"}},
        {"op Vexa-0 'Get Pipe Info' --set '1023=01 02'", {"op", "Vexa-0", "Get Pipe Info", "--set", "1023=01 02"}},
        {"a\\ b \"x\\\"y\\n\" '$HOME' c#d \"\"", {"a b", "x\"y\\n", "$HOME", "c#d", ""}},
        {"a\r", {"a"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words;
        std::string error;
        EXPECT_TRUE(SplitBatchLine(c.line, words, error)) << c.line << ": " << error;
        EXPECT_EQ(words, c.words) << c.line;
    }
    std::vector<std::string> words;
    std::string error;
    // An open single quote, an open double quote and a backslash with nothing after it each leave
    // the last word unfinished, so the line is refused instead of run with a guessed end.
    for (const std::string line : {"send 'a", "send \"a", "send a\\"}) {
        EXPECT_FALSE(SplitBatchLine(line, words, error)) << line;
        EXPECT_FALSE(error.empty());
    }
}

TEST(CliOptions, TestCommandsTakeCountsAndTheCableTestItsCable)
{
    std::string error;
    auto options = ParseCommandLine({"loop", "Vexa-1", "--ticks", "5", "--period", "10"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->ticks, 5);
    EXPECT_EQ(options->periodMs, 10);
    // Without --sim, loop gets a single board, unlike cable-test below.
    EXPECT_EQ(options->simPresets, "board");

    options = ParseCommandLine({"cable-test"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->cycles, 3);
    // The parser sets the default of three cycles itself but leaves the period unset.
    EXPECT_FALSE(options->periodMs);
    EXPECT_EQ(options->simPresets, "cable,cable") << "a simulated cable unless --sim says otherwise";
    options = ParseCommandLine({"--sim", "cable@1", "cable-test", "--cycles", "2"}, error);
    ASSERT_TRUE(options) << error;
    // A given --sim replaces the default pair outright: one cable is named, and no second one is
    // added.
    EXPECT_EQ(options->simPresets, "cable@1");
    EXPECT_EQ(options->cycles, 2);
}

// An empty command is otherwise refused with "no command given", so --help has to lift that check.
TEST(CliOptions, HelpNeedsNoCommand)
{
    std::string error;
    const auto options = ParseCommandLine({"--help"}, error);
    ASSERT_TRUE(options);
    EXPECT_TRUE(options->help);
    EXPECT_NE(UsageText().find("varnel-cli"), std::string::npos);
}

TEST(CliOptions, GnuFormsAndTheEndOfOptions)
{
    struct Case {
        std::vector<std::string> args;
        std::string command;
        std::vector<std::string> arguments;
    };
    // After a bare double dash each word is positional, even --set, and the command itself may
    // follow it. Only the first equals sign separates name from value, so --set=1013=0xA0 carries
    // 1013=0xA0. A single dash is an ordinary argument.
    const Case cases[] = {
        {{"--sim=board,board@2", "list"}, "list", {}},
        {{"--sim", "board", "download", "Vexa-0", "--", "-odd.hex"}, "download", {"Vexa-0", "-odd.hex"}},
        {{"--", "list"}, "list", {}},
        {{"op", "--set=1013=0xA0", "Vexa-0", "--", "--set"}, "op", {"Vexa-0", "--set"}},
        {{"batch", "-"}, "batch", {"-"}},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto options = ParseCommandLine(c.args, error);
        ASSERT_TRUE(options) << c.args.front() << ": " << error;
        EXPECT_EQ(options->command, c.command);
        EXPECT_EQ(options->arguments, c.arguments) << c.args.front();
    }
    std::string error;
    const auto given = ParseCommandLine({"--sim=board,board@2", "--ticks=5", "loop", "--period=10", "Vexa-1"}, error);
    ASSERT_TRUE(given) << error;
    EXPECT_EQ(given->simPresets, "board,board@2");
    EXPECT_EQ(given->ticks, 5);
    EXPECT_EQ(given->periodMs, 10);
    const auto setting = ParseCommandLine({"op", "Vexa-0", "Vendor Request", "--set=1013=0xA0"}, error);
    ASSERT_TRUE(setting) << error;
    EXPECT_EQ(setting->settings.at(0), (std::pair<unsigned, std::string>{1013, "0xA0"}));
    EXPECT_TRUE(ParseCommandLine({"-h"}, error)->help);
    // A refused line would make value() throw, so the test fails here instead of reading an empty
    // optional.
    EXPECT_EQ(ParseCommandLine({"--sim=", "list"}, error).value().simPresets, "") << "an empty value is a value";
}

TEST(CliOptions, AnEmptyValueIsRefusedWhereItMeansNothing)
{
    // Every option that takes a value, in both forms: only --sim gives "" a meaning (no boards).
    for (const OptionInfo* option : AllCliOptions()) {
        // Options without an argument are flags and have no value that could be empty.
        if (option->argument.empty())
            continue;
        const std::string name = "--" + std::string(option->name);
        // In the first form the empty string is a word of its own. Skipping it would make "list"
        // the value, and the refusal expected below would not come.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{name, "", "list"}, std::vector<std::string>{name + "=", "list"}}) {
            std::string error;
            const auto parsed = ParseCommandLine(args, error);
            if (option->name == "sim") {
                EXPECT_TRUE(parsed) << error;
                continue;
            }
            EXPECT_FALSE(parsed) << name;
            EXPECT_EQ(error, name + " needs a value, not an empty one");
        }
    }
    std::string error;
    // The same rule has to hold for the other kind of command line.
    EXPECT_FALSE(ParseCommandLine({"ledger", "--since", ""}, error, CommandLineKind::BatchLine));
    EXPECT_EQ(error, "--since needs a value, not an empty one");
}

TEST(CliOptions, RefusalsOfTheTables)
{
    struct Case {
        std::vector<std::string> args;
        CommandLineKind kind;
        std::string error;
    };
    const auto program = CommandLineKind::Program;
    const auto line = CommandLineKind::BatchLine;
    // This refusal names each option that a batch line may carry, so the text has to change
    // whenever that set does.
    const std::string lineOnly =
        "only a command's own options (--set, --length, --file, --verify, --json, --ticks, --cycles, "
        "--period, --ledger, --station, --csv, --since, --serial, --serial-from, --reprogram, --raw-image, --batch) go on a batch "
        "line; the other "
        "options stand before \"batch\"";
    // A refused short option is quoted whole, as in -h=1, while a long one is named without its
    // value. --sim-stat must not pass as an abbreviation of --sim-state.
    const Case cases[] = {
        {{"--verify=yes", "eeprom", "Vexa-0", "x.bix"}, program, "--verify takes no value"},
        {{"-h=1"}, program, "unknown option -h=1"},
        {{"-x", "list"}, program, "unknown option -x"},
        {{"--sim-stat=/tmp", "list"}, program, "unknown option --sim-stat"},
        {{"list", "--set"}, program, "--set needs a value"},
        {{"--ticks", "2", "cable-test"}, program, "--ticks goes with loop only"},
        {{"op", "Vexa-0", "Reset Port", "--verify"},
         program,
         "--verify goes with eeprom, update-reader, batch, program-all, station only"},
        {{"--completion-words", "colours"},
         program,
         "--completion-words wants one of commands options presets operations panel-commands devices, not "
         "\"colours\""},
        {{"list", "--trace"}, line, lineOnly},
        {{"--sim=board", "list"}, line, lineOnly},
        {{"loop", "Vexa-0", "--keep-going"}, line, lineOnly},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseCommandLine(c.args, error, c.kind)) << c.error;
        EXPECT_EQ(error, c.error);
    }
    std::string error;
    // A command's own options pass on a batch line in both the joined and the two-word form.
    EXPECT_TRUE(ParseCommandLine({"loop", "Vexa-0", "--ticks=2", "--period", "5"}, error, line)) << error;
    // The parser fills in the presets "cable,cable" for this command. That default must not count
    // as --sim written on the line, which would be refused.
    EXPECT_TRUE(ParseCommandLine({"cable-test"}, error, line)) << "the cable's default presets are no option";
}

// The names the shared and the program's own rows hold cannot be checked together when built.
TEST(CliTables, EveryOptionAndCommandOnceInTheHelp)
{
    // The set holds views, so the names have to live in the tables and not in temporary strings.
    std::set<std::string_view> names;
    const std::string usage = UsageText();
    for (const OptionInfo* option : AllCliOptions()) {
        EXPECT_TRUE(names.insert(option->name).second) << option->name;
        const auto at = usage.find("  --" + std::string(option->name));
        ASSERT_NE(at, std::string::npos) << option->name;
        // Two spaces and two dashes make the 4, so this is the character right after the name. For
        // sim, a first hit on --sim-state would leave a dash there and fail, because the name must
        // end in a space or a comma.
        EXPECT_NE(std::string(" ,").find(usage.at(at + 4 + option->name.size())), std::string::npos) << option->name;
    }
    // A command must begin a line of the help, after two spaces and before another one, so a
    // mention inside running text does not count.
    for (const CommandRow& command : CommandRows())
        EXPECT_NE(usage.find("\n  " + std::string(command.name) + ' '), std::string::npos) << command.name;
}

} // namespace
} // namespace varnel::cli
