/*
 * Carries out the driver's blocking calls on a real device by means of asynchronous libusb
 * transfers. Control and bulk calls borrow the handle through HandleUse, fill a transfer and pass
 * it to Run, which submits it, waits, and cancels it when overdue. Without a successful Open there
 * is no handle to borrow, and these calls return ENODEV. m_mutex guards the handle, its user
 * count, the descriptors and the list of submitted transfers; m_openMutex keeps openings apart and
 * is taken before m_mutex. MarkGone and CancelEndpoint use that list to end waits on other
 * threads.
 */
#include "usb/LibusbDevice.h"

#include "driver/PipeTable.h"
#include "platform/DriverRecords.h"
#include "platform/StrFormat.h"
#include "usb/LibusbContext.h"
#include "usb/LibusbErrors.h"
#include "usb/LibusbTransfer.h"

#include <libusb.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace varnel {
namespace {

constexpr std::size_t kSetupSize = LIBUSB_CONTROL_SETUP_SIZE;
constexpr std::uint8_t kInterface0 = 0;
constexpr UsbDevice::Timeout kDescriptorTimeout{5000};
// How long past its own time-out a transfer may stay unfinished before it is cancelled here:
// covers an event thread that has fallen behind, never the device's answer time.
constexpr UsbDevice::Timeout kGrace{1000};

// Needs no open handle. When the device descriptor cannot be read the id keeps its default, and
// the rest is still filled in.
UsbDeviceInfo DescribeDevice(libusb_device* device)
{
    UsbDeviceInfo info;
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) == 0)
        info.id = {descriptor.idVendor, descriptor.idProduct};
    info.bus = libusb_get_bus_number(device);
    info.address = libusb_get_device_address(device);
    std::array<std::uint8_t, 8> ports{};
    const int count = libusb_get_port_numbers(device, ports.data(), static_cast<int>(ports.size()));
    // On failure libusb returns a negative count, so the loop does not run and portPath stays
    // empty.
    for (int i = 0; i < count; ++i)
        info.portPath += (i ? "." : "") + StrFormat("%u", ports[i]);
    return info;
}

} // namespace

// Takes its own reference on the device, so the caller may drop its own; the destructor gives this
// one back while m_context still keeps libusb alive.
LibusbDevice::LibusbDevice(std::shared_ptr<LibusbContext> context, libusb_device* device)
    : m_context(std::move(context)), m_device(libusb_ref_device(device)), m_info(DescribeDevice(device))
{}

LibusbDevice::~LibusbDevice()
{
    if (libusb_device_handle* handle = std::exchange(m_handle, nullptr)) {
        // Releasing gives the interface back to the kernel driver it was taken from; a device
        // that has left has nothing to give back.
        if (!m_gone)
            libusb_release_interface(handle, kInterface0);
        libusb_close(handle);
    }
    libusb_unref_device(m_device);
}

// A non-null result counts as one user and must be matched by one ReleaseHandle, which HandleUse
// takes care of. While the count is above zero, CloseIfUnused leaves the handle open.
libusb_device_handle* LibusbDevice::AcquireHandle()
{
    std::lock_guard lock(m_mutex);
    if (m_gone || !m_handle)
        return nullptr;
    ++m_users;
    return m_handle;
}

void LibusbDevice::ReleaseHandle()
{
    std::unique_lock lock(m_mutex);
    --m_users;
    CloseIfUnused(lock);
}

// Closes the handle of a device that has gone once no call uses it; unlocks 'lock'.
void LibusbDevice::CloseIfUnused(std::unique_lock<std::mutex>& lock)
{
    // MarkGone and the last ReleaseHandle can both get here; the exchange under the lock lets just
    // one of them take the handle, so it is closed once. The close itself runs unlocked and does
    // not hold up other callers.
    libusb_device_handle* handle = m_gone && m_users == 0 ? std::exchange(m_handle, nullptr) : nullptr;
    lock.unlock();
    if (handle)
        libusb_close(handle);
}

