/*
 * Holds one simulated device's chip, its saved state and its presence on the bus, and carries out
 * the plug, test and debugger calls made on it. Construction and Replug both go through PowerUp,
 * which builds a new chip around the EEPROM bytes and works out the ids the host sees. The chip
 * and its state files are used under m_chipMutex; the plug flag, firmware name and test holds
 * change under m_mutex, taken second where both are needed. Unplug raises a generation count, and
 * a waiting request compares it with the one it noted to learn that its device has gone.
 */
#include "sim/SimDevice.h"

#include "platform/StrFormat.h"
#include "platform/Trace.h"
#include "sim/FirmwareIdentity.h"
#include "sim/SimIds.h"

#include <cerrno>

namespace varnel {
namespace {} // namespace

// m_stateBusy is declared before m_eepromFile, so Busy() is asked before the file is moved away;
// the member order in the class matters here.
SimDevice::SimDevice(unsigned number, const sim::DeviceProfile& profile, sim::EepromFile eeprom, bool realisticTiming,
                     sim::EepromFile memory)
    : m_number(number), m_presetName(profile.presetName), m_profile(profile), m_stateBusy(eeprom.Busy()),
      m_eepromFile(std::move(eeprom)), m_memoryFile(std::move(memory)), m_realisticTiming(realisticTiming)
{
    std::lock_guard chipLock(m_chipMutex);
    m_wallClock = [] { return Clock::now(); };
    // A saved memory means the board kept its power; without one it has just been plugged in.
    const bool keptPower = m_memoryFile.HasStored();
    // This makes the chip, so it must come before RestoreMemory and the Held() test. With a stored
    // memory the boot loader does not load the chip, and RestoreMemory supplies the state instead.
    PowerUp(m_eepromFile.Load(profile.eepromSize), !keptPower);
    if (keptPower)
        RestoreMemory();
    else if (!m_chip->Held())
        SaveMemory(); // the program booted: the next run finds it running
}

void SimDevice::LetGoOfState()
{
    std::lock_guard chipLock(m_chipMutex);
    // m_stateBusy is const, so StateBusy() still gives the answer found at construction.
    m_eepromFile = {};
    m_memoryFile = {};
}

// The first device becomes side 0, the second side 1. Only one chip lock is held at a time, so two
// calls naming the same devices in opposite order cannot deadlock.
void SimDevice::ConnectCable(const std::shared_ptr<SimDevice>& a, const std::shared_ptr<SimDevice>& b)
{
    auto cable = std::make_shared<vexa::LinkCable>();
    int side = 0;
    for (const auto& end : {a, b}) {
        std::lock_guard chipLock(end->m_chipMutex);
        end->m_cable = cable;
        end->m_cableSide = side;
        end->m_chip->ConnectLink(cable, side++);
    }
}

// The ids a boot header gives (0xB0, or a sound 0xB6 image), else the chip's own.
sim::UsbIdentity SimDevice::BootIdentity(const vexa::BootOutcome& boot) const
{
    sim::UsbIdentity id = m_profile.identity;
    // The third string is made from the device number, so devices of one preset differ: number 3
    // gives VX00001003. A profile with fewer strings is left as it is.
    if (id.strings.size() >= 3)
        id.strings[2] = StrFormat("VX%08u", 1000 + m_number);
    if (boot.kind == vexa::BootOutcome::Kind::Ids || boot.kind == vexa::BootOutcome::Kind::Code) {
        id.vendorId = boot.vendorId;
        id.productId = boot.productId;
        id.releaseBcd = boot.releaseBcd;
    }
    return id;
}

// Power-on state: a new chip with its 8051 held and memories cleared; the EEPROM is kept.
// Called with m_chipMutex held.
void SimDevice::PowerUp(std::vector<std::uint8_t> eeprom, bool boot)
{
    m_chip = std::make_unique<vexa::VexaChip>(std::move(eeprom));
    m_eepromKept = m_chip->Eeprom().Cells(); // what the state file holds
    m_chip->SetRealisticTiming(m_realisticTiming);
    // The chip gets a bare pointer; m_observer keeps the debugger alive and lets it follow the
    // device to each new chip.
    m_chip->SetObserver(m_observer.get());
    m_faultTraced = false;
    if (m_cable) {
        // The cable outlives the chip, so this end is cleared before the new chip joins it on the
        // same side.
        m_cable->Clear(m_cableSide);
        m_chip->ConnectLink(m_cable, m_cableSide);
    }
    vexa::BootOutcome outcome;
    if (boot) {
        outcome = m_chip->Boot();
    } else {
        // The boot loader ran when the board got its power: read what it found, load nothing.
        std::vector<std::uint8_t> scratch(kExternalMemorySize);
        std::uint64_t now = 0;
        outcome = vexa::RunBootLoader(m_chip->Eeprom(), scratch, now);
    }
    {
        std::lock_guard lock(m_mutex);
        m_firmware.clear();
        // Must precede ChipFace(), which builds the descriptors from m_identity.
        m_identity = BootIdentity(outcome);
        m_stalled.fill(false);
        m_isoReceived.clear();
        m_face = ChipFace();
        m_altSetting = 0;
        m_unconfigured = false;
    }
    if (boot)
        TraceBoot(outcome);
    if (outcome.kind == vexa::BootOutcome::Kind::Code && boot) {
        const std::string name = sim::FirmwareName(m_chip->Core().Memory().first(kInternalMemorySize));
        {
            std::lock_guard lock(m_mutex);
            m_firmware = name;
        }
        AfterChipWork();
    }
    // Idle time counts from here, so the new chip is not made to run time from before its
    // power-up.
    m_lastTouch = m_wallClock();
}

void SimDevice::TraceBoot(const vexa::BootOutcome& outcome) const
{
    using Kind = vexa::BootOutcome::Kind;
    switch (outcome.kind) {
    case Kind::None: break;
    case Kind::Ids:
        Trace("sim: Vexa-%u boot EEPROM: ids 0x%04X:0x%04X\n", m_number, outcome.vendorId, outcome.productId);
        break;
    case Kind::Code:
        Trace("sim: Vexa-%u boot EEPROM: ids 0x%04X:0x%04X, %zu load records, 8051 released at 0x%04X\n", m_number,
              outcome.vendorId, outcome.productId, outcome.records, outcome.start);
        break;
    case Kind::Malformed:
        Trace("sim: Vexa-%u boot EEPROM not loaded: %s at offset %zu; the 8051 stays held\n", m_number,
              outcome.problem.c_str(), outcome.offset);
        break;
    }
}

int SimDevice::Enter(std::uint64_t& generation)
{
    std::lock_guard lock(m_mutex);
    if (!m_plugged)
        return ENODEV;
    // Read under the lock that Unplug holds while it changes both the flag and the count, so the
    // two belong together.
    generation = m_generation.load();
    return 0;
}

DeviceWatch SimDevice::Watch()
{
    // Whether to record is settled when the watch is made. The callback holds a bare 'this', so
    // the device must outlive the watch.
    return DeviceWatch{m_recordRequests ? m_requestLog : nullptr, [this] { return HoldOrSlow(); }};
}

void SimDevice::UpdateHoldsArmed()
{
    m_holdsArmed.store(m_blockNext || m_latency.count() > 0, std::memory_order_release);
}

// Test hooks that act before the device looks at a request: block-next and latency.
int SimDevice::HoldOrSlow()
{
    // The usual case, nothing set: no lock.
    if (!m_holdsArmed.load(std::memory_order_acquire))
        return m_plugged ? 0 : ENODEV;
    Lock lock(m_mutex);
    if (!m_plugged)
        return ENODEV;
    const std::uint64_t generation = m_generation.load();
    if (m_blockNext) {
        // Cleared before the wait, so one BlockNextCall holds one request and later ones pass.
        m_blockNext = false;
        UpdateHoldsArmed();
        ++m_blockedCalls;
        m_cv.notify_all();
        // Waiting for a changed count, not a flag, means a release is not lost if BlockNextCall
        // arms again before this thread wakes: with ticket 4, ReleaseBlocked makes it 5 and the
        // wait ends.
        const std::uint64_t ticket = m_releaseEpoch;
        m_cv.wait(lock, [&] { return m_releaseEpoch != ticket || !Current(generation); });
        --m_blockedCalls;
        if (!Current(generation))
            return ENODEV;
    }
    if (m_latency.count() > 0) {
        // Other notifications do not shorten the delay; only an unplug ends it early.
        m_cv.wait_for(lock, m_latency, [&] { return !Current(generation); });
        if (!Current(generation))
            return ENODEV;
    }
    return 0;
}

void SimDevice::SetPlugListener(PlugListener listener)
{
    std::lock_guard lock(m_listenerMutex);
    m_plugListener = std::move(listener);
}

// The listener runs with m_listenerMutex held, so it must not call SetPlugListener, Unplug or
// Replug on this device.
void SimDevice::NotifyPlug(bool plugged)
{
    std::lock_guard lock(m_listenerMutex);
    if (m_plugListener)
        m_plugListener(plugged);
}

// --- Test controls ---

void SimDevice::Unplug()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_plugged)
            return;
        m_plugged = false;
        // Replug does not lower the count: a request that noted 1 sees 2 after the unplug and
        // still fails once the device is back.
        ++m_generation;
        m_cv.notify_all();
    }
    NotifyPlug(false);
}

