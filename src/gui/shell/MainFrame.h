#pragma once

#include "gui/text/DocumentFile.h"
#include "gui/text/OutputEditor.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QDialog;
class QDockWidget;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QSettings;
class QTimer;
class QToolBar;

namespace varnel {

class CAboutDlg;
class DevicePresence;
class ChildFrame;
class CMyPropertySheet;
class CNewTypeDlg;
class CommandActions;
class ExposureWatch;
class CTolmApp;
class DebuggerWindow;
class Document;
class HelpCommands;
class PanelWindow;
class ProgramAllDialog;
class LedgerWindow;
class UserInterface;

// The main window: the documents' sub-windows, the main toolbar, the status bar, the floating
// "USB Device Selection" bar, menus 128 and 129 and accelerator table 128. It shows the
// models and routes commands: its own ids, then the active control panel window, then the
// application's commands.
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    CMainFrame(CTolmApp& app, UserInterface& ui, QSettings& store, HelpCommands& help);
    ~CMainFrame() override;

    // Gives new documents of every type their windows: control panels their rich-text output
    // and a sub-window each, hex editors and device trees their frames. A window goes when
    // its document closes.
    void AttachDocuments();

    QMdiArea& MdiArea() const { return *m_mdi; }
    QToolBar& ToolBar() const { return *m_wndToolBar; }
    QStatusBar& StatusBar() const;
    QLabel& IdlePrompt() const { return *m_idlePrompt; }
    QDockWidget& UsbDevsBar() const { return *m_wndDlgBarUsbDevs; }
    CommandActions& Actions() const { return *m_actions; }

    // Says in the status bar which boards came and went since the last look, and shows in
    // each control panel window whether its board is there (the idle timer calls it).
    void FollowPresence();
    // True while menu 129 (a control panel is active) is shown, false for menu 128.
    bool ShowsPanelMenu() const { return m_showsPanelMenu; }
    bool ShowsHexEditorMenu() const { return m_showsHexMenu; }
    // The menus of the active window: menu 129, the hex editor's, those of any other window,
    // or menu 128 while no window is open.
    QList<QMenu*> CurrentMenus() const;

    PanelWindow* ActivePanel() const;
    // The active document window of any type, or null.
    ChildFrame* ActiveChild() const;
    PanelWindow* PanelOf(const Document& doc) const;
    QMdiSubWindow* SubWindowOf(const Document& doc) const;
    std::vector<PanelWindow*> Panels() const;

    // Routes a command id; availability and check marks per id, as the menus show them.
    void OnCommand(unsigned id);
    bool IsCommandEnabled(unsigned id) const;
    // Every window of a document, its first one first.
    std::vector<QMdiSubWindow*> WindowsOf(const Document& doc) const;
    std::optional<bool> IsCommandChecked(unsigned id) const;
    // Applies availability and check marks to every action and every panel's buttons.
    void UpdateCommandUi();

    void OnOptionsProperties();
    void OnOptionsAllCommands();
    void OnAppAbout();
    // File > Program All Devices: shows the production dialog (one per main window).
    void OnFileProgramAll();
    ProgramAllDialog* ProgramAllWindow() const { return m_programAll; }
    void OnFileLedger();
    LedgerWindow* LedgerWindowShown() const { return m_ledger; }
    // File > Firmware Debugger: the debugger of a board's firmware beside its control panel,
    // one per board (asking again shows it). Null with the reason in 'why' where it cannot be:
    // a real board, a board that is not here.
    DebuggerWindow* OpenDebugger(const std::string& deviceName, std::string* why = nullptr);
    DebuggerWindow* DebuggerOf(const std::string& deviceName) const;
    // Why a board's firmware cannot be debugged here; empty when it can.
    static std::string WhyNoDebugger(const std::string& deviceName);
    // File New: asks which type when there is more than one.
    void OnFileNew();
    // Opens a file as a document of the first type, showing its text; false when it cannot.
    bool OpenDocumentFile(const std::string& path);
    // Closes a document after asking to save it where it wants that; false when it stays.
    bool CloseDocumentOf(Document* doc);

