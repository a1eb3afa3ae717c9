#pragma once

#include "reader/ReaderSettings.h"

#include <optional>

namespace varnel {

struct Backend;

// The user pulls the card reader out and plugs it in again, so the machine binds it to a
// driver anew. Gives the reader's device number; nothing when the backend has no reader.
// On real hardware the user does the replugging: the reader is the Vexa device with the
// reader's ids.
std::optional<unsigned> ReattachReader(const Backend& backend, const reader::ReaderSettings& settings = {});

} // namespace varnel
