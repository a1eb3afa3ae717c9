// The debug engine on a simulated board running a C firmware built here with sdcc --debug:
// breakpoints hit while a host request waits, stepping, variables and registers, watchpoints,
// USB breakpoints, and host waits that do not count the time the board stood still.
#include "debug/BoardDebugger.h"
#include "DebugBoard.h"
#include "sim/vexa/VexaRegs.h"

#include <gtest/gtest.h>

#include <thread>

namespace varnel::test {
namespace {

using debug::BoardDebugger;
using debug::Stop;
using namespace std::chrono_literals;

constexpr auto kStopWait = 10s; // a bound, never waited out when the engine works
// The top bit of a request type gives the direction, set for device to host, and 0x40 marks a
// vendor request to the device: 0x80 + 0x40 = 0xC0.
constexpr std::uint8_t kVendorIn = 0xC0, kVendorOut = 0x40;

// The firmware is built once for the suite, but each test gets its own board, download and
// debugger, so counters in the firmware start afresh. Tests set their breakpoints first, call
// Continue, and send host requests from another thread while their own thread drives the debugger.
class BoardDebuggerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_ihx = BuildTestFirmware("usbecho", s_log); }

    void SetUp() override
    {
        // A failed build is reported here, not in the suite set-up, so that each test fails with
        // the log of sdcc and its body does not run.
        ASSERT_FALSE(s_ihx.empty()) << "sdcc could not build usbecho.c (scripts/install-deps installs sdcc):\n"
                                    << s_log;
        std::string error;
        m_backend = MakeSimBackend(SimOptions{"board", "", false}, error);
        ASSERT_TRUE(m_backend) << error;
        m_device = m_backend->Device(0);
        Download(*m_device, InternalImage(s_ihx));
        auto symbols = debug::LoadSymbolsBeside(s_ihx);
        ASSERT_TRUE(symbols);
        // The symbol table moves into the debugger; tests reach it through Symbols() from then on.
        m_debugger = BoardDebugger::Attach(m_device, std::move(symbols->table));
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp stopped early, in which case there is no debugger yet.
        if (m_debugger)
            m_debugger->Detach();
    }

    // The outcome of a host request; one the board still holds after the bound fails the
    // test, and the debugger lets it go.
    template <typename T>
    T Outcome(std::future<T>& future)
    {
        // Without the bound, get() would wait for as long as the board is held, and so would the
        // destructor of a future made by std::async. Detaching ends that wait. get() also empties
        // the future, so call this once for each request.
        if (future.wait_for(kStopWait) != std::future_status::ready) {
            ADD_FAILURE() << "the host request did not complete";
            m_debugger->Detach();
        }
        return future.get();
    }

    // Waits for the next stop after the last one seen.
    Stop NextStop()
    {
        // Stops are told apart by serial number, not by the moment of the call. After a time-out
        // m_seen keeps its value and the caller gets a default Stop, so the checks that follow
        // fail too.
        const auto stop = m_debugger->WaitForStop(m_seen, kStopWait);
        EXPECT_TRUE(stop) << "the board did not stop";
        if (!stop)
            return {};
        m_seen = stop->serial;
        return *stop;
    }
    int Break(const std::string& location)
    {
        std::string error;
        // Sets a breakpoint without a condition. A refused location fails the test and gives 0.
        const auto number = m_debugger->BreakAt(location, false, std::nullopt, error);
        EXPECT_TRUE(number) << error;
        return number.value_or(0);
    }
    // The name has no folder because sdcc is run inside the build folder on the bare file name.
    std::string LineText(int line) { return "usbecho.c:" + std::to_string(line); }
    std::optional<debug::SourceLine> LineOfStop(const Stop& stop) { return m_debugger->Symbols().LineAt(stop.pc); }
    std::string Print(const std::string& name)
    {
        std::string text;
        EXPECT_TRUE(m_debugger->Inspect([&](const debug::ProgramView& view) {
            // The lookup takes the current program counter along with the name, so a local of the
            // function being executed can be found. The value is turned into text inside the
            // callback, and only that text leaves it.
            const debug::Variable* v = view.Lookup(name, view.ReadRegisters().pc);
            text = v ? view.FormatValue(*v) : "<none>";
        }));
        return text;
    }

    static fs::path s_ihx;
    static std::string s_log;
    SimBackend m_backend;
    std::shared_ptr<SimDevice> m_device;
    std::shared_ptr<BoardDebugger> m_debugger;
    std::uint64_t m_seen = 0;
};

fs::path BoardDebuggerTest::s_ihx;
std::string BoardDebuggerTest::s_log;

std::vector<std::uint8_t> Report()
{
    // The firmware's whole answer to request 0xB6, 18 bytes. A host asking for 64 gets just these,
    // since the outcome's data is cut to the number of bytes moved.
    return {18, 1, 0x00, 0x02, 0xFF, 0, 0, 64, 0x09, 0x12, 0x42, 0x00, 0x01, 0x00, 1, 2, 0, 1};
}

