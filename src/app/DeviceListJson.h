#pragma once

#include <string>
#include <vector>

namespace varnel {

struct Backend;

// One JSON object per Vexa device present: its name, ids, where it is (bus and port path on the
// usb backend, preset and number on the simulated one), its serial and product strings.
std::vector<std::string> DeviceListJson(const Backend& backend);

} // namespace varnel
