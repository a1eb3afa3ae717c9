/*
 * Reads the number out of a simulated device's name, giving nothing unless the whole name fits the
 * pattern.
 */
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace varnel::cli {

// The number of a simulated device from its name ("Vexa-3" -> 3).
inline std::optional<unsigned> SimDeviceNumber(const std::string& name)
{
    constexpr std::string_view prefix = "Vexa-";
    if (name.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    unsigned number = 0;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    const auto [end, ec] = std::from_chars(first, last, number);
    // from_chars stops at the first non-digit, so "Vexa-3x" leaves end before last; a number too
    // large sets ec.
    if (first == last || ec != std::errc() || end != last)
        return std::nullopt;
    return number;
}

} // namespace varnel::cli
