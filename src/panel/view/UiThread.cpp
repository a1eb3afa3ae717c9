#include "panel/view/UiThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <memory>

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
    QMetaObject::invokeMethod(&Carrier(), work, Qt::BlockingQueuedConnection);
}

} // namespace varnel
