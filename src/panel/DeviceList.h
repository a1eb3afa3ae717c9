#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// The names of a device-name list ("Vexa-0\nVexa-2\n"): each name ends with "\n"; text after
// the last "\n" is no name.
inline std::vector<std::string> DeviceListNames(std::string_view list)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    for (std::size_t end; (end = list.find('\n', start)) != std::string_view::npos; start = end + 1)
        names.emplace_back(list.substr(start, end - start));
    return names;
}

} // namespace varnel
