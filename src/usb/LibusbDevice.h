#pragma once

#include "driver/UsbDevice.h"
#include "platform/KernelBinding.h"
#include "usb/UsbIdList.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct libusb_device;
struct libusb_device_handle;
struct libusb_transfer;

namespace varnel {

class LibusbContext;

// Where a device sits on the bus and what it calls itself.
struct UsbDeviceInfo {
    UsbId id;
    unsigned bus = 0;
    unsigned address = 0;
    std::string portPath; // "1.4.2": the hub ports from the root down
};

// One real device on the bus, reached through libusb. It is opened at first use (kernel
// drivers detached automatically, interface 0 claimed) and stays open until it leaves.
// Every transfer is submitted asynchronously and waited for, so an abort on another thread
// can cancel it and a device that never answers is bounded by the time-out.
class LibusbDevice : public UsbDevice {
public:
    LibusbDevice(std::shared_ptr<LibusbContext> context, libusb_device* device);
    ~LibusbDevice() override;

    LibusbDevice(const LibusbDevice&) = delete;
    LibusbDevice& operator=(const LibusbDevice&) = delete;

    libusb_device* Device() const { return m_device; }
    const UsbDeviceInfo& Info() const { return m_info; }

    // Opens the device if it is not open yet; 0 or an errno value (EACCES without permission).
    int Open();
    // The device has left the bus: every later call fails with ENODEV.
    void MarkGone();

    // The kernel's own drivers (LibusbKernelDrivers.cpp). Both first let go of the device when
    // no call uses it (the next Open takes it again); 0 or an errno value.
    using DriverNameOf = std::function<std::string(unsigned interfaceNumber)>;
    // Detaches each interface of the active configuration from the kernel driver bound to it,
    // one step per bound interface; 'nameOf' tells the driver's name before it goes.
    int DetachKernelDrivers(const DriverNameOf& nameOf, std::vector<KernelDriverStep>& steps);
    // Binds again each interface taken from a kernel driver, by DetachKernelDrivers or by Open.
    int AttachKernelDrivers(const DriverNameOf& nameOf, std::vector<KernelDriverStep>& steps);

    int ControlTransfer(const UsbSetup& setup, std::span<std::uint8_t> data, Timeout timeout,
                        std::uint32_t& transferred) override;
    int BulkTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data, Timeout timeout,
                     std::uint32_t& transferred) override;
    int IsoTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data, const IsoLayout& layout,
                    std::span<IsoPacketResult> packets, Timeout timeout) override;
    int ClearHalt(std::uint8_t endpoint) override;
    int SetAltSetting(std::uint8_t interfaceNumber, std::uint8_t alternateSetting) override;
    int CancelEndpoint(std::uint8_t endpoint) override;
    int ResetPort() override;
    // libusb gives no frame number: EOPNOTSUPP.
    int FrameNumber(std::uint32_t& frame) override;
    std::vector<std::uint8_t> DeviceDescriptor() override;
    std::vector<std::uint8_t> ConfigDescriptor() override;
    UsbBusAddress BusAddress() const override { return {m_info.bus, m_info.address}; }

private:
    // Keeps the handle open for one call; empty when the device is not open or has gone. A
    // device that has gone is closed when its last call ends, so its node is let go at once.
    class HandleUse {
    public:
        explicit HandleUse(LibusbDevice& device) : m_device(device), m_handle(device.AcquireHandle()) {}
        ~HandleUse()
        {
            if (m_handle)
                m_device.ReleaseHandle();
        }
        HandleUse(const HandleUse&) = delete;
        HandleUse& operator=(const HandleUse&) = delete;
        libusb_device_handle* get() const { return m_handle; }
        explicit operator bool() const { return m_handle != nullptr; }

    private:
        LibusbDevice& m_device;
        libusb_device_handle* const m_handle;
    };
    libusb_device_handle* AcquireHandle();
    void ReleaseHandle();
    void CloseIfUnused(std::unique_lock<std::mutex>& lock);
    int LetGoForKernel();
    int WithOwnHandle(const std::function<void(libusb_device_handle*)>& work);

    int ReadDescriptors();
    int ReadDescriptor(std::uint8_t type, std::uint8_t index, std::vector<std::uint8_t>& bytes);
    bool IsInterruptEndpoint(std::uint8_t endpoint);

    // Submits the transfer and waits until it is finished; 0 or an errno value.
    int Run(libusb_transfer* transfer, Timeout timeout);
    int Submit(libusb_transfer* transfer);
    void Forget(libusb_transfer* transfer);

    const std::shared_ptr<LibusbContext> m_context;
    libusb_device* const m_device;
    UsbDeviceInfo m_info;
    std::atomic<bool> m_gone{false};
    std::mutex m_openMutex;

    std::mutex m_mutex;
    libusb_device_handle* m_handle = nullptr;     // guarded by m_mutex
    int m_users = 0;                              // calls holding m_handle; guarded by m_mutex
    std::vector<std::uint8_t> m_deviceDescriptor; // guarded by m_mutex
    std::vector<std::uint8_t> m_configDescriptor; // guarded by m_mutex
    std::uint8_t m_altSetting = 0;                // of interface 0; guarded by m_mutex
    std::vector<libusb_transfer*> m_pending;      // submitted, not finished; guarded by m_mutex
    std::set<unsigned> m_takenFromKernel;         // interfaces to give back; guarded by m_mutex
};

} // namespace varnel
