/*
 * Wraps a USB device so that each transfer is written to a capture around the real call:
 * submission first, then the call on the wrapped device, then a completion with the same URB id.
 * Event fills in what both halves share, and the methods add lengths, data and status. Clear halt
 * and alternate setting go through CapturedControl, which records them as control requests. The
 * device's result is returned unchanged, and its errno value is turned into a URB status only for
 * the capture.
 */
#include "driver/CapturingUsbDevice.h"

#include "driver/PipeTable.h"
#include "driver/UsbCapture.h"

#include <algorithm>
#include <cerrno>

namespace varnel {
namespace {

constexpr std::uint8_t kDirIn = 0x80;
constexpr std::uint16_t kEndpointHalt = 0; // the feature a clear halt clears

// The URB status the kernel reports for a request that ended with this errno value.
std::int32_t UrbStatus(int error)
{
    // Without this case a cancelled request would be recorded as -ECANCELED, for which
    // UrbStatusName has no words; -ENOENT is listed as cancelled.
    if (error == ECANCELED)
        return -ENOENT; // a request taken back by the host
    return -error;
}

// Keeps a reported count within the buffer, since data.first() must not be asked for more than the
// span holds: 80 bytes reported for a buffer of 64 count as 64.
std::uint32_t Clamp(std::uint32_t transferred, std::size_t size)
{
    return static_cast<std::uint32_t>(std::min<std::size_t>(transferred, size));
}

} // namespace

// Neither pointer may be null, as the methods use both without checking.
CapturingUsbDevice::CapturingUsbDevice(std::shared_ptr<UsbDevice> device, std::shared_ptr<UsbCapture> capture)
    : m_device(std::move(device)), m_capture(std::move(capture))
{}

UsbmonEvent CapturingUsbDevice::Event(std::uint64_t urbId, char type, std::uint8_t transferType,
                                      std::uint8_t endpoint) const
{
    // Asked anew for each event, so an event carries the address the device reports at that
    // moment.
    const UsbBusAddress where = m_device->BusAddress();
    UsbmonEvent event;
    event.urbId = urbId;
    event.type = type;
    event.transferType = transferType;
    event.endpoint = endpoint;
    event.bus = static_cast<std::uint16_t>(where.bus);
    event.deviceAddress = static_cast<std::uint8_t>(where.address);
    event.transferFlags = (endpoint & kDirIn) ? Usbmon::kFlagDirIn : 0;
    if (type == Usbmon::kSubmit)
        event.status = Usbmon::kInProgress;
    return event;
}

int CapturingUsbDevice::ControlTransfer(const UsbSetup& setup, std::span<std::uint8_t> data, Timeout timeout,
                                        std::uint32_t& transferred)
{
    const bool in = setup.DeviceToHost();
    // Control requests run on endpoint 0, with the direction put in bit 7: an IN request is
    // recorded on 0x80, which is what CapturedRequest::In() tests.
    const std::uint8_t endpoint = in ? kDirIn : 0;
    const std::uint64_t id = m_capture->NextUrbId();
    UsbmonEvent submit = Event(id, Usbmon::kSubmit, Usbmon::kControl, endpoint);
    // The size is narrowed to 16 bits, the width of the setup packet's length field, while
    // submit.length keeps it at 32 bits.
    submit.setup = SetupBytes(setup, static_cast<std::uint16_t>(data.size()));
    submit.length = static_cast<std::uint32_t>(data.size());
    if (!in)
        submit.data = data;
    m_capture->Write(submit);

    const int error = m_device->ControlTransfer(setup, data, timeout, transferred);
    UsbmonEvent complete = Event(id, Usbmon::kComplete, Usbmon::kControl, endpoint);
    complete.status = UrbStatus(error);
    // The count is read whatever the call returned, so bytes that arrived before an error are
    // captured too.
    complete.length = Clamp(transferred, data.size());
    if (in)
        complete.data = data.first(complete.length);
    m_capture->Write(complete);
    return error;
}

int CapturingUsbDevice::BulkTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data, Timeout timeout,
                                     std::uint32_t& transferred)
{
    // Bulk and interrupt transfers share this call, so the configuration descriptor decides which
    // is recorded; an endpoint not found there is recorded as bulk.
    const auto pipe = FindPipe(m_device->ConfigDescriptor(), endpoint);
    const bool interrupt = pipe && pipe->pipeType == PipeType::kInterrupt;
    const std::uint8_t type = interrupt ? Usbmon::kInterrupt : Usbmon::kBulk;
    const bool in = (endpoint & kDirIn) != 0;
    const std::uint64_t id = m_capture->NextUrbId();
    UsbmonEvent submit = Event(id, Usbmon::kSubmit, type, endpoint);
    submit.length = static_cast<std::uint32_t>(data.size());
    submit.interval = interrupt ? pipe->interval : 0;
    if (!in)
        submit.data = data;
    m_capture->Write(submit);

    const int error = m_device->BulkTransfer(endpoint, data, timeout, transferred);
    UsbmonEvent complete = Event(id, Usbmon::kComplete, type, endpoint);
    complete.status = UrbStatus(error);
    complete.length = Clamp(transferred, data.size());
    complete.interval = submit.interval;
    if (in)
        complete.data = data.first(complete.length);
    m_capture->Write(complete);
    return error;
}

