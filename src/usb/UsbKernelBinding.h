#pragma once

#include "platform/KernelBinding.h"
#include "usb/LibusbDevice.h"
#include "usb/UsbIdList.h"
#include "usb/UsbSysfs.h"

#include <memory>

namespace varnel {

class LibusbBus;

// The kernel binding of the Vexa device with the given ids, over libusb: which kernel driver
// holds each interface is asked of the kernel, the detach and attach go through libusb, and
// the mounted file systems are found through sysfs and the mount table.
class UsbKernelBinding : public KernelBinding {
public:
    UsbKernelBinding(std::shared_ptr<LibusbBus> bus, UsbId id, SystemPaths paths = {});

    std::vector<std::string> MountPoints() override;
    int DetachKernelDrivers(std::vector<KernelDriverStep>& steps) override;
    int ReattachKernelDrivers(std::vector<KernelDriverStep>& steps) override;

private:
    using DeviceChange = int (LibusbDevice::*)(const LibusbDevice::DriverNameOf&, std::vector<KernelDriverStep>&);
    int Change(DeviceChange change, std::vector<KernelDriverStep>& steps);

    const std::shared_ptr<LibusbBus> m_bus;
    const UsbId m_id;
    const SystemPaths m_paths;
};

} // namespace varnel
