#pragma once

#include "panel/view/PumpedWait.h"

#include <QObject>

namespace varnel {

// The desktop's side of a dispatcher wait: the busy cursor over every window, the windows
// repainted while the work goes on, and the user's clicks, keys and close requests dropped
// (not queued: they would run their commands once the wait is over). Timers do not fire
// during the wait, so no timer starts a command inside it either.
class BusyPump : public QObject, public WaitPump {
    Q_OBJECT
public:
    using QObject::QObject;
    ~BusyPump() override;

    void Enter() override;
    void Pump() override;
    void Leave() override;

    bool IsBusy() const { return m_depth > 0; }

    // Repaints every visible window now, so that a dialog just closed leaves nothing behind
    // before a long command goes on.
    static void RepaintWindows();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_depth = 0;
};

} // namespace varnel
