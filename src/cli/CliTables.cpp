/*
 * Describes the program's own options and its commands as compile-time tables and supplies the
 * functions that check an option's text and store it. An option row pairs its description with a
 * store function, which either writes to CliOptions and returns true or leaves it alone and gives
 * a reason. ApplyCliOption finds the row for an option, calls that function and puts the option's
 * name before the reason. A command row ties a name to its run function and to the per-line
 * options it takes. The static_asserts check these tables during the build, and the accessors hand
 * out views and pointers into them rather than copies.
 */
#include "cli/CliTables.h"

#include "cli/CliSession.h"

#include <charconv>

namespace varnel::cli {
namespace {

// A whole number from 1 to 'limit' into the field, or a reason.
template <auto Field, int Limit>
bool StoreCount(CliOptions& options, const std::string& text, std::string& error)
{
    int parsed = 0;
    // from_chars skips no blanks and takes no plus sign, so " 5" and "+5" fail here. A number too
    // large for an int fails through ec, and empty text does too.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // The test of 'end' refuses trailing characters: "12x" parses as 12 but stops before the x.
    // "-3" parses whole and falls to the lower bound. With a Limit of 1000000, "1000000" is stored
    // and "1000001" is refused.
    if (ec != std::errc() || end != text.data() + text.size() || parsed < 1 || parsed > Limit) {
        // The sentence starts with its verb because ApplyCliOption puts the option in front:
        // --ticks wants a whole number from 1 to 1000000, not "0".
        error = "wants a whole number from 1 to " + std::to_string(Limit) + ", not \"" + text + "\"";
        return false;
    }
    // Written only after every check has passed, so a refused value leaves the field as it was.
    options.*Field = parsed;
    return true;
}

// For options without a value: the text is ignored and the call cannot fail. Giving the flag twice
// changes nothing, and no text turns it off again.
template <auto Field>
bool Set(CliOptions& options, const std::string&, std::string&)
{
    options.*Field = true;
    return true;
}

// Splits at the first '=', so the text may hold further ones: "12=a=b" stores id 12 with "a=b".
// "12=" is accepted too and stores an empty text.
bool StoreSetting(CliOptions& options, const std::string& text, std::string& error)
{
    const auto equals = text.find('=');
    unsigned id = 0;
    // Without an '=' the range to parse is made empty, which keeps npos from being added to the
    // pointer; from_chars then fails and the check below refuses the text.
    const char* last = text.data() + (equals == std::string::npos ? 0 : equals);
    const auto [end, ec] = std::from_chars(text.data(), last, id);
    // The digits must run right up to the '=': "12x=1" stops at the x and is refused. "-1=on" is
    // refused as well, since from_chars takes a minus sign only for signed types.
    if (equals == std::string::npos || equals == 0 || ec != std::errc() || end != last) {
        error = "wants ID=TEXT with a numeric control id, not \"" + text + "\"";
        return false;
    }
    // Appends instead of replacing, so repeated settings are kept in the order given, even two for
    // the same id.
    options.settings.emplace_back(id, text.substr(equals + 1));
    return true;
}

// Accepts whatever text it gets, an empty one included, and does not use the error. A second use
// of the option replaces the first.
template <auto Field>
bool Store(CliOptions& options, const std::string& text, std::string&)
{
    options.*Field = text;
    return true;
}

bool StoreSerialFrom(CliOptions& options, const std::string& text, std::string& error)
{
    // The upper bound of ten digits does not fit in 32 bits (4294967295 at most), hence the 64-bit
    // type. Zero is a valid start here, unlike in StoreCount.
    std::uint64_t from = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), from);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || from > 9999999999ULL) {
        error = "wants a number from 0 to 9999999999, not \"" + text + "\"";
        return false;
    }
    options.serialFrom = from;
    return true;
}

// The range is that of the 32-bit type itself: "0" and "4294967295" are stored, while "4294967296"
// overflows, sets ec and is refused. A minus sign is refused because the type is unsigned.
bool StoreLength(CliOptions& options, const std::string& text, std::string& error)
{
    std::uint32_t length = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        error = "wants a byte count, not \"" + text + "\"";
        return false;
    }
    options.length = length;
    return true;
}

using Row = OptionRow<CliOptions>;
using enum OptionScope;

