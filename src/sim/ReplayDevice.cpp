/*
 * Builds a device from the USB requests of a capture and answers transfers from it. FromRequests
 * picks one device by bus and address and sorts its completed requests into outcome queues, by
 * setup packet for control and by endpoint for bulk and interrupt, keeping the longest descriptors
 * aside. After that the recorded data stays fixed; what moves is each queue's position, which Take
 * advances, so transfers hold m_mutex while they use it. Replay turns an outcome into a result,
 * and Unknown stalls what was not recorded.
 */
#include "sim/ReplayDevice.h"

#include "driver/PipeTable.h"
#include "driver/UsbmonRecord.h"
#include "platform/StrFormat.h"
#include "platform/Trace.h"

#include <algorithm>
#include <cerrno>

namespace varnel {
namespace {

constexpr std::uint8_t kControl = 2, kIsochronous = 0;
constexpr std::uint8_t kGetDescriptor = 0x06, kSetInterface = 0x0B;
constexpr std::uint8_t kDeviceDescriptor = 1, kConfigurationDescriptor = 2;

std::array<std::uint8_t, 8> AnyLength(std::array<std::uint8_t, 8> setup)
{
    // The last two bytes of a setup packet are wLength; clearing them lets requests that differ
    // only in length share one key.
    setup[6] = setup[7] = 0;
    return setup;
}

std::string Hex(const std::array<std::uint8_t, 8>& s)
{
    return StrFormat("%02x %02x %02x %02x %02x %02x %02x %02x", s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
}

} // namespace

const ReplayDevice::Outcome* ReplayDevice::Answers::Take(bool repeatLast)
{
    // The pointer stays valid because the outcomes no longer change once the device is built. With
    // 'repeatLast' null comes back only for an empty queue, and FromRequests leaves none: it adds
    // an outcome whenever it makes an entry.
    if (next < outcomes.size())
        return &outcomes[next++];
    return repeatLast && !outcomes.empty() ? &outcomes.back() : nullptr;
}

std::shared_ptr<ReplayDevice> ReplayDevice::FromFile(const std::string& path, unsigned number, std::string& error)
{
    const auto events = ReadUsbCapture(path, error);
    if (!events)
        return nullptr;
    auto device = FromRequests(PairRequests(*events), number, error);
    if (!device)
        error = path + ": " + error;
    return device;
}

std::shared_ptr<ReplayDevice> ReplayDevice::FromRequests(const std::vector<CapturedRequest>& requests, unsigned number,
                                                         std::string& error)
{
    // Which device of the capture: the first one asked for its device descriptor at an
    // address of its own (a kernel's enumeration asks at the default address 0 first).
    auto asks = [](const CapturedRequest& r, std::uint8_t type) {
        // A successful standard IN request for descriptor 'type' with index 0: wValue is
        // little-endian, so the index is in byte 2 and the type in byte 3.
        return r.setup && r.status == 0 && (*r.setup)[0] == 0x80 && (*r.setup)[1] == kGetDescriptor &&
               (*r.setup)[3] == type && (*r.setup)[2] == 0;
    };
    auto first = std::find_if(requests.begin(), requests.end(), [&](const CapturedRequest& r) {
        return r.deviceAddress != 0 && asks(r, kDeviceDescriptor);
    });
    if (first == requests.end())
        first = std::find_if(requests.begin(), requests.end(),
                             [&](const CapturedRequest& r) { return asks(r, kDeviceDescriptor); });
    if (first == requests.end()) {
        error = "the capture holds no device descriptor to replay";
        return nullptr;
    }
    const std::uint16_t bus = first->bus;
    const std::uint8_t address = first->deviceAddress;

    auto device = std::shared_ptr<ReplayDevice>(new ReplayDevice(number));
    for (const CapturedRequest& r : requests) {
        // A request without a status has no recorded completion, so there is no outcome to replay.
        if (r.bus != bus || r.deviceAddress != address || !r.status || r.transferType == kIsochronous)
            continue;
        const Outcome outcome{*r.status, r.In() ? r.data : std::vector<std::uint8_t>{}};
        if (r.transferType == kControl) {
            if (!r.setup)
                continue;
            device->m_control[*r.setup].outcomes.push_back(outcome);
            if (r.In() && outcome.status == 0) {
                // A new entry starts with status 0 and no data, so even an empty answer is kept;
                // between equal lengths the later one wins.
                Outcome& longest = device->m_anyLength[AnyLength(*r.setup)];
                if (outcome.data.size() >= longest.data.size())
                    longest = outcome;
            }
            // Hosts often read the start of a descriptor first and the whole after: of answers
            // with 9 and then 32 bytes, the 32 are kept.
            if (asks(r, kDeviceDescriptor) && r.data.size() > device->m_device.size())
                device->m_device = r.data;
            if (asks(r, kConfigurationDescriptor) && r.data.size() > device->m_config.size())
                device->m_config = r.data;
        } else {
            device->m_endpoints[r.endpoint].outcomes.push_back(outcome);
        }
    }
    return device;
}

int ReplayDevice::Replay(const Outcome& outcome, std::span<std::uint8_t> data, bool in,
                         std::uint32_t& transferred) const
{
    // A short packet ends an IN transfer as it did on the bus; the kernel's -EREMOTEIO for a
    // short read is no failure here.
    if (outcome.status != 0 && outcome.status != -EREMOTEIO)
        return -outcome.status;
    if (in) {
        // The copy stops at the shorter side: 18 recorded bytes into a buffer of 64 transfer 18,
        // into one of 8 transfer 8.
        const std::size_t n = std::min(outcome.data.size(), data.size());
        std::copy_n(outcome.data.begin(), n, data.begin());
        transferred = static_cast<std::uint32_t>(n);
    } else {
        transferred = static_cast<std::uint32_t>(data.size());
    }
    return 0;
}

int ReplayDevice::Unknown(const std::string& what) const
{
    Trace("replay: Vexa-%u: the capture holds no %s; stalled", m_number, what.c_str());
    return EPIPE;
}

int ReplayDevice::ControlTransfer(const UsbSetup& setup, std::span<std::uint8_t> data, Timeout,
                                  std::uint32_t& transferred)
{
    transferred = 0;
    const auto bytes = SetupBytes(setup, static_cast<std::uint16_t>(data.size()));
    std::lock_guard lock(m_mutex);
    // The exact packet goes first, so repeated requests see their recorded outcomes in order. A
    // descriptor recorded with wLength 18 but asked for with 64 misses here and is answered from
    // m_anyLength.
    if (const auto found = m_control.find(bytes); found != m_control.end())
        return Replay(*found->second.Take(true), data, setup.DeviceToHost(), transferred);
    if (setup.DeviceToHost())
        if (const auto found = m_anyLength.find(AnyLength(bytes)); found != m_anyLength.end())
            return Replay(found->second, data, true, transferred);
    return Unknown("control request " + Hex(bytes));
}

int ReplayDevice::BulkTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data, Timeout, std::uint32_t& transferred)
{
    transferred = 0;
    std::lock_guard lock(m_mutex);
    const auto found = m_endpoints.find(endpoint);
    if (found == m_endpoints.end())
        return Unknown(StrFormat("transfer on endpoint 0x%02x", endpoint));
    const bool in = (endpoint & 0x80) != 0;
    // An OUT endpoint repeats its last outcome once the recorded ones are used up; an IN endpoint
    // has no further data to give, so it gets null.
    const Outcome* outcome = found->second.Take(!in);
    if (!outcome) {
        // The recording ends here: the device has nothing more to send, as one that NAKs.
        Trace("replay: Vexa-%u: endpoint 0x%02x has sent everything the capture holds", m_number, endpoint);
        return ETIMEDOUT;
    }
    return Replay(*outcome, data, in, transferred);
}

int ReplayDevice::IsoTransfer(std::uint8_t endpoint, std::span<std::uint8_t>, const IsoLayout&,
                              std::span<IsoPacketResult>, Timeout)
{
    // FromRequests drops isochronous requests, so there is nothing to answer from.
    Trace("replay: Vexa-%u: isochronous transfers on endpoint 0x%02x are not replayed", m_number, endpoint);
    return EOPNOTSUPP;
}

int ReplayDevice::ClearHalt(std::uint8_t)
{
    return 0; // the halt a recorded stall left: the replay keeps none
}

int ReplayDevice::SetAltSetting(std::uint8_t interfaceNumber, std::uint8_t alternateSetting)
{
    // As recorded when the capture holds it; a setting the descriptors describe is taken too.
    const UsbSetup setup{0x01, kSetInterface, alternateSetting, interfaceNumber};
    std::uint32_t transferred = 0;
    {
        std::lock_guard lock(m_mutex);
        if (const auto found = m_control.find(SetupBytes(setup, 0)); found != m_control.end())
            return Replay(*found->second.Take(true), {}, false, transferred);
    }
    // Reached only when the capture lacks the request; m_config no longer changes by now, so it is
    // read without the lock.
    return PipesOf(m_config, interfaceNumber, alternateSetting) ? 0 : EINVAL;
}

} // namespace varnel
