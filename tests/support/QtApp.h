#pragma once

#include "panel/view/UiThread.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <functional>

namespace varnel::test {

// The Qt application object of a test program, made once on the main thread, which then is the
// user-interface thread.
inline void EnsureQtApp()
{
    static int argc = 1;
    static char name[] = "varnel-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    UiThread::Attach();
}

// Runs the event loop until the condition holds or the time is up; true when it holds.
inline bool ProcessEventsUntil(const std::function<bool()>& condition,
                               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

} // namespace varnel::test
