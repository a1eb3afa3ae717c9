#pragma once

#include "driver/UsbDevice.h"

#include <condition_variable>
#include <memory>
#include <mutex>

struct libusb_transfer;

namespace varnel {

struct TransferDeleter {
    void operator()(libusb_transfer* transfer) const;
};
using TransferPtr = std::unique_ptr<libusb_transfer, TransferDeleter>;

TransferPtr AllocateTransfer(int isoPackets);

// Tells a thread that its transfer has finished: libusb's event thread calls back, the
// submitting thread waits. One waiter serves one transfer at a time.
class TransferWaiter {
public:
    // Points the transfer's callback at this waiter and sets its libusb time-out.
    void Prepare(libusb_transfer* transfer, UsbDevice::Timeout timeout);
    // True when the transfer finished within 'limit'.
    bool WaitFor(UsbDevice::Timeout limit);
    void Wait();

private:
    static void OnFinished(libusb_transfer* transfer);

    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
};

} // namespace varnel
