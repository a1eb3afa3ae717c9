#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

// A vendor and product id pair, written "vvvv:pppp" in hexadecimal.
struct UsbId {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;

    bool operator==(const UsbId&) const = default;
    std::string Text() const;
};

// "1209:0001" (an optional "0x" on either half); nothing for anything else.
std::optional<UsbId> ParseUsbId(const std::string& text);

// Which devices on the bus count as Vexa devices.
class UsbIdList {
public:
    // The ids our own boards, presets and firmware use: 1209:0001 to 1209:0005.
    static UsbIdList Defaults();

    void Add(UsbId id);
    bool Contains(UsbId id) const;
    const std::vector<UsbId>& Ids() const { return m_ids; }

private:
    std::vector<UsbId> m_ids;
};

} // namespace varnel