// The host sends an isochronous transfer as requests of framesPerBuffer packets each, all
// submitted before the first completes; so they are captured.
int CapturingUsbDevice::IsoTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data, const IsoLayout& layout,
                                    std::span<IsoPacketResult> packets, Timeout timeout)
{
    const bool in = (endpoint & kDirIn) != 0;
    // With framesPerBuffer 0 all packets go in one request. The minimum of 1 keeps the division
    // below from dividing by zero when there are no packets.
    const std::size_t perRequest = layout.framesPerBuffer ? layout.framesPerBuffer : std::max(1u, layout.packetCount);
    // Rounded up: 20 packets at 8 per request give (20 + 7) / 8 = 3 requests, of 8, 8 and 4
    // packets.
    const std::size_t requests = (layout.packetCount + perRequest - 1) / perRequest;
    const auto pipe = FindPipe(m_device->ConfigDescriptor(), endpoint);
    const std::uint32_t interval = pipe ? pipe->interval : 1;
    // Takes one id per request. The events are numbered firstId + r, so the ids have to come out
    // consecutive.
    const std::uint64_t firstId = m_capture->NextUrbId();
    for (std::size_t r = 1; r < requests; ++r)
        m_capture->NextUrbId();

    // One event per request; 'done' fills in how each packet ended.
    auto events = [&](char type, bool done) {
        std::vector<UsbmonEvent> list;
        for (std::size_t r = 0; r < requests; ++r) {
            const std::size_t first = r * perRequest;
            const std::size_t count = std::min<std::size_t>(perRequest, layout.packetCount - first);
            // Where this request starts in the whole buffer; the packet offsets below count from
            // here. With 8 packets of 192 bytes per request, the second starts at 1536.
            const std::size_t base = first * layout.packetSize;
            UsbmonEvent event = Event(firstId + r, type, Usbmon::kIsochronous, endpoint);
            event.interval = interval;
            event.transferFlags |= Usbmon::kFlagIsoAsap;
            // 'moved' adds up the bytes carried, 'extent' is where the last non-empty packet ends.
            // Packets keep their fixed places, so the two differ when one is short: lengths 100, 0
            // and 50 at 192 bytes a packet give moved 150 and extent 2 * 192 + 50 = 434.
            std::uint32_t moved = 0, extent = 0;
            for (std::size_t p = 0; p < count; ++p) {
                UsbmonIsoPacket packet;
                packet.offset = static_cast<std::uint32_t>(p * layout.packetSize);
                packet.length = layout.packetSize;
                if (done) {
                    packet.status = UrbStatus(packets[first + p].status);
                    // Capped at the packet size so that a packet never reaches past its own place,
                    // nor 'extent' past the request's part of the buffer.
                    packet.length = std::min(packets[first + p].length, layout.packetSize);
                } else {
                    packet.status = -EXDEV; // not yet sent: the monitor shows submitted packets so
                }
                moved += packet.length;
                if (packet.length > 0)
                    extent = packet.offset + packet.length;
                event.isoPackets.push_back(packet);
            }
            const std::size_t whole = count * layout.packetSize;
            event.length = done ? moved : static_cast<std::uint32_t>(whole);
            // Data: what the host sends with an OUT submission, what came in up to the last
            // packet that carried any with an IN completion.
            if (!in && !done)
                event.data = data.subspan(base, whole);
            else if (in && done)
                event.data = data.subspan(base, extent);
            list.push_back(std::move(event));
        }
        return list;
    };
    auto submitted = events(Usbmon::kSubmit, false);
    m_capture->Write(submitted);
    const int error = m_device->IsoTransfer(endpoint, data, layout, packets, timeout);
    // Built only after the call, because it reads the packet results and the IN data that the call
    // fills in.
    auto completed = events(Usbmon::kComplete, true);
    // Each request gets the result of the whole transfer; how single packets ended is in their own
    // status.
    for (UsbmonEvent& event : completed)
        event.status = UrbStatus(error);
    m_capture->Write(completed);
    return error;
}

template <typename Run>
int CapturingUsbDevice::CapturedControl(const UsbSetup& setup, Run run)
{
    // Neither event is given a length or data, and the setup packet gets length 0, as nothing
    // follows it. 'run' makes the real call and returns its errno value.
    const std::uint64_t id = m_capture->NextUrbId();
    UsbmonEvent submit = Event(id, Usbmon::kSubmit, Usbmon::kControl, 0);
    submit.setup = SetupBytes(setup, 0);
    m_capture->Write(submit);
    const int error = run();
    UsbmonEvent complete = Event(id, Usbmon::kComplete, Usbmon::kControl, 0);
    complete.status = UrbStatus(error);
    m_capture->Write(complete);
    return error;
}

int CapturingUsbDevice::ClearHalt(std::uint8_t endpoint)
{
    // The endpoint goes into the setup packet with its direction bit, so 0x82 stays 0x82, while
    // the events themselves are recorded on endpoint 0.
    const UsbSetup setup{UsbRequestType::kRecipientEndpoint, UsbStandardRequest::kClearFeature, kEndpointHalt,
                         endpoint};
    return CapturedControl(setup, [&] { return m_device->ClearHalt(endpoint); });
}

int CapturingUsbDevice::SetAltSetting(std::uint8_t interfaceNumber, std::uint8_t alternateSetting)
{
    // The alternate setting comes before the interface number here, the reverse of the parameters:
    // setting 2 of interface 1 ends in 2, 1.
    const UsbSetup setup{UsbRequestType::kRecipientInterface, UsbStandardRequest::kSetInterface, alternateSetting,
                         interfaceNumber};
    return CapturedControl(setup, [&] { return m_device->SetAltSetting(interfaceNumber, alternateSetting); });
}

} // namespace varnel
