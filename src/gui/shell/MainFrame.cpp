/*
 * Runs the main window: it turns command ids into actions, keeps a child window for each control
 * panel document and, on a timer, follows boards, debuggers and command states. AttachDocuments
 * hangs callbacks on the document templates; through them OnDocumentOpened builds a panel in its
 * frame and OnDocumentClosing takes both down, with m_subWindows as the shared map from document
 * to window. A command goes to the frame's own table first, then to the recent files, then to the
 * active panel or child, and IsCommandEnabled asks in the same order. The destructor takes the
 * callbacks off again.
 */
#include "gui/shell/MainFrame.h"

#include "app/AppSettings.h"
#include "app/BackendChoice.h"
#include "app/DevicePresence.h"
#include "app/ProductionSetup.h"
#include "app/TolmApp.h"
#include "gui/debugger/DebuggerWindow.h"
#include "gui/devices/UsbDevicesWindow.h"
#include "gui/dialogs/AboutBox.h"
#include "gui/dialogs/OptionsSheet.h"
#include "gui/ledger/LedgerWindow.h"
#include "gui/panel/PanelWindow.h"
#include "gui/production/ProgramAllDialog.h"
#include "gui/shell/ChildFrame.h"
#include "gui/shell/CommandActions.h"
#include "gui/shell/ExposureWatch.h"
#include "gui/shell/GuiIds.h"
#include "gui/shell/HelpCommands.h"
#include "gui/text/RichOutputView.h"
#include "panel/CommandIds.h"
#include "panel/view/TolmDoc.h"
#include "panel/view/TolmView.h"
#include "platform/DriverApi.h"

#include <QCloseEvent>
#include <QDockWidget>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPageSetupDialog>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QWhatsThis>

#include <algorithm>

