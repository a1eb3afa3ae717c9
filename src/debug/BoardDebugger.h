#pragma once

// The debug engine for one simulated board: breakpoints on code, watchpoints on data, stops on
// USB traffic, stepping, and the board held where it stopped. The program runs in whichever
// thread asks the chip for work (a host request, a catch-up, a step); when it stops, that
// thread waits inside the core until the developer lets it go on, so a host request under way
// waits with it while the chip's time stands still.

#include "debug/MemoryAccess.h"
#include "debug/ProgramView.h"
#include "debug/SymbolTable.h"
#include "sim/SimDevice.h"
#include "sim/vexa/ChipObserver.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace varnel::debug {

// "A == 3", "count >= 2", "xdata[0x3000] != 0": a value compared with a number.
struct Condition {
    std::string name;
    std::string op; // == != < <= > >=
    std::int64_t value = 0;
    std::string Text() const { return name + " " + op + " " + std::to_string(value); }
};
std::optional<Condition> ParseCondition(const std::string& text);

enum class WatchKind { Write, Read, Access, Change };

// A stop on the host's traffic: a setup packet (optionally of one bmRequestType and
// bRequest), data on or from an endpoint, a bus reset, a renumeration.
struct UsbStopRule {
    vexa::UsbEvent::Kind kind = vexa::UsbEvent::Kind::Setup;
    std::optional<std::uint8_t> requestType;
    std::optional<std::uint8_t> request;
    std::optional<std::uint8_t> endpoint;
    bool Matches(const vexa::UsbEvent& event) const;
};

struct Breakpoint {
    enum class Kind { Code, Watch, Usb };
    int number = 0;
    Kind kind = Kind::Code;
    std::string what; // as given: "echo.c:42", "main", "*0x0123", "counter", "setup 0xb6"
    // Code
    std::vector<std::uint16_t> addresses;
    bool temporary = false;
    std::optional<Condition> condition;
    // Watch
    MemorySpace space = MemorySpace::Internal;
    std::uint16_t address = 0;
    int size = 1;
    WatchKind watch = WatchKind::Write;
    // Usb
    UsbStopRule usb;
    int hits = 0;
};

struct Stop {
    enum class Reason { Paused, Breakpoint, Watchpoint, Usb, Step, Finish, Idle };
    Reason reason = Reason::Paused;
    int breakpoint = 0;
    std::uint16_t pc = 0;
    std::string detail; // a watchpoint's old and new value, the USB event
    std::uint64_t serial = 0;
};

enum class StepKind { Instruction, LineInto, LineOver, Finish };

class BoardDebugger : public vexa::ChipObserver, public std::enable_shared_from_this<BoardDebugger> {
public:
    // Attaches to the board's chip; from then on the board stands halted at the next
    // instruction it would run, until Continue.
    static std::shared_ptr<BoardDebugger> Attach(std::shared_ptr<SimDevice> device, SymbolTable symbols);
    ~BoardDebugger() override;
    // Lets a waiting program go on and leaves the chip.
    void Detach();

    const SymbolTable& Symbols() const { return m_symbols; }

    // Code addresses of "FILE:LINE", "LINE" (in the file of the stop), "FUNCTION", "*ADDRESS".
    std::vector<std::uint16_t> Resolve(const std::string& location, std::string& error) const;
    std::optional<int> BreakAt(const std::string& location, bool temporary, std::optional<Condition> condition,
                               std::string& error);
    // "NAME" (a variable), "EP0CS" (a USB register), "SPACE[ADDRESS]".
    std::optional<int> Watch(const std::string& target, WatchKind kind, std::string& error);
    int BreakOnUsb(const UsbStopRule& rule, const std::string& text);
    bool Delete(int number);
    std::vector<Breakpoint> Breakpoints() const;

