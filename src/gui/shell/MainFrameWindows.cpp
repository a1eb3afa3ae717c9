// The Window menu's list of open windows, Cascade and Arrange Icons.
#include "gui/shell/MainFrame.h"

#include <QAction>
#include <QInputDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStyle>

#include <algorithm>

namespace varnel {
namespace {
constexpr int kListedWindows = 9;
}

void CMainFrame::UpdateWindowMenu()
{
    QMenu* menu = m_menu129.size() > 3 ? m_menu129[3] : nullptr;
    if (!menu)
        return;
    for (QAction* entry : m_windowEntries) {
        menu->removeAction(entry);
        entry->deleteLater();
    }
    m_windowEntries.clear();
    const QList<QMdiSubWindow*> windows = m_mdi->subWindowList();
    if (windows.isEmpty())
        return;
    m_windowEntries << menu->addSeparator();
    QMdiSubWindow* active = m_mdi->currentSubWindow();
    for (int i = 0; i < windows.size() && i < kListedWindows; ++i) {
        QMdiSubWindow* window = windows[i];
        QAction* entry = menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(window->windowTitle()));
        entry->setCheckable(true);
        entry->setChecked(window == active);
        connect(entry, &QAction::triggered, m_mdi, [this, window] { m_mdi->setActiveSubWindow(window); });
        m_windowEntries << entry;
    }
    if (windows.size() > kListedWindows) {
        QAction* more = menu->addAction(tr("&More Windows..."));
        connect(more, &QAction::triggered, this, [this] {
            QStringList titles;
            const QList<QMdiSubWindow*> all = m_mdi->subWindowList();
            for (QMdiSubWindow* window : all)
                titles << window->windowTitle();
            bool chosen = false;
            const QString title =
                QInputDialog::getItem(this, tr("Select Window"), tr("&Select Window:"), titles, 0, false, &chosen);
            const qsizetype index = titles.indexOf(title);
            if (chosen && index >= 0)
                m_mdi->setActiveSubWindow(all[index]);
        });
        m_windowEntries << more;
    }
}

void CMainFrame::CascadeWindows()
{
    // Each window one title bar lower and further right than the one below it, kept at its size
    // where the area allows and made smaller where it does not, so that every title bar with its
    // buttons stays in the area. Past half the area the steps start again at the corner.
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* window : m_mdi->subWindowList(QMdiArea::StackingOrder))
        if (!window->isMinimized() && !window->isHidden())
            windows << window;
    const QSize area = m_mdi->viewport()->size();
    if (windows.isEmpty() || area.isEmpty())
        return;
    const int step = windows.front()->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, windows.front()) + 4;
    const int steps = std::max(1, std::min(area.width(), area.height()) / 2 / step);
    for (int i = 0; i < windows.size(); ++i) {
        QMdiSubWindow* window = windows[i];
        if (window->isMaximized())
            window->showNormal();
        const int offset = (i % steps) * step;
        const QSize room(area.width() - offset, area.height() - offset);
        window->setGeometry(QRect(QPoint(offset, offset), window->size().boundedTo(room)));
        window->raise();
    }
}

void CMainFrame::ArrangeIcons()
{
    // Minimised windows line up along the bottom edge, left to right.
    int x = 0;
    for (QMdiSubWindow* window : m_mdi->subWindowList()) {
        if (!window->isMinimized())
            continue;
        const QSize size = window->size();
        if (x > 0 && x + size.width() > m_mdi->viewport()->width())
            x = 0;
        window->move(x, m_mdi->viewport()->height() - size.height());
        x += size.width();
    }
}

} // namespace varnel