TEST_F(BoardDebuggerTest, ABreakpointHoldsTheRequestWhileTheDeveloperStepsThenItCompletes)
{
    // The line is found by its text, so edits elsewhere in the firmware do not shift the
    // breakpoint; the text must stay the first of its kind in the file.
    const int handlerLine = LineOf("usbecho", "send_report(SETUPDAT[6]);");
    const int breakpoint = Break(LineText(handlerLine));
    m_debugger->Continue();
    // The request has to run on another thread: this one must stay free to continue the board that
    // the request is waiting for.
    auto request = VendorRequestAsync(*m_device, kVendorIn, 0xB6, 0, 64, 3000ms);

    Stop stop = NextStop();
    EXPECT_EQ(stop.reason, Stop::Reason::Breakpoint);
    EXPECT_EQ(stop.breakpoint, breakpoint);
    EXPECT_EQ(LineOfStop(stop), (debug::SourceLine{"usbecho.c", handlerLine}));
    EXPECT_EQ(request.wait_for(0s), std::future_status::timeout) << "the request must wait for the board";
    EXPECT_EQ(Print("requests"), "1");
    // Values print in decimal: 0xB6 is 11 * 16 + 6 = 182.
    EXPECT_EQ(Print("last_request"), "182");
    EXPECT_EQ(Print("request"), "182") << "a local in a register of the current bank";

    // Into send_report, a line further, then back out to the handler's caller.
    m_debugger->Step(debug::StepKind::LineInto);
    stop = NextStop();
    ASSERT_EQ(stop.reason, Stop::Reason::Step);
    const debug::Function* inside = m_debugger->Symbols().FunctionAt(stop.pc);
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->name, "send_report");
    std::vector<std::string> frames;
    m_debugger->Inspect([&](const debug::ProgramView& view) {
        for (const debug::Frame& f : view.Backtrace())
            frames.push_back(f.function);
    });
    // The innermost function comes first.
    EXPECT_EQ(frames, (std::vector<std::string>{"send_report", "handle_setup", "main"}));

    m_debugger->Step(debug::StepKind::LineOver);
    stop = NextStop();
    EXPECT_EQ(stop.reason, Stop::Reason::Step);
    // Only a line below the function's first one is asked for, so the test does not depend on how
    // sdcc divides the body into steps.
    EXPECT_GT(LineOfStop(stop)->line,
              m_debugger->Symbols().LineAt(m_debugger->Symbols().FunctionNamed("send_report")->low)->line);

    m_debugger->Step(debug::StepKind::Finish);
    stop = NextStop();
    EXPECT_EQ(stop.reason, Stop::Reason::Finish);
    EXPECT_EQ(m_debugger->Symbols().FunctionAt(stop.pc)->name, "handle_setup");

    m_debugger->Delete(breakpoint);
    m_debugger->Continue();
    const RequestOutcome outcome = Outcome(request);
    EXPECT_EQ(outcome.error, 0);
    EXPECT_EQ(outcome.data, Report());
}

TEST_F(BoardDebuggerTest, TimeStoppedAtABreakpointDoesNotCountTowardsTheHostsTimeOuts)
{
    // Time-outs shortened for the test; the board is held several times longer than them.
    constexpr auto kTimeout = 150ms;
    // Four times the time-out: if stopped time counted, both transfers below would have run out
    // long before Continue.
    constexpr auto kHeld = 600ms;
    m_device->SetBulkTimeout(kTimeout);
    const int take = Break("take_packet");
    Break(LineText(LineOf("usbecho", "send_report(SETUPDAT[6]);")));
    m_debugger->Continue();

    auto control = VendorRequestAsync(*m_device, kVendorIn, 0xB6, 0, 18, kTimeout);
    NextStop();
    std::this_thread::sleep_for(kHeld);
    m_debugger->Continue();
    const RequestOutcome answered = Outcome(control);
    EXPECT_EQ(answered.error, 0);
    EXPECT_EQ(answered.data, Report());

    std::vector<std::uint8_t> data(8192);
    // The second term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while byte
    // 256 is 1792 + 1, which is 1 in eight bits. A lost or swapped block would therefore show in
    // the comparison.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    auto bulk = std::async(std::launch::async, [&] {
        std::uint32_t moved = 0;
        const int error = m_device->BulkTransfer(0x02, data, kTimeout, moved);
        return std::make_pair(error, moved);
    });
    const Stop stop = NextStop();
    EXPECT_EQ(stop.breakpoint, take);
    std::this_thread::sleep_for(kHeld);
    // Deleted before going on, because a further call of take_packet would stop the board again
    // with nobody left to continue it.
    m_debugger->Delete(take);
    m_debugger->Continue();
    const auto [error, moved] = Outcome(bulk);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(moved, data.size());
    const auto memory = m_device->ExternalMemory();
    // The 8192 bytes fill 0x4000 to 0x5FFF, just above the firmware's variables, which the build
    // flags place at 0x3000 to 0x3FFF.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), memory.begin() + 0x4000)) << "the data arrived whole";
}

