/*
 * Keeps the table that leads from a device name to an attachment, and hands out connections on it.
 * The bus puts devices in through Arrive and takes them out through Depart, while Open looks a
 * name up and gives the connection a share of the attachment, so the attachment outlives its slot
 * as long as a handle is open. The table, the counters, the capture and the abort flag are guarded
 * by m_mutex; calls into the bus and the devices are made with it released.
 */
#include "driver/VexaDriver.h"

#include "driver/DeviceAttachment.h"

#include "driver/CapturingUsbDevice.h"
#include "platform/DriverApi.h"

#include <cerrno>

namespace varnel {

// 'io' is built from the member 'device', since 'd' has been moved from by then, so 'device' must
// stay declared before 'io'. Requests go through 'io'; 'device' remains the plain object by which
// Arrive, Depart and NumberOf recognise it.
DeviceAttachment::DeviceAttachment(std::shared_ptr<UsbDevice> d, DeviceWatch w,
                                   const std::shared_ptr<UsbCapture>& capture)
    : device(std::move(d)), io(capture ? std::make_shared<CapturingUsbDevice>(device, capture) : device),
      watch(std::move(w))
{}

std::optional<unsigned> VexaDriver::NumberFromName(const std::string& name)
{
    // Comparing with each generated name accepts the exact spelling only, with no number parsing
    // to go wrong on signs, leading zeros or trailing text.
    for (unsigned n = 0; n < kDeviceNumbers; ++n)
        if (name == DeviceName(n))
            return n;
    return std::nullopt;
}

VexaDriver::VexaDriver(DriverTimeouts timeouts) : m_timeouts(timeouts) {}

// The bus goes first: it detaches its devices from a driver that is still whole.
VexaDriver::~VexaDriver()
{
    m_bus.reset();
}

void VexaDriver::SetBus(std::unique_ptr<DeviceBus> bus)
{
    m_bus = std::move(bus);
}

std::unique_ptr<DriverConnection> VexaDriver::Open(const std::string& name, int& error)
{
    // Done before m_mutex is taken, because a refresh may lead to Arrive or Depart, which lock the
    // same non-recursive mutex.
    if (m_bus)
        m_bus->Refresh();
    const auto number = NumberFromName(name);
    std::shared_ptr<DeviceAttachment> attachment;
    if (number) {
        std::lock_guard lock(m_mutex);
        attachment = m_table[*number];
    }
    if (!attachment) {
        error = ENOENT;
        return nullptr;
    }
    if (m_bus && (error = m_bus->Claim(*attachment->device)) != 0)
        return nullptr;
    error = 0;
    return std::make_unique<VexaConnection>(std::move(attachment), m_timeouts);
}

std::optional<unsigned> VexaDriver::Arrive(std::shared_ptr<UsbDevice> device, std::optional<unsigned> preferred,
                                           DeviceWatch watch)
{
    std::lock_guard lock(m_mutex);
    std::optional<unsigned> number;
    // The loop goes on after the first free slot, since the same device may sit further along.
    // With 0 and 2 taken, a newcomer gets 1 unless its preferred number is free.
    for (unsigned n = 0; n < kDeviceNumbers; ++n) {
        if (m_table[n] && m_table[n]->device == device)
            return std::nullopt;
        if (!m_table[n] && !number)
            number = n;
    }
    if (preferred && *preferred < kDeviceNumbers && !m_table[*preferred])
        number = preferred;
    if (number) {
        m_table[*number] = std::make_shared<DeviceAttachment>(std::move(device), std::move(watch), m_capture);
        // A device that arrives after AbortAll starts out aborted, so its controls are refused
        // too.
        m_table[*number]->aborted = m_aborted;
        m_arrivalOf[*number] = ++m_arrivals;
        ++m_presenceChanges;
        m_presenceChanged.notify_all();
    }
    return number;
}

void VexaDriver::AbortAll()
{
    // The shares taken here keep the attachments alive if a device departs while its endpoints are
    // cancelled outside the lock. The flags are set before cancelling, so a control that begins
    // afterwards is refused instead of waiting anew.
    std::vector<std::shared_ptr<DeviceAttachment>> attached;
    {
        std::lock_guard lock(m_mutex);
        m_aborted = true;
        for (const auto& slot : m_table) {
            if (slot) {
                slot->aborted = true;
                attached.push_back(slot);
            }
        }
    }
    // Every endpoint address, endpoint 0 too: a request the firmware never answers waits there.
    for (const auto& attachment : attached) {
        for (std::uint8_t number = 0; number < 16; ++number) {
            attachment->io->CancelEndpoint(number);
            attachment->io->CancelEndpoint(static_cast<std::uint8_t>(number | 0x80));
        }
    }
}

void VexaDriver::Depart(const UsbDevice& device)
{
    std::lock_guard lock(m_mutex);
    for (auto& slot : m_table) {
        if (slot && slot->device.get() == &device) {
            // Open handles share this attachment and learn of the departure from the flag; the
            // reset drops only the table's share.
            slot->present = false;
            slot.reset();
            ++m_presenceChanges;
            m_presenceChanged.notify_all();
        }
    }
}

std::vector<VexaDriver::Presence> VexaDriver::Present() const
{
    std::lock_guard lock(m_mutex);
    std::vector<Presence> present;
    for (unsigned n = 0; n < kDeviceNumbers; ++n)
        if (m_table[n])
            present.push_back({n, m_arrivalOf[n]});
    return present;
}

std::uint64_t VexaDriver::PresenceChanges() const
{
    std::lock_guard lock(m_mutex);
    return m_presenceChanges;
}

std::uint64_t VexaDriver::WaitForPresenceChange(std::uint64_t seen, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // The predicate is tested before sleeping, so a change made since the caller read 'seen'
    // returns at once, and a spurious wakeup goes back to waiting.
    m_presenceChanged.wait_for(lock, timeout, [&] { return m_presenceChanges != seen; });
    return m_presenceChanges;
}

std::optional<unsigned> VexaDriver::NumberOf(const UsbDevice& device) const
{
    std::lock_guard lock(m_mutex);
    for (unsigned n = 0; n < kDeviceNumbers; ++n)
        if (m_table[n] && m_table[n]->device.get() == &device)
            return n;
    return std::nullopt;
}

void VexaDriver::SetCapture(std::shared_ptr<UsbCapture> capture)
{
    std::lock_guard lock(m_mutex);
    m_capture = std::move(capture);
    // The same device under the same number, its requests now seen through the capture.
    for (auto& slot : m_table) {
        // The arrival numbers and the change count stay as they are, so those who watch presence
        // see no departure or arrival.
        if (slot)
            slot = std::make_shared<DeviceAttachment>(slot->device, slot->watch, m_capture);
    }
}

std::vector<unsigned> VexaDriver::PresentNumbers() const
{
    std::lock_guard lock(m_mutex);
    std::vector<unsigned> numbers;
    for (unsigned n = 0; n < kDeviceNumbers; ++n)
        if (m_table[n])
            numbers.push_back(n);
    return numbers;
}

} // namespace varnel