// The per-line options come in the order a batch line's refusal lists them.
constexpr Row kOptions[] = {
    {{"set", 0, "ID=TEXT", Line, "write a bar control by its id before the operation"}, StoreSetting},
    {{"length", 0, "N", Line, "receive: the byte count of a bulk read"}, StoreLength},
    {{"file", 0, "PATH", Line, "cmd: the answer to the command's file dialog (repeatable)"},
     [](CliOptions& options, const std::string& path, std::string&) {
         // Each use adds one path, so the answers keep the order of the command line.
         options.files.push_back(path);
         return true;
     }},
    {{"verify", 0, {}, Line, "read the EEPROM back and compare it with the image"}, Set<&CliOptions::verify>},
    {{"json",
      0,
      {},
      Line,
      "list, descriptors, check, capture-diff, program-all, station,\nledger: JSON Lines instead of text"},
     Set<&CliOptions::json>},
    {{"ticks", 0, "N", Line, "loop: ticks to run (default 3)"}, StoreCount<&CliOptions::ticks, 1000000>},
    {{"cycles", 0, "N", Line, "cable-test: loop checks to run (default 3)"}, StoreCount<&CliOptions::cycles, 1000000>},
    {{"period", 0, "MS", Line,
      "loop: time between ticks (default 2000); cable-test: time\n"
      "between scans (default 1000; the loop check comes 3/4 later)"},
     StoreCount<&CliOptions::periodMs, 3600000>},
    {{"ledger", 0, "URL", Line,
      "program-all, station, ledger: postgresql://USER@HOST/DB (?host=DIR for a\n"
      "socket folder) or an SQLite file (default: the setting\n"
      "Production/Ledger, else $XDG_DATA_HOME/varnel/ledger.sqlite)"},
     Store<&CliOptions::ledger>},
    {{"station", 0, "NAME", Line, "program-all, station: the station named in the records\n(default: host)"},
     Store<&CliOptions::station>},
    {{"csv", 0, {}, Line, "ledger: comma-separated values with a header line"}, Set<&CliOptions::csv>},
    {{"since", 0, "TIME", Line, "ledger: records started at or after TIME (ISO 8601)"}, Store<&CliOptions::since>},
    {{"serial", 0, "S", Line, "ledger: the record of one serial"}, Store<&CliOptions::serial>},
    {{"serial-from", 0, "N", Line, "program-all, station: consecutive serials from N instead of the\nclock's"},
     StoreSerialFrom},
    {{"reprogram",
      0,
      {},
      Line,
      "station: write a board whose EEPROM holds a serial the ledger\nhas as passed (a fresh serial) instead of leaving it"},
     Set<&CliOptions::reprogram>},
    {{"raw-image",
      0,
      {},
      Line,
      "program-all, station: write an image that does not start with a\n0xB0 or 0xB6 boot header as it is "
      "(else it is refused)"},
     Set<&CliOptions::rawImage>},
    {{"symbols", 0, "FILE", Global,
      "debug, --coverage: the firmware's symbols (sdcc .cdb or as31\n.lst) instead of those beside it"},
     Store<&CliOptions::symbols>},
    {{"batch", 0, "FILE", Line, "debug: run the debugger's commands from FILE and exit"},
     Store<&CliOptions::debugScript>},
    {{"keep-going", 0, {}, Global, "batch: run the remaining lines after a failing one"}, Set<&CliOptions::keepGoing>},
    {{"ignore-checksums",
      0,
      {},
      Global,
      "download a HEX file whose records are malformed or carry a\n"
      "wrong checksum (without it the command fails, naming the line)"},
     Set<&CliOptions::ignoreChecksums>},
    {{"yes", 0, {}, Global, "answer OK to every question"}, Set<&CliOptions::yes>},
    {{"trace", 0, {}, Global, "write the debug trace to stderr"}, Set<&CliOptions::trace>},
    {{"coverage", 0, "FILE", Global,
      "write an lcov tracefile of the lines and functions the simulated\nboards' firmware ran (with --symbols FILE)"},
     Store<&CliOptions::coverage>},
    {{"trace-8051", 0, "FILE", Global,
      "write one line per instruction the simulated boards' firmware ran\n(cycle, PC, bytes, disassembly, A, PSW, SP, "
      "DPTR; at most\n1000000 lines)"},
     Store<&CliOptions::trace8051>},
    {{"completion-words", 0, "KIND", Global,
      "for shell completion: print the words of a kind, one a line, and\n"
      "exit; KIND is commands, options, presets, operations,\n"
      "panel-commands or devices (those that open with the options given)"},
     [](CliOptions& options, const std::string& kind, std::string& error) {
         // ListHas compares whole words, so "option" does not pass for "options". Checking here
         // means that PrintCompletionWords gets only kinds from the list when the value was stored
         // through this row.
         if (kind.empty() || kind.find(' ') != std::string::npos || !ListHas(kCompletionKinds, kind)) {
             error = "wants one of " + std::string(kCompletionKinds) + ", not \"" + kind + "\"";
             return false;
         }
         options.completionWords = kind;
         return true;
     }},
};

