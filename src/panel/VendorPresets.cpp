/*
 * Formats the configured chip vendor id and each preset product id as the hex text offered in the
 * vendor bar's data list.
 */
#include "panel/VendorPresets.h"

#include "panel/AppContext.h"
#include "platform/StrFormat.h"

namespace varnel {

std::string IdentityHeaderText(std::uint16_t vendorId, std::uint16_t productId)
{
    const auto low = [](std::uint16_t v) { return static_cast<unsigned>(v & 0xFFu); };
    const auto high = [](std::uint16_t v) { return static_cast<unsigned>(v >> 8); };
    // Vendor 0x1234 with product 0xABCD gives "B0 34 12 CD AB 01 00".
    return StrFormat("B0 %02X %02X %02X %02X 01 00", low(vendorId), high(vendorId), low(productId), high(productId));
}

std::array<std::string, 3> VendorPresets(const AppContext& app)
{
    std::array<std::string, 3> presets;
    for (std::size_t i = 0; i < presets.size(); ++i)
        presets[i] = IdentityHeaderText(app.m_nChipVendorId, app.m_nPresetProductIds[i]);
    return presets;
}

} // namespace varnel
