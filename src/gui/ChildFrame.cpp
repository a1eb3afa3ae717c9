#include "gui/ChildFrame.h"

#include <QCloseEvent>
#include <QTimer>

namespace varnel {

ChildFrame::ChildFrame(Document* doc) : m_doc(doc) {}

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
