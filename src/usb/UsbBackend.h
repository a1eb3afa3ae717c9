#pragma once

#include "driver/DeviceBus.h"
#include "driver/VexaDriver.h"
#include "usb/LibusbDevice.h"
#include "usb/UsbIdList.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct libusb_device;

namespace varnel {

class LibusbContext;

struct UsbBackendOptions {
    UsbIdList ids = UsbIdList::Defaults();
    DriverTimeouts timeouts;
    // Follow arrivals and departures as libusb reports them; off: scan the bus at each open.
    bool hotplug = true;
    // Messages for the user (a device that could not be opened); default: stderr.
    std::function<void(const std::string&)> notice;
};

// A Vexa device present on the bus, under its driver number.
struct UsbPresentDevice {
    unsigned number = 0;
    UsbDeviceInfo info;
};

// Real hardware through libusb: every device on the bus whose ids are in the list is attached
// to the driver under a number ("Vexa-N"), kept while it stays, freed when it leaves.
class LibusbBus : public DeviceBus {
public:
    // Told on the libusb event thread (or the thread that made the bus) when a Vexa device
    // arrives (true) or leaves (false).
    using PresenceListener = std::function<void(const UsbPresentDevice& device, bool arrived)>;

    // Used by MakeUsbBackend; Start follows the bus from then on.
    LibusbBus(VexaDriver& driver, std::shared_ptr<LibusbContext> context, UsbBackendOptions options);
    ~LibusbBus() override;

    // Without hot-plug events, the bus is scanned at each open.
    void Refresh() override;
    // Opens the libusb device: 0, or why this program may not have it (EACCES is told once
    // per device, with the udev rule that grants access).
    int Claim(const UsbDevice& device) override;

    std::vector<UsbPresentDevice> Devices();
    void SetPresenceListener(PresenceListener listener);
    // Brings the table in line with the bus now.
    void Rescan();
    // The first Vexa device present with these ids; null when none is.
    std::shared_ptr<LibusbDevice> FindDevice(UsbId id);

    void Start();
    void DeviceArrived(libusb_device* device);
    void DeviceLeft(libusb_device* device);
    // The hot-plug callback's way in: nothing happens once the bus is going.
    void Hotplug(libusb_device* device, bool arrived);

private:
    // Held while a hot-plug event is handled, so the bus does not go while the libusb event
    // thread is still inside it (deregistering does not wait for a running callback).
    std::mutex m_hotplugMutex;
    bool m_going = false; // guarded by m_hotplugMutex
    void Notify(const UsbPresentDevice& device, bool arrived);
    void ReportOpenFailure(const LibusbDevice& device, int error);

    VexaDriver& m_driver;
    const std::shared_ptr<LibusbContext> m_context;
    const UsbBackendOptions m_options;
    int m_hotplugHandle = 0;
    bool m_hotplugRegistered = false;

    std::mutex m_devicesMutex;
    std::vector<std::shared_ptr<LibusbDevice>> m_devices; // guarded by m_devicesMutex
    std::set<std::string> m_reportedDenials;              // guarded by m_devicesMutex
    std::mutex m_listenerMutex;
    PresenceListener m_listener; // guarded by m_listenerMutex
};

// The Vexa driver over real hardware.
using UsbBackend = DriverOver<LibusbBus>;

// Starts libusb and attaches the Vexa devices present; empty with a reason when libusb cannot start.
UsbBackend MakeUsbBackend(UsbBackendOptions options, std::string& error);

} // namespace varnel