int LibusbDevice::Open()
{
    // Held for the whole opening, so a second caller waits here and then finds m_handle set
    // instead of opening the device again.
    std::lock_guard openLock(m_openMutex);
    if (m_gone)
        return ENODEV;
    {
        std::lock_guard lock(m_mutex);
        if (m_handle)
            return 0;
    }
    libusb_device_handle* handle = nullptr;
    if (const int result = libusb_open(m_device, &handle))
        return ErrnoFromLibusbError(result);
    libusb_set_auto_detach_kernel_driver(handle, 1); // not supported on every system: then nothing to detach
    // Noted so that the kernel binding can give it back even when libusb's claim took it.
    const bool kernelHadIt = libusb_kernel_driver_active(handle, kInterface0) == 1;
    // With auto-detach on, this claim removes a bound kernel driver, which is why the driver had
    // to be asked about beforehand.
    if (const int result = libusb_claim_interface(handle, kInterface0)) {
        libusb_close(handle);
        return ErrnoFromLibusbError(result);
    }
    {
        // The handle is published before the descriptors are read, because ReadDescriptors goes
        // through ControlTransfer, which borrows m_handle.
        std::lock_guard lock(m_mutex);
        m_handle = handle;
        if (kernelHadIt)
            m_takenFromKernel.insert(kInterface0);
    }
    if (const int error = ReadDescriptors()) {
        std::unique_lock lock(m_mutex);
        // If the device left meanwhile, MarkGone or the last ReleaseHandle may already have closed
        // the handle. The local copy is therefore used only while m_handle is still set and no
        // other call is using it.
        if (m_handle && m_users == 0) {
            m_handle = nullptr;
            lock.unlock();
            libusb_release_interface(handle, kInterface0);
            libusb_close(handle);
        }
        return error;
    }
    return 0;
}

void LibusbDevice::MarkGone()
{
    std::unique_lock lock(m_mutex);
    // Set under the same lock that Submit holds: a transfer is either refused there or already in
    // m_pending and cancelled here, so none slips between the two.
    m_gone = true;
    for (libusb_transfer* transfer : m_pending)
        libusb_cancel_transfer(transfer);
    CloseIfUnused(lock);
}

int LibusbDevice::ReadDescriptors()
{
    std::vector<std::uint8_t> device, config;
    if (const int error = ReadDescriptor(UsbDescriptorType::kDevice, 0, device))
        return error;
    // The active configuration's index: its position among the device's configurations.
    std::uint8_t index = 0;
    libusb_config_descriptor* active = nullptr;
    if (libusb_get_active_config_descriptor(m_device, &active) == 0) {
        // Byte 17 is the number of configurations, and ReadDescriptor has made sure that all 18
        // bytes came. The request wants an index, not a configuration value: with values 1 and 2
        // and the second active, index becomes 1. If no match is found it stays 0.
        for (std::uint8_t i = 0; i < device[17]; ++i) {
            libusb_config_descriptor* candidate = nullptr;
            if (libusb_get_config_descriptor(m_device, i, &candidate) != 0)
                continue;
            const bool same = candidate->bConfigurationValue == active->bConfigurationValue;
            libusb_free_config_descriptor(candidate);
            if (same) {
                index = i;
                break;
            }
        }
        libusb_free_config_descriptor(active);
    }
    if (const int error = ReadDescriptor(UsbDescriptorType::kConfiguration, index, config))
        return error;
    std::lock_guard lock(m_mutex);
    m_deviceDescriptor = std::move(device);
    m_configDescriptor = std::move(config);
    m_altSetting = 0;
    return 0;
}

// Reads a whole descriptor: its head first when it is a configuration set, whose length is
// in bytes 2-3, then all of it.
int LibusbDevice::ReadDescriptor(std::uint8_t type, std::uint8_t index, std::vector<std::uint8_t>& bytes)
{
    // The descriptor type goes in the high byte and the index in the low one: configuration (type
    // 2) at index 1 gives 0x0201.
    const UsbSetup setup{UsbRequestType::kIn, UsbStandardRequest::kGetDescriptor,
                         static_cast<std::uint16_t>(type << 8 | index), 0};
    std::uint32_t got = 0;
    bytes.assign(type == UsbDescriptorType::kConfiguration ? 9 : 18, 0);
    if (const int error = ControlTransfer(setup, bytes, kDescriptorTimeout, got))
        return error;
    if (got < bytes.size())
        return EIO;
    if (type == UsbDescriptorType::kConfiguration) {
        // Length bytes 0x29 0x00 give 41, so the second request asks for 41 bytes. The length
        // comes from the device, so a total smaller than the 9-byte head is refused; a shorter
        // second answer just trims the vector to what arrived.
        bytes.assign(ReadLe16(bytes, 2), 0);
        if (bytes.size() < 9)
            return EIO;
        if (const int error = ControlTransfer(setup, bytes, kDescriptorTimeout, got))
            return error;
        bytes.resize(got);
    }
    return 0;
}

