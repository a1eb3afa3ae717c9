/*
 * Keeps the driver's device table in step with the USB bus. Events from libusb, or a rescan where
 * hot-plug is off or failed to register, lead to DeviceArrived, which filters by id, and
 * DeviceLeft. Both update m_devices and the driver under m_devicesMutex, then tell the listener
 * with that lock released. Opening a device goes through Claim. Start must follow construction, as
 * the constructor neither registers nor scans.
 */
#include "usb/UsbBackend.h"

#include "platform/DriverApi.h"
#include "platform/PrintableText.h"
#include "platform/StrFormat.h"
#include "platform/Trace.h"
#include "usb/LibusbContext.h"
#include "usb/LibusbErrors.h"

#include <libusb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace varnel {
namespace {

int LIBUSB_CALL OnHotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event, void* user)
{
    static_cast<LibusbBus*>(user)->Hotplug(device, event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
    return 0; // stay registered
}

// A failed read gives 0000:0000, so the device is passed over unless the list holds that pair.
UsbId IdOf(libusb_device* device)
{
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != 0)
        return {};
    return {descriptor.idVendor, descriptor.idProduct};
}

std::string Where(const UsbDeviceInfo& info)
{
    return StrFormat("%s on bus %u port %s", info.id.Text().c_str(), info.bus,
                     info.portPath.empty() ? "-" : info.portPath.c_str());
}

} // namespace

LibusbBus::LibusbBus(VexaDriver& driver, std::shared_ptr<LibusbContext> context, UsbBackendOptions options)
    : m_driver(driver), m_context(std::move(context)), m_options(std::move(options))
{}

LibusbBus::~LibusbBus()
{
    // Deregistering comes first to stop new events; one still on its way either finishes before
    // the lock below is granted or finds m_going set.
    if (m_hotplugRegistered)
        libusb_hotplug_deregister_callback(m_context->Get(), m_hotplugHandle);
    {
        std::lock_guard going(m_hotplugMutex); // waits for an event being handled now
        m_going = true;
    }
    std::lock_guard lock(m_devicesMutex);
    for (const auto& device : m_devices)
        m_driver.Depart(*device);
    m_devices.clear();
}

void LibusbBus::Start()
{
    if (m_options.hotplug && m_context->HasHotplug()) {
        // LIBUSB_HOTPLUG_ENUMERATE makes libusb call OnHotplug for the devices already attached,
        // so this path needs no first scan.
        const int result = libusb_hotplug_register_callback(
            m_context->Get(), LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT,
            LIBUSB_HOTPLUG_ENUMERATE, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
            &OnHotplug, this, &m_hotplugHandle);
        m_hotplugRegistered = result == LIBUSB_SUCCESS;
    }
    if (!m_hotplugRegistered)
        Rescan();
}

void LibusbBus::Hotplug(libusb_device* device, bool arrived)
{
    std::lock_guard lock(m_hotplugMutex);
    if (m_going)
        return;
    if (arrived)
        DeviceArrived(device);
    else
        DeviceLeft(device);
}

void LibusbBus::DeviceArrived(libusb_device* device)
{
    if (!m_options.ids.Contains(IdOf(device)))
        return;
    auto usbDevice = std::make_shared<LibusbDevice>(m_context, device);
    std::optional<unsigned> number;
    {
        // The duplicate check, Arrive and push_back share one lock, so a device found by two
        // rescans at once gets a single number.
        std::lock_guard lock(m_devicesMutex);
        for (const auto& known : m_devices)
            if (known->Device() == device)
                return;
        number = m_driver.Arrive(usbDevice);
        if (!number)
            return; // all numbers taken
        m_devices.push_back(usbDevice);
    }
    // m_devicesMutex is free again here: the listener is foreign code, and one thread cannot lock
    // this mutex twice.
    Trace("usb: %s arrived as %s\n", Where(usbDevice->Info()).c_str(), DeviceName(*number).c_str());
    Notify({*number, usbDevice->Info()}, true);
}

void LibusbBus::DeviceLeft(libusb_device* device)
{
    std::shared_ptr<LibusbDevice> gone;
    std::optional<unsigned> number;
    {
        std::lock_guard lock(m_devicesMutex);
        const auto it =
            std::find_if(m_devices.begin(), m_devices.end(), [device](const auto& d) { return d->Device() == device; });
        if (it == m_devices.end())
            return;
        gone = *it;
        m_devices.erase(it);
        // Asked before Depart frees the number, as the notice below still needs it; 'gone'
        // likewise keeps the device alive past the erase.
        number = m_driver.NumberOf(*gone);
        gone->MarkGone();
        m_driver.Depart(*gone);
    }
    Trace("usb: %s left\n", Where(gone->Info()).c_str());
    if (number)
        Notify({*number, gone->Info()}, false);
}

