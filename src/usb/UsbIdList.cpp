/*
 * Parses and prints USB vendor and product id pairs and keeps a list of them without duplicates.
 */
#include "usb/UsbIdList.h"

#include "platform/StrFormat.h"

#include <algorithm>
#include <cctype>

namespace varnel {
namespace {

std::optional<std::uint16_t> ParseHex16(std::string half)
{
    // The length test leaves a bare "0x" as it is, and its 'x' then fails as a digit.
    if (half.size() > 2 && half[0] == '0' && (half[1] == 'x' || half[1] == 'X'))
        half.erase(0, 2);
    if (half.empty() || half.size() > 4)
        return std::nullopt;
    std::uint16_t value = 0;
    for (const char c : half) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        // Four digits at most keep this within 16 bits: "1209" gives 1, 18, 288 and then 4617,
        // which is 0x1209.
        value = static_cast<std::uint16_t>(value * 16 + digit);
    }
    return value;
}

} // namespace

std::string UsbId::Text() const
{
    return StrFormat("%04x:%04x", vendor, product);
}

std::optional<UsbId> ParseUsbId(const std::string& text)
{
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    const auto vendor = ParseHex16(text.substr(0, colon));
    // Everything after the first colon goes in here, so a second colon is refused, as a non-digit
    // or for the length.
    const auto product = ParseHex16(text.substr(colon + 1));
    if (!vendor || !product)
        return std::nullopt;
    return UsbId{*vendor, *product};
}

UsbIdList UsbIdList::Defaults()
{
    UsbIdList list;
    for (std::uint16_t product = 0x0001; product <= 0x0005; ++product)
        list.Add({0x1209, product});
    return list;
}

void UsbIdList::Add(UsbId id)
{
    if (!Contains(id))
        m_ids.push_back(id);
}

bool UsbIdList::Contains(UsbId id) const
{
    return std::find(m_ids.begin(), m_ids.end(), id) != m_ids.end();
}

} // namespace varnel
