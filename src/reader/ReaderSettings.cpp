/*
 * Builds the registry path of the reader's USB enumeration key, Enum\Usb\VID_1209&PID_0005 with
 * the default ids.
 */
#include "reader/ReaderSettings.h"

#include "platform/StrFormat.h"

namespace varnel::reader {

std::string UsbEnumKey(const ReaderSettings& settings)
{
    return StrFormat("Enum\\Usb\\VID_%04X&PID_%04X", static_cast<unsigned>(settings.vendorId),
                     static_cast<unsigned>(settings.productId));
}

} // namespace varnel::reader