// The arguments text is more than help: CountArguments reads it, so brackets mark an argument that
// may be left out and quotes keep several words together as one. The per-line options are names
// without "--", separated by single blanks; a doubled blank would give an empty name, which
// LineOptionsKnown refuses.
constexpr CommandRow kCommands[] = {
    {"list", "", RunList, "json",
     "print the device names that open, one per line\n(--json: one JSON object per device)"},
    {"descriptors", "DEVICE", RunDescriptors, "json",
     "the device's descriptors and strings, decoded field\nby field (--json: one JSON object per descriptor)"},
    {"check", "DEVICE", RunCheck, "json",
     "check the device's descriptors and its answers to the\nstandard requests against chapter 9 of USB 2.0; a line\n"
     "per finding (exit status 3: some error)"},
    {"op", "DEVICE \"OPERATION NAME\"", RunOp, "set",
     "run one operation on a device's control panel\nand print its output window"},
    {"download", "DEVICE FILE", RunDownload, "", "download firmware (.hex or .bix) into the 8051"},
    {"eeprom", "DEVICE IMAGE", RunEeprom, "verify", "program the boot EEPROM with a .bix image"},
    {"init-machine", "", RunInitMachine, "", "lay down a machine root with the card reader installed"},
    {"update-reader", "IMAGE", RunUpdateReader, "verify",
     "switch the reader to the Vexa driver, program it,\nand switch it back"},
    {"send", "DEVICE PIPE FILE", RunSend, "set",
     "File Transfer of FILE to an OUT pipe (bulk or\nisochronous); PIPE is the pipe number"},
    {"receive", "DEVICE PIPE FILE", RunReceive, "set length",
     "File Transfer from an IN pipe into FILE\n(--length N: bytes of a bulk read, default 64)"},
    {"cmd", "DEVICE \"COMMAND\"", RunCmd, "set file",
     "click a command of the control panel, by its name\n(\"Isochronous Transfer\", \"Bulk Transfer\", ...)"},
    // A batch's lines take the options; --verify before "batch" holds for each of them.
    {"batch", "[FILE]", RunBatch, "verify",
     "run commands from FILE or standard input, one per\nline (shell quoting, # comments), on the same\n"
     "devices and windows; stops at the first failure"},
    {"loop", "DEVICE", RunLoop, "ticks period",
     "run the bulk loopback test with the loopback firmware\nfor --ticks ticks and print the output window"},
    {"cable-test", "", RunCableTest, "cycles period",
     "run the two-port cable test on Vexa-0 and Vexa-1 for\n--cycles loop checks (simulated: a cable, unless --sim\n"
     "names other devices)"},
    {"program-all", "IMAGE", RunProgramAll, "verify ledger station serial-from raw-image json",
     "program every attached Vexa device with a .bix image at\nonce, each with a serial number of its own, and "
     "record\neach board in the ledger; a line per board, then a\nsummary (exit status 3: some boards failed)"},
    {"station", "IMAGE", RunStationCommand, "verify ledger station serial-from reprogram raw-image json",
     "wait for boards and program each one that arrives with\na .bix image, as program-all does; a line per board as\n"
     "it ends, a summary at Ctrl-C or SIGTERM (exit status 3:\nsome boards failed or were interrupted)"},
    {"ledger", "", RunLedger, "ledger since serial json csv", "list the ledger's records"},
    {"capture-diff", "A.pcap B.pcap", RunCaptureDiff, "json",
     "compare two captures request by request (an inserted or\nmissing request leaves the rest aligned); the first\n"
     "differences and a summary (exit status 3: they differ)"},
    {"debug", "DEVICE [FIRMWARE]", RunDebug, "batch",
     "debug the firmware of a simulated board at a prompt with\ngdb's words; FIRMWARE (.ihx, .hex or .bix) is downloaded\n"
     "first; host COMMAND... runs a varnel-cli command line on\nthe boards in the background"},
    {"power-cycle", "DEVICE", RunPowerCycle, "",
     "unplug a simulated board and plug it in again: its\nchip powers up and boots from its EEPROM"},
};

