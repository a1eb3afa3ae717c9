#pragma once

#include <optional>

namespace varnel {

class DriverBackend;

// The user pulls the card reader out and plugs it in again, so the machine binds it to a
// driver anew. Gives the reader's device number; nothing when the backend has no reader.
std::optional<unsigned> ReattachReader(DriverBackend& backend);

} // namespace varnel
