#pragma once

#include "driver/UsbDevice.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varnel {

// One event of a USB request in the kernel monitor's binary form (64-byte header, then the
// isochronous descriptors, then the data), as capture readers expect under link type 220.
namespace Usbmon {
inline constexpr std::uint32_t kLinkType = 220; // LINKTYPE_USB_LINUX_MMAPPED
inline constexpr std::size_t kHeaderSize = 64;
inline constexpr std::size_t kIsoDescriptorSize = 16;
inline constexpr char kSubmit = 'S';
inline constexpr char kComplete = 'C';
// Transfer types as the monitor numbers them.
inline constexpr std::uint8_t kIsochronous = 0;
inline constexpr std::uint8_t kInterrupt = 1;
inline constexpr std::uint8_t kControl = 2;
inline constexpr std::uint8_t kBulk = 3;
inline constexpr std::int32_t kInProgress = -115; // -EINPROGRESS: the status of every submission
inline constexpr std::uint32_t kFlagIsoAsap = 0x0002;
inline constexpr std::uint32_t kFlagDirIn = 0x0200;
} // namespace Usbmon

struct UsbmonIsoPacket {
    std::int32_t status = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

struct UsbmonEvent {
    std::uint64_t urbId = 0;
    char type = Usbmon::kSubmit;
    std::uint8_t transferType = Usbmon::kControl;
    std::uint8_t endpoint = 0; // number with bit 7 for IN
    std::uint8_t deviceAddress = 0;
    std::uint16_t bus = 0;
    std::optional<std::array<std::uint8_t, 8>> setup; // control submissions only
    std::int64_t seconds = 0;
    std::int32_t microseconds = 0;
    std::int32_t status = 0;  // 0, -EINPROGRESS or a negative errno value
    std::uint32_t length = 0; // the request's length (submission) or the bytes moved (completion)
    std::uint32_t interval = 0;
    std::uint32_t transferFlags = 0;
    std::vector<UsbmonIsoPacket> isoPackets;
    std::span<const std::uint8_t> data; // the bytes captured with the event
};

// The eight setup bytes of a control request with its data stage's length.
std::array<std::uint8_t, 8> SetupBytes(const UsbSetup& setup, std::uint16_t length);

// Appends the event's bytes (header, isochronous descriptors, at most 'maxSize' in all, the data
// cut to fit) to 'out'; returns how many bytes the whole event would have had uncut.
std::size_t AppendUsbmonEvent(const UsbmonEvent& event, std::size_t maxSize, std::vector<std::uint8_t>& out);

} // namespace varnel