TEST_F(BoardDebuggerTest, WatchpointsAndUsbBreakpointsStopAfterTheirEvent)
{
    struct Case {
        std::string name;
        // A function, so that each stop is set only when its turn comes and the earlier one is
        // gone.
        std::function<int()> set;
        Stop::Reason reason;
        std::string detail; // empty: not checked
    };
    std::string error;
    // The cases share one board, so their order counts: "old 0 new 1" holds only while no request
    // has been served, and the watch on that variable must stay first.
    const std::vector<Case> cases{
        {"external RAM variable", [&] { return *m_debugger->Watch("requests", debug::WatchKind::Write, error); },
         Stop::Reason::Watchpoint, "old 0 new 1"},
        {"endpoint register", [&] { return *m_debugger->Watch("EP0CS", debug::WatchKind::Write, error); },
         Stop::Reason::Watchpoint, ""},
        {"vendor request 0xB7",
         [&] {
             debug::UsbStopRule rule;
             rule.request = 0xB7;
             return m_debugger->BreakOnUsb(rule, "setup 0xb7");
         },
         Stop::Reason::Usb, "SETUP 40 b7 34 12 00 00 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int number = c.set();
        m_debugger->Continue();
        // 0xB6 first: only the watchpoints stop on it; 0xB7 reaches the USB breakpoint.
        auto requests = std::async(std::launch::async, [&] {
            // get() finishes the first request before the second is sent, which fixes the order
            // the board sees.
            const int first = VendorRequestAsync(*m_device, kVendorIn, 0xB6, 0, 18, 3000ms).get().error;
            const int second = VendorRequestAsync(*m_device, kVendorOut, 0xB7, 0x1234, 0, 3000ms).get().error;
            return std::make_pair(first, second);
        });
        const Stop stop = NextStop();
        EXPECT_EQ(stop.reason, c.reason);
        EXPECT_EQ(stop.breakpoint, number);
        if (!c.detail.empty()) {
            EXPECT_EQ(stop.detail, c.detail);
        } else {
            // EP0CS is written once, at the end of send_report: the stop is right after it.
            std::uint8_t previous = 0;
            m_debugger->Inspect([&](const debug::ProgramView& view) {
                // The instruction that wrote is one byte long, so its opcode lies directly before
                // the program counter.
                previous = view.Byte(debug::MemorySpace::Code, static_cast<std::uint16_t>(stop.pc - 1));
            });
            EXPECT_EQ(m_debugger->Symbols().FunctionAt(stop.pc)->name, "send_report");
            EXPECT_EQ(previous, 0xF0) << "MOVX @DPTR,A wrote it";
        }
        m_debugger->Delete(number);
        m_debugger->Continue();
        EXPECT_EQ(Outcome(requests), std::make_pair(0, 0));
        m_debugger->Pause();
        // The pause is itself a stop with a serial. Marking it as seen keeps the next round's
        // NextStop from returning it in place of the awaited one.
        m_seen = m_debugger->StopSerial();
    }
}

TEST_F(BoardDebuggerTest, StepInstructionAndConditionsOnMemory)
{
    // Two breakpoints at handle_setup: one whose condition never holds, one on wLength.
    std::string error;
    // The host sends only 0xB6 in this test, so last_request never becomes 7.
    const auto never = m_debugger->BreakAt("handle_setup", false, debug::ParseCondition("last_request == 7"), error);
    ASSERT_TRUE(never) << error;
    const auto once = m_debugger->BreakAt("handle_setup", false, debug::ParseCondition("xdata[0x7f6e] >= 18"), error);
    ASSERT_TRUE(once) << error;
    m_debugger->Continue();
    auto small = VendorRequestAsync(*m_device, kVendorIn, 0xB6, 0, 4, 3000ms);
    // Waiting for this answer first means that a later stop can only come from the second request.
    // The condition is false for 4 >= 18 and true for 64 >= 18.
    EXPECT_EQ(Outcome(small).data.size(), 4u) << "wLength 4: no stop";
    auto full = VendorRequestAsync(*m_device, kVendorIn, 0xB6, 0, 64, 3000ms);
    Stop stop = NextStop();
    // Both breakpoints share an address, so the number must be that of the one whose condition
    // held.
    EXPECT_EQ(stop.breakpoint, *once);

    debug::Registers before;
    m_debugger->Inspect([&](const debug::ProgramView& view) { before = view.ReadRegisters(); });
    m_debugger->Step(debug::StepKind::Instruction);
    stop = NextStop();
    debug::Registers after;
    m_debugger->Inspect([&](const debug::ProgramView& view) { after = view.ReadRegisters(); });
    EXPECT_EQ(stop.reason, Stop::Reason::Step);
    EXPECT_NE(after.pc, before.pc);
    // The cycle count shows that the instruction was executed and the program counter not merely
    // moved.
    EXPECT_GT(after.cycles, before.cycles);
    m_debugger->Continue();
    EXPECT_EQ(Outcome(full).data, Report());
}

} // namespace
} // namespace varnel::test
