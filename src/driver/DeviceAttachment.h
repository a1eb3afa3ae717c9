#pragma once

#include "driver/DriverRequestLog.h"
#include "driver/UsbDevice.h"
#include "driver/VexaDriver.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

namespace varnel {

class UsbCapture;
struct UsbPipe;

// One device for as long as it stays attached under its number. Handles opened on it keep it;
// once it departs they fail with ENODEV, even if the same device comes back.
struct DeviceAttachment {
    // 'capture', when given, receives every request made on the device.
    DeviceAttachment(std::shared_ptr<UsbDevice> d, DeviceWatch w, const std::shared_ptr<UsbCapture>& capture);

    const std::shared_ptr<UsbDevice> device;
    // Where the requests go: the device itself, or the device seen through the capture.
    const std::shared_ptr<UsbDevice> io;
    const DeviceWatch watch;
    std::atomic<bool> present{true};
    // Set by AbortAll: no request is let through any more.
    std::atomic<bool> aborted{false};

    std::mutex mutex;
    std::uint8_t altSetting = 0; // of interface 0; guarded by mutex
    // Set after every request, so kept without the lock.
    std::atomic<std::uint32_t> lastUrbStatus{0};
};

// One open handle: carries out I/O controls on its attachment.
class VexaConnection : public DriverConnection {
public:
    VexaConnection(std::shared_ptr<DeviceAttachment> attachment, const DriverTimeouts& timeouts)
        : m_at(std::move(attachment)), m_timeouts(timeouts)
    {}

    int IoControl(std::uint32_t code, std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                  std::uint32_t& returned) override;

private:
    int Dispatch(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                 std::uint32_t& returned);
    std::uint8_t AltSetting();
    std::optional<UsbPipe> PipeAt(std::span<const std::uint8_t> in);

    int PipeInfo(std::span<std::uint8_t> out, std::uint32_t& returned);
    int GetDescriptor(std::uint8_t type, std::uint8_t index, std::uint16_t language, std::span<std::uint8_t> out,
                      std::uint32_t& returned);
    int StringDescriptor(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::uint32_t& returned);
    int SetInterface(std::span<const std::uint8_t> in);
    int PipeControl(std::uint32_t code, std::span<const std::uint8_t> in);
    int ResetPort();
    int Bulk(bool read, std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::uint32_t& returned);
    int Iso(bool read, std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::uint32_t& returned);
    int FrameNumber(std::span<std::uint8_t> out, std::uint32_t& returned);
    int LastUrbStatus(std::span<std::uint8_t> out, std::uint32_t& returned);
    int Download(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::uint32_t& returned);
    int ShortVendor(std::span<const std::uint8_t> in);
    int VendorOrClass(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::uint32_t& returned);

    const std::shared_ptr<DeviceAttachment> m_at;
    const DriverTimeouts m_timeouts;
};

} // namespace varnel
