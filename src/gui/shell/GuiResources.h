#pragma once

namespace varnel {

// Registers the pictures built into the library (a static library's resources are not
// registered by themselves). Safe to call more than once.
void InitGuiResources();

} // namespace varnel