namespace varnel {
namespace {

constexpr int kIdleUpdateMs = 250;

bool IsRecentFileId(unsigned id)
{
    // The ids form one run with an exclusive end: for a count of 4 they are FileRecent to
    // FileRecent + 3. Callers subtract FileRecent after this test, so the lower bound also keeps
    // that unsigned index from wrapping.
    return id >= Cmd::FileRecent && id < Cmd::FileRecent + static_cast<unsigned>(kRecentFileCount);
}
constexpr QSize kPanelWindowSize{1060, 640};

} // namespace

// m_exposure is built from *m_mdi, so m_mdi has to be declared before it in the class: members are
// initialised in declaration order, whatever order is written here.
CMainFrame::CMainFrame(CTolmApp& app, UserInterface& ui, QSettings& store, HelpCommands& help)
    : m_app(app), m_ui(ui), m_store(store), m_help(help), m_mdi(new QMdiArea(this)),
      m_exposure(new ExposureWatch(*m_mdi,
                                   [](QMdiSubWindow& sub) {
                                       auto* panel = qobject_cast<PanelWindow*>(sub.widget());
                                       // A child window that holds no PanelWindow fails the cast
                                       // and is passed over, as is a panel that is not visible.
                                       if (panel && panel->isVisible())
                                           panel->EnsureBars();
                                   })),
      m_actions(new CommandActions(this, [this](unsigned id) { OnCommand(id); })), m_idleTimer(new QTimer(this)),
      m_presence(std::make_unique<DevicePresence>(InstalledBackend().driver))
{
    setWindowIcon(QIcon(QStringLiteral(":/varnel/varnel.png")));
    setCentralWidget(m_mdi);
    CreateMenus();
    CreateAccelerators();
    CreateToolBar();
    CreateStatusBar();
    CreateUsbDevsBar();
    connect(m_mdi, &QMdiArea::subWindowActivated, this, &CMainFrame::updateMenus);
    // Qt calls slots in the order of their connection, so a tick marks boards as gone or back
    // before it works out which commands are enabled.
    connect(m_idleTimer, &QTimer::timeout, this, &CMainFrame::FollowPresence);
    connect(m_idleTimer, &QTimer::timeout, this, &CMainFrame::UpdateCommandUi);
    connect(m_idleTimer, &QTimer::timeout, this, &CMainFrame::FollowDebuggers);
    m_idleTimer->start(kIdleUpdateMs);
    resize(1100, 800);
    updateMenus();
}

CMainFrame::~CMainFrame()
{
    // The callbacks capture this window. Left in place, a document opened or closed later would
    // call into a destroyed object. The child widgets themselves go only after this body, in the
    // base class destructors.
    for (DocTemplate* type : m_app.DocTemplates()) {
        type->makeFrame = nullptr;
        type->onDocumentOpened = nullptr;
        type->onDocumentClosing = nullptr;
    }
    DetachDebuggers();
    for (PanelWindow* panel : Panels())
        panel->Detach();
    // Windows without a document (USB Devices) are still open: their going must not ask this
    // half-destroyed window to switch menus.
    disconnect(m_mdi, nullptr, this, nullptr);
}

void CMainFrame::AttachDocuments()
{
    ControlPanelTemplate& panels = m_app.ControlPanels();
    // OnDocumentOpened casts the document's output to this very type, so a document whose output
    // was made any other way gets no window.
    panels.makeOutputView = [] { return std::make_unique<RichOutputView>(); };
    panels.onDocumentOpened = [this](Document& doc) { OnDocumentOpened(doc); };
    panels.onDocumentClosing = [this](Document& doc) { OnDocumentClosing(doc); };
    AttachHexEditors();
    AttachDeviceTrees();
}

void CMainFrame::FollowPresence()
{
    // Polled once per tick. The windows are marked from the result even when nothing has changed,
    // so one opened on a board that is already absent is marked too; only the status bar text
    // depends on a change.
    const PresenceChange change = m_presence->Poll();
    std::map<std::string, PanelWindow*> windows;
    for (PanelWindow* panel : Panels()) {
        if (!panel->Doc())
            continue;
        const std::string name = panel->Doc()->View().GetCurrentDeviceName();
        if (name.empty())
            continue; // a window on no device (a file's text)
        // Only the names are looked up below; when two windows show the same device, emplace keeps
        // the first and the wording stays the same.
        windows.emplace(name, panel);
        bool present = false;
        // Searches for a number that both carries this name and is present, and stops at the first
        // hit. A name that belongs to no number therefore counts as gone.
        for (unsigned number = 0; number < kDeviceNumbers && !present; ++number)
            present = DeviceName(number) == name && m_presence->IsPresent(number);
        panel->ShowDeviceGone(!present);
        if (QMdiSubWindow* sub = SubWindowOf(*panel->Doc())) {
            // Built afresh from the document's title on each tick, so the suffix cannot pile up
            // and disappears when the board is back. A title change in between shows without the
            // suffix until the next tick.
            const QString title = QString::fromStdString(panel->Doc()->Title());
            sub->setWindowTitle(present ? title : tr("%1 (unplugged)").arg(title));
        }
    }
    if (change.Empty())
        return;
    // One sentence per board, departures first (a board that came back is both).
    std::string said;
    // If A leaves while its window is open and B arrives without one, the text reads "A left; its
    // window waits for it. B arrived."
    for (unsigned number : change.departed) {
        const std::string name = DeviceName(number);
        said += windows.count(name) ? name + " left; its window waits for it. " : name + " left. ";
    }
    for (const VexaDriver::Presence& present : change.arrived) {
        const std::string name = DeviceName(present.number);
        said += windows.count(name) ? name + " arrived; its window works with it again. " : name + " arrived. ";
    }
    // Every sentence ends in a space, and the last one is cut off here. This relies on a change
    // that is not Empty() having at least one departure or arrival, since pop_back on an empty
    // string is undefined.
    said.pop_back();
    m_ui.ShowResult(said);
}

QStatusBar& CMainFrame::StatusBar() const
{
    // QMainWindow::statusBar() is not const because it creates the bar when there is none; for the
    // same reason it does not return null.
    return *const_cast<CMainFrame*>(this)->statusBar();
}

void CMainFrame::OnDocumentOpened(Document& doc)
{
    // The cast is unchecked, so this may only be hooked to a template whose documents are
    // CTolmDoc, as AttachDocuments does with the control panels.
    auto& tolm = static_cast<CTolmDoc&>(doc);
    auto* output = dynamic_cast<RichOutputView*>(&tolm.Output());
    if (!output)
        return; // made before the window was attached; it stays without a window
    PanelServices services{&m_ui};
    auto* panel = new PanelWindow(tolm, *output, services);
    panel->Editor().SetSuggestedName(QString::fromStdString(doc.Title()));
    panel->Editor().onSavedAs = [this](const std::string& path) { m_app.AddToRecentFileList(path); };
    Document* key = &doc;
    auto* sub = new ChildFrame(&doc);
    sub->closeDocument = [this, key] { CloseDocumentOf(key); };
    sub->setWidget(panel);
    sub->setWindowIcon(windowIcon());
    sub->setWindowTitle(QString::fromStdString(doc.Title()));
    m_subWindows[&doc] = sub;
    // The callback holds plain pointers to the sub window and the panel, so it must be taken off
    // before either is deleted; OnDocumentClosing does that first.
    doc.onTitleChanged = [this, sub, panel](const std::string& title) {
        sub->setWindowTitle(QString::fromStdString(title));
        panel->Editor().SetSuggestedName(QString::fromStdString(title));
        UpdateTitle();
    };
    PlaceSubWindow(*sub, kPanelWindowSize);
}

void CMainFrame::OnDocumentClosing(Document& doc)
{
    doc.onTitleChanged = nullptr;
    const auto it = m_subWindows.find(&doc);
    if (it == m_subWindows.end())
        return;
    QMdiSubWindow* sub = it->second;
    // Out of the map before anything is taken down, so that Panels() and SubWindowOf() no longer
    // hand out a window that is on its way out.
    m_subWindows.erase(it);
    // The document's further windows (Window New) go with it.
    const auto [begin, end] = m_moreWindows.equal_range(&doc);
    // Copied out and erased from the map first, so nothing RemoveChildWindow does to m_moreWindows
    // can upset the iterators of this loop.
    std::vector<QMdiSubWindow*> more;
    for (auto extra = begin; extra != end; ++extra)
        more.push_back(extra->second);
    m_moreWindows.erase(begin, end);
    for (QMdiSubWindow* extra : more)
        RemoveChildWindow(*extra);
    // The widgets live on until the event loop carries out deleteLater, longer than the document
    // may. Panel and frame are therefore both cut loose from it now.
    if (auto* panel = qobject_cast<PanelWindow*>(sub->widget()))
        panel->Detach();
    if (auto* child = qobject_cast<ChildFrame*>(sub))
        child->DetachDocument();
    // removeSubWindow only takes the window out of the area and does not delete it. Deletion is
    // put off because the close may have started in this window's own closeDocument callback,
    // which would still be running.
    m_mdi->removeSubWindow(sub);
    sub->deleteLater();
    updateMenus();
}

void CMainFrame::PlaceSubWindow(QMdiSubWindow& sub, QSize size)
{
    // Sized first, so that the area places the window by its real size.
    sub.resize(size);
    m_mdi->addSubWindow(&sub);
    m_exposure->Watch(sub);
    // After Qt's own title change for a maximised window.
    connect(&sub, &QMdiSubWindow::windowStateChanged, this,
            [this] { QTimer::singleShot(0, this, &CMainFrame::UpdateTitle); });
    sub.show();
    // Comes after the area has placed the window, because it corrects the position given there.
    FitIntoArea(sub);
    m_mdi->setActiveSubWindow(&sub);
    updateMenus();
}

void CMainFrame::FitIntoArea(QMdiSubWindow& sub) const
{
    // Smaller than the design's size when the area is, and moved in so its title bar buttons
    // stay within reach.
    const QSize area = m_mdi->viewport()->size();
    // An area without a size yet would shrink the window to nothing, so the window keeps the size
    // it has.
    if (area.isEmpty())
        return;
    // In an area of 800 x 500 a panel of 1060 x 640 becomes 800 x 500 at 0,0, and a window 400
    // wide at x = 600 moves to x = 400. Bounding the size first keeps the upper limits below from
    // going negative, which std::clamp does not allow.
    const QSize size = sub.size().boundedTo(area);
    sub.resize(size);
    sub.move(std::clamp(sub.x(), 0, area.width() - size.width()),
             std::clamp(sub.y(), 0, area.height() - size.height()));
}

PanelWindow* CMainFrame::ActivePanel() const
{
    // currentSubWindow keeps its answer while another window or program has the focus, where
    // activeSubWindow would give null; the timer would otherwise grey the panel's commands. A
    // panel already detached from its document counts as none.
    QMdiSubWindow* sub = m_mdi->currentSubWindow();
    auto* panel = sub ? qobject_cast<PanelWindow*>(sub->widget()) : nullptr;
    return panel && panel->Doc() ? panel : nullptr;
}

ChildFrame* CMainFrame::ActiveChild() const
{
    auto* child = qobject_cast<ChildFrame*>(m_mdi->currentSubWindow());
    return child && child->Doc() ? child : nullptr;
}

PanelWindow* CMainFrame::PanelOf(const Document& doc) const
{
    QMdiSubWindow* sub = SubWindowOf(doc);
    return sub ? qobject_cast<PanelWindow*>(sub->widget()) : nullptr;
}

QMdiSubWindow* CMainFrame::SubWindowOf(const Document& doc) const
{
    const auto it = m_subWindows.find(&doc);
    return it == m_subWindows.end() ? nullptr : it->second;
}

std::vector<PanelWindow*> CMainFrame::Panels() const
{
    // A copy, so callers may detach panels while they loop. It covers the window made first for
    // each document; those in m_moreWindows are not included.
    std::vector<PanelWindow*> panels;
    for (const auto& [doc, sub] : m_subWindows)
        if (auto* panel = qobject_cast<PanelWindow*>(sub->widget()))
            panels.push_back(panel);
    return panels;
}

void CMainFrame::UpdateTitle()
{
    ChildFrame* child = ActiveChild();
    const QString base = QString::fromLatin1(kMainTitle);
    if (!child) {
        setWindowTitle(base);
        return;
    }
    const QString name = QString::fromStdString(child->Doc()->Title());
    // A maximised window's name is shown once, in brackets (Qt would add it to the usual title).
    setWindowTitle(child->isMaximized() ? base + QStringLiteral(" - [") + name + QStringLiteral("]")
                                        : base + QStringLiteral(" - ") + name);
}

// Looks an id up in the frame's own table; null means that somebody else has to answer for it. An
// id listed here never reaches the active window through OnCommand. A new entry needs both an
// action and an enabled test, and a check mark has to be added separately in IsCommandChecked. The
// table is static, so the returned pointer stays valid.
const CMainFrame::Command* CMainFrame::FindCommand(unsigned id)
{
    constexpr auto always = [](const CMainFrame&) { return true; };
    constexpr auto withWindow = [](const CMainFrame& f) { return f.ActiveChild() != nullptr; };
    // Arranging takes any window, USB Devices too.
    constexpr auto anyWindow = [](const CMainFrame& f) { return f.m_mdi->currentSubWindow() != nullptr; };
    constexpr auto help = [](CMainFrame& f) { f.m_help.OnHelpContents(); };
    static constexpr Command kCommands[] = {
        {Cmd::ViewToolbar, [](CMainFrame& f) { f.m_wndToolBar->setVisible(f.m_wndToolBar->isHidden()); }, always},
        {Cmd::ViewStatusBar, [](CMainFrame& f) { f.statusBar()->setVisible(f.statusBar()->isHidden()); }, always},
        {Cmd::ViewUsbDevs, [](CMainFrame& f) { f.m_wndDlgBarUsbDevs->setVisible(f.m_wndDlgBarUsbDevs->isHidden()); },
         always},
        {Cmd::ViewUsbDevices, [](CMainFrame& f) { ShowUsbDevices(f, f.m_app); }, always},
        {Cmd::OptionsProperties, [](CMainFrame& f) { f.OnOptionsProperties(); }, always},
        {Cmd::OptionsAllCommands, [](CMainFrame& f) { f.OnOptionsAllCommands(); }, always},
        {Cmd::OptionsVerifyEeprom,
         [](CMainFrame& f) {
             // Kept as 0 or 1 and stored at once, not at exit, so the choice does not depend on
             // how the program ends.
             f.m_app.m_bVerifyEeprom = f.m_app.m_bVerifyEeprom ? 0 : 1;
             StoreVerifyEeprom(f.m_store, f.m_app.m_bVerifyEeprom != 0);
         },
         always},
        {Cmd::AppAbout, [](CMainFrame& f) { f.OnAppAbout(); }, always},
        {Cmd::AppExit, [](CMainFrame& f) { f.close(); }, always},
        {Cmd::FileOpenAllDevs, [](CMainFrame& f) { f.m_app.OnFileOpenAllDevs(); }, always},
        {Cmd::FileProgramAllDevs, [](CMainFrame& f) { f.OnFileProgramAll(); }, always},
        {Cmd::FileLedger, [](CMainFrame& f) { f.OnFileLedger(); }, always},
        {Cmd::DebugFirmware,
         [](CMainFrame& f) {
             if (const PanelWindow* panel = f.ActivePanel(); panel && panel->Doc())
                 f.OpenDebugger(panel->Doc()->View().GetCurrentDeviceName());
         },
         [](const CMainFrame& f) {
             // WhyNoDebugger returns the reason against; an empty text means the debugger can be
             // opened for this device.
             const PanelWindow* panel = f.ActivePanel();
             return panel && panel->Doc() && WhyNoDebugger(panel->Doc()->View().GetCurrentDeviceName()).empty();
         }},
        {Cmd::FileNew, [](CMainFrame& f) { f.OnFileNew(); }, always},
        {Cmd::FileOpen, [](CMainFrame& f) { f.OnFileOpen(); }, always},
        {Cmd::FileClose, [](CMainFrame& f) { f.OnFileClose(); }, withWindow},
        {Cmd::FilePrintSetup,
         [](CMainFrame& f) {
             QPageSetupDialog dialog(&OutputEditor::SharedPrinter(), &f);
             dialog.exec();
         },
         always},
        {Cmd::HelpFinder, help, always},
        {Cmd::Help, help, always},
        {Cmd::DefaultHelp, help, always},
        {Cmd::HelpContents, help, always},
        {Cmd::HelpUserGuide, [](CMainFrame& f) { f.m_help.OnHelpUserGuide(); }, always},
        {Cmd::HelpWebSite, [](CMainFrame& f) { f.m_help.OnHelpWebSite(); }, always},
        {Cmd::HelpContact, [](CMainFrame& f) { f.m_help.OnHelpContact(); }, always},
        {Cmd::ContextHelp, [](CMainFrame&) { QWhatsThis::enterWhatsThisMode(); }, always},
        {Cmd::WindowNew, [](CMainFrame& f) { f.OnWindowNew(); },
         [](const CMainFrame& f) { return f.CanOpenNewWindow(); }},
        {Cmd::WindowCascade, [](CMainFrame& f) { f.CascadeWindows(); }, anyWindow},
        {Cmd::WindowTile, [](CMainFrame& f) { f.m_mdi->tileSubWindows(); }, anyWindow},
        {Cmd::WindowArrange, [](CMainFrame& f) { f.ArrangeIcons(); }, anyWindow},
    };
    for (const Command& command : kCommands)
        if (command.id == id)
            return &command;
    return nullptr;
}

void CMainFrame::OnCommand(unsigned id)
{
    // Done before the command runs: the empty text brings back the idle prompt and clears the last
    // result, and a result shown by the command itself then stays.
    m_ui.ShowResult(std::string());
    // The enabled test is not asked here, so an action must cope with its condition being false.
    // That is why DebugFirmware and OnFileClose look for their window again.
    if (const Command* command = FindCommand(id))
        command->run(*this);
    else if (IsRecentFileId(id))
        OnFileRecent(id - Cmd::FileRecent);
    else if (PanelWindow* panel = ActivePanel()) {
        panel->OnCommand(id);
        // Only after the panel has handled the command, since this step follows up on the
        // download.
        if (id == Id::Download)
            SymbolsAfterDownload(*panel);
    } else if (ChildFrame* child = ActiveChild())
        child->OnCommand(id);
    // The command may have changed what is enabled or checked; this shows it now instead of at the
    // next tick.
    UpdateCommandUi();
}

bool CMainFrame::IsCommandEnabled(unsigned id) const
{
    if (const Command* command = FindCommand(id))
        return command->enabled(*this);
    // With three files in the list, offsets 0 to 2 are enabled and the rest of the run is greyed.
    if (IsRecentFileId(id))
        return id - Cmd::FileRecent < m_app.m_recentFiles.Entries().size();
    // The rest is the active window's: a command nobody answers for is greyed.
    PanelWindow* panel = ActivePanel();
    if (!panel) {
        ChildFrame* child = ActiveChild();
        return child && child->CommandAvailability(id).value_or(false);
    }
    if (const auto available = panel->CommandAvailability(id))
        return *available;
    // The panel had no answer on availability. An id it knows as a view switch is still enabled,
    // whether the switch is on or off: having a value is what counts, not the value.
    return panel->ViewChecked(id).has_value();
}

std::optional<bool> CMainFrame::IsCommandChecked(unsigned id) const
{
    switch (id) {
    // isHidden tells whether the bar itself was put away; isVisible would also be false whenever
    // the main window is not shown.
    case Cmd::ViewToolbar: return !m_wndToolBar->isHidden();
    case Cmd::ViewStatusBar: return !const_cast<CMainFrame*>(this)->statusBar()->isHidden();
    case Cmd::ViewUsbDevs: return !m_wndDlgBarUsbDevs->isHidden();
    case Cmd::OptionsAllCommands: return m_app.m_bAllCommands != 0;
    case Cmd::OptionsVerifyEeprom: return m_app.m_bVerifyEeprom != 0;
    default: break;
    }
    // No value means that the id has no check mark state, which is different from being unchecked.
    if (PanelWindow* panel = ActivePanel())
        return panel->ViewChecked(id);
    return std::nullopt;
}

void CMainFrame::UpdateCommandUi()
{
    m_actions->Update([this](unsigned id) { return std::optional<bool>(IsCommandEnabled(id)); },
                      [this](unsigned id) { return IsCommandChecked(id); });
    // All panels, not just the active one, because each keeps command states of its own that are
    // in view at the same time.
    for (PanelWindow* panel : Panels())
        panel->UpdateCommandUi();
}

void CMainFrame::OnOptionsProperties()
{
    // The qualification is needed: the plain name would find this member function, which hides the
    // free one.
    varnel::OnOptionsProperties(m_app, m_ui, m_store, runPropertySheet, this);
}

// The switch takes effect in every open control panel and is kept for the next start.
void CMainFrame::OnOptionsAllCommands()
{
    const bool on = m_app.m_bAllCommands == 0;
    m_app.SetAllCommands(on);
    StoreAllCommands(m_store, on);
}

void CMainFrame::OnAppAbout()
{
    CAboutDlg about(this);
    // When set, the hook gets the finished box and no modal loop is started here. The box lives on
    // the stack, so the hook must not keep it.
    if (runAboutBox)
        runAboutBox(about);
    else
        about.exec();
}

void CMainFrame::OnFileProgramAll()
{
    // Made on first use and then kept, so choosing the command again brings the same dialog
    // forward, along with a run going on in it.
    if (!m_programAll)
        m_programAll = new ProgramAllDialog(m_app, this);
    m_programAll->show();
    m_programAll->raise();
    m_programAll->activateWindow();
}

void CMainFrame::OnFileLedger()
{
    // One ledger window, made on first use; as its parent, the main window deletes it.
    if (!m_ledger)
        m_ledger = new LedgerWindow(LedgerLocation({}), m_app.Ui(), this);
    m_ledger->show();
    m_ledger->raise();
    m_ledger->activateWindow();
}

void CMainFrame::OnFileClose()
{
    // Asks for the child and not the panel, so documents shown in a frame without a control panel
    // can be closed too.
    if (ChildFrame* child = ActiveChild())
        CloseDocumentOf(child->Doc());
}

// Nothing is stopped until every document has agreed. A cancel at the third of three leaves the
// production run, the debuggers and the open documents as they are, though the first two may
// already have been saved.
void CMainFrame::closeEvent(QCloseEvent* event)
{
    // Every changed document that wants it is asked first; a cancel keeps the program open.
    for (DocTemplate* type : m_app.DocTemplates())
        for (Document* doc : type->Documents())
            if (!doc->SaveModified()) {
                event->ignore();
                return;
            }
    // A production run stops (its boards end as interrupted) before the program goes.
    if (m_programAll)
        m_programAll->reject();
    // A board held by the debugger runs on, so that the requests it holds end.
    DetachDebuggers();
    // The documents close while their windows still exist, as the framework closes them.
    m_app.CloseAllDocuments();
    // Qt hides the window once the event is accepted, so this stays last.
    event->accept();
}

} // namespace varnel
