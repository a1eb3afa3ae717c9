// The USB side of a simulated device: endpoint 0's standard requests, the other endpoints'
// transfers, and the bus operations a host performs.
#include "sim/Descriptors.h"
#include "sim/SimDevice.h"
#include "sim/SimIds.h"

#include <cerrno>
#include <cstring>

namespace varnel {
namespace {

constexpr std::uint8_t kChipRequest = 0xA0; // served by the USB core, firmware or not
constexpr std::size_t kMaxIsoReceived = 4 * 1024 * 1024;

std::size_t EndpointIndex(std::uint8_t address)
{
    return (address & 0x0F) + ((address & 0x80) ? 16 : 0);
}

} // namespace

int SimDevice::ControlTransfer(const UsbSetup& setup, std::span<std::uint8_t> data, Timeout, std::uint32_t& transferred)
{
    transferred = 0;
    std::uint64_t generation = 0;
    if (const int error = Enter(generation))
        return error;
    const Outcome outcome = Control(setup, data, transferred);
    // The device answers only when its slow work is done (a serial EEPROM write cycle).
    if (outcome.busyFor.count() > 0 && !SleepInterruptibly(outcome.busyFor, generation))
        return ENODEV;
    return outcome.error;
}

SimDevice::Outcome SimDevice::Control(const UsbSetup& setup, std::span<std::uint8_t> data, std::uint32_t& transferred)
{
    switch (setup.requestType & UsbRequestType::kTypeMask) {
    case UsbRequestType::kStandard: return {StandardRequest(setup, data, transferred)};
    case UsbRequestType::kVendor:
        if (setup.request == kChipRequest)
            return ChipRequest(setup.DeviceToHost(), setup.value, data, transferred);
        return FirmwareRequest(setup, data, transferred);
    default: return {EPIPE};
    }
}

// The chip's USB core answers these itself, firmware or not.
int SimDevice::StandardRequest(const UsbSetup& setup, std::span<std::uint8_t> data, std::uint32_t& transferred)
{
    if (setup.request == UsbStandardRequest::kGetDescriptor && setup.DeviceToHost()) {
        const std::uint8_t type = static_cast<std::uint8_t>(setup.value >> 8);
        const std::uint8_t index = static_cast<std::uint8_t>(setup.value);
        std::lock_guard lock(m_mutex);
        switch (type) {
        case UsbDescriptorType::kDevice: return CopyDescriptor(sim::DeviceDescriptor(m_identity), data, transferred);
        case UsbDescriptorType::kConfiguration:
            if (index != 0)
                return EPIPE;
            return CopyDescriptor(sim::ConfigurationSet(m_identity), data, transferred);
        case UsbDescriptorType::kString: {
            // Like most devices, this one ignores the language id.
            const auto d = sim::StringDescriptor(m_identity, index);
            return d ? CopyDescriptor(*d, data, transferred) : EPIPE;
        }
        default: return EPIPE;
        }
    }
    if (setup.request == UsbStandardRequest::kSetInterface && !setup.DeviceToHost())
        return SelectAltSetting(static_cast<std::uint8_t>(setup.index), static_cast<std::uint8_t>(setup.value))
                   ? EPIPE
                   : 0;
    return EPIPE;
}

int SimDevice::CopyDescriptor(const std::vector<std::uint8_t>& d, std::span<std::uint8_t> data,
                              std::uint32_t& transferred)
{
    // As on the bus: the host asks for a length and gets at most that much.
    const std::size_t n = std::min(d.size(), data.size());
    std::copy_n(d.begin(), n, data.begin());
    transferred = static_cast<std::uint32_t>(n);
    return 0;
}

std::vector<std::uint8_t> SimDevice::DeviceDescriptor()
{
    std::lock_guard lock(m_mutex);
    return m_plugged ? sim::DeviceDescriptor(m_identity) : std::vector<std::uint8_t>();
}

std::vector<std::uint8_t> SimDevice::ConfigDescriptor()
{
    std::lock_guard lock(m_mutex);
    return m_plugged ? sim::ConfigurationSet(m_identity) : std::vector<std::uint8_t>();
}

int SimDevice::SetAltSetting(std::uint8_t interfaceNumber, std::uint8_t alternateSetting)
{
    std::uint64_t generation = 0;
    if (const int error = Enter(generation))
        return error;
    return SelectAltSetting(interfaceNumber, alternateSetting);
}

int SimDevice::SelectAltSetting(std::uint8_t interfaceNumber, std::uint8_t alternateSetting)
{
    std::lock_guard lock(m_mutex);
    if (interfaceNumber != 0 || alternateSetting >= m_identity.altSettings.size())
        return EINVAL;
    m_altSetting = alternateSetting;
    m_stalled.fill(false);
    return 0;
}

// The endpoint of that address in the current setting; guarded by m_mutex.
const sim::SimPipe* SimDevice::EndpointAt(std::uint8_t address) const
{
    for (const sim::SimPipe& pipe : m_identity.altSettings[m_altSetting].pipes)
        if (pipe.endpointAddress == address)
            return &pipe;
    return nullptr;
}

int SimDevice::ClearHalt(std::uint8_t endpoint)
{
    std::uint64_t generation = 0;
    if (const int error = Enter(generation))
        return error;
    std::lock_guard lock(m_mutex);
    if (!EndpointAt(endpoint))
        return EINVAL;
    m_stalled[EndpointIndex(endpoint)] = false;
    return 0;
}

// Transfers waiting on this endpoint give up.
int SimDevice::CancelEndpoint(std::uint8_t endpoint)
{
    std::uint64_t generation = 0;
    if (const int error = Enter(generation))
        return error;
    ++m_abortEpoch[EndpointIndex(endpoint)];
    {
        std::lock_guard lock(m_mutex);
        m_cv.notify_all();
    }
    m_outFifos[endpoint & 0x0F]->Wake();
    if (auto source = InSource(endpoint & 0x0F))
        source->Wake();
    return 0;
}

int SimDevice::ResetPort()
{
    std::uint64_t generation = 0;
    if (const int error = Enter(generation))
        return error;
    std::lock_guard lock(m_mutex);
    m_stalled.fill(false);
    m_altSetting = 0;
    return 0;
}

int SimDevice::FrameNumber(std::uint32_t& frame)
{
    std::uint64_t generation = 0;
    if (const int error = Enter(generation))
        return error;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_frameEpoch);
    frame = static_cast<std::uint32_t>(ms.count());
    return 0;
}

