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
    static_cast<UsbBackend*>(user)->Hotplug(device, event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
    return 0; // stay registered
}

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

UsbBackend::UsbBackend(std::shared_ptr<LibusbContext> context, UsbBackendOptions options)
    : VexaDriver(options.timeouts), m_context(std::move(context)), m_options(std::move(options))
{}

UsbBackend::~UsbBackend()
{
    if (m_hotplugRegistered)
        libusb_hotplug_deregister_callback(m_context->Get(), m_hotplugHandle);
    {
        std::lock_guard going(m_hotplugMutex); // waits for an event being handled now
        m_going = true;
    }
    std::lock_guard lock(m_devicesMutex);
    for (const auto& device : m_devices)
        Depart(*device);
    m_devices.clear();
}

void UsbBackend::Start()
{
    if (m_options.hotplug && m_context->HasHotplug()) {
        const int result = libusb_hotplug_register_callback(
            m_context->Get(), LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT,
            LIBUSB_HOTPLUG_ENUMERATE, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
            &OnHotplug, this, &m_hotplugHandle);
        m_hotplugRegistered = result == LIBUSB_SUCCESS;
    }
    if (!m_hotplugRegistered)
        Rescan();
}

void UsbBackend::Hotplug(libusb_device* device, bool arrived)
{
    std::lock_guard lock(m_hotplugMutex);
    if (m_going)
        return;
    if (arrived)
        DeviceArrived(device);
    else
        DeviceLeft(device);
}

void UsbBackend::DeviceArrived(libusb_device* device)
{
    if (!m_options.ids.Contains(IdOf(device)))
        return;
    auto usbDevice = std::make_shared<LibusbDevice>(m_context, device);
    std::optional<unsigned> number;
    {
        std::lock_guard lock(m_devicesMutex);
        for (const auto& known : m_devices)
            if (known->Device() == device)
                return;
        number = Arrive(usbDevice);
        if (!number)
            return; // all numbers taken
        m_devices.push_back(usbDevice);
    }
    Trace("usb: %s arrived as %s\n", Where(usbDevice->Info()).c_str(), DeviceName(*number).c_str());
    Notify({*number, usbDevice->Info()}, true);
}

void UsbBackend::DeviceLeft(libusb_device* device)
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
        number = NumberOf(*gone);
        gone->MarkGone();
        Depart(*gone);
    }
    Trace("usb: %s left\n", Where(gone->Info()).c_str());
    if (number)
        Notify({*number, gone->Info()}, false);
}

void UsbBackend::Rescan()
{
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(m_context->Get(), &list);
    if (count < 0)
        return;
    const std::vector<libusb_device*> present(list, list + count);
    std::vector<libusb_device*> known;
    {
        std::lock_guard lock(m_devicesMutex);
        for (const auto& d : m_devices)
            known.push_back(d->Device());
    }
    for (libusb_device* device : known)
        if (std::find(present.begin(), present.end(), device) == present.end())
            DeviceLeft(device);
    for (libusb_device* device : present)
        DeviceArrived(device);
    libusb_free_device_list(list, 1);
}

std::shared_ptr<LibusbDevice> UsbBackend::DeviceAt(unsigned number)
{
    std::lock_guard lock(m_devicesMutex);
    for (const auto& device : m_devices)
        if (NumberOf(*device) == number)
            return device;
    return nullptr;
}

std::shared_ptr<LibusbDevice> UsbBackend::FindDevice(UsbId id)
{
    if (!m_hotplugRegistered)
        Rescan();
    std::shared_ptr<LibusbDevice> found;
    std::optional<unsigned> lowest;
    std::lock_guard lock(m_devicesMutex);
    for (const auto& device : m_devices) {
        const auto number = NumberOf(*device);
        if (device->Info().id == id && number && (!lowest || *number < *lowest)) {
            lowest = number;
            found = device;
        }
    }
    return found;
}

std::unique_ptr<DriverConnection> UsbBackend::Open(const std::string& name, int& error)
{
    if (!m_hotplugRegistered)
        Rescan();
    auto connection = VexaDriver::Open(name, error);
    if (!connection)
        return nullptr;
    const auto number = NumberFromName(name);
    const auto device = number ? DeviceAt(*number) : nullptr;
    if (!device) {
        error = ENOENT; // left between the two looks
        return nullptr;
    }
    if ((error = device->Open())) {
        ReportOpenFailure(*device, error);
        return nullptr;
    }
    return connection;
}

void UsbBackend::ReportOpenFailure(const LibusbDevice& device, int error)
{
    if (error != EACCES)
        return;
    const std::string where = Where(device.Info());
    {
        std::lock_guard lock(m_devicesMutex);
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

std::vector<UsbPresentDevice> UsbBackend::Devices()
{
    if (!m_hotplugRegistered)
        Rescan();
    std::vector<UsbPresentDevice> devices;
    std::lock_guard lock(m_devicesMutex);
    for (const auto& device : m_devices)
        if (const auto number = NumberOf(*device))
            devices.push_back({*number, device->Info()});
    std::sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    return devices;
}

void UsbBackend::SetPresenceListener(PresenceListener listener)
{
    std::lock_guard lock(m_listenerMutex);
    m_listener = std::move(listener);
}

void UsbBackend::Notify(const UsbPresentDevice& device, bool arrived)
{
    std::lock_guard lock(m_listenerMutex);
    if (m_listener)
        m_listener(device, arrived);
}

std::shared_ptr<UsbBackend> MakeUsbBackend(UsbBackendOptions options, std::string& error)
{
    int code = 0;
    auto context = LibusbContext::Create(code);
    if (!context) {
        error = StrFormat("libusb cannot start: %s", std::strerror(code));
        return nullptr;
    }
    auto backend = std::make_shared<UsbBackend>(std::move(context), std::move(options));
    backend->Start();
    return backend;
}

} // namespace varnel
