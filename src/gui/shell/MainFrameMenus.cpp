// Actions, menus 128 and 129, accelerator table 128 and the switch between the two menus.
#include "gui/shell/MainFrame.h"

#include "gui/hexedit/HxEdFrm.h"
#include "gui/panel/PanelWindow.h"
#include "gui/shell/CommandActions.h"
#include "gui/shell/GuiIds.h"
#include "panel/CommandIds.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>

namespace varnel {
namespace {
// These two label one and the same action, Cmd::HelpWebSite: updateMenus gives it the second text
// while a control panel is active and the first otherwise.
constexpr const char* kWebSiteText128 = "Go to Update Website...";
constexpr const char* kWebSiteText129 = "Go to CorvidChips Website...";
// The ampersand marks the letter that picks the entry from the keyboard. G is free in each File
// menu that shares this text, while P already belongs to Print in menu 129.
constexpr const char* kProgramAllText = "Pro&gram All Devices...";
} // namespace

// The menu is a child of the main window, not of the menu bar, so it lives on while updateMenus
// has it out of the bar. Its entries are actions from m_actions, looked up by id, so one command
// can stand in several menus.
QMenu* CMainFrame::NewMenu(const char* title, std::initializer_list<MenuItem> items)
{
    auto* menu = new QMenu(QString::fromLatin1(title), this);
    for (const MenuItem& item : items) {
        if (item.id == 0)
            menu->addSeparator();
        else
            menu->addAction(m_actions->Action(item.id, QString::fromLatin1(item.text)));
        // The debugger's entry says why it is grey.
        if (item.id == Cmd::DebugFirmware)
            menu->setToolTipsVisible(true);
    }
    // Availability is asked just before a menu opens.
    connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUi);
    return menu;
}

