/*
 * Keeps windows painting during a wait while an application-wide event filter swallows input.
 * Enter and Leave nest through m_depth: the outermost Enter installs the filter and the wait
 * cursor, its matching Leave removes them, and Pump runs in between.
 */
#include "gui/shell/BusyPump.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QWidget>

namespace varnel {
namespace {

bool IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::InputMethod:
    case QEvent::Close: // the title bar's close button
        return true;
    default: return false;
    }
}

} // namespace

BusyPump::~BusyPump()
{
    // Unwinds the levels still open, as the override cursor belongs to the application and would
    // outlast this object.
    while (m_depth > 0)
        Leave();
}

void BusyPump::Enter()
{
    if (m_depth++ > 0)
        return;
    qApp->installEventFilter(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void BusyPump::Pump()
{
    // Timers stay out: the idle update, the loopback and cable test timers run commands.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::X11ExcludeTimers);
}

void BusyPump::Leave()
{
    // Testing for zero first keeps a surplus Leave from taking the depth below it. At depth 2 the
    // first Leave only goes down to 1.
    if (m_depth == 0 || --m_depth > 0)
        return;
    QApplication::restoreOverrideCursor();
    qApp->removeEventFilter(this);
}

void BusyPump::RepaintWindows()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            window->repaint();
}

bool BusyPump::eventFilter(QObject* watched, QEvent* event)
{
    if (m_depth > 0 && IsUserInput(event->type())) {
        // A close event starts out accepted, so swallowing it alone would still let the window
        // close.
        if (event->type() == QEvent::Close)
            event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace varnel