    // How modal dialogs run: the default runs them with exec(); tests drive them instead.
    std::function<int(CMyPropertySheet&)> runPropertySheet;
    std::function<int(CAboutDlg&)> runAboutBox;
    std::function<int(CNewTypeDlg&)> runNewTypeDialog;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // MainFrameBars.cpp
    void CreateToolBar();
    void CreateStatusBar();
    void CreateUsbDevsBar();
    // MainFrameMenus.cpp
    void CreateMenus();
    void CreateAccelerators();
    struct MenuItem {
        unsigned id; // 0: separator
        const char* text;
    };
    QMenu* NewMenu(const char* title, std::initializer_list<MenuItem> items);
    void updateMenus();

    // MainFrameDocs.cpp
    void AttachHexEditors();
    void AttachDeviceTrees();
    bool AddChildFrame(Document& doc, std::unique_ptr<ChildFrame> frame, QSize size);
    void RetitleWindows(const Document& doc);
    bool CanOpenNewWindow() const;
    void OnWindowNew();
    // Closing one window of a document closes the document only when it was its last.
    void CloseChildWindow(ChildFrame& sub);
    void RemoveChildWindow(QMdiSubWindow& sub);
    SaveServices Saving();
    void UpdateRecentFileMenu();
    void OnFileRecent(std::size_t index);
    // MainFrameWindows.cpp
    void UpdateWindowMenu();
    void ArrangeIcons();
    void CascadeWindows();

    // One row per command the main window answers itself: what it does, and when it can.
    struct Command {
        unsigned id;
        void (*run)(CMainFrame&);
        bool (*enabled)(const CMainFrame&);
    };
    static const Command* FindCommand(unsigned id);

    // MainFrameDebugger.cpp
    // A control panel's request waits for a halted board without holding up the windows.
    void InstallHaltedWait();
    // Says in each panel whose board is halted with a request under way where it stands.
    void FollowDebuggers();
    void DetachDebuggers();
    // The debugger of a panel's board reads the symbols beside the firmware it downloaded.
    void SymbolsAfterDownload(PanelWindow& panel);

    void OnDocumentOpened(Document& doc);
    // Adds a document's sub-window at the given size, within the area, and activates it.
    void PlaceSubWindow(QMdiSubWindow& sub, QSize size);
    void FitIntoArea(QMdiSubWindow& sub) const;
    void OnDocumentClosing(Document& doc);
    void OnFileOpen();
    void OnFileClose();
    void UpdateTitle();

    CTolmApp& m_app;
    UserInterface& m_ui;
    QSettings& m_store;
    HelpCommands& m_help;
    QMdiArea* m_mdi;
    ExposureWatch* m_exposure;
    CommandActions* m_actions;
    QToolBar* m_wndToolBar = nullptr;
    QLabel* m_idlePrompt = nullptr;
    QDockWidget* m_wndDlgBarUsbDevs = nullptr;
    QTimer* m_idleTimer;
    std::unique_ptr<DevicePresence> m_presence;
    QList<QMenu*> m_menu128;
    QList<QMenu*> m_menu129;
    // The hex editor's menus: its own File, Edit and Window beside View and Help.
    QList<QMenu*> m_menuHex;
    QList<QMenu*> m_menuOther;
    QList<QAction*> m_windowEntries;
    QMenu* m_treeFileMenu = nullptr;
    ProgramAllDialog* m_programAll = nullptr;
    LedgerWindow* m_ledger = nullptr;
    std::map<std::string, QPointer<DebuggerWindow>> m_debuggers;
    bool m_haltedWaitInstalled = false;
    bool m_showsPanelMenu = false;
    bool m_showsHexMenu = false;
    std::map<const Document*, QMdiSubWindow*> m_subWindows;
    // A document's further windows, opened by Window New.
    std::multimap<const Document*, QMdiSubWindow*> m_moreWindows;
};

} // namespace varnel
