#include "panel/view/UiThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace varnel {
namespace {

// Lives on the user-interface thread; queued calls on it run there.
QObject& Carrier()
{
    static auto carrier = [] {
        auto object = std::make_unique<QObject>();
        if (auto* app = QCoreApplication::instance())
            object->moveToThread(app->thread());
        return object;
    }();
    return *carrier;
}

// The hand-off between a worker and the user-interface thread. Its mutex orders the worker's
// writes before the work and the work before the worker goes on (also in the eyes of the
// thread sanitizer, which does not see Qt's own locking).
struct Handoff {
    std::mutex lock;
    std::condition_variable doneChanged;
    bool done = false;
};

} // namespace

void UiThread::Attach()
{
    (void)Carrier();
}

bool UiThread::IsCurrent()
{
    return QThread::currentThread() == Carrier().thread();
}

void UiThread::RunAndWait(const std::function<void()>& work)
{
    if (IsCurrent()) {
        work();
        return;
    }
    auto handoff = std::make_shared<Handoff>();
    std::unique_lock lock(handoff->lock);
    QMetaObject::invokeMethod(
        &Carrier(),
        [handoff, &work] {
            std::lock_guard ordered(handoff->lock);
            work();
            handoff->done = true;
            handoff->doneChanged.notify_all();
        },
        Qt::QueuedConnection);
    handoff->doneChanged.wait(lock, [&handoff] { return handoff->done; });
}

} // namespace varnel
