#pragma once

#include "platform/DriverRecords.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace varnel {

// One I/O control as the driver received it for a device, with its input record decoded, for
// tests and traces that check what reached the device and in which order.
struct DriverRequest {
    std::uint32_t code = 0;
    int error = 0;                // 0 or the errno value the call failed with
    std::uint32_t dataLength = 0; // size of the output buffer (data stage, transfer length)
    std::uint32_t returned = 0;

    std::optional<ControlTransferRecord> control; // 0x222059
    std::optional<ShortVendorRecord> shortVendor; // 0x222014
    std::optional<IsoTransferRecord> iso;         // 0x222066, 0x222069
    std::optional<StringRequestRecord> string;    // 0x222044
    std::optional<InterfaceSelectRecord> select;  // 0x222040
    std::optional<std::uint32_t> pipe;            // bulk, reset and abort pipe
    std::optional<std::uint16_t> address;         // 0x22206D download

    // The request as it arrives: its code and its input record decoded where the code has one.
    static DriverRequest Decode(std::uint32_t code, std::span<const std::uint8_t> input, std::uint32_t dataLength);

    // Vendor request code of 0x222014 or 0x222059, if either.
    std::optional<std::uint8_t> VendorRequest() const;
    bool IsResetHold() const;
    bool IsResetRelease() const;
    // One line for test failure messages.
    std::string Describe() const;
};

} // namespace varnel
