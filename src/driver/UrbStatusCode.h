#pragma once

#include <cstdint>
#include <optional>

namespace varnel {

// The USB status a request leaves behind as the last URB status, as the host controller
// would report it; nothing for results that say nothing about the bus (an unknown control).
std::optional<std::uint32_t> UrbStatusForError(int error);

} // namespace varnel
