// The USB side of a simulated device: descriptors, pipes and transfers.
#include "sim/Descriptors.h"
#include "sim/SimDevice.h"
#include "sim/SimIds.h"

#include <cerrno>
#include <cstring>

namespace varnel {
namespace {

constexpr std::uint32_t kMaxTransferSize = 4096;
constexpr std::size_t kIsoPacketRecordSize = 12;

std::size_t EndpointIndex(std::uint8_t address)
{
    return (address & 0x0F) + ((address & 0x80) ? 16 : 0);
}

std::optional<std::uint32_t> DecodePipe(std::span<const std::uint8_t> in)
{
    if (in.size() < 4)
        return std::nullopt;
    return ReadLe32(in, 0);
}

} // namespace

SimDevice::Outcome SimDevice::Serve(std::uint64_t generation, SimRequest& log, std::uint32_t code,
                                    std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                    std::uint32_t& returned)
{
    switch (code) {
    case IoctlCode::PipeInfo: return {PipeInfo(out, returned)};
    case IoctlCode::DeviceDescriptor: {
        std::lock_guard lock(m_mutex);
        return {CopyDescriptor(sim::DeviceDescriptor(m_identity), out, returned)};
    }
    case IoctlCode::ConfigDescriptor: {
        std::lock_guard lock(m_mutex);
        return {CopyDescriptor(sim::ConfigurationSet(m_identity), out, returned)};
    }
    case IoctlCode::StringDescriptor: return {StringDesc(log, in, out, returned)};
    case IoctlCode::SetInterface: return {SetInterface(log, in)};
    case IoctlCode::ResetPipe:
    case IoctlCode::AbortPipe: return {PipeControl(log, code, in)};
    case IoctlCode::ResetPort: return {ResetPort()};
    case IoctlCode::BulkRead: return {BulkTransfer(generation, log, true, in, out, returned)};
    case IoctlCode::BulkWrite: return {BulkTransfer(generation, log, false, in, out, returned)};
    case IoctlCode::IsoRead: return {IsoTransfer(log, true, in, out, returned)};
    case IoctlCode::IsoWrite: return {IsoTransfer(log, false, in, out, returned)};
    case IoctlCode::FrameNumber: {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_frameEpoch);
        return {Put32(static_cast<std::uint32_t>(ms.count()), out, returned)};
    }
    case IoctlCode::LastUrbStatus: {
        std::lock_guard lock(m_mutex);
        return {Put32(m_lastUrbStatus, out, returned)};
    }
    case IoctlCode::Download: return Download(log, in, out, returned);
    case IoctlCode::ShortVendorRequest: return ShortVendor(log, in);
    case IoctlCode::VendorOrClassRequest: return Vendor(log, in, out, returned);
    default: return {ENOTTY};
    }
}

int SimDevice::Put32(std::uint32_t value, std::span<std::uint8_t> out, std::uint32_t& returned)
{
    if (out.size() < 4)
        return EINVAL;
    WriteLe32(out, 0, value);
    returned = 4;
    return 0;
}

int SimDevice::CopyDescriptor(const std::vector<std::uint8_t>& d, std::span<std::uint8_t> out,
                              std::uint32_t& returned)
{
    // As on the bus: the host asks for a length and gets at most that much.
    const std::size_t n = std::min(d.size(), out.size());
    std::copy_n(d.begin(), n, out.begin());
    returned = static_cast<std::uint32_t>(n);
    return 0;
}

// The record holds the current setting's pipes; its size is 16 + 20 bytes per pipe.
int SimDevice::PipeInfo(std::span<std::uint8_t> out, std::uint32_t& returned)
{
    std::lock_guard lock(m_mutex);
    const auto& pipes = m_identity.altSettings[m_altSetting].pipes;
    const std::size_t size = PipeInfoLayout::kFirstEntryOffset + PipeEntry::kSize * pipes.size();
    if (out.size() < size)
        return EINVAL;
    std::fill_n(out.begin(), size, std::uint8_t{0});
    WriteLe16(out, 0, static_cast<std::uint16_t>(size)); // interface header: length, number, setting
    out[2] = 0;
    out[3] = m_altSetting;
    PipeInfoLayout::SetPipeCount(out.first(size), static_cast<std::uint32_t>(pipes.size()));
    for (std::size_t i = 0; i < pipes.size(); ++i) {
        PipeInfoLayout::SetEntry(out.first(size), i, {pipes[i].maxPacketSize, pipes[i].endpointAddress,
                                                      pipes[i].pipeType});
        const std::size_t at = PipeInfoLayout::kFirstEntryOffset + i * PipeEntry::kSize;
        out[at + 3] = pipes[i].interval;
        WriteLe32(out, at + 12, kMaxTransferSize);
    }
    returned = static_cast<std::uint32_t>(size);
    return 0;
}

int SimDevice::StringDesc(SimRequest& log, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                          std::uint32_t& returned)
{
    log.string = StringRequestRecord::Decode(in);
    if (!log.string)
        return EINVAL;
    std::lock_guard lock(m_mutex);
    // Like most devices, this one ignores the language id.
    const auto d = sim::StringDescriptor(m_identity, log.string->index);
    if (!d)
        return EPIPE;
    return CopyDescriptor(*d, out, returned);
}