// Where an IN endpoint's data comes from, if the running firmware sends any.
std::shared_ptr<sim::BulkFifo> SimDevice::InSource(std::uint8_t endpointNumber) const
{
    if (m_cableTestRunning) {
        auto partner = m_cablePartner.lock();
        if (partner && partner->m_cableTestRunning)
            return partner->m_outFifos[endpointNumber];
        return nullptr;
    }
    std::lock_guard lock(m_mutex);
    return m_firmware == sim::kBulkLoopName ? m_outFifos[endpointNumber] : nullptr;
}

int SimDevice::BulkTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data, Timeout timeout,
                            std::uint32_t& transferred)
{
    transferred = 0;
    std::uint64_t generation = 0;
    if (const int error = Enter(generation))
        return error;
    const bool read = (endpoint & 0x80) != 0;
    {
        std::lock_guard lock(m_mutex);
        const sim::SimPipe* pipe = EndpointAt(endpoint);
        if (!pipe || (pipe->pipeType != PipeType::kBulk && pipe->pipeType != PipeType::kInterrupt))
            return EINVAL;
        if (m_stalled[EndpointIndex(endpoint)])
            return EPIPE;
    }
    const std::uint32_t abortTicket = m_abortEpoch[EndpointIndex(endpoint)];
    auto cancelled = [&] {
        return m_generation.load() != generation || m_abortEpoch[EndpointIndex(endpoint)] != abortTicket;
    };
    // The host gives up at its time-out, or when the device stops answering (its NAK limit).
    const auto deadline = Clock::now() + std::min<Timeout>(timeout, Timeout(m_bulkTimeoutMs.load()));
    sim::BulkFifo::Result result = sim::BulkFifo::Result::TimedOut;
    if (read) {
        std::size_t taken = 0;
        if (auto source = InSource(endpoint & 0x0F)) {
            result = source->Pop(data, taken, deadline, cancelled);
        } else {
            // Nothing runs that would answer: the endpoint NAKs until the host gives up.
            std::unique_lock lock(m_mutex);
            m_cv.wait_until(lock, deadline, cancelled);
            result = cancelled() ? sim::BulkFifo::Result::Cancelled : sim::BulkFifo::Result::TimedOut;
        }
        transferred = static_cast<std::uint32_t>(taken);
    } else {
        result = m_outFifos[endpoint & 0x0F]->Push(data, deadline, cancelled);
        if (result == sim::BulkFifo::Result::Done)
            transferred = static_cast<std::uint32_t>(data.size());
    }
    switch (result) {
    case sim::BulkFifo::Result::Done: return 0;
    case sim::BulkFifo::Result::TimedOut: return ETIMEDOUT;
    case sim::BulkFifo::Result::Cancelled: break;
    }
    return m_generation.load() != generation ? ENODEV : ECANCELED;
}

int SimDevice::IsoTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data, const IsoLayout& layout,
                           std::span<IsoPacketResult> packets, Timeout)
{
    std::uint64_t generation = 0;
    if (const int error = Enter(generation))
        return error;
    const bool read = (endpoint & 0x80) != 0;
    std::lock_guard lock(m_mutex);
    const sim::SimPipe* pipe = EndpointAt(endpoint);
    if (!pipe || pipe->pipeType != PipeType::kIsochronous)
        return EINVAL;
    if (m_stalled[EndpointIndex(endpoint)])
        return EPIPE;
    if (read) {
        // A counting pattern, so a reader can tell the data arrived in order.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(i);
    } else {
        const std::size_t room = kMaxIsoReceived - std::min(kMaxIsoReceived, m_isoReceived.size());
        m_isoReceived.insert(m_isoReceived.end(), data.begin(), data.begin() + std::min(room, data.size()));
    }
    for (auto& packet : packets)
        packet = {0, layout.packetSize};
    return 0;
}

} // namespace varnel
