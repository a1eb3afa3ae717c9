/*
 * Lays one USB event out as a binary monitor record at the end of a byte vector. AppendUsbmonEvent
 * first works out how much of the data fits, grows the vector once, then fills the header at fixed
 * offsets and follows it with the isochronous descriptors and the data. SetupBytes packs a request
 * into the eight-byte form that the event's setup field holds. Nothing is kept between calls, so
 * records can be appended one after another to the same vector.
 */
#include "driver/UsbmonRecord.h"

#include <algorithm>
#include <cstring>

namespace varnel {
namespace {

// The monitor writes its header in the host's byte order; captures are read on the same kind
// of host or swapped by the reader as the file header says, so host order it is.
template <typename T>
void Put(std::vector<std::uint8_t>& out, std::size_t at, T value)
{
    // A copy rather than a cast pointer, because a record may start at an odd offset after earlier
    // data. The caller must have grown 'out' far enough first.
    std::memcpy(out.data() + at, &value, sizeof value);
}

} // namespace

std::array<std::uint8_t, 8> SetupBytes(const UsbSetup& setup, std::uint16_t length)
{
    // The 16-bit fields go low byte first, as USB sends them: a value of 0x1234 becomes 0x34,
    // 0x12.
    return {setup.requestType,
            setup.request,
            static_cast<std::uint8_t>(setup.value & 0xFF),
            static_cast<std::uint8_t>(setup.value >> 8),
            static_cast<std::uint8_t>(setup.index & 0xFF),
            static_cast<std::uint8_t>(setup.index >> 8),
            static_cast<std::uint8_t>(length & 0xFF),
            static_cast<std::uint8_t>(length >> 8)};
}

std::size_t AppendUsbmonEvent(const UsbmonEvent& event, std::size_t maxSize, std::vector<std::uint8_t>& out)
{
    const std::size_t isoBytes = event.isoPackets.size() * Usbmon::kIsoDescriptorSize;
    const std::size_t whole = Usbmon::kHeaderSize + isoBytes + event.data.size();
    // Only the data is cut, never the header or descriptors. With maxSize 256, two packets and 300
    // data bytes, 256 - 64 - 32 leaves room for 160, and the return value is 396. The comparison
    // keeps the unsigned subtraction from wrapping.
    const std::size_t room = maxSize > Usbmon::kHeaderSize + isoBytes ? maxSize - Usbmon::kHeaderSize - isoBytes : 0;
    const std::size_t captured = std::min(event.data.size(), room);
    const std::size_t start = out.size();
    out.resize(start + Usbmon::kHeaderSize + isoBytes + captured, 0);

    Put<std::uint64_t>(out, start + 0, event.urbId);
    out[start + 8] = static_cast<std::uint8_t>(event.type);
    out[start + 9] = event.transferType;
    out[start + 10] = event.endpoint;
    out[start + 11] = event.deviceAddress;
    Put<std::uint16_t>(out, start + 12, event.bus);
    // Flags: 0 where the setup or the data is present, else a marker character.
    out[start + 14] = event.setup ? 0 : '-';
    out[start + 15] = captured > 0 ? 0 : (event.type == Usbmon::kSubmit ? '<' : '>');
    Put<std::int64_t>(out, start + 16, event.seconds);
    Put<std::int32_t>(out, start + 24, event.microseconds);
    Put<std::int32_t>(out, start + 28, event.status);
    Put<std::uint32_t>(out, start + 32, event.length);
    Put<std::uint32_t>(out, start + 36, static_cast<std::uint32_t>(captured));
    // Bytes 40 to 47 have two uses: the setup bytes, or the count of failed packets and then of
    // all packets. For other events they keep the zeros from resize.
    if (event.setup) {
        std::copy(event.setup->begin(), event.setup->end(), out.begin() + static_cast<std::ptrdiff_t>(start + 40));
    } else if (event.transferType == Usbmon::kIsochronous) {
        const auto errors = std::count_if(event.isoPackets.begin(), event.isoPackets.end(),
                                          [](const UsbmonIsoPacket& p) { return p.status != 0; });
        Put<std::int32_t>(out, start + 40, static_cast<std::int32_t>(errors));
        Put<std::int32_t>(out, start + 44, static_cast<std::int32_t>(event.isoPackets.size()));
    }
    Put<std::uint32_t>(out, start + 48, event.interval);
    Put<std::uint32_t>(out, start + 52, 0); // start frame: the host picks it (ASAP)
    Put<std::uint32_t>(out, start + 56, event.transferFlags);
    Put<std::uint32_t>(out, start + 60, static_cast<std::uint32_t>(event.isoPackets.size()));

    std::size_t at = start + Usbmon::kHeaderSize;
    for (const UsbmonIsoPacket& packet : event.isoPackets) {
        Put<std::int32_t>(out, at, packet.status);
        Put<std::uint32_t>(out, at + 4, packet.offset);
        Put<std::uint32_t>(out, at + 8, packet.length);
        Put<std::uint32_t>(out, at + 12, 0);
        at += Usbmon::kIsoDescriptorSize;
    }
    std::copy_n(event.data.begin(), captured, out.begin() + static_cast<std::ptrdiff_t>(at));
    return whole;
}

} // namespace varnel
