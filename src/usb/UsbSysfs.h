#pragma once

#include <set>
#include <string>
#include <vector>

namespace varnel {

struct UsbDeviceInfo;

// Where the kernel shows a USB device and what is mounted: sysfs and the mount table. Both are
// settings so that tests can give their own.
struct SystemPaths {
    std::string sysfsRoot = "/sys";
    std::string mountInfo = "/proc/self/mountinfo";
};

// The device's folder: "<sysfs>/bus/usb/devices/<bus>-<port.port...>".
std::string UsbSysfsDir(const std::string& sysfsRoot, const UsbDeviceInfo& info);

// "major:minor" of each disk and partition the kernel made for the device: the "dev" files
// below a "block" folder anywhere under the device's folder (links are not followed).
std::set<std::string> BlockDevicesBelow(const std::string& deviceDir);

// The mount points, in the table's order, of file systems on those block devices, from the
// text of a mountinfo file (fields: id, parent, major:minor, root, mount point, ...).
std::vector<std::string> MountPointsOn(const std::string& mountInfoText, const std::set<std::string>& devices);

// The kernel driver bound to one of the device's interfaces, as its "driver" link names it
// ("usb-storage"); empty when the link is not there.
std::string InterfaceDriver(const std::string& deviceDir, unsigned interfaceNumber);

} // namespace varnel
