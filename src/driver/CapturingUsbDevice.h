#pragma once

#include "driver/UsbDevice.h"

#include <memory>

namespace varnel {

class UsbCapture;
struct UsbmonEvent;

// A device whose every request goes into a capture: a submission as it starts and a
// completion as it ends, with the bytes that crossed the bus, as the kernel's USB monitor
// records them. Requests that the host turns into standard control requests (clear halt,
// select an alternate setting) are captured as those requests.
class CapturingUsbDevice : public UsbDevice {
public:
    CapturingUsbDevice(std::shared_ptr<UsbDevice> device, std::shared_ptr<UsbCapture> capture);

    int ControlTransfer(const UsbSetup& setup, std::span<std::uint8_t> data, Timeout timeout,
                        std::uint32_t& transferred) override;
    int BulkTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data, Timeout timeout,
                     std::uint32_t& transferred) override;
    int IsoTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data, const IsoLayout& layout,
                    std::span<IsoPacketResult> packets, Timeout timeout) override;
    int ClearHalt(std::uint8_t endpoint) override;
    int SetAltSetting(std::uint8_t interfaceNumber, std::uint8_t alternateSetting) override;
    int CancelEndpoint(std::uint8_t endpoint) override { return m_device->CancelEndpoint(endpoint); }
    int ResetPort() override { return m_device->ResetPort(); }
    int FrameNumber(std::uint32_t& frame) override { return m_device->FrameNumber(frame); }
    std::vector<std::uint8_t> DeviceDescriptor() override { return m_device->DeviceDescriptor(); }
    std::vector<std::uint8_t> ConfigDescriptor() override { return m_device->ConfigDescriptor(); }
    UsbBusAddress BusAddress() const override { return m_device->BusAddress(); }

private:
    UsbmonEvent Event(std::uint64_t urbId, char type, std::uint8_t transferType, std::uint8_t endpoint) const;
    // A request the host makes on endpoint 0 without a data stage, around 'run'.
    template <typename Run>
    int CapturedControl(const UsbSetup& setup, Run run);

    const std::shared_ptr<UsbDevice> m_device;
    const std::shared_ptr<UsbCapture> m_capture;
};

} // namespace varnel
