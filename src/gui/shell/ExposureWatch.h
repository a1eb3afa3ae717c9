#pragma once

#include <QObject>
#include <QRect>

#include <functional>
#include <vector>

class QMdiArea;
class QMdiSubWindow;

namespace varnel {

// For windows stacked bottom to top, whether each shows any part of itself within the area:
// a window is exposed unless the windows above it, together, cover all of it that lies in the
// area. An empty rectangle stands for a hidden window: never exposed, covering nothing.
std::vector<bool> ExposedWindows(const std::vector<QRect>& bottomToTop, const QRect& area);

// Tells which sub-windows of an area have come into view, so that work for a window nobody can
// see yet waits until someone can. A sub-window that is shown, moved, resized, raised or
// restored, or that uncovers others by going, schedules one check; the check runs from the
// event loop ahead of painting, so a window is ready before it is first drawn.
class ExposureWatch : public QObject {
public:
    using Exposed = std::function<void(QMdiSubWindow&)>;
    ExposureWatch(QMdiArea& area, Exposed onExposed);

    void Watch(QMdiSubWindow& sub);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Asks for a check at the next turn of the event loop; several requests make one check.
    void Schedule();
    // Calls onExposed for every visible sub-window that is not wholly covered.
    void CheckNow();

    QMdiArea& m_area;
    Exposed m_onExposed;
    bool m_scheduled = false;
};

} // namespace varnel