    // The board goes on; a step runs until its end (with no host request under way, the
    // debugger runs the program itself for up to a second of chip time).
    void Continue();
    void Step(StepKind kind);
    // Runs to the code of a location (a one-time breakpoint and Continue).
    bool RunTo(const std::string& location, std::string& error);
    // Stops the board at its next instruction.
    void Pause();
    bool Halted() const;
    // Waits up to 'timeout' for a stop newer than 'after' (a Stop's serial).
    std::optional<Stop> WaitForStop(std::uint64_t after, std::chrono::milliseconds timeout);
    std::optional<Stop> LastStop() const;
    std::uint64_t StopSerial() const;

    // Runs 'look' with the program's state; the board must be halted (it waits for a thread
    // that is about to stop). False when the board runs.
    bool Inspect(const std::function<void(const ProgramView&)>& look);

    // Told of every instruction before it runs (coverage, the trace); null for nobody. Set
    // while halted.
    using InstructionListener = std::function<void(const mcs51::Core& core)>;
    void SetInstructionListener(InstructionListener listener);

    // --- vexa::ChipObserver ---
    bool BeforeInstruction(mcs51::Core& core) override;
    void AttachedTo(vexa::VexaChip* chip) override;
    void UsbEventHappened(const vexa::UsbEvent& event) override;
    std::chrono::nanoseconds HaltedTime() const override;

private:
    using Lock = std::unique_lock<std::mutex>;
    struct StepState {
        std::optional<StepKind> kind;
        std::optional<SourceLine> line; // where a line step began
        std::uint8_t sp = 0;
        std::uint16_t returnTo = 0; // Finish: the caller's code after the call
    };
    struct PendingWatch {
        int number = 0;
        std::vector<std::uint8_t> before;
        bool wrote = false;
    };

    BoardDebugger(std::shared_ptr<SimDevice> device, SymbolTable symbols);

    // Runs 'work' with the chip held still: inside a stopped thread, or with the device's
    // chip lock. Waits while another thread is about to stop.
    bool WithChip(const std::function<void(vexa::VexaChip&)>& work, bool waitWhileRunning = true);
    std::optional<Stop> Decide(mcs51::Core& core);
    std::optional<Stop> WatchHit(mcs51::Core& core);
    void ArmWatches(const mcs51::Core& core);
    void Park(Lock& lock, mcs51::Core& core, Stop stop);
    // The board halts with this stop; called with m_mutex held.
    void RecordStop(Stop stop, std::uint16_t pc);
    // The board goes on from where the chip stands; called with m_mutex held.
    void Resume(const vexa::VexaChip& chip);
    void JoinFinishedRunner();
    // Marks in the core for the breakpoints and watchpoints; with the chip still.
    void ApplyMarks(vexa::VexaChip& chip);
    // Whether the core must ask at every instruction; called with m_mutex held.
    void UpdateEveryInstruction();
    void StartRunner();

    const std::shared_ptr<SimDevice> m_device;
    const SymbolTable m_symbols;

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    vexa::VexaChip* m_chip = nullptr;
    bool m_detached = false;
    bool m_halted = true;  // the developer holds the board
    bool m_parked = false; // a thread waits inside the core
    bool m_pauseRequested = false;
    std::uint64_t m_resumeCycles = ~std::uint64_t{0}; // where the board was let go: no stop there
    std::uint16_t m_resumePc = 0;
    StepState m_step;
    std::optional<Stop> m_lastStop;
    std::uint64_t m_serial = 0;
    std::optional<Stop> m_usbStop; // a USB breakpoint hit: stop before the next instruction
    std::optional<PendingWatch> m_pendingWatch;
    std::map<int, Breakpoint> m_breakpoints;
    int m_nextNumber = 1;
    InstructionListener m_listener;
    std::chrono::nanoseconds m_haltedTotal{};
    std::chrono::steady_clock::time_point m_haltedSince = std::chrono::steady_clock::now();
    std::thread m_runner;
    bool m_runnerActive = false;
};

std::string StopReasonName(Stop::Reason reason);

} // namespace varnel::debug
