#pragma once

#include "panel/WaitPump.h"
#include "platform/ManualResetEvent.h"

#include <chrono>

namespace varnel {

// Waits up to `timeout` for `done`, pumping between short slices. Work that workers hand to
// the user-interface thread meanwhile is held back until the thread is back in its own event
// loop, so requests finish in the order they did without the pump.
ManualResetEvent::WaitResult PumpedWait(WaitPump& pump, ManualResetEvent& done, std::chrono::milliseconds timeout);

} // namespace varnel
