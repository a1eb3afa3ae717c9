#pragma once

#include "app/TolmApp.h"
#include "gui/shell/BusyPump.h"
#include "gui/shell/HelpCommands.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSettings;
class QTimer;

namespace varnel {

class CMainFrame;

// The reader firmware update as start-up and exit call it: the update gives 1 when the user
// went through it; the restore runs at every exit.
struct ReaderFirmware {
    std::function<int()> update;
    std::function<void()> restore;
};

// The desktop application: start-up and shutdown around the application object and the main
// window.
class GuiApplication {
public:
    GuiApplication(UserInterface& ui, QSettings& store, HelpTargets targets, ShellOpen open);
    ~GuiApplication();
    GuiApplication(const GuiApplication&) = delete;
    GuiApplication& operator=(const GuiApplication&) = delete;

    // Start-up in order: settings, document types, main window, argument trace, the cable
    // test for "-c", the reader firmware update and, when it returns 1, Open All Devices.
    // 'commandLine' is the whole command line (traced), 'arguments' the one without the
    // program's own options. 0: end at once; 1: run the event loop.
    int InitInstance(const std::vector<std::string>& commandLine, const std::vector<std::string>& arguments,
                     const std::string& programPath);
    // The reader's restore, once, whatever start-up did; then the windows go. Returns 0.
    int ExitInstance();
    // File Exit asked from outside the window (SIGINT, SIGTERM): every open dialog and box goes
    // as if cancelled, the main window closes and the event loop ends (or never starts); the
    // caller's ExitInstance then does the rest, as after File Exit. Steps that something holds
    // back (a dialog below another, a request under way that ignores closes until the driver
    // has aborted it) are tried again until the program is out or a save question was
    // cancelled.
    void RequestExit();

    // The cable test dialog, run modally with quiet mode on.
    void OnOptionsRunCableTest();

    CTolmApp& App() { return m_app; }
    CMainFrame* MainFrame() { return m_mainFrame.get(); }
    HelpCommands& Help() { return m_help; }

    ReaderFirmware reader;
    // Runs the cable test dialog (CDlgTest) until the user cancels it; tests put their own here.
    std::function<void()> cableTestDialog;
    // The full control panel for this run whatever the settings say (--all-commands).
    bool allCommands = false;
    // Start-up without the reader update's offer, and so exit without its restore, since
    // nothing was switched (--no-reader-update, or the setting "Settings/NoReaderUpdate").
    // The devices' windows open at once.
    bool noReaderUpdate = false;
    // Whether start-up shows its windows (tests keep them off screen).
    bool showWindows = true;

private:
    void ContinueExit();

    UserInterface& m_ui;
    QSettings& m_store;
    CTolmApp m_app;
    HelpCommands m_help;
    BusyPump m_busy;
    std::unique_ptr<CMainFrame> m_mainFrame;
    bool m_restored = false;
    bool m_exitRequested = false;
    std::unique_ptr<QTimer> m_exitRetry;
};

} // namespace varnel
