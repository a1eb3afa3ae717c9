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

std::size_t EndpointIndex(std::uint8_t address)
{
    return (address & 0x0F) + ((address & 0x80) ? 16 : 0);
}

} // namespace

SimDevice::SimDevice(unsigned number, const sim::DeviceProfile& profile, sim::EepromFile eeprom,
                     bool realisticTiming)
    : m_number(number), m_presetName(profile.presetName), m_profile(profile), m_eepromFile(std::move(eeprom)),
      m_realisticTiming(realisticTiming)
{
    for (auto& fifo : m_outFifos)
        fifo = std::make_shared<sim::BulkFifo>();
    m_eeprom = m_eepromFile.Load(profile.eepromSize);
    PowerUp();
}

void SimDevice::ConnectCable(const std::shared_ptr<SimDevice>& a, const std::shared_ptr<SimDevice>& b)
{
    a->m_cablePartner = b;
    b->m_cablePartner = a;
}

sim::UsbIdentity SimDevice::BootIdentity() const
{
    sim::UsbIdentity id = m_profile.identity;
    if (id.strings.size() >= 3)
        id.strings[2] = StrFormat("VX%08u", 1000 + m_number);
    if (m_eeprom.size() >= kBootHeaderSize && m_eeprom[0] == kBootTagIds) {
        id.vendorId = ReadLe16(m_eeprom, 1);
        id.productId = ReadLe16(m_eeprom, 3);
        id.releaseBcd = ReadLe16(m_eeprom, 5);
    }
    return id;
}

// Power-on state: 8051 held in reset, RAM cleared, no firmware, default setting.
void SimDevice::PowerUp()
{
    m_internal.assign(kInternalMemorySize, 0);
    m_external.assign(kExternalMemorySize, 0);
    m_held = true;
    m_firmware.clear();
    m_cableTestRunning = false;
    m_stalled.fill(false);
    m_isoReceived.clear();
    for (auto& fifo : m_outFifos)
        fifo->Clear();
    ApplyIdentity();
}

// What the device enumerates as depends on the firmware: the cable-test and the loopback
// firmware renumerate (unless the preset's fault switch keeps the boot identity).
void SimDevice::ApplyIdentity()
{
    if (m_firmware == sim::kCableTestName && !m_profile.firmwareKeepsIdentity)
        m_identity = sim::CableFirmwareIdentity(BootIdentity());
    else if (m_firmware == sim::kBulkLoopName && !m_profile.firmwareKeepsIdentity)
        m_identity = sim::LoopbackFirmwareIdentity(BootIdentity());
    else
        m_identity = BootIdentity();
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
    return DeviceWatch{m_requestLog, [this] { return HoldOrSlow(); }};
}

// Test hooks that act before the device looks at a request: block-next and latency.
int SimDevice::HoldOrSlow()
{
    Lock lock(m_mutex);
    if (!m_plugged)
        return ENODEV;
    const std::uint64_t generation = m_generation.load();
    if (m_blockNext) {
        m_blockNext = false;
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

bool SimDevice::SleepInterruptibly(std::chrono::milliseconds time, std::uint64_t generation)
{
    Lock lock(m_mutex);
    m_cv.wait_for(lock, time, [&] { return !Current(generation); });
    return Current(generation);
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
    for (auto& fifo : m_outFifos)
        fifo->Wake();
    if (auto partner = m_cablePartner.lock())
        for (auto& fifo : partner->m_outFifos)
            fifo->Wake();
}

void SimDevice::Replug()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_plugged)
            return;
        m_plugged = true;
        PowerUp();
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
}

void SimDevice::BlockNextCall()
{
    std::lock_guard lock(m_mutex);
    m_blockNext = true;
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
    std::lock_guard lock(m_mutex);
    return m_internal;
}

std::vector<std::uint8_t> SimDevice::ExternalMemory() const
{
    std::lock_guard lock(m_mutex);
    return m_external;
}

std::vector<std::uint8_t> SimDevice::Eeprom() const
{
    std::lock_guard lock(m_mutex);
    return m_eeprom;
}

bool SimDevice::SetEepromSize(std::size_t bytes)
{
    if (bytes == 0 || bytes > kMaxEepromSize)
        return false;
    std::lock_guard lock(m_mutex);
    m_eeprom.resize(bytes, 0xFF);
    return m_eepromFile.Store(m_eeprom);
}

bool SimDevice::IsHeld() const
{
    std::lock_guard lock(m_mutex);
    return m_held;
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
    m_realisticTiming = on;
}

void SimDevice::SetBulkTimeout(std::chrono::milliseconds timeout)
{
    m_bulkTimeoutMs = timeout.count();
}

} // namespace varnel
