// The hex editor and device tree windows, File New, File Open, closing with the save question
// and the recent-file list.
#include "gui/shell/MainFrame.h"

#include "app/RTreDoc.h"
#include "app/TolmApp.h"
#include "gui/devices/RTreView.h"
#include "gui/devices/SplitterFrame.h"
#include "gui/dialogs/NewTypeDialog.h"
#include "gui/hexedit/HxEdDoc.h"
#include "gui/hexedit/HxEdFrm.h"
#include "gui/hexedit/HxEdView.h"
#include "gui/panel/PanelWindow.h"
#include "gui/shell/CommandActions.h"
#include "gui/shell/GuiIds.h"
#include "gui/text/RichOutputView.h"
#include "gui/text/TextFile.h"
#include "platform/UserInterface.h"

#include <QAction>
#include <QFile>
#include <QMdiArea>
#include <QMenu>

namespace varnel {
namespace {
constexpr QSize kHexEditSize{640, 420};
constexpr QSize kDeviceTreeSize{420, 340};
} // namespace

SaveServices CMainFrame::Saving()
{
    return {&m_ui, [this](const std::string& path) {
                m_app.AddToRecentFileList(path);
                UpdateRecentFileMenu();
            }};
}

void CMainFrame::AttachHexEditors()
{
    FactoryDocTemplate& hex = m_app.HexEditors();
    hex.makeDocument = [this] { return std::make_unique<CHxEdDoc>(Saving()); };
    hex.makeFrame = [this](Document& doc) {
        auto& text = static_cast<CHxEdDoc&>(doc);
        auto frame = std::make_unique<CHxEdFrm>(text);
        if (!frame->OnCreateClient([this](CHxEdDoc& d) { return new CHxEdView(d, m_ui); }))
            return false;
        return AddChildFrame(doc, std::move(frame), kHexEditSize);
    };
    hex.onDocumentClosing = [this](Document& doc) { OnDocumentClosing(doc); };
}

void CMainFrame::AttachDeviceTrees()
{
    FactoryDocTemplate& trees = m_app.DeviceTrees();
    trees.makeFrame = [this](Document& doc) {
        auto frame = std::make_unique<CSplitterFrame>(static_cast<CRTreDoc&>(doc), Saving());
        if (!frame->OnCreateClient(CSplitterFrame::DefaultPanes()))
            return false;
        frame->TreeView().contextMenu = [this] { return m_treeFileMenu; };
        frame->TreeView().OnUpdate(CRTreDoc::HINT_TREE_BUILT); // a second window: the tree built so far
        return AddChildFrame(doc, std::move(frame), kDeviceTreeSize);
    };
    trees.onDocumentClosing = [this](Document& doc) { OnDocumentClosing(doc); };
}

bool CMainFrame::AddChildFrame(Document& doc, std::unique_ptr<ChildFrame> frame, QSize size)
{
    ChildFrame* sub = frame.release();
    sub->closeDocument = [this, sub] { CloseChildWindow(*sub); };
    sub->setWindowIcon(windowIcon());
    if (m_subWindows.count(&doc) != 0) {
        // Window New: one more window on a document that has one.
        m_moreWindows.emplace(&doc, sub);
    } else {
        m_subWindows[&doc] = sub;
        doc.onTitleChanged = [this, key = &doc](const std::string&) {
            RetitleWindows(*key);
            UpdateTitle();
        };
    }
    RetitleWindows(doc);
    PlaceSubWindow(*sub, size);
    return true;
}

std::vector<QMdiSubWindow*> CMainFrame::WindowsOf(const Document& doc) const
{
    std::vector<QMdiSubWindow*> windows;
    if (QMdiSubWindow* first = SubWindowOf(doc))
        windows.push_back(first);
    const auto [begin, end] = m_moreWindows.equal_range(&doc);
    for (auto it = begin; it != end; ++it)
        windows.push_back(it->second);
    return windows;
}

void CMainFrame::RetitleWindows(const Document& doc)
{
    // With more than one window on a document each carries its number after the title.
    const std::vector<QMdiSubWindow*> windows = WindowsOf(doc);
    const QString title = QString::fromStdString(doc.Title());
    for (std::size_t i = 0; i < windows.size(); ++i)
        windows[i]->setWindowTitle(windows.size() == 1 ? title : title + QStringLiteral(":%1").arg(i + 1));
}

bool CMainFrame::CanOpenNewWindow() const
{
    // Only documents whose type makes its own windows (the hex editor, the device tree) can
    // have a second one; a control panel window belongs to its device alone.
    const ChildFrame* child = ActiveChild();
    if (!child)
        return false;
    for (DocTemplate* type : m_app.DocTemplates())
        if (type->Owns(child->Doc()))
            return static_cast<bool>(type->makeFrame);
    return false;
}

void CMainFrame::OnWindowNew()
{
    if (!CanOpenNewWindow())
        return;
    Document& doc = *ActiveChild()->Doc();
    for (DocTemplate* type : m_app.DocTemplates())
        if (type->Owns(&doc)) {
            type->makeFrame(doc);
            return;
        }
}

void CMainFrame::CloseChildWindow(ChildFrame& sub)
{
    Document* doc = sub.Doc();
    if (!doc)
        return;
    if (WindowsOf(*doc).size() <= 1) {
        CloseDocumentOf(doc); // the last window: the document closes, asking to save first
        return;
    }
    // Another window shows the document still: only this one goes.
    if (m_subWindows[doc] == &sub) {
        const auto next = m_moreWindows.find(doc);
        m_subWindows[doc] = next->second;
        m_moreWindows.erase(next);
    } else {
        const auto [begin, end] = m_moreWindows.equal_range(doc);
        for (auto it = begin; it != end; ++it)
            if (it->second == &sub) {
                m_moreWindows.erase(it);
                break;
            }
    }
    RemoveChildWindow(sub);
    RetitleWindows(*doc);
    UpdateTitle();
}

void CMainFrame::RemoveChildWindow(QMdiSubWindow& sub)
{
    if (auto* child = qobject_cast<ChildFrame*>(&sub))
        child->DetachDocument();
    m_mdi->removeSubWindow(&sub);
    sub.deleteLater();
    updateMenus();
}

bool CMainFrame::CloseDocumentOf(Document* doc)
{
    DocTemplate* type = nullptr;
    for (DocTemplate* candidate : m_app.DocTemplates())
        if (candidate->Owns(doc))
            type = candidate;
    if (!type)
        return true;
    if (!doc->SaveModified())
        return false;
    type->CloseDocument(doc);
    return true;
}

void CMainFrame::OnFileNew()
{
    m_app.OnFileNew([this](const std::vector<DocTemplate*>& types) -> DocTemplate* {
        CNewTypeDlg dialog(types, this);
        const int result = runNewTypeDialog ? runNewTypeDialog(dialog) : dialog.exec();
        return result == QDialog::Accepted ? dialog.SelectedType() : nullptr;
    });
}

void CMainFrame::OnFileOpen()
{
    OpenFileRequest request;
    request.title = "Open";
    request.filter = "All Files (*.*)|*.*||";
    if (const auto path = m_ui.ChooseOpenFile(request))
        OpenDocumentFile(*path);
}

bool CMainFrame::OpenDocumentFile(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        MessageBoxRequest box{"Cannot open " + path + ".", kAppCaption, MessageButtons::Ok, MessageIcon::Warning};
        m_ui.ShowMessage(box);
        return false;
    }
    const QByteArray content = file.readAll();
    const QString name = QString::fromStdString(path);
    Document* doc = nullptr;
    if (IsHexFileName(name)) {
        // Intel HEX files are edited in the hex editor.
        doc = m_app.HexEditors().OpenNewDocument();
        if (!doc)
            return false;
        static_cast<CHxEdDoc*>(doc)->LoadFile(content);
    } else {
        // Any other file opens as a document of the first type: a control panel showing the
        // file's text, named after the file; saving it there writes only the file's text.
        doc = m_app.ControlPanels().OpenNewDocument();
        PanelWindow* panel = doc ? PanelOf(*doc) : nullptr;
        if (!panel)
            return false;
        panel->Editor().SetFileName(name);
        if (auto* output = dynamic_cast<RichOutputView*>(&panel->Doc()->Output()))
            output->LoadFile(name, content);
    }
    doc->SetPathName(path);
    m_app.AddToRecentFileList(path);
    UpdateRecentFileMenu();
    return true;
}

void CMainFrame::OnFileRecent(std::size_t index)
{
    const auto& entries = m_app.m_recentFiles.Entries();
    if (index >= entries.size())
        return;
    const std::string path = entries[index];
    // A file that cannot be opened any more leaves the list.
    if (!OpenDocumentFile(path)) {
        m_app.RemoveFromRecentFileList(index);
        UpdateRecentFileMenu();
    }
}

void CMainFrame::UpdateRecentFileMenu()
{
    const auto& entries = m_app.m_recentFiles.Entries();
    for (int i = 0; i < kRecentFileCount; ++i) {
        QAction* action = m_actions->Find(Cmd::FileRecent + static_cast<unsigned>(i));
        if (!action)
            continue;
        const auto index = static_cast<std::size_t>(i);
        if (index < entries.size())
            action->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(QString::fromStdString(entries[index])));
        else if (i == 0)
            action->setText(QStringLiteral("Recent File")); // greyed while the list is empty
        // Entries beyond the list are not shown; the first always is.
        action->setVisible(i == 0 || index < entries.size());
    }
}

} // namespace varnel
