#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace varnel::sim {

// The simulator does not run 8051 code: it knows our firmware by the identity block
// "VXFW:" NAME 0 anywhere in internal memory. Returns the known name found, or "".
std::string RecogniseFirmware(std::span<const std::uint8_t> memory);

} // namespace varnel::sim