// Builds the menus once; updateMenus later only chooses which of them stand in the bar. Menus 128
// and 129 come first because the hex editor's list and the list for other windows borrow from them
// by position.
void CMainFrame::CreateMenus()
{
    // The lists below pick from this one by index: 0 is File, 1 View and 2 Help. An entry added in
    // between shifts what m_menuHex and m_menuOther receive.
    m_menu128 = {
        NewMenu("&File", {{Cmd::FileOpenAllDevs, "Open All &Devices"},
                          {Cmd::FileProgramAllDevs, kProgramAllText},
                          {Cmd::FileLedger, "&Ledger..."},
                          {0, nullptr},
                          {Cmd::AppExit, "E&xit"}}),
        NewMenu("&View", {{Cmd::ViewToolbar, "&Toolbar"},
                          {Cmd::ViewStatusBar, "&Status Bar"},
                          {0, nullptr},
                          {Cmd::ViewUsbDevices, "&USB Devices"}}),
        NewMenu("&Help", {{Cmd::HelpFinder, "&Help Topics"},
                          {0, nullptr},
                          {Cmd::HelpWebSite, kWebSiteText128},
                          {Cmd::HelpContact, "Contact CorvidChips..."},
                          {0, nullptr},
                          {Cmd::AppAbout, "&About Tolm..."}}),
    };
    // Positions matter here too: 1 is Edit, 3 Window and 4 Options, and the window list is hooked
    // to position 3. The recent-file rows take consecutive ids from Cmd::FileRecent, and
    // UpdateRecentFileMenu later sets their texts or hides them.
    m_menu129 = {
        NewMenu("&File", {{Cmd::FileNew, "&New"},
                          {Cmd::FileOpen, "&Open..."},
                          {Cmd::FileClose, "&Close"},
                          {Cmd::FileSave, "&Save"},
                          {Cmd::FileSaveAs, "Save &As..."},
                          {0, nullptr},
                          {Cmd::FileOpenAllDevs, "Open All &Devices"},
                          {Id::LoadEeprom, "Load &EEPROM..."},
                          {Cmd::FileProgramAllDevs, kProgramAllText},
                          {Cmd::FileLedger, "&Ledger..."},
                          {Cmd::DebugFirmware, "Firmware De&bugger"},
                          {0, nullptr},
                          {Cmd::FilePrint, "&Print..."},
                          {Cmd::FilePrintPreview, "Print Pre&view"},
                          {Cmd::FilePrintSetup, "P&rint Setup..."},
                          {0, nullptr},
                          {Cmd::FileRecent, "Recent File"},
                          {Cmd::FileRecent + 1, ""},
                          {Cmd::FileRecent + 2, ""},
                          {Cmd::FileRecent + 3, ""},
                          {0, nullptr},
                          {Cmd::AppExit, "E&xit"}}),
        NewMenu("&Edit", {{Cmd::EditUndo, "&Undo"},
                          {Cmd::EditRedo, "&Redo"},
                          {0, nullptr},
                          {Cmd::EditCut, "Cu&t"},
                          {Cmd::EditCopy, "&Copy"},
                          {Cmd::EditPaste, "&Paste"},
                          {0, nullptr},
                          {Cmd::EditSelectAll, "Select &All"},
                          {0, nullptr},
                          {Cmd::EditFind, "&Find..."},
                          {Cmd::EditFindNext, "Find &Next"},
                          {Cmd::EditReplace, "R&eplace..."}}),
        NewMenu("&View", {{Cmd::ViewToolbar, "&Toolbar"},
                          {Cmd::ViewStatusBar, "&Status Bar"},
                          {Id::BarPending, "PendingOps"},
                          {Id::ViewUsbDev, "DlgBarUsbDev"},
                          {Cmd::ViewUsbDevs, "DlgBarUsbDevs"},
                          {Id::BarVendor, "TBar Vendor Request"},
                          {Id::BarIso, "TBar Iso Transfer"},
                          {Id::ViewCorvidDownload, "TBar Corvid Download"},
                          {Id::BarBulk, "TBar Bulk Transfer"},
                          {Id::BarReset, "TBar Reset Pipe"},
                          {Id::ViewFileTransfer, "TBar File Transfer"},
                          {Id::BarConfig, "TBar Set Config"},
                          {Id::BarUnary, "TBar Unary Ops"},
                          {0, nullptr},
                          {Cmd::ViewUsbDevices, "&USB Devices"}}),
        NewMenu("&Window", {{Cmd::WindowNew, "&New Window"},
                            {Cmd::WindowCascade, "&Cascade"},
                            {Cmd::WindowTile, "&Tile"},
                            {Cmd::WindowArrange, "&Arrange Icons"}}),
        NewMenu("&Options", {{Cmd::OptionsProperties, "&Properties"},
                             {0, nullptr},
                             {Cmd::OptionsAllCommands, "Enable &All Commands"},
                             {Cmd::OptionsVerifyEeprom, "&Verify EEPROM After Programming"}}),
        NewMenu("&Help", {{Cmd::HelpContents, "Contents and Tutorial..."},
                          {Cmd::HelpUserGuide, "Control Panel User Guide..."},
                          {0, nullptr},
                          {Cmd::HelpWebSite, kWebSiteText129},
                          {Cmd::HelpContact, "Contact CorvidChips..."},
                          {0, nullptr},
                          {Cmd::AppAbout, "&About Tolm..."}}),
    };
    // The hex editor's own File menu, with the control panel's Edit and Window menus and the
    // main window's View and Help.
    m_menuHex = {
        NewMenu("&File", {{Cmd::FileNew, "&New"},
                          {Cmd::FileOpen, "&Open..."},
                          {Cmd::FileClose, "&Close"},
                          {Cmd::FileSave, "&Save"},
                          {Cmd::FileSaveAs, "Save &As..."},
                          {0, nullptr},
                          {Cmd::FileOpenAllDevs, "Open All &Devices"},
                          {Cmd::FileProgramAllDevs, kProgramAllText},
                          {Cmd::FileLedger, "&Ledger..."},
                          {0, nullptr},
                          {Cmd::AppExit, "E&xit"}}),
        m_menu129[1],
        m_menu128[1],
        m_menu129[3],
        m_menu128[2],
    };
    // Any other window (the device tree, USB Devices): the main window's menus with the
    // control panel's Window and Options, which apply whatever window is active.
    m_menuOther = {m_menu128[0], m_menu128[1], m_menu129[3], m_menu129[4], m_menu128[2]};
    // The device tree's right-button menu: the control panel menu's "&File" as the tree
    // window knows it, on the same actions, so its commands run as if chosen from the menu bar.
    m_treeFileMenu = NewMenu("&File", {{Cmd::FileClose, "&Close"},
                                       {Cmd::FileSave, "&Save"},
                                       {Cmd::FileSaveAs, "Save &As..."},
                                       {Cmd::FileOpenAllDevs, "Open All &Devices"},
                                       {Cmd::FilePrint, "&Print..."},
                                       {Cmd::FilePrintSetup, "P&rint Setup..."},
                                       {Cmd::AppExit, "E&xit"}});
    // The open windows are listed below the Window menu's commands when it opens.
    connect(m_menu129[3], &QMenu::aboutToShow, this, &CMainFrame::UpdateWindowMenu);
    // Comes after the menus because UpdateRecentFileMenu skips an id for which it finds no action.
    UpdateRecentFileMenu();
}

