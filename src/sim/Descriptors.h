#pragma once

#include "sim/DeviceProfile.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace varnel::sim {

// USB standard descriptors, byte for byte, for a device of that identity.
std::vector<std::uint8_t> DeviceDescriptor(const UsbIdentity& id);
// The whole configuration set: configuration, interface 0 in every setting, their endpoints.
std::vector<std::uint8_t> ConfigurationSet(const UsbIdentity& id);
// String descriptor 0 (languages) or string 'index'; nothing when the device has no such string.
std::optional<std::vector<std::uint8_t>> StringDescriptor(const UsbIdentity& id, std::uint8_t index);

} // namespace varnel::sim
