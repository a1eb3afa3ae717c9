#pragma once

#include "platform/ChipFacts.h" // UsbDescriptorType

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

namespace varnel {

// The eight setup bytes of a control transfer, but for wLength: that is the data stage's size.
struct UsbSetup {
    std::uint8_t requestType = 0; // bmRequestType: bit 7 device to host, bits 5-6 type, bits 0-4 recipient
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;

    bool DeviceToHost() const { return (requestType & 0x80) != 0; }
};

namespace UsbRequestType {
inline constexpr std::uint8_t kIn = 0x80;
inline constexpr std::uint8_t kStandard = 0x00;
inline constexpr std::uint8_t kClass = 0x20;
inline constexpr std::uint8_t kVendor = 0x40;
inline constexpr std::uint8_t kTypeMask = 0x60;
inline constexpr std::uint8_t kRecipientDevice = 0x00;
inline constexpr std::uint8_t kRecipientInterface = 0x01;
} // namespace UsbRequestType

namespace UsbStandardRequest {
inline constexpr std::uint8_t kGetDescriptor = 0x06;
inline constexpr std::uint8_t kSetInterface = 0x0B;
} // namespace UsbStandardRequest

// How an isochronous transfer is cut: packetCount packets of packetSize bytes, sent as
// transfers of framesPerBuffer packets with up to bufferCount of them in flight.
struct IsoLayout {
    std::uint32_t packetSize = 0;
    std::uint32_t packetCount = 0;
    std::uint32_t framesPerBuffer = 0;
    std::uint32_t bufferCount = 0;
};

// What one isochronous packet did: 0 or an errno value, and the bytes it carried.
struct IsoPacketResult {
    int status = 0;
    std::uint32_t length = 0;
};

// One device on the bus, as a host sees it: the simulated devices and real hardware both
// provide it. Opened once per process; every call may come from several threads at once.
// Calls return 0 or an errno value: EPIPE stall, ETIMEDOUT, ENODEV gone, ECANCELED
// (cancelled by CancelEndpoint), EOVERFLOW babble, EOPNOTSUPP, EINVAL.
class UsbDevice {
public:
    using Timeout = std::chrono::milliseconds;

    virtual ~UsbDevice() = default;

    // A control transfer on endpoint 0; 'data' is the data stage (its size is wLength).
    virtual int ControlTransfer(const UsbSetup& setup, std::span<std::uint8_t> data, Timeout timeout,
                                std::uint32_t& transferred) = 0;
    // A bulk or interrupt transfer; the direction is bit 7 of the endpoint address.
    virtual int BulkTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data, Timeout timeout,
                             std::uint32_t& transferred) = 0;
    // packetCount x packetSize bytes of 'data' in packets; one result per packet in 'packets'.
    virtual int IsoTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data, const IsoLayout& layout,
                            std::span<IsoPacketResult> packets, Timeout timeout) = 0;
    virtual int ClearHalt(std::uint8_t endpoint) = 0;
    virtual int SetAltSetting(std::uint8_t interfaceNumber, std::uint8_t alternateSetting) = 0;
    // Ends the transfers pending on the endpoint; they return ECANCELED.
    virtual int CancelEndpoint(std::uint8_t endpoint) = 0;
    virtual int ResetPort() = 0;
    // The bus's current frame number; EOPNOTSUPP where the host gives none.
    virtual int FrameNumber(std::uint32_t& frame) = 0;

    // The descriptors read at enumeration: the device descriptor and the active
    // configuration's whole set. Empty when the device is gone.
    virtual std::vector<std::uint8_t> DeviceDescriptor() = 0;
    virtual std::vector<std::uint8_t> ConfigDescriptor() = 0;
};

} // namespace varnel
