/*
 * Drives the simulated chip for a host: each request is placed in the USB block, then RunUntil
 * runs the core until the block shows the wanted state or a limit is reached. Completed requests
 * end with Settle, which gives the program time to return to its idle loop. Simulated time is
 * counted in core cycles, and time-outs and pacing are derived from it. A held chip runs no
 * program; Boot and SetHeld(false) both start it through Release.
 */
#include "sim/vexa/VexaChip.h"

#include "platform/StrFormat.h"
#include "sim/vexa/VexaRegs.h"

#include <algorithm>
#include <cerrno>
#include <thread>

namespace varnel::vexa {
namespace {

using Clock = std::chrono::steady_clock;

// How long a program may take to get back to its idle loop after a request or a release
// (simulated time); a program that never idles is cut off there.
constexpr std::chrono::milliseconds kSettleTime{20};
// With realistic timing the core runs in slices of this much simulated time.
constexpr std::chrono::microseconds kPaceSlice{500};

} // namespace

// m_core must stay declared before m_eeprom and m_block, as both are built from it.
VexaChip::VexaChip(std::vector<std::uint8_t> eeprom)
    : m_eeprom(std::move(eeprom), m_core.CyclesPerSecond()), m_block(m_core, m_eeprom)
{}

VexaChip::~VexaChip()
{
    // Tells an attached observer that it no longer has a chip.
    SetObserver(nullptr);
}

std::uint64_t VexaChip::CyclesFor(Timeout timeout) const
{
    // A negative time-out counts as zero. At 2,000,000 cycles a second, 20 ms gives 40,000 cycles.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(timeout.count(), 0)) * m_core.CyclesPerSecond() / 1000;
}

void VexaChip::SetHeld(bool held)
{
    // Repeating the current state does nothing, so a second release does not restart a running
    // program.
    if (held == m_held)
        return;
    m_held = held;
    if (held) {
        m_block.Reset();
        return;
    }
    Release(0);
}

void VexaChip::Release(std::uint16_t start)
{
    m_held = false;
    m_core.Reset();
    // Comes after the reset, which would otherwise put the 8051 back at address 0.
    m_core.SetPc(start);
    Settle();
}

BootOutcome VexaChip::Boot()
{
    std::uint64_t now = m_core.Cycles();
    BootOutcome outcome = RunBootLoader(m_eeprom, m_core.Memory(), now);
    // The time spent loading is added to the core's clock before the program starts.
    m_core.Skip(now - m_core.Cycles());
    if (outcome.kind == BootOutcome::Kind::Code && m_held)
        Release(outcome.start);
    return outcome;
}

// For an idle time of 3 s, 1 s is simulated and 2 s are returned.
std::chrono::nanoseconds VexaChip::CatchUp(std::chrono::nanoseconds idle)
{
    if (idle.count() <= 0)
        return {};
    const auto run = std::min<std::chrono::nanoseconds>(idle, kMaxCatchUp);
    // The cap on 'run' also bounds this product, to 10^9 times the cycles per second.
    const std::uint64_t cycles = static_cast<std::uint64_t>(run.count()) * m_core.CyclesPerSecond() / 1'000'000'000;
    const std::uint64_t start = m_core.Cycles();
    if (!m_held && !m_core.Faulted()) {
        m_catchingUp = true;
        RunUntil([] { return false; }, cycles);
        m_catchingUp = false;
    }
    // An idle, held or halted program lets the rest of the time pass without a change.
    const std::uint64_t ran = m_core.Cycles() - start;
    // The last instruction may run past the budget; the test keeps the unsigned difference from
    // wrapping.
    if (ran < cycles)
        m_core.Skip(cycles - ran);
    return idle - run;
}

std::string VexaChip::Fault() const
{
    if (m_held || !m_core.Faulted())
        return {};
    return StrFormat("undefined opcode 0x%02X at 0x%04X", m_core.Memory()[m_core.Pc()], m_core.Pc());
}

VexaChip::RunEnd VexaChip::RunUntil(const std::function<bool()>& done, std::uint64_t budget,
                                    const std::function<bool()>& cancelled)
{
    const std::uint64_t start = m_core.Cycles();
    const Clock::time_point wallStart = Clock::now();
    const bool paced = m_realisticTiming && !m_catchingUp;
    // At 2,000,000 cycles a second this is 1000 cycles.
    const std::uint64_t pacedSlice = m_core.CyclesPerSecond() * kPaceSlice.count() / 1'000'000;
    // Unpaced, a run that the host may cancel or a debugger pause still looks up now and then.
    const std::uint64_t slice = (paced || cancelled || m_observer) ? pacedSlice : budget;
    // Time stopped at the debugger is no time the pacing owes.
    const std::chrono::nanoseconds haltedAtStart = m_observer ? m_observer->HaltedTime() : std::chrono::nanoseconds{};
    // An idle mark left by the previous run would otherwise end this one before the program saw
    // the request.
    m_block.ClearIdle(); // the host has just given the program something new
    while (!done()) {
        if (m_held || m_core.Faulted())
            return RunEnd::Stopped;
        if (cancelled && cancelled())
            return RunEnd::Cancelled;
        const std::uint64_t used = m_core.Cycles() - start;
        if (used >= budget)
            return RunEnd::Budget;
        if (m_block.Idle())
            return RunEnd::Idle;
        m_core.Run(std::min(budget - used, slice));
        if (paced) {
            const auto simulated =
                std::chrono::nanoseconds((m_core.Cycles() - start) * 1'000'000'000 / m_core.CyclesPerSecond());
            const auto halted = m_observer ? m_observer->HaltedTime() - haltedAtStart : std::chrono::nanoseconds{};
            // The target is reckoned from the start of the run, not from the last slice, so
            // sleeping errors do not add up. A run that lags behind does not sleep.
            std::this_thread::sleep_until(wallStart + simulated + halted);
        }
    }
    return RunEnd::Done;
}

void VexaChip::SetObserver(ChipObserver* observer)
{
    // The old observer is let go before the new one is attached; passing the same one again skips
    // this step.
    if (m_observer && m_observer != observer)
        m_observer->AttachedTo(nullptr);
    m_observer = observer;
    m_core.SetMonitor(observer);
    m_block.SetObserver(observer);
    if (observer)
        observer->AttachedTo(this);
}

void VexaChip::RunForDebugger(Timeout budget)
{
    if (!m_held)
        RunUntil([] { return false; }, CyclesFor(budget));
}

void VexaChip::Settle()
{
    // The outcome is ignored: idle, halted and out of time all end the settling.
    RunUntil([] { return false; }, CyclesFor(kSettleTime));
}

VexaChip::Result VexaChip::Unfinished(RunEnd end, std::size_t moved)
{
    // Idle and Stopped both become EAGAIN; only a used-up budget is a time-out. The count of bytes
    // already moved is kept.
    return {end == RunEnd::Budget ? ETIMEDOUT : EAGAIN, static_cast<std::uint32_t>(moved)};
}

VexaChip::Result VexaChip::Control(const UsbSetup& setup, std::span<std::uint8_t> data, Timeout timeout,
                                   const std::function<bool()>& cancelled)
{
    if (m_held)
        return {EPIPE, 0}; // no program to hand the request to: the chip refuses it
    // The block keeps a view of 'data', not a copy, so EndControl must run before this method
    // returns.
    m_block.BeginControl(setup, data);
    const RunEnd end = RunUntil([this] { return m_block.Control() != VexaUsbBlock::ControlState::Pending; },
                                CyclesFor(timeout), cancelled);
    const VexaUsbBlock::ControlState state = m_block.Control();
    // Read before EndControl, which sets the count back to zero.
    Result result{0, m_block.ControlTransferred()};
    m_block.EndControl();
    // Still pending means the program idled, halted, ran out of time or was cancelled. No settling
    // follows.
    if (state == VexaUsbBlock::ControlState::Pending)
        return {end == RunEnd::Cancelled ? ECANCELED : ETIMEDOUT, 0};
    if (state == VexaUsbBlock::ControlState::Stalled)
        result = {EPIPE, 0};
    Settle();
    return result;
}

VexaChip::Result VexaChip::BulkOut(std::span<const std::uint8_t> data, Timeout timeout)
{
    const std::uint64_t budget = CyclesFor(timeout);
    std::size_t sent = 0;
    // The body runs at least once, so empty data goes out as one zero-length packet. 150 bytes go
    // as 64, 64 and 22.
    do {
        // Each packet gets the full budget, as RunUntil counts from its own start.
        const RunEnd end = RunUntil([this] { return m_block.Ep2OutArmed(); }, budget);
        if (end != RunEnd::Done)
            return Unfinished(end, sent);
        const std::size_t n = std::min(kPacketSize, data.size() - sent);
        m_block.PutEp2Out(data.subspan(sent, n));
        sent += n;
    } while (sent < data.size());
    Settle();
    return {0, static_cast<std::uint32_t>(sent)};
}

VexaChip::Result VexaChip::BulkIn(std::span<std::uint8_t> data, Timeout timeout)
{
    const std::uint64_t budget = CyclesFor(timeout);
    std::size_t received = 0;
    while (received < data.size()) {
        const RunEnd end = RunUntil([this] { return m_block.Ep2InReady(); }, budget);
        if (end != RunEnd::Done)
            return Unfinished(end, received);
        const auto packet = m_block.Ep2InPacket();
        // What does not fit the caller's buffer is lost, because TakeEp2In removes the packet
        // whole.
        const std::size_t n = std::min(packet.size(), data.size() - received);
        std::copy_n(packet.begin(), n, data.begin() + received);
        received += n;
        m_block.TakeEp2In();
        // The bytes behind 'packet' may have been replaced by TakeEp2In, but the span still holds
        // the old length.
        if (packet.size() < kPacketSize)
            break; // a short packet ends the transfer
    }
    Settle();
    return {0, static_cast<std::uint32_t>(received)};
}

void VexaChip::BusReset()
{
    m_block.BusReset();
    if (!m_held)
        Settle();
}

bool VexaChip::AnswersFromTable() const
{
    // While held, the chip itself answers standard requests, whatever USBCTL says.
    return !m_held && (m_block.UsbControl() & kUsbRenum);
}

bool VexaChip::Detached() const
{
    return !m_held && (m_block.UsbControl() & kUsbDiscon);
}

void VexaChip::ConnectLink(std::shared_ptr<LinkCable> cable, int side)
{
    m_block.ConnectLink(std::move(cable), side);
}

// The table: device descriptor, configuration set (wTotalLength long), strings 0, 1, ...
std::optional<std::vector<std::uint8_t>> VexaChip::TableDescriptor(std::uint8_t type, std::uint8_t index) const
{
    const auto memory = m_core.Memory();
    // Walks the table from its start, since a descriptor's place depends on the lengths before it.
    // With the table at 0x0100, a device descriptor of 18 bytes and a set of 32, string 0 is at
    // 0x0132.
    std::size_t at = m_block.DescriptorTable();
    // The descriptor at 'at' if it has the type and fits in memory.
    auto piece = [&](std::uint8_t wanted, std::size_t length) -> std::optional<std::vector<std::uint8_t>> {
        // Refusing lengths below 2 also makes the string loop advance each time, so it ends at the
        // latest at the end of memory.
        if (length < 2 || at + length > memory.size() || memory[at + 1] != wanted)
            return std::nullopt;
        return std::vector<std::uint8_t>(memory.begin() + at, memory.begin() + at + length);
    };
    if (at + 4 > memory.size())
        return std::nullopt;
    const auto device = piece(UsbDescriptorType::kDevice, memory[at]);
    if (!device || type == UsbDescriptorType::kDevice)
        return device;
    at += device->size();
    if (at + 4 > memory.size())
        return std::nullopt;
    // wTotalLength is little-endian: bytes 0x20, 0x00 mean 32.
    const auto config = piece(UsbDescriptorType::kConfiguration, memory[at + 2] | (memory[at + 3] << 8));
    if (!config || type == UsbDescriptorType::kConfiguration)
        return config;
    if (type != UsbDescriptorType::kString)
        return std::nullopt;
    at += config->size();
    for (unsigned i = 0;; ++i) {
        if (at + 2 > memory.size())
            return std::nullopt;
        const auto string = piece(UsbDescriptorType::kString, memory[at]);
        // The first entry that is not a string ends the table, so a too large index gives nothing.
        if (!string || i == index)
            return string;
        at += string->size();
    }
}

} // namespace varnel::vexa
