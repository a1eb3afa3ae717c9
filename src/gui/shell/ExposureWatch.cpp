/*
 * Finds the sub-windows of an MDI area that are at least partly visible and reports them through a
 * callback. Events seen by the filter lead to Schedule, which queues one CheckNow; that takes the
 * stacking order and lets ExposedWindows do the geometry.
 */
#include "gui/shell/ExposureWatch.h"

#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMetaObject>
#include <QRegion>

namespace varnel {

std::vector<bool> ExposedWindows(const std::vector<QRect>& bottomToTop, const QRect& area)
{
    std::vector<bool> exposed(bottomToTop.size(), false);
    QRegion covered;
    // Runs from the top window down, so that covered holds just the windows above. With an area of
    // 100 by 100, a 50 by 50 window under a 60 by 60 one at the same corner leaves nothing and
    // stays false.
    for (std::size_t i = bottomToTop.size(); i-- > 0;) {
        const QRect& rect = bottomToTop[i];
        if (rect.isEmpty())
            continue;
        exposed[i] = !(QRegion(rect & area) - covered).isEmpty();
        covered += rect;
    }
    return exposed;
}

ExposureWatch::ExposureWatch(QMdiArea& area, Exposed onExposed)
    : QObject(&area), m_area(area), m_onExposed(std::move(onExposed))
{
    // A larger area, or one scrolled, can bring covered parts into view.
    m_area.viewport()->installEventFilter(this);
}

void ExposureWatch::Watch(QMdiSubWindow& sub)
{
    sub.installEventFilter(this);
    Schedule();
}

void ExposureWatch::Schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // A queued call is an event of normal priority: it is delivered before the repaint
    // requests, which Qt posts at low priority.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the check, so that a change made by the callback can schedule another
            // one.
            m_scheduled = false;
            CheckNow();
        },
        Qt::QueuedConnection);
}

void ExposureWatch::CheckNow()
{
    const QList<QMdiSubWindow*> stack = m_area.subWindowList(QMdiArea::StackingOrder);
    std::vector<QRect> rects;
    rects.reserve(static_cast<std::size_t>(stack.size()));
    // Hidden windows keep their place as empty rectangles, because the indices of rects and stack
    // must match.
    for (QMdiSubWindow* sub : stack)
        rects.push_back(sub->isVisible() ? sub->geometry() : QRect());
    const std::vector<bool> exposed = ExposedWindows(rects, m_area.viewport()->rect());
    for (std::size_t i = 0; i < exposed.size(); ++i)
        if (exposed[i])
            m_onExposed(*stack[static_cast<qsizetype>(i)]);
}

bool ExposureWatch::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ZOrderChange:
    case QEvent::WindowStateChange: Schedule(); break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace varnel
