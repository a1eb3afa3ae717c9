/*
 * Turns one typed line into calls on a BoardDebugger and writes the answer to the output stream.
 * Execute splits the line into words and picks a handler by the first one; a handler returns true
 * on success, or prints an error through Fail and returns false. Commands that let the board run
 * note the stop serial first, then release the board, then wait in AwaitStop, which prints the
 * stop. Registers, memory and frames are read inside Inspect callbacks, behind a check that the
 * board is halted. Printing a stop also sets m_listed, the place where the next plain list starts.
 */
#include "debug/DebugConsole.h"

#include "debug/Disassembler.h"
#include "platform/StrFormat.h"

#include <fstream>
#include <sstream>

namespace varnel::debug {
namespace {

// Also fixes where a listing is centred: half of these lines come before the centre line, and List
// relies on the same half when it prepares the following page.
constexpr int kListLines = 10;
constexpr int kDisassembleCount = 10;
// Length of one wait in AwaitStop. Between two waits the host and the run limit are checked, so
// this bounds how late either is noticed.
constexpr std::chrono::milliseconds kPoll{20};

// Splits at spaces and tabs outside double quotes. The quotes themselves are dropped, and a quoted
// part joins the text it touches: ab"c d" becomes the one word abc d. A quote left open runs to
// the end of the line.
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            // A quote alone makes a word, so "" yields an empty word, while a run of blanks yields
            // none.
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (any)
                words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any)
        words.push_back(word);
    return words;
}

// Puts single spaces between the words whatever the line had, and gives an empty text when 'from'
// is past the last word.
std::string Join(const std::vector<std::string>& words, std::size_t from)
{
    std::string text;
    for (std::size_t i = from; i < words.size(); ++i)
        text += (i > from ? " " : "") + words[i];
    return text;
}

std::string WatchKindName(WatchKind kind)
{
    switch (kind) {
    case WatchKind::Write: return "write";
    case WatchKind::Read: return "read";
    case WatchKind::Access: return "access";
    case WatchKind::Change: return "change";
    }
    return "";
}

} // namespace

// The debugger and the stream are kept as references, so both must outlive the console.
DebugConsole::DebugConsole(BoardDebugger& debugger, std::ostream& out, Host host, std::filesystem::path sources)
    : m_debugger(debugger), m_out(out), m_host(std::move(host)), m_sources(std::move(sources))
{}

// Returns false in every case, so that a caller can print and fail in one expression, as in
// "return Fail(...)" or "ok || Fail(...)".
bool DebugConsole::Fail(const std::string& message)
{
    m_out << "error: " << message << '\n';
    return false;
}

// Builds text such as "0x0123 in main (main.c:42)". The function and the line are looked up
// separately, and either part is left out when the symbol table has nothing for the address.
std::string DebugConsole::Where(std::uint16_t pc) const
{
    std::string text = StrFormat("0x%04x", pc);
    if (const Function* f = m_debugger.Symbols().FunctionAt(pc))
        text += " in " + f->name;
    if (const auto line = m_debugger.Symbols().LineAt(pc))
        text += " (" + line->file + ":" + std::to_string(line->line) + ")";
    return text;
}

void DebugConsole::ReportStop(const Stop& stop)
{
    m_out << "stopped: " << StopReasonName(stop.reason);
    // Number 0 stands for a stop that belongs to no breakpoint, so nothing is printed for it.
    if (stop.breakpoint)
        m_out << ' ' << stop.breakpoint;
    m_out << " at " << Where(stop.pc);
    if (!stop.detail.empty())
        m_out << ": " << stop.detail;
    m_out << '\n';
    // Moves the listing to the stop. When the address has no source line this clears m_listed, and
    // List then no longer continues from an older place.
    m_listed = m_debugger.Symbols().LineAt(stop.pc);
}

