// Taking a device from the kernel's own drivers and giving it back, through libusb.
#include "usb/LibusbDevice.h"

#include "usb/LibusbErrors.h"

#include <libusb.h>

#include <cerrno>
#include <utility>

namespace varnel {
namespace {

std::vector<unsigned> InterfacesOf(libusb_device* device)
{
    std::vector<unsigned> numbers;
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != 0)
        return numbers;
    for (std::uint8_t i = 0; i < config->bNumInterfaces; ++i)
        if (config->interface[i].num_altsetting > 0)
            numbers.push_back(config->interface[i].altsetting[0].bInterfaceNumber);
    libusb_free_config_descriptor(config);
    return numbers;
}

} // namespace

// Closes the program's own handle so that its claims do not hold the interfaces: a kernel
// driver cannot bind to an interface the program has claimed. libusb is told not to hand the
// claimed interface to a driver itself; the caller does that, and says so.
int LibusbDevice::LetGoForKernel()
{
    std::unique_lock lock(m_mutex);
    if (!m_handle)
        return 0;
    if (m_users > 0)
        return EBUSY;
    libusb_device_handle* handle = std::exchange(m_handle, nullptr);
    lock.unlock();
    libusb_set_auto_detach_kernel_driver(handle, 0);
    for (const unsigned number : InterfacesOf(m_device))
        libusb_release_interface(handle, static_cast<int>(number)); // libusb skips those not claimed
    libusb_close(handle);
    return 0;
}

// Runs 'work' on a handle of its own, opened for it and closed after, while no Open runs.
int LibusbDevice::WithOwnHandle(const std::function<void(libusb_device_handle*)>& work)
{
    std::lock_guard openLock(m_openMutex);
    if (m_gone)
        return ENODEV;
    if (const int error = LetGoForKernel())
        return error;
    libusb_device_handle* handle = nullptr;
    if (const int result = libusb_open(m_device, &handle))
        return ErrnoFromLibusbError(result);
    work(handle);
    libusb_close(handle);
    return 0;
}

int LibusbDevice::DetachKernelDrivers(const DriverNameOf& nameOf, std::vector<KernelDriverStep>& steps)
{
    return WithOwnHandle([&](libusb_device_handle* handle) {
        for (const unsigned number : InterfacesOf(m_device)) {
            const auto interfaceNumber = static_cast<int>(number);
            // 1 only for a kernel driver: an interface another program claimed counts as free.
            if (libusb_kernel_driver_active(handle, interfaceNumber) != 1)
                continue;
            KernelDriverStep step{number, nameOf(number), 0};
            step.error = ErrnoFromLibusbError(libusb_detach_kernel_driver(handle, interfaceNumber));
            if (!step.error) {
                std::lock_guard lock(m_mutex);
                m_takenFromKernel.insert(number);
            }
            steps.push_back(std::move(step));
        }
    });
}

int LibusbDevice::AttachKernelDrivers(const DriverNameOf& nameOf, std::vector<KernelDriverStep>& steps)
{
    return WithOwnHandle([&](libusb_device_handle* handle) {
        std::set<unsigned> taken;
        {
            std::lock_guard lock(m_mutex);
            taken.swap(m_takenFromKernel);
        }
        for (const unsigned number : taken) {
            const auto interfaceNumber = static_cast<int>(number);
            KernelDriverStep step{number, {}, EALREADY};
            if (libusb_kernel_driver_active(handle, interfaceNumber) != 1)
                step.error = ErrnoFromLibusbError(libusb_attach_kernel_driver(handle, interfaceNumber));
            step.driver = nameOf(number);
            steps.push_back(std::move(step));
        }
    });
}

} // namespace varnel
