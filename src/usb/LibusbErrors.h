#pragma once

namespace varnel {

// libusb's error codes (negative LIBUSB_ERROR_*) as the errno values the driver reports.
int ErrnoFromLibusbError(int libusbError);
// A finished transfer's state (LIBUSB_TRANSFER_*) as an errno value; 0 when it completed.
int ErrnoFromTransferStatus(int transferStatus);

} // namespace varnel
