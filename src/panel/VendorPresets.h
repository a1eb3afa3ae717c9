#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace varnel {

class AppContext;

// A seven-byte EEPROM identity header as the vendor bar lists it: "B0", the vendor id and the
// product id (each low byte first), "01 00"; two upper-case hex digits a byte, single blanks.
std::string IdentityHeaderText(std::uint16_t vendorId, std::uint16_t productId);

// The three presets of the vendor bar's "Hex Bytes" list, from the configured ids.
std::array<std::string, 3> VendorPresets(const AppContext& app);

} // namespace varnel
