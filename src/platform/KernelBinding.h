#pragma once

#include <string>
#include <vector>

namespace varnel {

// What came of taking one interface of a device from its kernel driver, or of giving it back.
struct KernelDriverStep {
    unsigned interfaceNumber = 0;
    std::string driver; // the kernel driver's name; empty when the system does not say
    int error = 0;      // 0 or an errno value (EALREADY: the interface had a driver again already)
};

// The operating system's own binding of one USB device to its kernel drivers. A program that
// needs the device to itself for a while takes it from those drivers and gives it back later;
// a device whose file system is mounted is in use and is not taken.
class KernelBinding {
public:
    virtual ~KernelBinding() = default;

    // Where file systems on the device's disks are mounted; empty when none is.
    virtual std::vector<std::string> MountPoints() = 0;
    // Detaches every interface from the kernel driver bound to it (interfaces without one are
    // left alone); 'steps' has one entry per bound interface. 0, ENODEV when the device is not
    // there, or why it could not be reached (EACCES without the right to it).
    virtual int DetachKernelDrivers(std::vector<KernelDriverStep>& steps) = 0;
    // Hands the device back: the program lets go of it, and each interface taken from a kernel
    // driver is bound again. Returns as DetachKernelDrivers does.
    virtual int ReattachKernelDrivers(std::vector<KernelDriverStep>& steps) = 0;
};

} // namespace varnel
