/*
 * Fills a child window with two views of one document side by side, the second folded away at
 * first. The event filter keeps m_activeView at the view that last got the focus, and commands the
 * frame does not handle itself go to that view's editor. OnCreateClient must succeed before the
 * methods that read or move the panes are used, as they need the splitter.
 */
#include "gui/hexedit/HxEdFrm.h"

#include "gui/hexedit/HxEdDoc.h"
#include "gui/hexedit/HxEdView.h"
#include "gui/shell/GuiIds.h"
#include "platform/Trace.h"

#include <QEvent>
#include <QSplitter>
#include <QStyle>

#include <algorithm>
#include <memory>

namespace varnel {
namespace {
constexpr int kColumns = 2;
constexpr int kMinHandleWidth = 6;
} // namespace

CHxEdFrm::CHxEdFrm(CHxEdDoc& doc) : ChildFrame(&doc), m_doc(doc) {}

bool CHxEdFrm::OnCreateClient(const ViewFactory& makeView)
{
    auto splitter = std::make_unique<QSplitter>(Qt::Horizontal);
    for (int column = 0; column < kColumns; ++column) {
        CHxEdView* view = makeView ? makeView(m_doc) : nullptr;
        if (!view) {
            TraceText("Failed to create split bar ");
            // The unique_ptr deletes the splitter here, and with it a first view already added.
            return false;
        }
        view->setMinimumSize(kMinPaneSize, kMinPaneSize);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view->installEventFilter(this);
        splitter->addWidget(view);
        // Lets the pane fold to zero width in spite of its minimum size.
        splitter->setCollapsible(column, true);
    }
    splitter->setObjectName(QStringLiteral("59648"));
    // A handle that can be caught: the platform's splitter width, not QSplitter's thin default.
    splitter->setHandleWidth(std::max(splitter->style()->pixelMetric(QStyle::PM_SplitterWidth), kMinHandleWidth));
    m_wndSplitter = splitter.release();
    setWidget(m_wndSplitter);
    // One pane to begin with: the second column lies folded behind the split box.
    m_wndSplitter->setSizes({1, 0});
    m_activeView = &View(0);
    return true;
}

CHxEdView& CHxEdFrm::View(int column) const
{
    // Holds for columns 0 and 1 only; for others the splitter has no widget and returns null.
    return *static_cast<CHxEdView*>(m_wndSplitter->widget(column));
}

int CHxEdFrm::OpenColumns() const
{
    int open = 0;
    // A folded pane has size 0, so sizes of 400 and 0 count as one open column.
    for (int size : m_wndSplitter->sizes())
        open += size > 0;
    return open;
}

void CHxEdFrm::SplitColumns()
{
    // QSplitter shares out its real width in the ratio of these sizes, so the lower limit only
    // guards against a window that is still too narrow. An odd width gives the spare pixel to the
    // second pane.
    const int width = std::max(m_wndSplitter->width(), 2 * kMinPaneSize);
    m_wndSplitter->setSizes({width / 2, width - width / 2});
}

bool CHxEdFrm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn)
        if (auto* view = qobject_cast<CHxEdView*>(watched))
            m_activeView = view;
    return ChildFrame::eventFilter(watched, event);
}

void CHxEdFrm::FocusOtherPane()
{
    if (OpenColumns() < kColumns)
        return;
    CHxEdView& other = m_activeView == &View(0) ? View(1) : View(0);
    other.setFocus();
    // Set here as well, since in an inactive window the FocusIn event comes only later.
    m_activeView = &other;
}

bool CHxEdFrm::OnCommand(unsigned id)
{
    switch (id) {
    // True means that the command was handled, even when nothing was saved.
    case Cmd::FileSave: m_doc.Save(false); return true;
    case Cmd::FileSaveAs: m_doc.Save(true); return true;
    case Cmd::NextPane:
    case Cmd::PrevPane: FocusOtherPane(); return true;
    default: return m_activeView && m_activeView->Editor().OnCommand(id);
    }
}

std::optional<bool> CHxEdFrm::CommandAvailability(unsigned id) const
{
    switch (id) {
    case Cmd::FileSave:
    case Cmd::FileSaveAs: return true;
    case Cmd::NextPane:
    case Cmd::PrevPane: return OpenColumns() == kColumns;
    default: return m_activeView ? m_activeView->Editor().Availability(id) : std::nullopt;
    }
}

} // namespace varnel