// 'before' must be the stop serial read before the board was released. Read afterwards, it could
// already include a quick stop, and the wait would miss it.
bool DebugConsole::AwaitStop(std::uint64_t before)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (const auto stop = m_debugger.WaitForStop(before, kPoll)) {
            ReportStop(*stop);
            return true;
        }
        // An unset busy callback counts as an idle host. The loop then ends after a single wait,
        // with the board still running and the command counted as a success.
        const bool hostBusy = m_host.busy && m_host.busy();
        if (!hostBusy) {
            // Nothing asks the board for work: it runs on demand, and nothing demands.
            m_out << "running: no host request under way\n";
            return true;
        }
        // Reached while the host is busy, so the limit applies to a board that has work but does
        // not stop. The stop caused by Pause gets one more short wait to be reported; the command
        // fails either way.
        if (std::chrono::steady_clock::now() - start > m_runLimit) {
            m_debugger.Pause();
            if (const auto stop = m_debugger.WaitForStop(before, kPoll))
                ReportStop(*stop);
            return Fail("the board did not stop within the run limit; paused");
        }
    }
}

bool DebugConsole::ReportFirstStop(std::chrono::milliseconds limit)
{
    // Serial 0 is the mark from before any stop, so a first stop that came before this call is
    // still found.
    const auto stop = m_debugger.WaitForStop(0, limit);
    if (!stop)
        return Fail("the board did not reach its first instruction");
    ReportStop(*stop);
    return true;
}

bool DebugConsole::Execute(const std::string& line)
{
    const std::vector<std::string> words = Words(line);
    // A # starts a comment at the first word alone; further along the line it is an ordinary
    // character. An empty quoted first word gets past this test and ends as an unknown command.
    if (words.empty() || words[0][0] == '#')
        return true;
    const std::string& command = words[0];
    // Keeps the order that AwaitStop depends on: read the serial, release the board, wait. New
    // commands that run the board should go through here or repeat these steps.
    auto running = [&](const std::function<void()>& let) {
        const std::uint64_t before = m_debugger.StopSerial();
        let();
        return AwaitStop(before);
    };
    // Prints the error itself when the board runs. Used as "halted() && ...", it keeps the handler
    // from being called at all.
    auto halted = [&] { return m_debugger.Halted() || Fail("the board runs: pause it first"); };

    if (command == "quit" || command == "q") {
        m_quit = true;
        return true;
    }
    if (command == "host") {
        if (words.size() < 2 || !m_host.start)
            return Fail("host wants a varnel-cli command line");
        // The rest of the line as written, quotes and all: varnel-cli splits it as a batch line.
        const std::size_t start = line.find_first_not_of(" \t", line.find("host") + 4);
        m_out << "host " << m_host.start(line.substr(start)) << ": started\n";
        return true;
    }
    if (command == "break" || command == "b")
        return Break(words, false);
    if (command == "tbreak")
        return Break(words, true);
    if (command == "watch")
        return WatchCommand(words, WatchKind::Write);
    if (command == "rwatch")
        return WatchCommand(words, WatchKind::Read);
    if (command == "awatch")
        return WatchCommand(words, WatchKind::Access);
    if (command == "cwatch")
        return WatchCommand(words, WatchKind::Change);
    if (command == "usb")
        return Usb(words);
    // Without numbers every breakpoint goes. With numbers they are handled from left to right, and
    // the first bad one ends the command: in "delete 1 x 2", 1 is gone and 2 stays.
    if (command == "delete" || command == "d") {
        if (words.size() < 2) {
            for (const Breakpoint& b : m_debugger.Breakpoints())
                m_debugger.Delete(b.number);
            return true;
        }
        for (std::size_t i = 1; i < words.size(); ++i) {
            const auto n = ParseNumber(words[i]);
            if (!n || !m_debugger.Delete(static_cast<int>(*n)))
                return Fail("no breakpoint " + words[i]);
        }
        return true;
    }
    if (command == "info" && words.size() >= 2) {
        if (words[1] == "breakpoints" || words[1] == "b" || words[1] == "watchpoints")
            return InfoBreakpoints();
        // Needs a halted board because registers are read from the program; the breakpoint list
        // above comes from the debugger and can be shown while the board runs.
        if (words[1] == "registers" || words[1] == "r")
            return halted() && InfoRegisters();
        return Fail("info takes breakpoints or registers");
    }
    if (command == "continue" || command == "c") // on a running board: waits for its next stop
        return running([&] {
            // Continue is called on a halted board alone. On a running one the serial was just
            // taken, so the wait covers the next stop.
            if (m_debugger.Halted())
                m_debugger.Continue();
        });
    if (command == "step" || command == "s")
        return halted() && running([&] { m_debugger.Step(StepKind::LineInto); });
    if (command == "next" || command == "n")
        return halted() && running([&] { m_debugger.Step(StepKind::LineOver); });
    // All four names ask for the same single-instruction step; nexti makes no difference for calls
    // here.
    if (command == "stepi" || command == "si" || command == "nexti" || command == "ni")
        return halted() && running([&] { m_debugger.Step(StepKind::Instruction); });
    if (command == "finish")
        return halted() && running([&] { m_debugger.Step(StepKind::Finish); });
    // Without a location this is the same line step as next.
    if (command == "until" || command == "advance") {
        if (words.size() < 2)
            return halted() && running([&] { m_debugger.Step(StepKind::LineOver); });
        std::string error;
        // Read before RunTo, because RunTo may release the board and the stop can follow at once.
        const std::uint64_t before = m_debugger.StopSerial();
        // 'error' is still empty when halted() refused, and its message is already out; the check
        // on the next line avoids printing a second, blank one.
        if (!halted() || !m_debugger.RunTo(words[1], error))
            return error.empty() ? false : Fail(error);
        return AwaitStop(before);
    }
    if (command == "pause" || command == "interrupt") {
        const std::uint64_t before = m_debugger.StopSerial();
        m_debugger.Pause();
        // Waits up to the full run limit. If no stop arrives, nothing is printed and the command
        // still succeeds.
        if (const auto stop = m_debugger.WaitForStop(before, m_runLimit))
            ReportStop(*stop);
        return true;
    }
    if (command == "x")
        return halted() && Examine(words);
    if (command == "print" || command == "p")
        return halted() && Print(words);
    if (command == "backtrace" || command == "bt" || command == "where")
        return halted() && Backtrace();
    if (command == "list" || command == "l")
        return List(words);
    if (command == "disassemble")
        return halted() && Disassemble(words);
    return Fail("unknown command \"" + command + "\"");
}

