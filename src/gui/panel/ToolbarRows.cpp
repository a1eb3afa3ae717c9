#include "gui/panel/ToolbarRows.h"

#include <QApplication>
#include <QKeyEvent>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

namespace varnel {
namespace {

// Room a bar takes beside its own width in a row of the window's toolbar area.
int RowSpacing(const QToolBar& toolbar)
{
    return toolbar.style()->pixelMetric(QStyle::PM_ToolBarItemSpacing, nullptr, &toolbar) + 2;
}

// While a bar's pop-up is open the whole application's keys pass by here: the focus stays where
// it was (mostly the output view), which would otherwise take the Escape.
class EscapeCloser : public QObject {
public:
    explicit EscapeCloser(QToolButton& mark) : QObject(&mark), m_mark(mark) {}

    void Watch(bool open)
    {
        if (open)
            qApp->installEventFilter(this);
        else
            qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape ||
            !m_mark.isChecked() || !m_mark.window()->isActiveWindow())
            return QObject::eventFilter(watched, event);
        m_mark.click(); // as a second click on the mark closes it
        return true;
    }

private:
    QToolButton& m_mark;
};

} // namespace

std::vector<std::vector<QToolBar*>> BarRows(const std::vector<QToolBar*>& toolbars, int width)
{
    std::vector<std::vector<QToolBar*>> rows;
    std::vector<int> used;
    for (QToolBar* toolbar : toolbars) {
        const int needed = toolbar->sizeHint().width() + RowSpacing(*toolbar);
        std::size_t row = 0;
        while (row < rows.size() && used[row] + needed > width)
            ++row;
        if (row == rows.size()) {
            rows.emplace_back();
            used.push_back(0);
        }
        rows[row].push_back(toolbar);
        used[row] += needed;
    }
    return rows;
}

void CloseOverflowOnEscape(QToolBar& toolbar)
{
    // Qt's own name for the overflow mark of a bar.
    auto* mark = toolbar.findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    if (!mark)
        return;
    auto* closer = new EscapeCloser(*mark);
    QObject::connect(mark, &QToolButton::toggled, closer, &EscapeCloser::Watch);
}

} // namespace varnel