void LibusbBus::Rescan()
{
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(m_context->Get(), &list);
    // A failed scan leaves the table as it was, instead of making all devices look departed.
    if (count < 0)
        return;
    // The list holds a reference on each device until it is freed at the end, so these bare
    // pointers stay valid through both passes.
    const std::vector<libusb_device*> present(list, list + count);
    std::vector<libusb_device*> known;
    {
        std::lock_guard lock(m_devicesMutex);
        for (const auto& d : m_devices)
            known.push_back(d->Device());
    }
    // Departures go first so that the numbers they free can serve arrivals of the same scan.
    // DeviceLeft locks m_devicesMutex itself, hence the copy in 'known'.
    for (libusb_device* device : known)
        if (std::find(present.begin(), present.end(), device) == present.end())
            DeviceLeft(device);
    for (libusb_device* device : present)
        DeviceArrived(device);
    libusb_free_device_list(list, 1);
}

std::shared_ptr<LibusbDevice> LibusbBus::FindDevice(UsbId id)
{
    if (!m_hotplugRegistered)
        Rescan();
    std::shared_ptr<LibusbDevice> found;
    std::optional<unsigned> lowest;
    std::lock_guard lock(m_devicesMutex);
    for (const auto& device : m_devices) {
        const auto number = m_driver.NumberOf(*device);
        // m_devices is in order of arrival, so the lowest number has to be searched for: with 3, 1
        // and 2, 3 is taken first, 1 replaces it and 2 is passed over.
        if (device->Info().id == id && number && (!lowest || *number < *lowest)) {
            lowest = number;
            found = device;
        }
    }
    return found;
}

void LibusbBus::Refresh()
{
    if (!m_hotplugRegistered)
        Rescan();
}

int LibusbBus::Claim(const UsbDevice& device)
{
    std::shared_ptr<LibusbDevice> found;
    {
        std::lock_guard lock(m_devicesMutex);
        // Matching by address turns the reference into a shared owner, which keeps the device
        // alive while Open runs outside the lock.
        for (const auto& known : m_devices)
            if (known.get() == &device)
                found = known;
    }
    if (!found)
        return ENOENT; // left between the two looks
    const int error = found->Open();
    if (error)
        ReportOpenFailure(*found, error);
    return error;
}

void LibusbBus::ReportOpenFailure(const LibusbDevice& device, int error)
{
    if (error != EACCES)
        return;
    const std::string where = Where(device.Info());
    {
        std::lock_guard lock(m_devicesMutex);
        // The key holds ids, bus and port, so a replug at the same port stays silent while another
        // port gives a new message.
        if (!m_reportedDenials.insert(where).second)
            return;
    }
    const std::string text = "Cannot open the Vexa device " + where + ": " + std::strerror(error) +
                             ". The udev rule that comes with the program grants access (see README, \"Hardware\").";
    if (m_options.notice)
        m_options.notice(text);
    else
        std::fprintf(stderr, "%s\n", Printable(text).c_str());
}

std::vector<UsbPresentDevice> LibusbBus::Devices()
{
    if (!m_hotplugRegistered)
        Rescan();
    std::vector<UsbPresentDevice> devices;
    std::lock_guard lock(m_devicesMutex);
    for (const auto& device : m_devices)
        if (const auto number = m_driver.NumberOf(*device))
            devices.push_back({*number, device->Info()});
    std::sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    return devices;
}

void LibusbBus::SetPresenceListener(PresenceListener listener)
{
    std::lock_guard lock(m_listenerMutex);
    m_listener = std::move(listener);
}

void LibusbBus::Notify(const UsbPresentDevice& device, bool arrived)
{
    // Held during the call, so the old listener is no longer running once SetPresenceListener
    // returns. A listener must not call SetPresenceListener itself, which would lock again.
    std::lock_guard lock(m_listenerMutex);
    if (m_listener)
        m_listener(device, arrived);
}

UsbBackend MakeUsbBackend(UsbBackendOptions options, std::string& error)
{
    int code = 0;
    auto context = LibusbContext::Create(code);
    if (!context) {
        error = StrFormat("libusb cannot start: %s", std::strerror(code));
        return {};
    }
    // Copied out first, since 'options' is moved from in the same call.
    const DriverTimeouts timeouts = options.timeouts;
    auto backend = MakeDriverOver<LibusbBus>(timeouts, std::move(context), std::move(options));
    backend->Start();
    return backend;
}

} // namespace varnel