int LibusbDevice::Submit(libusb_transfer* transfer)
{
    std::lock_guard lock(m_mutex);
    if (m_gone)
        return ENODEV;
    // Submitting and listing happen under one lock. Even if the transfer finishes at once, Forget
    // has to wait until it is listed and so cannot miss it.
    if (const int result = libusb_submit_transfer(transfer))
        return ErrnoFromLibusbError(result);
    m_pending.push_back(transfer);
    return 0;
}

// Has to run before the transfer is freed, or MarkGone and CancelEndpoint would cancel through a
// dangling pointer.
void LibusbDevice::Forget(libusb_transfer* transfer)
{
    std::lock_guard lock(m_mutex);
    m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), transfer), m_pending.end());
}

int LibusbDevice::Run(libusb_transfer* transfer, Timeout timeout)
{
    TransferWaiter waiter;
    // The waiter must be in place before submission, since the event thread may complete the
    // transfer before Submit returns.
    waiter.Prepare(transfer, timeout);
    if (const int error = Submit(transfer))
        return error;
    const bool overdue = !waiter.WaitFor(timeout + kGrace);
    if (overdue) {
        // Cancelling only asks for the end. The second wait is needed because libusb uses the
        // transfer and its buffer until completion is reported, and the caller frees them after
        // Run returns.
        libusb_cancel_transfer(transfer);
        waiter.Wait();
    }
    Forget(transfer);
    if (m_gone)
        return ENODEV;
    const int error = ErrnoFromTransferStatus(transfer->status);
    // A cancellation made here for lateness is reported as a time-out, while one made by
    // CancelEndpoint stays ECANCELED. A device that has gone has already returned ENODEV above,
    // whatever the status.
    return overdue && error == ECANCELED ? ETIMEDOUT : error;
}

int LibusbDevice::ControlTransfer(const UsbSetup& setup, std::span<std::uint8_t> data, Timeout timeout,
                                  std::uint32_t& transferred)
{
    transferred = 0;
    const HandleUse handle(*this);
    if (!handle)
        return ENODEV;
    // The setup packet's length field has 16 bits.
    if (data.size() > 0xFFFF)
        return EINVAL;
    // libusb wants the setup packet and the data in one block, so a 64-byte request uses 72 bytes
    // with the data starting at offset 8.
    std::vector<std::uint8_t> buffer(kSetupSize + data.size());
    libusb_fill_control_setup(buffer.data(), setup.requestType, setup.request, setup.value, setup.index,
                              static_cast<std::uint16_t>(data.size()));
    if (!setup.DeviceToHost() && !data.empty())
        std::memcpy(buffer.data() + kSetupSize, data.data(), data.size());
    TransferPtr transfer = AllocateTransfer(0);
    if (!transfer)
        return ENOMEM;
    // Reads the total length out of the setup packet, which must therefore be filled in first.
    // Callback and time-out are left empty because Run passes the transfer and the time-out to the
    // waiter.
    libusb_fill_control_transfer(transfer.get(), handle.get(), buffer.data(), nullptr, nullptr, 0);
    const int error = Run(transfer.get(), timeout);
    // The length leaves out the setup packet. It is reported even when an error is returned, so
    // the caller also gets the data of a transfer that ended early.
    transferred = static_cast<std::uint32_t>(std::clamp(transfer->actual_length, 0, static_cast<int>(data.size())));
    if (setup.DeviceToHost() && transferred)
        std::memcpy(data.data(), buffer.data() + kSetupSize, transferred);
    return error;
}

// Looks the endpoint up in interface 0 under its current alternate setting. When no pipes can be
// worked out the answer is false, and BulkTransfer sends a bulk transfer.
bool LibusbDevice::IsInterruptEndpoint(std::uint8_t endpoint)
{
    std::lock_guard lock(m_mutex);
    const auto pipes = PipesOf(m_configDescriptor, kInterface0, m_altSetting);
    if (!pipes)
        return false;
    return std::any_of(pipes->begin(), pipes->end(), [endpoint](const UsbPipe& p) {
        return p.endpointAddress == endpoint && p.pipeType == PipeType::kInterrupt;
    });
}

