#pragma once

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

// The Vexa driver over real hardware: every device on the bus whose ids are in the list is
// attached under a number ("Vexa-N"), kept while it stays, freed when it leaves.
class UsbBackend : public VexaDriver {
public:
    // Told on the libusb event thread (or the thread that made the backend) when a Vexa device
    // arrives (true) or leaves (false).
    using PresenceListener = std::function<void(const UsbPresentDevice& device, bool arrived)>;

    ~UsbBackend() override;

    std::unique_ptr<DriverConnection> Open(const std::string& name, int& error) override;

    std::vector<UsbPresentDevice> Devices();
    void SetPresenceListener(PresenceListener listener);
    // Brings the table in line with the bus now.
    void Rescan();
    // The first Vexa device present with these ids; null when none is.
    std::shared_ptr<LibusbDevice> FindDevice(UsbId id);

    // Used by MakeUsbBackend and the hot-plug callback.
    UsbBackend(std::shared_ptr<LibusbContext> context, UsbBackendOptions options);
    void Start();
    void DeviceArrived(libusb_device* device);
    void DeviceLeft(libusb_device* device);
    // The hot-plug callback's way in: nothing happens once the backend is going.
    void Hotplug(libusb_device* device, bool arrived);

private:
    // Held while a hot-plug event is handled, so the backend does not go while the libusb
    // event thread is still inside it (deregistering does not wait for a running callback).
    std::mutex m_hotplugMutex;
    bool m_going = false; // guarded by m_hotplugMutex
    std::shared_ptr<LibusbDevice> DeviceAt(unsigned number);
    void Notify(const UsbPresentDevice& device, bool arrived);
    void ReportOpenFailure(const LibusbDevice& device, int error);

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

// Starts libusb and attaches the Vexa devices present; null with a reason when libusb cannot start.
std::shared_ptr<UsbBackend> MakeUsbBackend(UsbBackendOptions options, std::string& error);

} // namespace varnel
