#pragma once

#include "panel/CommandBar.h"

#include <optional>
#include <span>

namespace varnel {

// The toolbar resources of the control panel window: per resource id, its buttons and
// separators in slot order. Nothing when there is no such resource.
std::optional<std::span<const ResourceButton>> FindToolbarResource(unsigned resourceId);

} // namespace varnel
