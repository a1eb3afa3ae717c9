#pragma once

#include <functional>

namespace varnel {

// Starts a detached worker thread that runs the work once, asking for a priority two steps
// above normal (a refusal is ignored).
void StartWorkerThread(std::function<void()> work);

} // namespace varnel