// The build fails when a command names a per-line option the table lacks, or a name is taken twice.
constexpr bool IsLineOption(std::string_view name)
{
    // The first row of that name decides, which is enough because the names are asserted unique
    // below. A Global option gives false just as an unknown name does, so listing "trace" for a
    // command stops the build.
    for (const Row& row : kOptions)
        if (row.option.name == name)
            return row.option.scope == Line;
    return false;
}

constexpr bool LineOptionsKnown()
{
    for (const CommandRow& command : kCommands) {
        // Cuts one name off the front per round. For "set length" the first round checks "set" and
        // leaves "length"; the second finds no blank, checks the rest and empties the list, which
        // ends the loop. A command with an empty list passes at once.
        std::string_view list = command.lineOptions;
        while (!list.empty()) {
            const auto end = list.find(' ');
            if (!IsLineOption(list.substr(0, end)))
                return false;
            list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        }
    }
    return true;
}
static_assert(LineOptionsKnown(), "a command takes a per-line option that kOptions lacks");

// Compares each row with the rows after it, so every pair is looked at once. 'name' picks the text
// to compare, which lets both tables share the function although their row types differ.
template <class Rows, class Name>
constexpr bool NamesUnique(const Rows& rows, Name name)
{
    for (std::size_t i = 0; i < std::size(rows); ++i)
        for (std::size_t j = i + 1; j < std::size(rows); ++j)
            if (name(rows[i]) == name(rows[j]))
                return false;
    return true;
}
static_assert(NamesUnique(kCommands, [](const CommandRow& row) { return row.name; }), "two commands of one name");
// This looks at kOptions alone; the names in StartOptionRows() take no part in the comparison.
static_assert(NamesUnique(kOptions, [](const Row& row) { return row.option.name; }), "two options of one name");
// Pins down how CountArguments reads the table: the blank inside the quotes does not end the word,
// so DEVICE and the quoted name make two required arguments, and a word that opens with '[' counts
// as optional.
static_assert(CountArguments("DEVICE \"OPERATION NAME\"").required == 2 && CountArguments("[FILE]").optional == 1);

} // namespace

// The view refers to a constant array that lives as long as the program, so callers may keep it or
// pointers to its rows.
std::span<const CommandRow> CommandRows()
{
    return kCommands;
}

// The name must match exactly, including case. The result points into kCommands and stays valid; a
// caller has to test it for null before using the row.
const CommandRow* FindCommandRow(std::string_view name)
{
    for (const CommandRow& row : kCommands)
        if (row.name == name)
            return &row;
    return nullptr;
}

std::span<const OptionRow<CliOptions>> CliOptionRows()
{
    return kOptions;
}

std::span<const OptionInfo* const> AllCliOptions()
{
    // Built once, on the first call, and the language makes that initialization safe when threads
    // call at the same time. Later calls return a view of the same vector, which is never changed
    // afterwards.
    static const std::vector<const OptionInfo*> all = [] {
        std::vector<const OptionInfo*> options;
        // The rows are taken by reference because their addresses are stored: a pointer into a
        // copied loop variable would dangle after its round. Both tables therefore have to outlive
        // the vector.
        for (const auto& row : StartOptionRows())
            options.push_back(&row.option);
        for (const auto& row : kOptions)
            options.push_back(&row.option);
        return options;
    }();
    return all;
}

bool ApplyCliOption(CliOptions& options, const OptionInfo& option, const std::string& value, std::string& error)
{
    std::string reason;
    // Stays false when neither table has the option, so that case is reported like a refused
    // value, only with an empty reason.
    bool applied = false;
    // The lookup passes the address of the option, not its name, so callers should hand in an
    // entry of AllCliOptions() and not a copy of one.
    if (const auto* shared = RowOf(StartOptionRows(), &option))
        applied = shared->apply(options, value, reason);
    else if (const auto* own = RowOf(CliOptionRows(), &option))
        applied = own->apply(options, value, reason);
    // The caller's 'error' is written only on failure; on success it keeps whatever it held
    // before.
    if (!applied)
        error = "--" + std::string(option.name) + " " + reason;
    return applied;
}

} // namespace varnel::cli
