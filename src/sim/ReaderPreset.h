#pragma once

#include "sim/DeviceProfile.h"

#include <cstdint>

namespace varnel::sim {

// The card reader: a Vexa-based USB mass-storage device with its own boot EEPROM. Which driver
// it gets follows the machine root's driver binding (ReaderBinding.h); only under the Vexa
// driver does a "Vexa-N" name open for it.
inline constexpr const char* kReaderPresetName = "reader";
inline constexpr std::uint16_t kReaderProductId = 0x0005;

DeviceProfile MakeCardReader();

} // namespace varnel::sim
