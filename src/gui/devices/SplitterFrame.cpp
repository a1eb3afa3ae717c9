/*
 * Builds a window with a device tree beside a text pane and carries out its save commands.
 * OnCreateClient makes the splitter, tree and text pane through replaceable factories and installs
 * them only when all three exist. The commands work on the document pointer, which DetachDocument
 * clears; from then on OnCommand refuses and CommandAvailability reports the save commands as
 * unavailable.
 */
#include "gui/devices/SplitterFrame.h"

#include "app/RTreDoc.h"
#include "gui/devices/DescriptorPane.h"
#include "gui/devices/RTreView.h"
#include "gui/shell/GuiIds.h"
#include "platform/Trace.h"

#include <QSplitter>

namespace varnel {
namespace {
constexpr int kPaneHeight = 50;
constexpr int kTreeWidth = 200;
constexpr int kTextWidth = 180;
} // namespace

CSplitterFrame::Panes CSplitterFrame::DefaultPanes()
{
    return {[] { return std::make_unique<QSplitter>(Qt::Horizontal); },
            [](CRTreDoc& doc) { return std::make_unique<CRTreView>(doc); },
            [] { return std::make_unique<DescriptorPane>(); }};
}

CSplitterFrame::CSplitterFrame(CRTreDoc& doc, SaveServices services)
    : ChildFrame(&doc), m_tree(&doc), m_services(std::move(services))
{}

bool CSplitterFrame::OnCreateClient(const Panes& panes)
{
    // An empty factory counts as one that gave null. Until all parts exist the unique pointers own
    // them, so an early return destroys what was made, and the tree's destructor unhooks it from
    // the document.
    std::unique_ptr<QSplitter> splitter = panes.splitter ? panes.splitter() : nullptr;
    if (!splitter) {
        TraceText("Failed to CreateStaticSplitter\n");
        return false;
    }
    splitter->setObjectName(QStringLiteral("59648"));
    splitter->setChildrenCollapsible(false);
    std::unique_ptr<CRTreView> tree = panes.tree ? panes.tree(*m_tree) : nullptr;
    if (!tree || tree->OnCreate() == -1) {
        TraceText("Failed to create first pane\n");
        return false;
    }
    std::unique_ptr<QTextEdit> text = panes.text ? panes.text() : nullptr;
    if (!text) {
        TraceText("Failed to create second pane\n");
        return false;
    }
    tree->resize(kTreeWidth, kPaneHeight);
    text->resize(kTextWidth, kPaneHeight);
    // Ownership now passes to Qt: addWidget makes the splitter the parent of both panes. The order
    // of adding puts the tree on the left and matches the sizes below.
    m_treeView = tree.release();
    m_textPane = text.release();
    splitter->addWidget(m_treeView);
    splitter->addWidget(m_textPane);
    splitter->setSizes({kTreeWidth, kTextWidth});
    m_wndSplitter = splitter.release();
    setWidget(m_wndSplitter);
    // The tree is the active view; the text pane takes no input.
    setFocusProxy(m_treeView);
    m_treeView->setFocus();
    m_textPane->setEnabled(false);
    m_textPane->setFocusPolicy(Qt::NoFocus);
    return true;
}

bool CSplitterFrame::OnCommand(unsigned id)
{
    if (!m_tree || (id != Cmd::FileSave && id != Cmd::FileSaveAs))
        return false;
    SaveDocument(*m_tree, m_services, id == Cmd::FileSaveAs);
    return true;
}

std::optional<bool> CSplitterFrame::CommandAvailability(unsigned id) const
{
    // No value, unlike false, means that this window has no say about the command.
    if (id == Cmd::FileSave || id == Cmd::FileSaveAs)
        return m_tree != nullptr;
    return std::nullopt;
}

void CSplitterFrame::DetachDocument()
{
    // The tree view is still null if OnCreateClient failed or has not run.
    if (m_treeView)
        m_treeView->Detach();
    m_tree = nullptr;
    ChildFrame::DetachDocument();
}

} // namespace varnel
