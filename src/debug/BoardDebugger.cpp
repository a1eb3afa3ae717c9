/*
 * Stops, steps and inspects the program of a simulated board. The chip's core calls
 * BeforeInstruction on whichever thread runs the chip; when WatchHit or Decide yields a stop, Park
 * holds that thread there until Resume or Detach. Commands from other threads reach the chip
 * through WithChip, which borrows it from the parked thread or takes it from an idle device. One
 * mutex guards the breakpoints, the step, the halt state and the stop serial, and one condition
 * variable announces stops and resumes. A step with no parked thread to carry it gets a thread of
 * its own.
 */
#include "debug/BoardDebugger.h"

#include "platform/StrFormat.h"

#include <algorithm>
#include <regex>

namespace varnel::debug {
namespace {

using Clock = std::chrono::steady_clock;

// A step with no host request under way runs the program for at most this much chip time.
constexpr std::chrono::milliseconds kStepBudget{1000};
// A location's line without code moves to the next line with code, this far at most.
constexpr int kLineSearch = 20;

bool Compare(std::int64_t left, const std::string& op, std::int64_t right)
{
    if (op == "==")
        return left == right;
    if (op == "!=")
        return left != right;
    if (op == "<")
        return left < right;
    if (op == "<=")
        return left <= right;
    if (op == ">")
        return left > right;
    return op == ">=" && left >= right;
}

// Reads the bytes lowest first, at most eight of them: 34 12 gives 0x1234, that is 4660. Shorter
// values are not sign-extended, so a single FF reads 255; no bytes give 0.
std::int64_t AsNumber(std::span<const std::uint8_t> bytes)
{
    std::int64_t value = 0;
    for (std::size_t i = std::min<std::size_t>(bytes.size(), 8); i-- > 0;)
        value = (value << 8) | bytes[i];
    return value;
}

Stop StopFor(Stop::Reason reason)
{
    Stop stop;
    stop.reason = reason;
    return stop;
}

std::string UsbEventText(const vexa::UsbEvent& event)
{
    switch (event.kind) {
    case vexa::UsbEvent::Kind::Setup: {
        std::string text = "SETUP";
        for (std::uint8_t b : event.setup)
            text += StrFormat(" %02x", b);
        return text;
    }
    case vexa::UsbEvent::Kind::DataOut: return StrFormat("data OUT on endpoint %u", event.endpoint);
    case vexa::UsbEvent::Kind::DataIn: return StrFormat("data IN taken from endpoint %u", event.endpoint);
    case vexa::UsbEvent::Kind::BusReset: return "bus reset";
    case vexa::UsbEvent::Kind::Renumerated: return "renumeration";
    }
    return "";
}

} // namespace

std::optional<Condition> ParseCondition(const std::string& text)
{
    // Two-character operators stand before < and >, otherwise "n <=5" would be cut into "<" and
    // "=5". An index stays part of the name: "buf[2] >= 16" gives buf[2], >= and 16.
    static const std::regex form(R"(^\s*([A-Za-z_][A-Za-z0-9_]*(\[[^\]]+\])?)\s*(==|!=|<=|>=|<|>)\s*(\S+)\s*$)");
    std::smatch match;
    if (!std::regex_match(text, match, form))
        return std::nullopt;
    const auto value = ParseNumber(match[4]);
    if (!value)
        return std::nullopt;
    return Condition{match[1], match[3], *value};
}

bool UsbStopRule::Matches(const vexa::UsbEvent& event) const
{
    // A field the rule leaves unset matches any value. SETUP packets are compared by their first
    // two bytes, data events by endpoint, and a bus reset or renumeration by kind alone.
    if (event.kind != kind)
        return false;
    if (kind == vexa::UsbEvent::Kind::Setup)
        return (!requestType || *requestType == event.setup[0]) && (!request || *request == event.setup[1]);
    if (kind == vexa::UsbEvent::Kind::DataOut || kind == vexa::UsbEvent::Kind::DataIn)
        return !endpoint || *endpoint == event.endpoint;
    return true;
}

std::string StopReasonName(Stop::Reason reason)
{
    switch (reason) {
    case Stop::Reason::Paused: return "paused";
    case Stop::Reason::Breakpoint: return "breakpoint";
    case Stop::Reason::Watchpoint: return "watchpoint";
    case Stop::Reason::Usb: return "usb";
    case Stop::Reason::Step: return "step";
    case Stop::Reason::Finish: return "finish";
    case Stop::Reason::Idle: return "idle";
    }
    return "";
}

BoardDebugger::BoardDebugger(std::shared_ptr<SimDevice> device, SymbolTable symbols)
    : m_device(std::move(device)), m_symbols(std::move(symbols))
{}

std::shared_ptr<BoardDebugger> BoardDebugger::Attach(std::shared_ptr<SimDevice> device, SymbolTable symbols)
{
    std::shared_ptr<BoardDebugger> debugger(new BoardDebugger(device, std::move(symbols)));
    device->SetChipObserver(debugger);
    return debugger;
}

BoardDebugger::~BoardDebugger()
{
    if (m_runner.joinable())
        m_runner.join();
}

void BoardDebugger::Detach()
{
    {
        Lock lock(m_mutex);
        if (m_detached)
            return;
        // This wakes a thread held in Park. The lock is released before the join because the
        // runner needs m_mutex to finish, and the observer is taken away only after that.
        m_detached = true;
        m_halted = false;
        m_cv.notify_all();
    }
    if (m_runner.joinable())
        m_runner.join();
    m_device->SetChipObserver(nullptr);
}

std::chrono::nanoseconds BoardDebugger::HaltedTime() const
{
    Lock lock(m_mutex);
    return m_halted ? m_haltedTotal + (Clock::now() - m_haltedSince) : m_haltedTotal;
}

// --- Breakpoints ---

std::vector<std::uint16_t> BoardDebugger::Resolve(const std::string& location, std::string& error) const
{
    auto address = [&](const std::string& text) -> std::vector<std::uint16_t> {
        const auto n = ParseNumber(text);
        if (!n || *n < 0 || *n > 0xFFFF) {
            error = "not a code address: " + text;
            return {};
        }
        return {static_cast<std::uint16_t>(*n)};
    };
    if (location.empty()) {
        error = "no location given";
        return {};
    }
    if (location[0] == '*')
        return address(location.substr(1));
    if (location.rfind("0x", 0) == 0 || location.rfind("0X", 0) == 0)
        return address(location);
    std::string file;
    std::string lineText = location;
    // The last colon splits file from line. Without a colon, a number is a line in the file of the
    // last stop and anything else is a function name.
    const std::size_t colon = location.rfind(':');
    if (colon != std::string::npos) {
        file = location.substr(0, colon);
        lineText = location.substr(colon + 1);
    }
    const auto line = ParseNumber(lineText);
    if (colon == std::string::npos && !line) {
        if (const Function* function = m_symbols.FunctionNamed(location))
            return {function->low};
        error = "no function \"" + location + "\" in the symbols";
        return {};
    }
    if (!line) {
        error = "not a line number: " + lineText;
        return {};
    }
    if (file.empty()) {
        Lock lock(m_mutex);
        const auto where = m_lastStop ? m_symbols.LineAt(m_lastStop->pc) : std::nullopt;
        if (!where) {
            error = "no current source file: give FILE:LINE";
            return {};
        }
        file = where->file;
    }
    for (int n = static_cast<int>(*line); n < *line + kLineSearch; ++n) {
        auto addresses = m_symbols.AddressesOf({file, n});
        if (!addresses.empty())
            return addresses;
    }
    error = StrFormat("no code at %s:%lld", file.c_str(), static_cast<long long>(*line));
    return {};
}

std::optional<int> BoardDebugger::BreakAt(const std::string& location, bool temporary,
                                          std::optional<Condition> condition, std::string& error)
{
    auto addresses = Resolve(location, error);
    if (addresses.empty())
        return std::nullopt;
    int number = 0;
    WithChip([&](vexa::VexaChip& chip) {
        Breakpoint b;
        b.number = number = m_nextNumber++;
        b.kind = Breakpoint::Kind::Code;
        b.what = location;
        b.addresses = std::move(addresses);
        b.temporary = temporary;
        b.condition = std::move(condition);
        m_breakpoints[b.number] = std::move(b);
        ApplyMarks(chip);
    });
    if (number == 0)
        error = "the board has left the debugger";
    return number ? std::optional<int>(number) : std::nullopt;
}

std::optional<int> BoardDebugger::Watch(const std::string& target, WatchKind kind, std::string& error)
{
    Breakpoint b;
    b.kind = Breakpoint::Kind::Watch;
    b.what = target;
    b.watch = kind;
    const std::size_t open = target.find('[');
    if (open != std::string::npos && target.back() == ']') {
        const auto space = SpaceNamed(target.substr(0, open));
        const auto address = ParseNumber(target.substr(open + 1, target.size() - open - 2));
        if (!space || !address || *address < 0 || *address > 0xFFFF || *space == MemorySpace::Code) {
            error = "not a data address: " + target;
            return std::nullopt;
        }
        b.space = *space;
        // Special function registers sit at 0x80 to 0xFF, so an address of 0x10 is taken as 0x90.
        b.address = static_cast<std::uint16_t>(*space == MemorySpace::Sfr ? (*address | 0x80) : *address);
    } else if (const auto usb = ProgramView::UsbRegisterNamed(target)) {
        b.space = MemorySpace::External;
        b.address = *usb;
    } else {
        const Variable* variable = nullptr;
        for (const Variable* v : m_symbols.Globals())
            if (v->name == target && (!variable || v->scope == Scope::Global))
                variable = v;
        if (!variable || !variable->address) {
            error = "no global or static \"" + target + "\" in memory (locals in registers cannot be watched)";
            return std::nullopt;
        }
        switch (variable->storage) {
        case Storage::InternalRam:
        case Storage::IndirectRam: b.space = MemorySpace::Internal; break;
        case Storage::ExternalRam:
        case Storage::PagedRam: b.space = MemorySpace::External; break;
        case Storage::Sfr: b.space = MemorySpace::Sfr; break;
        default: error = "\"" + target + "\" is not in data memory"; return std::nullopt;
        }
        b.address = *variable->address;
        b.size = std::max(variable->size, 1);
    }
    int number = 0;
    WithChip([&](vexa::VexaChip& chip) {
        b.number = number = m_nextNumber++;
        m_breakpoints[b.number] = b;
        ApplyMarks(chip);
    });
    if (number == 0)
        error = "the board has left the debugger";
    return number ? std::optional<int>(number) : std::nullopt;
}

int BoardDebugger::BreakOnUsb(const UsbStopRule& rule, const std::string& text)
{
    Lock lock(m_mutex);
    Breakpoint b;
    b.number = m_nextNumber++;
    b.kind = Breakpoint::Kind::Usb;
    b.what = text;
    b.usb = rule;
    m_breakpoints[b.number] = b;
    return b.number;
}

bool BoardDebugger::Delete(int number)
{
    bool found = false;
    WithChip([&](vexa::VexaChip& chip) {
        found = m_breakpoints.erase(number) > 0;
        // Marks are rebuilt from the remaining breakpoints, so an address shared by two of them
        // stays marked when one goes.
        ApplyMarks(chip);
    });
    return found;
}

std::vector<Breakpoint> BoardDebugger::Breakpoints() const
{
    Lock lock(m_mutex);
    std::vector<Breakpoint> all;
    for (const auto& [number, b] : m_breakpoints)
        all.push_back(b);
    return all;
}

void BoardDebugger::ApplyMarks(vexa::VexaChip& chip)
{
    mcs51::Core& core = chip.Core();
    core.ClearMarks();
    std::uint8_t watched = 0;
    for (const auto& [number, b] : m_breakpoints) {
        if (b.kind == Breakpoint::Kind::Code)
            for (std::uint16_t address : b.addresses)
                core.MarkAddress(address, true);
        if (b.kind == Breakpoint::Kind::Watch)
            watched |= static_cast<std::uint8_t>(1u << static_cast<int>(b.space));
    }
    // Where an access goes is known only when its instruction is about to run, so each opcode that
    // can touch a watched space is marked and ArmWatches compares the actual address. watched
    // holds one bit per memory space.
    if (watched)
        for (int opcode = 0; opcode < 256; ++opcode)
            if (SpacesTouched(static_cast<std::uint8_t>(opcode)) & watched)
                core.MarkOpcode(static_cast<std::uint8_t>(opcode), true);
}

void BoardDebugger::UpdateEveryInstruction()
{
    if (!m_chip)
        return;
    // Each of these needs a look at the very next instruction, whatever its address; with none of
    // them the marks are enough. Code that changes one of these states must call this method
    // again.
    const bool every = m_halted || m_pauseRequested || m_step.kind || m_usbStop || m_pendingWatch || m_listener;
    m_chip->Core().MonitorEveryInstruction(every);
}

// --- Running and stopping ---

bool BoardDebugger::WithChip(const std::function<void(vexa::VexaChip&)>& work, bool waitWhileRunning)
{
    // Two ways to the chip: lent by the thread held in Park, or taken from the device when nobody
    // runs it. In both, work runs with m_mutex held, so it may change breakpoints and step state
    // directly. Failing both, a halted board or waitWhileRunning means another try after at most 2
    // ms; otherwise the result is false.
    for (;;) {
        {
            Lock lock(m_mutex);
            if (m_detached)
                return false;
            if (m_parked && m_chip) {
                work(*m_chip);
                return true;
            }
        }
        if (m_device->TryWithChip([&](vexa::VexaChip& chip) {
                Lock lock(m_mutex);
                work(chip);
            }))
            return true;
        Lock lock(m_mutex);
        if (!m_halted && !waitWhileRunning)
            return false;
        // Another thread has the chip: it is about to stop here, or it finishes its request.
        m_cv.wait_for(lock, std::chrono::milliseconds(2), [&] { return m_parked || m_detached; });
    }
}

bool BoardDebugger::Inspect(const std::function<void(const ProgramView&)>& look)
{
    {
        Lock lock(m_mutex);
        if (!m_halted)
            return false;
    }
    return WithChip([&](vexa::VexaChip& chip) { look(ProgramView(chip, m_symbols)); });
}

void BoardDebugger::RecordStop(Stop stop, std::uint16_t pc)
{
    stop.pc = pc;
    stop.serial = ++m_serial;
    m_lastStop = stop;
    // A second stop while already halted must not move m_haltedSince, or the time halted so far
    // would be lost.
    if (!m_halted) {
        m_halted = true;
        m_haltedSince = Clock::now();
    }
    // A stop from any cause ends the step, the pause request and the pending watch, so that none
    // of them stops the board a second time.
    m_step = {};
    m_pendingWatch.reset();
    m_pauseRequested = false;
    UpdateEveryInstruction();
    m_cv.notify_all();
}

void BoardDebugger::Park(Lock& lock, mcs51::Core& core, Stop stop)
{
    RecordStop(std::move(stop), core.Pc());
    // From here WithChip may use the chip from other threads: the wait gives up m_mutex while this
    // thread stays inside the core's callback.
    m_parked = true;
    m_cv.notify_all();
    m_cv.wait(lock, [&] { return !m_halted || m_detached; });
    m_parked = false;
}

void BoardDebugger::Resume(const vexa::VexaChip& chip)
{
    // Program counter and cycle count together name this one moment, so Decide lets the
    // instruction at the stop run without hitting its breakpoint again. Let go at 0x0120 after
    // 5000 cycles, that pair passes; when a loop comes back to 0x0120 the count is higher and the
    // breakpoint stops it.
    m_resumePc = chip.Core().Pc();
    m_resumeCycles = chip.Core().Cycles();
    if (m_halted) {
        m_haltedTotal += Clock::now() - m_haltedSince;
        m_halted = false;
    }
    UpdateEveryInstruction();
    m_cv.notify_all();
}

void BoardDebugger::JoinFinishedRunner()
{
    {
        Lock lock(m_mutex);
        // An active runner may be held in Park until Resume, so joining it here could block for
        // good; a finished one is joined without the lock.
        if (m_runnerActive || !m_runner.joinable())
            return;
    }
    m_runner.join();
}

void BoardDebugger::StartRunner()
{
    m_runnerActive = true;
    // RecordStop raises m_serial, so an unchanged value after the run means that no stop ended the
    // step. Idle is then recorded at the chip's program counter, or at the last stop's if another
    // thread has the chip.
    const std::uint64_t serial = m_serial;
    m_runner = std::thread([this, serial] {
        m_device->RunForDebugger(kStepBudget);
        // The program went idle (or stayed held) before the step ended: it stands where it is.
        const bool stood = m_device->TryWithChip([&](vexa::VexaChip& chip) {
            Lock lock(m_mutex);
            if (m_serial == serial && !m_detached && m_step.kind)
                RecordStop(StopFor(Stop::Reason::Idle), chip.Pc());
        });
        Lock lock(m_mutex);
        if (!stood && m_serial == serial && !m_detached && m_step.kind)
            RecordStop(StopFor(Stop::Reason::Idle), m_lastStop ? m_lastStop->pc : 0);
        m_runnerActive = false;
        m_cv.notify_all();
    });
}

void BoardDebugger::Continue()
{
    JoinFinishedRunner();
    WithChip([&](vexa::VexaChip& chip) {
        m_step = {};
        Resume(chip);
    });
}

void BoardDebugger::Step(StepKind kind)
{
    JoinFinishedRunner();
    WithChip([&](vexa::VexaChip& chip) {
        const ProgramView view(chip, m_symbols);
        const Registers registers = view.ReadRegisters();
        m_step = {};
        m_step.kind = kind;
        m_step.line = m_symbols.LineAt(registers.pc);
        m_step.sp = registers.sp;
        if (kind == StepKind::Finish) {
            const auto frames = view.Backtrace();
            if (frames.size() < 2 || frames[0].returnSlot == 0) {
                m_step.kind = StepKind::LineOver; // no caller known: as far as the next line
            } else {
                // A call pushes the low byte of the return address, then the high one, and the
                // stack grows upwards. With 01 in slot 0x23 and 5A in 0x22 the function returns to
                // 0x015A and leaves SP at 0x21.
                const std::uint8_t slot = frames[0].returnSlot;
                const auto iram = chip.Core().InternalRam();
                m_step.returnTo = static_cast<std::uint16_t>((iram[slot] << 8) | iram[slot - 1]);
                m_step.sp = static_cast<std::uint8_t>(slot - 2);
            }
        }
        // A parked thread carries the step itself once Resume wakes it; without one a runner has
        // to run the program.
        const bool parked = m_parked;
        Resume(chip);
        if (!parked)
            StartRunner();
    });
}

bool BoardDebugger::RunTo(const std::string& location, std::string& error)
{
    // Decide removes this temporary breakpoint when it is hit; if something else stops the board
    // first, it stays.
    if (!BreakAt(location, true, std::nullopt, error))
        return false;
    Continue();
    return true;
}

void BoardDebugger::Pause()
{
    {
        Lock lock(m_mutex);
        if (m_detached || (m_halted && m_lastStop))
            return;
        if (!m_halted) {
            m_pauseRequested = true;
            UpdateEveryInstruction();
        }
    }
    // With nobody running the program it stops where it stands (as it does when attached).
    m_device->TryWithChip([&](vexa::VexaChip& chip) {
        Lock lock(m_mutex);
        // Asked again under the lock, since the running thread may have stopped in the meantime.
        // The second case is a halted board that has no recorded stop yet.
        if ((!m_halted && m_pauseRequested) || (m_halted && !m_lastStop))
            RecordStop(Stop{}, chip.Pc());
    });
}

bool BoardDebugger::Halted() const
{
    Lock lock(m_mutex);
    return m_halted;
}

std::optional<Stop> BoardDebugger::WaitForStop(std::uint64_t after, std::chrono::milliseconds timeout)
{
    Lock lock(m_mutex);
    // A stop newer than after ends the wait at once, even if it came before the call; of several,
    // the caller gets the last.
    if (!m_cv.wait_for(lock, timeout, [&] { return m_serial > after || m_detached; }) || m_detached)
        return std::nullopt;
    return m_lastStop;
}

std::optional<Stop> BoardDebugger::LastStop() const
{
    Lock lock(m_mutex);
    return m_lastStop;
}

std::uint64_t BoardDebugger::StopSerial() const
{
    Lock lock(m_mutex);
    return m_serial;
}

void BoardDebugger::SetInstructionListener(InstructionListener listener)
{
    Lock lock(m_mutex);
    m_listener = std::move(listener);
    UpdateEveryInstruction();
}

// --- The chip's side ---

void BoardDebugger::AttachedTo(vexa::VexaChip* chip)
{
    Lock lock(m_mutex);
    // The chip can be null, and then there is nothing to mark; otherwise the marks are set on it
    // from the current breakpoints.
    m_chip = chip;
    if (!chip)
        return;
    ApplyMarks(*chip);
    UpdateEveryInstruction();
}

void BoardDebugger::UsbEventHappened(const vexa::UsbEvent& event)
{
    Lock lock(m_mutex);
    for (auto& [number, b] : m_breakpoints) {
        if (b.kind != Breakpoint::Kind::Usb || !b.usb.Matches(event))
            continue;
        ++b.hits;
        Stop stop;
        stop.reason = Stop::Reason::Usb;
        stop.breakpoint = number;
        stop.detail = UsbEventText(event);
        // The stop is only noted here: Decide takes it before the next instruction, where the
        // thread can be parked. Only the first matching rule counts a hit.
        m_usbStop = stop;
        UpdateEveryInstruction();
        return;
    }
}

bool BoardDebugger::BeforeInstruction(mcs51::Core& core)
{
    Lock lock(m_mutex);
    if (m_detached)
        return false;
    // WatchHit goes first because it judges the access made by the instruction before this one.
    // ArmWatches goes last, after any stay in Park, because it notes the values as they are just
    // before this instruction runs.
    std::optional<Stop> stop = WatchHit(core);
    if (!stop)
        stop = Decide(core);
    if (stop)
        Park(lock, core, std::move(*stop));
    if (m_detached)
        return false;
    if (m_listener)
        m_listener(core);
    ArmWatches(core);
    UpdateEveryInstruction();
    return false;
}

std::optional<Stop> BoardDebugger::Decide(mcs51::Core& core)
{
    const std::uint16_t pc = core.Pc();
    // m_halted can still be set here when a request starts the chip of a board that was stopped
    // while nobody ran it; it is then held at once.
    if (m_halted || m_pauseRequested)
        return Stop{};
    if (m_usbStop) {
        Stop stop = *m_usbStop;
        m_usbStop.reset();
        return stop;
    }
    if (pc == m_resumePc && core.Cycles() == m_resumeCycles)
        return std::nullopt; // where the board was let go
    for (auto it = m_breakpoints.begin(); it != m_breakpoints.end(); ++it) {
        Breakpoint& b = it->second;
        if (b.kind != Breakpoint::Kind::Code ||
            std::find(b.addresses.begin(), b.addresses.end(), pc) == b.addresses.end())
            continue;
        if (b.condition && m_chip) {
            const auto value = ProgramView(*m_chip, m_symbols).Scalar(b.condition->name);
            if (!value || !Compare(*value, b.condition->op, b.condition->value))
                continue;
        }
        ++b.hits;
        Stop stop;
        stop.reason = Stop::Reason::Breakpoint;
        stop.breakpoint = b.number;
        // The number was copied above because erase destroys b, and the return below keeps the
        // loop off the dead iterator.
        if (b.temporary) {
            m_breakpoints.erase(it);
            if (m_chip)
                ApplyMarks(*m_chip);
        }
        return stop;
    }
    if (!m_step.kind)
        return std::nullopt;
    const std::uint8_t sp = core.SfrValue(mcs51::Sfr::SP);
    switch (*m_step.kind) {
    case StepKind::Instruction: return StopFor(Stop::Reason::Step);
    case StepKind::LineInto:
    case StepKind::LineOver: {
        const auto line = m_symbols.LineAt(pc);
        if (!line || line == m_step.line)
            return std::nullopt;
        // A jump into the middle of a line's code is no stop; the step ends only at an address
        // where the line starts.
        const auto starts = m_symbols.AddressesOf(*line);
        if (std::find(starts.begin(), starts.end(), pc) == starts.end())
            return std::nullopt;
        // With SP at 0x20 when the step began, a call raises it to 0x22 or more, so the called
        // lines are passed over until the return brings it back.
        if (*m_step.kind == StepKind::LineOver && sp > m_step.sp)
            return std::nullopt; // inside a call the line made
        return StopFor(Stop::Reason::Step);
    }
    case StepKind::Finish:
        // The stack test keeps a deeper recursive call that returns to the same address from
        // ending the step early.
        if (pc == m_step.returnTo && sp <= m_step.sp)
            return StopFor(Stop::Reason::Finish);
        return std::nullopt;
    }
    return std::nullopt;
}

void BoardDebugger::ArmWatches(const mcs51::Core& core)
{
    if (!m_chip)
        return;
    bool any = false;
    for (const auto& [number, b] : m_breakpoints)
        any = any || b.kind == Breakpoint::Kind::Watch;
    if (!any)
        return;
    const InstructionAccesses accesses = AccessesAt(core);
    for (const auto& [number, b] : m_breakpoints) {
        if (b.kind != Breakpoint::Kind::Watch)
            continue;
        for (int i = 0; i < accesses.count; ++i) {
            const MemoryAccess& a = accesses.items[i];
            // The range is half open: a variable of 2 bytes at 0x30 covers 0x30 and 0x31.
            if (a.space != b.space || a.address < b.address || a.address >= b.address + b.size)
                continue;
            // Access takes both directions and Read only reads; the other kinds take writes, and
            // WatchHit finds out whether a Change really changed anything.
            const bool wanted = b.watch == WatchKind::Access || (a.write && b.watch != WatchKind::Read) ||
                                (!a.write && b.watch == WatchKind::Read);
            if (!wanted)
                continue;
            // The old bytes are copied now, before the instruction runs. Only the first matching
            // watch is armed, so one instruction yields at most one watch stop.
            m_pendingWatch = PendingWatch{
                b.number, ProgramView(*m_chip, m_symbols).Bytes(b.space, b.address, static_cast<std::size_t>(b.size)),
                a.write};
            return;
        }
    }
}

std::optional<Stop> BoardDebugger::WatchHit(mcs51::Core&)
{
    if (!m_pendingWatch || !m_chip)
        return std::nullopt;
    const PendingWatch pending = std::move(*m_pendingWatch);
    // Used up whatever the outcome, so each access is judged once; its breakpoint may have been
    // deleted since it was armed.
    m_pendingWatch.reset();
    const auto it = m_breakpoints.find(pending.number);
    if (it == m_breakpoints.end())
        return std::nullopt;
    Breakpoint& b = it->second;
    const auto now = ProgramView(*m_chip, m_symbols).Bytes(b.space, b.address, static_cast<std::size_t>(b.size));
    // Writing 5 over 5 does not stop a Change watch; the other kinds stop on the access itself.
    if (b.watch == WatchKind::Change && now == pending.before)
        return std::nullopt;
    ++b.hits;
    Stop stop;
    stop.reason = Stop::Reason::Watchpoint;
    stop.breakpoint = b.number;
    stop.detail = pending.wrote ? StrFormat("old %lld new %lld", static_cast<long long>(AsNumber(pending.before)),
                                            static_cast<long long>(AsNumber(now)))
                                : StrFormat("value %lld", static_cast<long long>(AsNumber(now)));
    return stop;
}

} // namespace varnel::debug
