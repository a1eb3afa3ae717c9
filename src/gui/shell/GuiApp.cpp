#include "gui/shell/GuiApp.h"

#include "app/AppSettings.h"
#include "gui/dialogs/DlgTest.h"
#include "gui/shell/GuiIds.h"
#include "gui/shell/GuiOptions.h"
#include "gui/shell/GuiUserInterface.h"
#include "gui/shell/MainFrame.h"
#include "gui/shell/SharedStyleIcons.h"
#include "platform/Trace.h"

#include <QApplication>
#include <QDialog>
#include <QSettings>
#include <QTimer>

#include <algorithm>

namespace varnel {
namespace {
constexpr std::size_t kTracedArguments = 5;
constexpr int kExitRetryMs = 50;
} // namespace

GuiApplication::GuiApplication(UserInterface& ui, QSettings& store, HelpTargets targets, ShellOpen open)
    : m_ui(ui), m_store(store), m_app(ui), m_help(m_app, ui, std::move(targets), std::move(open))
{
    m_app.m_waitPump = &m_busy;
    cableTestDialog = [this] { RunCableTestDialog(m_app); };
}

GuiApplication::~GuiApplication()
{
    ExitInstance();
}

int GuiApplication::InitInstance(const std::vector<std::string>& commandLine, const std::vector<std::string>& arguments,
                                 const std::string& programPath)
{
    m_app.InitSettings(programPath, m_store);
    if (allCommands)
        m_app.m_bAllCommands = 1;

    // Document types, in their order: control panel, hex editor, device tree.
    m_app.RegisterDocumentTypes();

    ShareStyleIcons();
    m_mainFrame = std::make_unique<CMainFrame>(m_app, m_ui, m_store, m_help);
    m_mainFrame->AttachDocuments();
    if (auto* gui = dynamic_cast<GuiUserInterface*>(&m_ui))
        gui->SetMainWindow(m_mainFrame.get(), &m_mainFrame->StatusBar(), &m_mainFrame->IdlePrompt());

    // The command line is parsed but not acted on: no document opens from it.
    const std::size_t traced = std::min(commandLine.size(), kTracedArguments);
    for (std::size_t i = 0; i < traced; ++i)
        Trace("%s:%3d: Tolm: __targv[%d]=%s\n", __FILE__, __LINE__, static_cast<int>(i), commandLine[i].c_str());

    if (WantsCableTest(arguments)) {
        if (showWindows)
            m_mainFrame->showMinimized();
        OnOptionsRunCableTest();
        if (m_exitRequested)
            return 0; // the signal that closed the dialog ends the program, with no reader offer
    } else if (showWindows) {
        m_mainFrame->show();
    }
    m_mainFrame->repaint();

    if (StoredNoReaderUpdate(m_store))
        noReaderUpdate = true;
    if (noReaderUpdate) {
        Trace("QVT:CTolmApp::InitInstance(): reader update skipped\n");
        m_restored = true; // nothing was switched, so nothing goes back at exit
    }
    const int result = noReaderUpdate ? 1 : reader.update ? reader.update() : 0;
    if (m_exitRequested)
        return 0;
    if (result == 1)
        m_app.OnFileOpenAllDevs();
    return 1;
}

void GuiApplication::RequestExit()
{
    m_exitRequested = true;
    if (!m_exitRetry) {
        m_exitRetry = std::make_unique<QTimer>();
        QObject::connect(m_exitRetry.get(), &QTimer::timeout, [this] { ContinueExit(); });
        m_exitRetry->start(kExitRetryMs);
    }
    ContinueExit();
}

void GuiApplication::ContinueExit()
{
    // The innermost dialog or box first; the one below it goes at the next try, once the
    // loop that ran the first has returned to it.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
        // A box without a cancelling button ignores a close.
        if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible())
            dialog->reject();
        return;
    }
    if (m_busy.IsBusy())
        return; // a request under way holds back every close until the driver has ended it
    if (m_mainFrame && m_mainFrame->isVisible()) {
        m_mainFrame->OnCommand(Cmd::AppExit);
        // A changed document whose question was cancelled keeps the program open, as at File
        // Exit (after a signal the question is answered No, so this is a user's own cancel).
        if (m_mainFrame->isVisible()) {
            m_exitRetry->stop();
            return;
        }
    }
    QCoreApplication::quit();
}

void GuiApplication::OnOptionsRunCableTest()
{
    Trace("QVT:CTolmApp::OnOptionsRunCableTest()\n");
    m_app.m_bQuiet = 1;
    if (cableTestDialog)
        cableTestDialog();
    m_app.m_bQuiet = 0;
}

int GuiApplication::ExitInstance()
{
    if (!m_restored) {
        m_restored = true;
        if (reader.restore)
            reader.restore();
    }
    if (m_mainFrame) {
        m_app.CloseAllDocuments();
        m_mainFrame.reset();
    }
    return 0;
}

} // namespace varnel
