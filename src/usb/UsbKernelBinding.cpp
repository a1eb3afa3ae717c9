/*
 * Finds one device by its ids through the bus and works on its kernel drivers and mounted disks by
 * way of sysfs and libusb. Each call looks the device up afresh, so a replug between calls is
 * followed, and an absent device gives an empty list or ENODEV.
 */
#include "usb/UsbKernelBinding.h"

#include "usb/UsbBackend.h"

#include <cerrno>
#include <fstream>
#include <sstream>

namespace varnel {
namespace {

// A file that cannot be opened gives an empty text, and so no mount points.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

UsbKernelBinding::UsbKernelBinding(std::shared_ptr<LibusbBus> bus, UsbId id, SystemPaths paths)
    : m_bus(std::move(bus)), m_id(id), m_paths(std::move(paths))
{}

std::vector<std::string> UsbKernelBinding::MountPoints()
{
    const auto device = m_bus->FindDevice(m_id);
    if (!device)
        return {};
    const auto disks = BlockDevicesBelow(UsbSysfsDir(m_paths.sysfsRoot, device->Info()));
    if (disks.empty())
        return {};
    return MountPointsOn(ReadText(m_paths.mountInfo), disks);
}

int UsbKernelBinding::DetachKernelDrivers(std::vector<KernelDriverStep>& steps)
{
    return Change(&LibusbDevice::DetachKernelDrivers, steps);
}

int UsbKernelBinding::ReattachKernelDrivers(std::vector<KernelDriverStep>& steps)
{
    return Change(&LibusbDevice::AttachKernelDrivers, steps);
}

int UsbKernelBinding::Change(DeviceChange change, std::vector<KernelDriverStep>& steps)
{
    const auto device = m_bus->FindDevice(m_id);
    if (!device)
        return ENODEV;
    const std::string dir = UsbSysfsDir(m_paths.sysfsRoot, device->Info());
    // The name lookup goes in as a callback, so sysfs is read when the device asks about interface
    // n.
    return ((*device).*change)([&dir](unsigned n) { return InterfaceDriver(dir, n); }, steps);
}

} // namespace varnel
