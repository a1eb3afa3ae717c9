#include "panel/view/UiThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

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

// The hold; touched on the user-interface thread only.
int g_holds = 0;
std::vector<std::function<void()>> g_heldWork;

void Post(std::function<void()> task);

void Deliver(const std::function<void()>& task)
{
    if (g_holds > 0)
        g_heldWork.push_back(task);
    else
        task();
}

void Post(std::function<void()> task)
{
    QMetaObject::invokeMethod(
        &Carrier(), [task = std::move(task)] { Deliver(task); }, Qt::QueuedConnection);
}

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
    Post([handoff, &work] {
        std::lock_guard ordered(handoff->lock);
        work();
        handoff->done = true;
        handoff->doneChanged.notify_all();
    });
    handoff->doneChanged.wait(lock, [&handoff] { return handoff->done; });
}

void UiThread::Hold()
{
    ++g_holds;
}

void UiThread::Release()
{
    if (g_holds == 0 || --g_holds > 0)
        return;
    std::vector<std::function<void()>> held;
    held.swap(g_heldWork);
    for (auto& task : held)
        Post(std::move(task));
}

} // namespace varnel