// The condition is everything after "if", joined again with single spaces: "break main if x == 3"
// passes "x == 3" to ParseCondition, so operator and operands may be typed as separate words.
bool DebugConsole::Break(const std::vector<std::string>& words, bool temporary)
{
    std::string location;
    std::optional<Condition> condition;
    if (words.size() >= 2)
        location = words[1];
    if (words.size() >= 3) {
        if (words[2] != "if")
            return Fail("after the location only \"if CONDITION\" may follow");
        condition = ParseCondition(Join(words, 3));
        if (!condition)
            return Fail("a condition is NAME OP NUMBER, OP one of == != < <= > >=");
    }
    // A bare break means the place of the last stop, written as a location such as "*0x0123" so
    // that it takes the same path through BreakAt as a typed one.
    if (location.empty()) {
        const auto stop = m_debugger.LastStop();
        if (!stop)
            return Fail("break wants a location");
        location = StrFormat("*0x%04x", stop->pc);
    }
    std::string error;
    const auto number = m_debugger.BreakAt(location, temporary, condition, error);
    if (!number)
        return Fail(error);
    // BreakAt returns just a number, so the entry is looked up again for its resolved address. If
    // a location has several addresses, the first one is shown.
    for (const Breakpoint& b : m_debugger.Breakpoints())
        if (b.number == *number)
            m_out << (temporary ? "temporary breakpoint " : "breakpoint ") << *number << " at "
                  << Where(b.addresses.front()) << '\n';
    return true;
}

bool DebugConsole::WatchCommand(const std::vector<std::string>& words, WatchKind kind)
{
    // Exactly one argument is taken, so an expression with blanks must be quoted.
    if (words.size() != 2)
        return Fail("watch wants a variable, a USB register name or SPACE[ADDRESS]");
    std::string error;
    const auto number = m_debugger.Watch(words[1], kind, error);
    if (!number)
        return Fail(error);
    // Looks the new entry up to show what the name resolved to: space, address and size, as well
    // as the kind of access watched.
    for (const Breakpoint& b : m_debugger.Breakpoints())
        if (b.number == *number)
            m_out << "watchpoint " << *number << ": " << b.what << " (" << SpaceName(b.space)
                  << StrFormat(" 0x%04x, %d byte%s, ", b.address, b.size, b.size == 1 ? "" : "s") << WatchKindName(kind)
                  << ")\n";
    return true;
}

