#pragma once

#include <chrono>
#include <functional>
#include <memory>

class QTimer;

namespace varnel {

// A repeating timer known by a fixed identifier of our own (the loopback test's 4096 and up,
// the cable test's 0x2000 and 0x2001), a QTimer underneath. Ticks arrive on the thread that
// started it, through its event loop. Destroying it ends it, so a timer that belongs to a
// window dies with the window.
class IdTimer {
public:
    IdTimer();
    ~IdTimer();
    IdTimer(const IdTimer&) = delete;
    IdTimer& operator=(const IdTimer&) = delete;

    // Starts (or restarts) the timer as `id`, firing every `period`. False when no timer can
    // be had: no event loop on this thread to deliver its ticks.
    bool Start(unsigned id, std::chrono::milliseconds period);
    void Kill();
    bool IsActive() const;
    unsigned Id() const { return m_id; }

    // Told on each tick with the timer's identifier.
    std::function<void(unsigned id)> onTick;

private:
    std::unique_ptr<QTimer> m_timer;
    unsigned m_id = 0;
};

} // namespace varnel