int SimDevice::SetInterface(SimRequest& log, std::span<const std::uint8_t> in)
{
    log.select = InterfaceSelectRecord::Decode(in);
    if (!log.select)
        return EINVAL;
    std::lock_guard lock(m_mutex);
    if (log.select->interfaceNumber != 0 || log.select->alternateSetting >= m_identity.altSettings.size())
        return EINVAL;
    m_altSetting = log.select->alternateSetting;
    m_stalled.fill(false);
    return 0;
}

const sim::SimPipe* SimDevice::PipeAt(std::uint32_t pipe) const
{
    const auto& pipes = m_identity.altSettings[m_altSetting].pipes;
    return pipe < pipes.size() ? &pipes[pipe] : nullptr;
}

int SimDevice::PipeControl(SimRequest& log, std::uint32_t code, std::span<const std::uint8_t> in)
{
    log.pipe = DecodePipe(in);
    if (!log.pipe)
        return EINVAL;
    std::uint8_t address = 0;
    {
        std::lock_guard lock(m_mutex);
        const sim::SimPipe* pipe = PipeAt(*log.pipe);
        if (!pipe)
            return EINVAL;
        address = pipe->endpointAddress;
        if (code == IoctlCode::ResetPipe) {
            m_stalled[EndpointIndex(address)] = false;
            return 0;
        }
    }
    // Abort: transfers waiting on this endpoint give up.
    ++m_abortEpoch[EndpointIndex(address)];
    {
        std::lock_guard lock(m_mutex);
        m_cv.notify_all();
    }
    m_outFifos[address & 0x0F]->Wake();
    if (auto source = InSource(address & 0x0F))
        source->Wake();
    return 0;
}

int SimDevice::ResetPort()
{
    std::lock_guard lock(m_mutex);
    m_stalled.fill(false);
    m_altSetting = 0;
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

int SimDevice::BulkTransfer(std::uint64_t generation, SimRequest& log, bool read, std::span<const std::uint8_t> in,
                            std::span<std::uint8_t> out, std::uint32_t& returned)
{
    log.pipe = DecodePipe(in);
    if (!log.pipe)
        return EINVAL;
    std::uint8_t address = 0;
    {
        std::lock_guard lock(m_mutex);
        const sim::SimPipe* pipe = PipeAt(*log.pipe);
        if (!pipe || (pipe->pipeType != PipeType::kBulk && pipe->pipeType != PipeType::kInterrupt) ||
            ((pipe->endpointAddress & 0x80) != 0) != read)
            return EINVAL;
        address = pipe->endpointAddress;
        if (m_stalled[EndpointIndex(address)])
            return EPIPE;
    }
    const std::uint32_t abortTicket = m_abortEpoch[EndpointIndex(address)];
    auto cancelled = [&] {
        return m_generation.load() != generation || m_abortEpoch[EndpointIndex(address)] != abortTicket;
    };
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_bulkTimeoutMs.load());
    sim::BulkFifo::Result result = sim::BulkFifo::Result::TimedOut;
    if (read) {
        std::size_t taken = 0;
        if (auto source = InSource(address & 0x0F)) {
            result = source->Pop(out, taken, deadline, cancelled);
        } else {
            // Nothing runs that would answer: the endpoint NAKs until the host gives up.
            std::unique_lock lock(m_mutex);
            m_cv.wait_until(lock, deadline, cancelled);
            result = cancelled() ? sim::BulkFifo::Result::Cancelled : sim::BulkFifo::Result::TimedOut;
        }
        returned = static_cast<std::uint32_t>(taken);
    } else {
        result = m_outFifos[address & 0x0F]->Push(out, deadline, cancelled);
        if (result == sim::BulkFifo::Result::Done)
            returned = static_cast<std::uint32_t>(out.size());
    }
    switch (result) {
    case sim::BulkFifo::Result::Done: return 0;
    case sim::BulkFifo::Result::TimedOut: return ETIMEDOUT;
    case sim::BulkFifo::Result::Cancelled: break;
    }
    return m_generation.load() != generation ? ENODEV : ECANCELED;
}

int SimDevice::IsoTransfer(SimRequest& log, bool read, std::span<const std::uint8_t> in,
                           std::span<std::uint8_t> out, std::uint32_t& returned)
{
    log.iso = IsoTransferRecord::Decode(in);
    if (!log.iso)
        return EINVAL;
    {
        std::lock_guard lock(m_mutex);
        const sim::SimPipe* pipe = PipeAt(log.iso->pipeNumber);
        if (!pipe || pipe->pipeType != PipeType::kIsochronous || ((pipe->endpointAddress & 0x80) != 0) != read)
            return EINVAL;
        if (m_stalled[EndpointIndex(pipe->endpointAddress)])
            return EPIPE;
    }
    const std::uint64_t packets = log.iso->packetCount;
    const std::uint64_t data = std::uint64_t{log.iso->packetSize} * packets;
    const std::uint64_t size = (std::uint64_t{log.iso->packetSize} + kIsoPacketRecordSize) * packets;
    if (packets == 0 || size > out.size())
        return EINVAL;
    if (read) {
        // A counting pattern, so a reader can tell the data arrived in order.
        for (std::uint64_t i = 0; i < data; ++i)
            out[i] = static_cast<std::uint8_t>(i);
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(data), out.begin() + static_cast<std::ptrdiff_t>(size),
                  std::uint8_t{0});
    }
    returned = static_cast<std::uint32_t>(size);
    return 0;
}

} // namespace varnel