void SimDevice::Replug()
{
    {
        std::lock_guard chipLock(m_chipMutex);
        {
            std::lock_guard lock(m_mutex);
            if (m_plugged)
                return;
            m_plugged = true;
        }
        // The cells are copied into the argument before PowerUp destroys the chip that owns them.
        PowerUp(m_chip->Eeprom().Cells(), true);
        SaveMemory();
    }
    // Told last, so whoever attaches the device finds the new chip already booted.
    NotifyPlug(true);
}

bool SimDevice::IsPlugged() const
{
    std::lock_guard lock(m_mutex);
    return m_plugged;
}

void SimDevice::SetLatency(std::chrono::microseconds perRequest)
{
    std::lock_guard lock(m_mutex);
    m_latency = perRequest;
    UpdateHoldsArmed();
}

void SimDevice::BlockNextCall()
{
    std::lock_guard lock(m_mutex);
    m_blockNext = true;
    UpdateHoldsArmed();
}

bool SimDevice::WaitUntilBlocked(std::chrono::milliseconds timeout)
{
    Lock lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [&] { return m_blockedCalls > 0; });
}

void SimDevice::ReleaseBlocked()
{
    std::lock_guard lock(m_mutex);
    // Also cancels a block that no request has met yet.
    m_blockNext = false;
    UpdateHoldsArmed();
    ++m_releaseEpoch;
    m_cv.notify_all();
}

