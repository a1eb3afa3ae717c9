#pragma once

#include "platform/ManualResetEvent.h"

#include <chrono>

namespace varnel {

// What the user-interface thread does while the dispatcher waits for a worker. Enter and
// Leave bracket the wait (the desktop shows the busy cursor and drops the user's input in
// between); Pump repaints what changed meanwhile and must run no command.
class WaitPump {
public:
    virtual ~WaitPump() = default;
    virtual void Enter() = 0;
    virtual void Pump() = 0;
    virtual void Leave() = 0;
};

// Waits up to `timeout` for `done`, pumping between short slices. Work that workers hand to
// the user-interface thread meanwhile is held back until the thread is back in its own event
// loop, so requests finish in the order they did without the pump.
ManualResetEvent::WaitResult PumpedWait(WaitPump& pump, ManualResetEvent& done, std::chrono::milliseconds timeout);

} // namespace varnel
