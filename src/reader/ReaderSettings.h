#pragma once

#include <cstdint>
#include <string>

namespace varnel::reader {

// Where the card reader shows up in the machine's registry. The ids are what the reader
// reports on the bus; the defaults come from the open test range (0x1209:0x0001-0x000F,
// no product's), matching the sample boot image.
struct ReaderSettings {
    std::uint16_t vendorId = 0x1209;
    std::uint16_t productId = 0x0005;
    // The reader's disk as the SCSI enumerator lists it.
    std::string scsiEnumKey = "Enum\\SCSI\\TOLVANE_LUMICARTA_III___2";
};

// "Enum\Usb\VID_xxxx&PID_xxxx", each id as four upper-case hex digits.
std::string UsbEnumKey(const ReaderSettings& settings);

// The storage enumerator's key; fixed by the reader's mass-storage driver.
inline constexpr const char* kStorageEnumKey = "Enum\\UsbPctv3";

// Driver class keys: an instance is the path followed by a four-digit number.
inline constexpr const char* kUsbClassPath = "System\\CurrentControlSet\\Services\\Class\\USB\\";
inline constexpr const char* kHdcClassPath = "System\\CurrentControlSet\\Services\\Class\\hdc\\";

// "InfPath" values of the class instances the drivers install.
inline constexpr const char* kReaderUsbInfName = "USBMSCP.INF";
inline constexpr const char* kReaderHdcInfName = "TLVN98.INF";
inline constexpr const char* kVexaInfName = "VEXA.INF";

} // namespace varnel::reader