// usb setup [REQUEST [TYPE]] | usb out N | usb in N | usb reset | usb renum
bool DebugConsole::Usb(const std::vector<std::string>& words)
{
    if (words.size() < 2)
        return Fail("usb takes setup, out, in, reset or renum");
    // Fields that the line does not give stay as the rule's defaults; the number words below fill
    // in just what was typed.
    UsbStopRule rule;
    const std::string& what = words[1];
    // Covers both a missing word and a bad one: anything that is not a number from 0 to 255 gives
    // no value, so "usb in 300" is refused instead of being cut to a byte.
    auto number = [&](std::size_t at) -> std::optional<std::uint8_t> {
        const auto n = at < words.size() ? ParseNumber(words[at]) : std::nullopt;
        if (!n || *n < 0 || *n > 0xFF)
            return std::nullopt;
        return static_cast<std::uint8_t>(*n);
    };
    if (what == "setup") {
        rule.kind = vexa::UsbEvent::Kind::Setup;
        // The assignment inside the test stores the value and checks it at once. The size test
        // comes first, so an omitted number is not taken for a wrong one.
        if (words.size() > 2 && !(rule.request = number(2)))
            return Fail("usb setup wants a bRequest number");
        if (words.size() > 3 && !(rule.requestType = number(3)))
            return Fail("usb setup wants a bmRequestType number after bRequest");
    } else if (what == "out" || what == "in") {
        rule.kind = what == "out" ? vexa::UsbEvent::Kind::DataOut : vexa::UsbEvent::Kind::DataIn;
        if (words.size() > 2 && !(rule.endpoint = number(2)))
            return Fail("usb " + what + " wants an endpoint number");
    } else if (what == "reset") {
        rule.kind = vexa::UsbEvent::Kind::BusReset;
    } else if (what == "renum") {
        rule.kind = vexa::UsbEvent::Kind::Renumerated;
    } else {
        return Fail("usb takes setup, out, in, reset or renum");
    }
    // The typed words after "usb", for example "setup 6", become the label that info breakpoints
    // shows later.
    const int n = m_debugger.BreakOnUsb(rule, Join(words, 1));
    m_out << "usb breakpoint " << n << ": " << Join(words, 1) << '\n';
    return true;
}

bool DebugConsole::InfoBreakpoints()
{
    for (const Breakpoint& b : m_debugger.Breakpoints()) {
        m_out << b.number << ' ';
        switch (b.kind) {
        case Breakpoint::Kind::Code:
            // A code breakpoint is listed with its first address, even if its location resolved to
            // more.
            m_out << (b.temporary ? "tbreak " : "break ") << b.what << StrFormat(" 0x%04x", b.addresses.front());
            if (b.condition)
                m_out << " if " << b.condition->Text();
            break;
        case Breakpoint::Kind::Watch:
            m_out << "watch " << b.what << ' ' << SpaceName(b.space) << StrFormat(" 0x%04x ", b.address)
                  << WatchKindName(b.watch);
            break;
        case Breakpoint::Kind::Usb: m_out << "usb " << b.what; break;
        }
        m_out << " hits " << b.hits << '\n';
    }
    return true;
}

bool DebugConsole::InfoRegisters()
{
    return m_debugger.Inspect([&](const ProgramView& view) {
        const Registers r = view.ReadRegisters();
        // The flags are picked out of PSW by bit position: CY is bit 7, AC 6, F0 5, OV 2 and P 0.
        // With PSW 0x81, CY and P print as 1 and the other flags as 0. The register bank comes
        // from Bank(). The arguments must stay in the order of the format text.
        m_out << StrFormat("A 0x%02x B 0x%02x PSW 0x%02x (CY %d AC %d F0 %d RS %d OV %d P %d) SP 0x%02x DPTR 0x%04x "
                           "PC 0x%04x cycles %llu\n",
                           r.a, r.b, r.psw, (r.psw >> 7) & 1, (r.psw >> 6) & 1, (r.psw >> 5) & 1, r.Bank(),
                           (r.psw >> 2) & 1, r.psw & 1, r.sp, r.dptr, r.pc, static_cast<unsigned long long>(r.cycles));
        m_out << StrFormat("R0 0x%02x R1 0x%02x R2 0x%02x R3 0x%02x R4 0x%02x R5 0x%02x R6 0x%02x R7 0x%02x\n", r.r[0],
                           r.r[1], r.r[2], r.r[3], r.r[4], r.r[5], r.r[6], r.r[7]);
    });
}