// A key may stand in one row only: Qt treats a shortcut shared by two enabled actions of a window
// as ambiguous and triggers neither. Return and Enter are separate keys to Qt, the second being
// the one on the keypad, so Alt is paired with both.
void CMainFrame::CreateAccelerators()
{
    using K = QKeySequence;
    const std::initializer_list<std::pair<unsigned, QList<K>>> table = {
        {Cmd::FileNew, {K(Qt::CTRL | Qt::Key_N)}},
        {Cmd::FileOpen, {K(Qt::CTRL | Qt::Key_O)}},
        {Cmd::FileSave, {K(Qt::CTRL | Qt::Key_S)}},
        {Cmd::FilePrint, {K(Qt::CTRL | Qt::Key_P)}},
        {Cmd::EditUndo, {K(Qt::CTRL | Qt::Key_Z), K(Qt::ALT | Qt::Key_Backspace)}},
        {Cmd::EditRedo, {K(Qt::CTRL | Qt::Key_Y), K(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}},
        {Cmd::EditCut, {K(Qt::CTRL | Qt::Key_X), K(Qt::SHIFT | Qt::Key_Delete)}},
        {Cmd::EditCopy, {K(Qt::CTRL | Qt::Key_C), K(Qt::CTRL | Qt::Key_Insert)}},
        {Cmd::EditPaste, {K(Qt::CTRL | Qt::Key_V), K(Qt::SHIFT | Qt::Key_Insert)}},
        {Cmd::EditSelectAll, {K(Qt::CTRL | Qt::Key_A)}},
        {Cmd::EditFind, {K(Qt::CTRL | Qt::Key_F)}},
        {Cmd::EditReplace, {K(Qt::CTRL | Qt::Key_H)}},
        {Cmd::ObjectProperties, {K(Qt::ALT | Qt::Key_Return), K(Qt::ALT | Qt::Key_Enter)}},
        {Cmd::NextPane, {K(Qt::Key_F6)}},
        {Cmd::PrevPane, {K(Qt::SHIFT | Qt::Key_F6)}},
        {Cmd::ContextHelp, {K(Qt::SHIFT | Qt::Key_F1)}},
        {Cmd::Help, {K(Qt::Key_F1)}},
        {Cmd::EditFindNext, {K(Qt::Key_F3)}},
        {Id::LoadEeprom, {K(Qt::CTRL | Qt::Key_E)}},
        // The desktop's own key for quitting.
        {Cmd::AppExit, {K(Qt::CTRL | Qt::Key_Q)}},
    };
    // Some of these commands, such as those on F6 and F1, stand in no menu built by CreateMenus.
    // Qt serves a shortcut only through a widget its action was added to, so the main window takes
    // them all.
    for (const auto& [id, keys] : table) {
        m_actions->SetShortcuts(id, keys);
        // Reachable by key even while no menu shows the command.
        addAction(m_actions->Action(id));
    }
    // Ctrl+W and Ctrl+F4 close the active window as its title bar's button does: the last
    // window of a document closes the document, another one only goes itself. File Close
    // closes the document with every window of it.
    auto* closeWindow = new QAction(tr("Close Window"), this);
    // This action has no command id and lies outside m_actions, so the handler itself checks
    // whether a window is open.
    closeWindow->setShortcuts({K(Qt::CTRL | Qt::Key_W), K(Qt::CTRL | Qt::Key_F4)});
    connect(closeWindow, &QAction::triggered, this, [this] {
        if (QMdiSubWindow* sub = m_mdi->currentSubWindow())
            sub->close();
    });
    addAction(closeWindow);
}

// Relies on the flags updateMenus stored, so those have to be set first. At most one of them is
// true, as the hex flag is only set when no panel is active.
QList<QMenu*> CMainFrame::CurrentMenus() const
{
    if (m_showsPanelMenu)
        return m_menu129;
    if (m_showsHexMenu)
        return m_menuHex;
    // currentSubWindow, unlike activeSubWindow, still names a window while another application has
    // the focus, so this choice does not fall back to menu 128 when the user switches away.
    return m_mdi->currentSubWindow() ? m_menuOther : m_menu128;
}

// RemoveChildWindow calls this too, so it has to cope with no window being left: both flags are
// then false and menu 128 returns.
void CMainFrame::updateMenus()
{
    const bool panel = ActivePanel() != nullptr;
    const bool hex = !panel && qobject_cast<CHxEdFrm*>(ActiveChild()) != nullptr;
    m_showsPanelMenu = panel;
    m_showsHexMenu = hex;
    // The bar itself is the record of which menus are up. While it is still empty it differs from
    // any of the lists and so gets filled.
    QList<QMenu*> shown;
    for (QAction* entry : menuBar()->actions())
        shown << entry->menu();
    // Moving between two control panels leaves the lists equal, and the bar is not rebuilt.
    // clear() only takes the menus out; they belong to the main window and can be added again
    // later.
    if (shown != CurrentMenus()) {
        menuBar()->clear();
        for (QMenu* menu : CurrentMenus())
            menuBar()->addMenu(menu);
        // The panel flag alone decides, since the hex editor and the other windows borrow menu
        // 128's Help menu. This can stay inside the branch because a change of that flag changes
        // the list as well.
        m_actions->Action(Cmd::HelpWebSite)->setText(QString::fromLatin1(panel ? kWebSiteText129 : kWebSiteText128));
    }
    // Outside the branch, because another window of the same kind can bring a new title and other
    // available commands without a change of menus.
    UpdateTitle();
    UpdateCommandUi();
}

} // namespace varnel