void SimDevice::StallEndpoint(std::uint8_t endpointAddress)
{
    std::lock_guard lock(m_mutex);
    m_stalled[EndpointIndex(endpointAddress)] = true;
}

std::vector<std::uint8_t> SimDevice::InternalMemory() const
{
    std::lock_guard chipLock(m_chipMutex);
    const auto memory = m_chip->Core().Memory();
    return {memory.begin(), memory.begin() + kInternalMemorySize};
}

std::vector<std::uint8_t> SimDevice::ExternalMemory() const
{
    std::lock_guard chipLock(m_chipMutex);
    const auto memory = m_chip->Core().Memory();
    return {memory.begin(), memory.end()};
}

std::vector<std::uint8_t> SimDevice::Eeprom() const
{
    std::lock_guard chipLock(m_chipMutex);
    return m_chip->Eeprom().Cells();
}

bool SimDevice::SetEepromSize(std::size_t bytes)
{
    if (bytes == 0 || bytes > kMaxEepromSize)
        return false;
    std::lock_guard chipLock(m_chipMutex);
    // Growing from 256 to 512 bytes keeps the first 256 and fills the rest with 0xFF; shrinking
    // cuts off the end.
    m_chip->Eeprom().Cells().resize(bytes, 0xFF);
    if (m_eepromFile.Store(m_chip->Eeprom().Cells()) != 0) {
        // Restores the old size as well as the contents, so the chip matches its file again.
        m_chip->Eeprom().Cells() = m_eepromKept;
        return false;
    }
    m_eepromKept = m_chip->Eeprom().Cells();
    return true;
}