// x[/N] SPACE ADDRESS, or x[/N] SPACE[ADDRESS]; ADDRESS may name a USB register.
bool DebugConsole::Examine(const std::vector<std::string>& words)
{
    std::size_t count = 16;
    std::size_t at = 1;
    if (words[0].size() > 2 && words[0][1] == '/') {
        const auto n = ParseNumber(words[0].substr(2));
        if (!n || *n < 1 || *n > 4096)
            return Fail("x/N wants N from 1 to 4096");
        count = static_cast<std::size_t>(*n);
    }
    std::string spaceText, addressText;
    if (words.size() == at + 1 && words[at].find('[') != std::string::npos && words[at].back() == ']') {
        // For "xdata[0x10]" the bracket is at 5, so the space is "xdata" and the address is the 11
        // - 5 - 2 = 4 characters "0x10"; the 2 accounts for both brackets.
        const std::size_t open = words[at].find('[');
        spaceText = words[at].substr(0, open);
        addressText = words[at].substr(open + 1, words[at].size() - open - 2);
    } else if (words.size() == at + 2) {
        spaceText = words[at];
        addressText = words[at + 1];
    } else if (words.size() == at + 1 && ProgramView::UsbRegisterNamed(words[at])) {
        // A USB register name can stand alone because these registers are addressed in xdata.
        spaceText = "xdata";
        addressText = words[at];
    } else {
        return Fail("x wants SPACE ADDRESS (spaces: idata sfr xdata code)");
    }
    const auto space = SpaceNamed(spaceText);
    // A number is tried first, and the register names after it. The range test below must come
    // before the cast to 16 bits, which would otherwise fold a larger address onto a valid one.
    auto address = ParseNumber(addressText);
    if (!address)
        if (const auto usb = ProgramView::UsbRegisterNamed(addressText))
            address = *usb;
    if (!space || !address || *address < 0 || *address > 0xFFFF)
        return Fail("x wants SPACE ADDRESS (spaces: idata sfr xdata code)");
    return m_debugger.Inspect([&](const ProgramView& view) {
        const auto bytes = view.Bytes(*space, static_cast<std::uint16_t>(*address), count);
        for (std::size_t i = 0; i < bytes.size(); i += 16) {
            m_out << SpaceName(*space) << StrFormat(" 0x%04x:", static_cast<unsigned>((*address + i) & 0xFFFF));
            // The upper bound is the smaller of the row end and the buffer end, so a last row with
            // fewer than 16 bytes does not read past the data.
            for (std::size_t k = i; k < std::min(bytes.size(), i + 16); ++k)
                m_out << StrFormat(" %02x", bytes[k]);
            m_out << '\n';
        }
    });
}

bool DebugConsole::Print(const std::vector<std::string>& words)
{
    if (words.size() != 2)
        return Fail("print wants one name");
    const std::string& name = words[1];
    bool found = false;
    m_debugger.Inspect([&](const ProgramView& view) {
        // The current pc is passed along so that a name can be resolved for the code being
        // executed. A variable wins over a register or memory expression of the same name, since
        // Scalar is asked only when the lookup finds nothing.
        if (const Variable* v = view.Lookup(name, view.ReadRegisters().pc)) {
            m_out << name << " = " << view.FormatValue(*v) << '\n';
            found = true;
        } else if (const auto value = view.Scalar(name)) {
            m_out << name << " = " << *value << '\n';
            found = true;
        }
    });
    // The callback reports its result through 'found', so an unknown name and an inspection that
    // did not run the callback end in the same error.
    return found || Fail("no variable, register or memory \"" + name + "\"");
}

