#pragma once

#include <cstdint>
#include <string_view>

namespace varnel {

class CTolmFrame;

// The vendor request bar as the firmware commands fill it before each "Vendor Request": the
// request code, value and length texts and the direction entry. The Index field is left as
// the user set it. Written the way the program does it, so no control notification runs
// (the "Hex Bytes" parser must not overwrite the block in the vendor buffer).
struct VendorBarFields {
    std::string_view request;   // "0xA2", "0xA3"
    std::string_view value;     // already formatted: "0x4000", "0x   0"
    std::string_view length;    // already formatted: "4096", "   4"
    std::string_view direction; // the entry to select: "0 OUT" or "1 IN"
};

void WriteVendorBar(CTolmFrame& frame, const VendorBarFields& fields);

inline constexpr std::string_view kDirectionOut = "0 OUT";
inline constexpr std::string_view kDirectionIn = "1 IN";

} // namespace varnel
