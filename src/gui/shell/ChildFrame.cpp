#include "gui/shell/ChildFrame.h"

#include <QAction>
#include <QMenu>

#include <QCloseEvent>
#include <QTimer>

namespace varnel {

void LeaveCloseKeysToMainWindow(QMdiSubWindow& sub)
{
    // Ctrl+W and Ctrl+F4 are the main window's: the system menu's own Close key would make
    // them ambiguous, and then neither would close anything.
    if (QMenu* menu = sub.systemMenu())
        for (QAction* action : menu->actions())
            if (action->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_W) ||
                action->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_F4))
                action->setShortcut(QKeySequence());
}

ChildFrame::ChildFrame(Document* doc) : m_doc(doc)
{
    LeaveCloseKeysToMainWindow(*this);
}

bool ChildFrame::OnCommand(unsigned id)
{
    (void)id;
    return false;
}

std::optional<bool> ChildFrame::CommandAvailability(unsigned id) const
{
    (void)id;
    return std::nullopt;
}

void ChildFrame::closeEvent(QCloseEvent* event)
{
    // The window goes only when its document does.
    event->ignore();
    if (closeDocument)
        QTimer::singleShot(0, this, closeDocument);
}

} // namespace varnel
