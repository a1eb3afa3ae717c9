// The USB side of a simulated device: endpoint 0's standard requests, the other endpoints'
// transfers, and the bus operations a host performs.
#include "sim/Descriptors.h"
#include "sim/SimDevice.h"

#include <cerrno>
#include <cstring>

namespace varnel {
namespace {

constexpr std::uint8_t kProgramEndpoint = 2; // the bulk endpoint of the chip's USB block
constexpr std::size_t kMaxIsoReceived = 4 * 1024 * 1024;

} // namespace

int SimDevice::ControlTransfer(const UsbSetup& setup, std::span<std::uint8_t> data, Timeout timeout,
                               std::uint32_t& transferred)
{
    transferred = 0;
    std::uint64_t generation = 0;
    if (const int error = Enter(generation))
        return error;
    CatchUp();
    TraceProgram("control");
    const int error = Control(setup, data, timeout, transferred);
    return m_generation.load() == generation ? error : ENODEV;
}

int SimDevice::Control(const UsbSetup& setup, std::span<std::uint8_t> data, Timeout timeout, std::uint32_t& transferred)
{
    const std::uint8_t type = setup.requestType & UsbRequestType::kTypeMask;
    if (type == UsbRequestType::kStandard)
        return StandardRequest(setup, data, transferred);
    if (type == UsbRequestType::kVendor && setup.request == chip::kChipRequest)
        return ChipRequest(setup.DeviceToHost(), setup.value, data, transferred);
    return ProgramRequest(setup, data, timeout, transferred);
}

// The chip's USB core answers these itself, program or not: with its own identity, or from
// the program's descriptor table once the program renumerated.
int SimDevice::StandardRequest(const UsbSetup& setup, std::span<std::uint8_t> data, std::uint32_t& transferred)
{
    if (setup.request == UsbStandardRequest::kGetDescriptor && setup.DeviceToHost()) {
        const std::uint8_t type = static_cast<std::uint8_t>(setup.value >> 8);
        const std::uint8_t index = static_cast<std::uint8_t>(setup.value);
        std::lock_guard lock(m_mutex);
        const std::vector<std::uint8_t>* d = nullptr;
        switch (type) {
        case UsbDescriptorType::kDevice: d = &m_face.device; break;
        case UsbDescriptorType::kConfiguration: d = index == 0 ? &m_face.config : nullptr; break;
        // Like most devices, this one ignores the language id.
        case UsbDescriptorType::kString: d = index < m_face.strings.size() ? &m_face.strings[index] : nullptr; break;
        default: break;
        }
        return d && !d->empty() ? CopyDescriptor(*d, data, transferred) : EPIPE;
    }
    if (setup.request == UsbStandardRequest::kSetInterface && !setup.DeviceToHost())
        return SelectAltSetting(static_cast<std::uint8_t>(setup.index), static_cast<std::uint8_t>(setup.value)) ? EPIPE
                                                                                                                : 0;
    return StateRequest(setup, data, transferred).value_or(EPIPE);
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

// A device that has left the bus keeps the descriptors last read from it, as a host's cache
// does: a request that raced the departure then fails at the device with ENODEV rather than on
// a descriptor set that is suddenly empty.
std::vector<std::uint8_t> SimDevice::DeviceDescriptor()
{
    std::lock_guard lock(m_mutex);
    return m_face.device;
}

std::vector<std::uint8_t> SimDevice::ConfigDescriptor()
{
    std::lock_guard lock(m_mutex);
    return m_face.config;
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
    if (interfaceNumber != 0 || !PipesOf(m_face.config, interfaceNumber, alternateSetting))
        return EINVAL;
    m_altSetting = alternateSetting;
    m_stalled.fill(false);
    return 0;
}

std::optional<UsbPipe> SimDevice::EndpointAt(std::uint8_t address) const
{
    const auto pipes = PipesOf(m_face.config, 0, m_altSetting);
    if (pipes)
        for (const UsbPipe& pipe : *pipes)
            if (pipe.endpointAddress == address)
                return pipe;
    return std::nullopt;
}

int SimDevice::ClearHalt(std::uint8_t endpoint)
{
    std::uint64_t generation = 0;
    if (const int error = Enter(generation))
        return error;
    std::lock_guard chipLock(m_chipMutex);
    CatchUpLocked();
    std::lock_guard lock(m_mutex);
    if (!EndpointAt(endpoint))
        return EINVAL;
    m_stalled[EndpointIndex(endpoint)] = false;
    if ((endpoint & 0x0F) == kProgramEndpoint)
        m_chip->ResetEndpoint2(); // the endpoint starts afresh: its buffers are emptied
    return 0;
}

// Transfers waiting on this endpoint give up.
int SimDevice::CancelEndpoint(std::uint8_t endpoint)
{
    std::uint64_t generation = 0;
    if (const int error = Enter(generation))
        return error;
    ++m_abortEpoch[EndpointIndex(endpoint)];
    std::lock_guard lock(m_mutex);
    m_cv.notify_all();
    return 0;
}

int SimDevice::ResetPort()
{
    std::uint64_t generation = 0;
    if (const int error = Enter(generation))
        return error;
    std::lock_guard chipLock(m_chipMutex);
    CatchUpLocked();
    m_chip->BusReset(); // the program sees the bus reset
    const int kept = AfterChipWork();
    std::lock_guard lock(m_mutex);
    m_stalled.fill(false);
    m_altSetting = 0;
    m_unconfigured = false;
    return kept;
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

int SimDevice::BulkTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data, Timeout timeout,
                            std::uint32_t& transferred)
{
    transferred = 0;
    std::uint64_t generation = 0;
    if (const int error = Enter(generation))
        return error;
    TraceProgram("bulk");
    const bool read = (endpoint & 0x80) != 0;
    bool programEndpoint = false;
    {
        std::lock_guard lock(m_mutex);
        const auto pipe = EndpointAt(endpoint);
        if (!pipe || (pipe->pipeType != PipeType::kBulk && pipe->pipeType != PipeType::kInterrupt))
            return EINVAL;
        if (m_stalled[EndpointIndex(endpoint)])
            return EPIPE;
        programEndpoint = (endpoint & 0x0F) == kProgramEndpoint && pipe->pipeType == PipeType::kBulk;
    }
    const std::uint32_t abortTicket = m_abortEpoch[EndpointIndex(endpoint)];
    const std::function<bool()> cancelled = [&] {
        return m_generation.load() != generation || m_abortEpoch[EndpointIndex(endpoint)] != abortTicket;
    };
    // The host gives up at its time-out, or when the device stops answering (its NAK limit).
    const Timeout nakLimit(m_bulkTimeoutMs.load());
    if (programEndpoint)
        return ProgramBulk(generation, endpoint, data,
                           Clock::now() + std::min<Timeout>(timeout, std::chrono::hours(24)), nakLimit, cancelled,
                           transferred);
    const auto deadline = Clock::now() + std::min(timeout, nakLimit);
    // No register of the chip's USB block serves this endpoint: what is sent to it is taken
    // and dropped, and it has nothing to send, so it NAKs until the host gives up.
    if (!read) {
        transferred = static_cast<std::uint32_t>(data.size());
        return 0;
    }
    Lock lock(m_mutex);
    if (m_cv.wait_until(lock, deadline, cancelled))
        return m_generation.load() != generation ? ENODEV : ECANCELED;
    return ETIMEDOUT;
}

int SimDevice::IsoTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data, const IsoLayout& layout,
                           std::span<IsoPacketResult> packets, Timeout)
{
    std::uint64_t generation = 0;
    if (const int error = Enter(generation))
        return error;
    const bool read = (endpoint & 0x80) != 0;
    std::lock_guard lock(m_mutex);
    const auto pipe = EndpointAt(endpoint);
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