bool SimDevice::IsHeld() const
{
    std::lock_guard chipLock(m_chipMutex);
    return m_chip->Held();
}

std::string SimDevice::RunningFirmware() const
{
    std::lock_guard lock(m_mutex);
    return m_firmware;
}

std::uint8_t SimDevice::AlternateSetting() const
{
    std::lock_guard lock(m_mutex);
    return m_altSetting;
}

std::vector<std::uint8_t> SimDevice::IsoReceived() const
{
    std::lock_guard lock(m_mutex);
    return m_isoReceived;
}

std::vector<DriverRequest> SimDevice::RequestLog() const
{
    return m_requestLog->Entries();
}

void SimDevice::ClearRequestLog()
{
    m_requestLog->Clear();
}

void SimDevice::SetRealisticTiming(bool on)
{
    // Takes no chip lock; the chip takes up the new value at the next CatchUpLocked or PowerUp.
    m_realisticTiming = on;
}

void SimDevice::CatchUp()
{
    std::lock_guard chipLock(m_chipMutex);
    CatchUpLocked();
}

void SimDevice::CatchUpLocked()
{
    // With 10 s on the clock since the last touch, 4 s of them halted, idle is 6 s.
    const Clock::time_point now = m_wallClock();
    // Time stopped at a debugger does not pass for the chip.
    const auto idle =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - m_lastTouch) - (HaltedTime() - m_haltedAtTouch);
    m_chip->SetRealisticTiming(m_realisticTiming);
    const auto skipped = m_chip->CatchUp(idle);
    if (skipped.count() > 0)
        Trace("sim: Vexa-%u idle for %.3f s: the 8051 ran the first %lld s of it and skipped the rest\n", m_number,
              std::chrono::duration<double>(idle).count(), static_cast<long long>(vexa::VexaChip::kMaxCatchUp.count()));
    AfterChipWork();
}

std::chrono::nanoseconds SimDevice::HaltedTime() const
{
    return m_observer ? m_observer->HaltedTime() : std::chrono::nanoseconds{};
}

void SimDevice::SetChipObserver(std::shared_ptr<vexa::ChipObserver> observer)
{
    std::lock_guard chipLock(m_chipMutex);
    // The chip is switched over before the old observer is released by the assignment below, so it
    // never points at a destroyed one.
    m_chip->SetObserver(observer.get());
    m_observer = std::move(observer);
    // Rebased on the new observer, whose earlier halts must not be subtracted from idle time.
    m_haltedAtTouch = HaltedTime();
}

bool SimDevice::TryWithChip(const std::function<void(vexa::VexaChip&)>& work)
{
    std::unique_lock chipLock(m_chipMutex, std::try_to_lock);
    if (!chipLock.owns_lock())
        return false;
    // Runs under the chip lock, so 'work' must use the chip it is given and not call methods here
    // that take that lock.
    work(*m_chip);
    return true;
}

void SimDevice::RunForDebugger(std::chrono::milliseconds budget)
{
    std::lock_guard chipLock(m_chipMutex);
    m_chip->RunForDebugger(budget);
    // The steps may have written EEPROM or renumerated, just as a host request can.
    AfterChipWork();
}

void SimDevice::SetWallClock(WallClock clock)
{
    std::lock_guard chipLock(m_chipMutex);
    m_wallClock = std::move(clock);
    // Times from two clocks cannot be compared, so idle time restarts on the new one.
    m_lastTouch = m_wallClock();
}

void SimDevice::SetBulkTimeout(std::chrono::milliseconds timeout)
{
    m_bulkTimeoutMs = timeout.count();
}

} // namespace varnel
