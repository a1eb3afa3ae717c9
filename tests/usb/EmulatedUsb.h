#pragma once

// A USB bus for libusb without hardware: umockdev gives libusb a sysfs tree and device nodes,
// and the usbdevfs requests libusb makes on a node (claim, submit and reap of URBs, discard,
// clear halt, set interface, reset) are served here by a simulated Vexa device. So a test
// drives the usb backend, libusb itself and the kernel's interface as libusb sees it.
// The program must run under umockdev-wrapper.

#include "sim/SimDevice.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace varnel::test {

class EmulatedNode;

class EmulatedUsbBus {
public:
    // Empty when umockdev's preload library is active; otherwise why the bus cannot be had.
    static std::string Unavailable();

    EmulatedUsbBus();
    ~EmulatedUsbBus();

    // Plugs the device in as device 'port' on bus 1; gives its slot.
    std::size_t Plug(std::shared_ptr<SimDevice> device);
    // Any other device (a recording replayed): no test gate, and unplugging leaves it as it is.
    std::size_t Plug(std::shared_ptr<UsbDevice> device);
    // The device leaves: pending requests end with ENODEV, libusb hears of it as a removal.
    void Unplug(std::size_t slot);
    // The same device comes back: a fresh enumeration at the same port, under a new address.
    // By then the backend must have heard of the unplug and let go of the old node.
    void Replug(std::size_t slot);

    // Each URB passes the simulated device's test gate as it starts, so its BlockNextCall and
    // latency hold URBs as they hold I/O controls on the simulator.

    // The kernel driver of an interface ("" for none): bound now and at each enumeration, and
    // bound again when a program asks the kernel to (CONNECT) while nothing holds the interface.
    // Detach requests unbind it; a program's claim shows as "usbfs" and fails (EBUSY) while a
    // kernel driver holds the interface, as on Linux.
    void SetKernelDriver(std::size_t slot, std::uint8_t interfaceNumber, std::string driver);
    // The driver bound to the interface now.
    std::string KernelDriver(std::size_t slot, std::uint8_t interfaceNumber) const;

    // A disk the kernel made for the device (a mass-storage interface): its folder under the
    // device's sysfs folder with "dev" = devNumbers[0] ("8:16"), and one partition folder for
    // each further number.
    void AddDisk(std::size_t slot, const std::string& name, const std::vector<std::string>& devNumbers);

    // The usbdevfs request names served on that slot's node so far, oldest first
    // ("SUBMITURB", "CLAIMINTERFACE", ...).
    std::vector<std::string> Requests(std::size_t slot) const;

private:
    std::size_t PlugSlot(std::shared_ptr<UsbDevice> device, std::shared_ptr<SimDevice> sim);
    void AddNode(std::size_t slot);
    // The real folder behind the device's sysfs folder.
    std::string SysDir(std::size_t slot) const;

    UMockdevTestbed* m_testbed = nullptr;
    struct Slot;
    std::vector<std::unique_ptr<Slot>> m_slots;
};

} // namespace varnel::test
