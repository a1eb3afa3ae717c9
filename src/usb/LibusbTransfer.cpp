/*
 * Allocates libusb transfers under owning pointers and blocks a thread until libusb reports one
 * finished. Prepare must come before each submission, since it clears m_done and stores the waiter
 * in user_data, where OnFinished finds it; m_done passes between the threads under m_mutex.
 */
#include "usb/LibusbTransfer.h"

#include <libusb.h>

#include <algorithm>

namespace varnel {

void TransferDeleter::operator()(libusb_transfer* transfer) const
{
    libusb_free_transfer(transfer);
}

TransferPtr AllocateTransfer(int isoPackets)
{
    return TransferPtr(libusb_alloc_transfer(isoPackets));
}

void TransferWaiter::Prepare(libusb_transfer* transfer, UsbDevice::Timeout timeout)
{
    {
        std::lock_guard lock(m_mutex);
        m_done = false;
    }
    transfer->user_data = this;
    transfer->callback = &TransferWaiter::OnFinished;
    // libusb's time-out is in whole milliseconds, 0 meaning none: never 0 here.
    transfer->timeout = static_cast<unsigned>(std::max<UsbDevice::Timeout::rep>(timeout.count(), 1));
}

void TransferWaiter::OnFinished(libusb_transfer* transfer)
{
    auto* self = static_cast<TransferWaiter*>(transfer->user_data);
    std::lock_guard lock(self->m_mutex);
    self->m_done = true;
    // Notifying under the lock keeps a waiting thread from returning, and perhaps destroying the
    // waiter, before notify_all is done.
    self->m_cv.notify_all();
}

bool TransferWaiter::WaitFor(UsbDevice::Timeout limit)
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, limit, [this] { return m_done; });
}

void TransferWaiter::Wait()
{
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [this] { return m_done; });
}

} // namespace varnel