// Hands libusb the caller's own buffer without a copy, which relies on Run not returning before
// the transfer has finished.
int LibusbDevice::BulkTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data, Timeout timeout,
                               std::uint32_t& transferred)
{
    transferred = 0;
    const HandleUse handle(*this);
    if (!handle)
        return ENODEV;
    if (data.size() > static_cast<std::size_t>(INT32_MAX))
        return EINVAL;
    TransferPtr transfer = AllocateTransfer(0);
    if (!transfer)
        return ENOMEM;
    const int length = static_cast<int>(data.size());
    if (IsInterruptEndpoint(endpoint))
        libusb_fill_interrupt_transfer(transfer.get(), handle.get(), endpoint, data.data(), length, nullptr, nullptr,
                                       0);
    else
        libusb_fill_bulk_transfer(transfer.get(), handle.get(), endpoint, data.data(), length, nullptr, nullptr, 0);
    const int error = Run(transfer.get(), timeout);
    transferred = static_cast<std::uint32_t>(std::max(transfer->actual_length, 0));
    return error;
}

int LibusbDevice::ClearHalt(std::uint8_t endpoint)
{
    const HandleUse handle(*this);
    if (!handle)
        return ENODEV;
    return ErrnoFromLibusbError(libusb_clear_halt(handle.get(), endpoint));
}

int LibusbDevice::SetAltSetting(std::uint8_t interfaceNumber, std::uint8_t alternateSetting)
{
    const HandleUse handle(*this);
    if (!handle)
        return ENODEV;
    if (interfaceNumber != kInterface0) {
        // Only interface 0 is claimed at open; another one is taken when first set.
        const int claimed = libusb_claim_interface(handle.get(), interfaceNumber);
        if (claimed && claimed != LIBUSB_ERROR_BUSY)
            return ErrnoFromLibusbError(claimed);
    }
    if (const int result = libusb_set_interface_alt_setting(handle.get(), interfaceNumber, alternateSetting))
        return ErrnoFromLibusbError(result);
    // Recorded only after the device accepted the setting, because IsInterruptEndpoint chooses the
    // endpoint list by it.
    if (interfaceNumber == kInterface0) {
        std::lock_guard lock(m_mutex);
        m_altSetting = alternateSetting;
    }
    return 0;
}

// Does not wait: the calls that own the transfers wake up, take them off the list and return
// ECANCELED. With nothing pending on the endpoint it still returns 0.
int LibusbDevice::CancelEndpoint(std::uint8_t endpoint)
{
    if (m_gone)
        return ENODEV;
    std::lock_guard lock(m_mutex);
    for (libusb_transfer* transfer : m_pending)
        if (transfer->endpoint == endpoint)
            libusb_cancel_transfer(transfer);
    return 0;
}

int LibusbDevice::ResetPort()
{
    const HandleUse handle(*this);
    if (!handle)
        return ENODEV;
    const int result = libusb_reset_device(handle.get());
    // NOT_FOUND: the device came back as another one; to the driver this one has gone.
    if (result == LIBUSB_ERROR_NOT_FOUND)
        return ENODEV;
    if (result)
        return ErrnoFromLibusbError(result);
    std::lock_guard lock(m_mutex);
    m_altSetting = 0;
    return 0;
}

int LibusbDevice::FrameNumber(std::uint32_t&)
{
    return m_gone ? ENODEV : EOPNOTSUPP;
}

// Returns a copy made under the lock; it is empty until an Open has read the descriptors, and
// again once the device has gone.
std::vector<std::uint8_t> LibusbDevice::DeviceDescriptor()
{
    std::lock_guard lock(m_mutex);
    return m_gone ? std::vector<std::uint8_t>{} : m_deviceDescriptor;
}

std::vector<std::uint8_t> LibusbDevice::ConfigDescriptor()
{
    std::lock_guard lock(m_mutex);
    return m_gone ? std::vector<std::uint8_t>{} : m_configDescriptor;
}

} // namespace varnel
