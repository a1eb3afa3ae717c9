#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace varnel::sim {

// Our images carry the identity block "VXFW:" NAME 0 in their first 8 KB: a name for the
// trace and the tests; the chip runs the code whatever it is. The first such name in
// 'memory' (letters, digits and '_', at most 32), or "".
std::string FirmwareName(std::span<const std::uint8_t> memory);

} // namespace varnel::sim
