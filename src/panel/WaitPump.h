#pragma once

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

} // namespace varnel
