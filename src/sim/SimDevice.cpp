#include "sim/SimDevice.h"

#include "platform/StrFormat.h"
#include "sim/SimIds.h"

#include <cerrno>

namespace varnel {
namespace {

// Boot EEPROM header: 0xB0, vendor, product, release (little-endian). A chip that finds it
// enumerates with these ids instead of its own.
constexpr std::uint8_t kBootTagIds = 0xB0;
constexpr std::size_t kBootHeaderSize = 7;

} // namespace

SimDevice::SimDevice(unsigned number, const sim::DeviceProfile& profile, sim::EepromFile eeprom, bool realisticTiming,
                     sim::EepromFile memory)
    : m_number(number), m_presetName(profile.presetName), m_profile(profile), m_eepromFile(std::move(eeprom)),
      m_memoryFile(std::move(memory)), m_realisticTiming(realisticTiming)
{
    std::lock_guard chipLock(m_chipMutex);
    PowerUp(m_eepromFile.Load(profile.eepromSize));
    m_eepromKept = m_chip->Eeprom().Cells();
    RestoreMemory();
}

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

sim::UsbIdentity SimDevice::BootIdentity(const std::vector<std::uint8_t>& eeprom) const
{
    sim::UsbIdentity id = m_profile.identity;
    if (id.strings.size() >= 3)
        id.strings[2] = StrFormat("VX%08u", 1000 + m_number);
    if (eeprom.size() >= kBootHeaderSize && eeprom[0] == kBootTagIds) {
        id.vendorId = ReadLe16(eeprom, 1);
        id.productId = ReadLe16(eeprom, 3);
        id.releaseBcd = ReadLe16(eeprom, 5);
    }
    return id;
}

// Power-on state: a new chip with its 8051 held and memories cleared; the EEPROM is kept.
// Called with m_chipMutex held.
void SimDevice::PowerUp(std::vector<std::uint8_t> eeprom)
{
    const sim::UsbIdentity identity = BootIdentity(eeprom);
    m_chip = std::make_unique<vexa::VexaChip>(std::move(eeprom));
    m_faultTraced = false;
    if (m_cable) {
        m_cable->Clear(m_cableSide);
        m_chip->ConnectLink(m_cable, m_cableSide);
    }
    std::lock_guard lock(m_mutex);
    m_firmware.clear();
    m_identity = identity;
    m_stalled.fill(false);
    m_isoReceived.clear();
    m_face = ChipFace();
    m_altSetting = 0;
}

int SimDevice::Enter(std::uint64_t& generation)
{
    std::lock_guard lock(m_mutex);
    if (!m_plugged)
        return ENODEV;
    generation = m_generation.load();
    return 0;
}

DeviceWatch SimDevice::Watch()
{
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
        m_blockNext = false;
        UpdateHoldsArmed();
        ++m_blockedCalls;
        m_cv.notify_all();
        const std::uint64_t ticket = m_releaseEpoch;
        m_cv.wait(lock, [&] { return m_releaseEpoch != ticket || !Current(generation); });
        --m_blockedCalls;
        if (!Current(generation))
            return ENODEV;
    }
    if (m_latency.count() > 0) {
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
        PowerUp(m_chip->Eeprom().Cells());
        SaveMemory();
    }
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

bool SimDevice::IsStalled(std::uint8_t endpointAddress) const
{
    std::lock_guard lock(m_mutex);
    return m_stalled[EndpointIndex(endpointAddress)];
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
    m_chip->Eeprom().Cells().resize(bytes, 0xFF);
    if (m_eepromFile.Store(m_chip->Eeprom().Cells()) != 0) {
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

std::string SimDevice::CoreFault() const
{
    std::lock_guard chipLock(m_chipMutex);
    return m_chip->Fault();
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
    m_realisticTiming = on;
}

void SimDevice::SetBulkTimeout(std::chrono::milliseconds timeout)
{
    m_bulkTimeoutMs = timeout.count();
}

} // namespace varnel