bool DebugConsole::Backtrace()
{
    // Frames are numbered from 0 in the order the view returns them.
    return m_debugger.Inspect([&](const ProgramView& view) {
        int n = 0;
        for (const Frame& frame : view.Backtrace())
            m_out << '#' << n++ << ' ' << Where(frame.pc) << '\n';
    });
}

bool DebugConsole::List(const std::vector<std::string>& words)
{
    // The centre comes from the given location, else from m_listed, else from the last stop. A
    // location whose address has no source line leaves it empty and fails below, without falling
    // back to the other two.
    std::optional<SourceLine> centre = m_listed;
    if (words.size() >= 2) {
        std::string error;
        const auto addresses = m_debugger.Resolve(words[1], error);
        if (addresses.empty())
            return Fail(error);
        centre = m_debugger.Symbols().LineAt(addresses.front());
    } else if (const auto stop = m_debugger.LastStop(); stop && !m_listed) {
        centre = m_debugger.Symbols().LineAt(stop->pc);
    }
    if (!centre)
        return Fail("no source line to list");
    std::ifstream in(m_sources / centre->file);
    if (!in)
        return Fail("cannot read the source " + (m_sources / centre->file).string());
    const int first = std::max(1, centre->line - kListLines / 2);
    int number = 0;
    for (std::string text; std::getline(in, text);) {
        ++number;
        if (number >= first && number < first + kListLines)
            m_out << number << '\t' << text << '\n';
    }
    // Stores the centre of the next page, not a line just shown. After 37 to 46 it is 37 + 10 + 5
    // = 52, and the next plain list starts at 52 - 5 = 47, without gap or overlap.
    m_listed = SourceLine{centre->file, first + kListLines + kListLines / 2};
    return true;
}

// disassemble [LOCATION [COUNT]]: the function there (or at the stop), else COUNT instructions.
bool DebugConsole::Disassemble(const std::vector<std::string>& words)
{
    std::uint16_t from = 0;
    std::uint16_t to = 0;
    std::uint16_t current = 0;
    int count = kDisassembleCount;
    if (const auto stop = m_debugger.LastStop())
        current = stop->pc;
    if (words.size() >= 2) {
        std::string error;
        const auto addresses = m_debugger.Resolve(words[1], error);
        if (addresses.empty())
            return Fail(error);
        from = addresses.front();
        if (words.size() >= 3) {
            const auto n = ParseNumber(words[2]);
            if (!n || *n < 1 || *n > 4096)
                return Fail("disassemble wants a count from 1 to 4096");
            count = static_cast<int>(*n);
        }
    } else {
        from = current;
    }
    // A count turns the function lookup off, so "disassemble main 4" shows four instructions from
    // that address. Without a count the listing goes back to the start of the function around the
    // address; outside any function the default count applies.
    const Function* function = words.size() < 3 ? m_debugger.Symbols().FunctionAt(from) : nullptr;
    if (function) {
        from = function->low;
        to = function->high;
    }
    DisassemblyOptions options;
    // Names a target only when it is the first address of a function. A jump into the middle of
    // one keeps its bare address, so the name is not mistaken for a call.
    options.codeSymbols = [&](std::uint16_t address) -> std::optional<std::string> {
        const Function* f = m_debugger.Symbols().FunctionAt(address);
        if (f && f->low == address)
            return f->name;
        return std::nullopt;
    };
    return m_debugger.Inspect([&](const ProgramView& view) {
        // The whole 64 KiB is read from 0 so that an index into the buffer equals the code
        // address.
        const auto code = view.Bytes(MemorySpace::Code, 0, 0x10000);
        // Wider than an address on purpose: after an instruction at 0xFFFF it becomes 0x10000 and
        // ends the loop, where 16 bits would wrap to 0 and go on.
        std::uint32_t at = from;
        for (int n = 0; at <= 0xFFFF && (function ? at <= to : n < count); ++n) {
            // The namespace is needed because the member function of the same name hides the free
            // one here.
            const Instruction i = debug::Disassemble(code, static_cast<std::uint16_t>(at), options);
            m_out << (at == current ? "=> " : "   ") << StrFormat("0x%04x: ", static_cast<unsigned>(at)) << i.Text()
                  << '\n';
            at += i.length;
        }
    });
}

} // namespace varnel::debug
