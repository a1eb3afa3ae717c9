// The firmware debugger beside the control panels: one window per simulated board, the
// panels' requests that wait for a halted board, and the programs' exit while one is halted.
#include "app/BackendChoice.h"
#include "app/TolmApp.h"
#include "driver/VexaDriver.h"
#include "gui/debugger/DebuggerWindow.h"
#include "gui/panel/PanelWindow.h"
#include "gui/shell/CommandActions.h"
#include "gui/shell/GuiIds.h"
#include "gui/shell/MainFrame.h"
#include "panel/CommandIds.h"
#include "panel/TolmFrm.h"
#include "panel/view/PumpedWait.h"
#include "panel/view/TolmDoc.h"
#include "panel/view/TolmView.h"
#include "sim/SimBackend.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <algorithm>
#include <filesystem>

namespace varnel {
namespace {

// How often a panel's wait looks whether its board has been halted.
constexpr std::chrono::milliseconds kHaltLook{30};

// Goes from the device name to its number and from there to the board. Null when the installed
// backend has no simulation or the name yields no number.
std::shared_ptr<SimDevice> SimulatedBoard(const std::string& deviceName)
{
    const Backend backend = InstalledBackend();
    const auto number = VexaDriver::NumberFromName(deviceName);
    if (!backend.sim || !number)
        return nullptr;
    return backend.sim->Device(*number);
}

} // namespace

// The backend is tested before the board because SimulatedBoard is null in both cases; asked the
// other way round, a real board would be reported as not attached.
std::string CMainFrame::WhyNoDebugger(const std::string& deviceName)
{
    const Backend backend = InstalledBackend();
    if (!backend.sim)
        return "The debugger halts and steps the 8051 of a simulated board; a real board's firmware runs out of "
               "its reach.";
    if (!SimulatedBoard(deviceName))
        return "No simulated board is attached as " + deviceName + ".";
    return {};
}

DebuggerWindow* CMainFrame::DebuggerOf(const std::string& deviceName) const
{
    // The map holds QPointers, so an entry whose window has been destroyed reads as null: a closed
    // debugger counts as none even before FollowDebuggers erases the entry.
    const auto found = m_debuggers.find(deviceName);
    return found == m_debuggers.end() ? nullptr : found->second.data();
}

DebuggerWindow* CMainFrame::OpenDebugger(const std::string& deviceName, std::string* why)
{
    if (DebuggerWindow* open = DebuggerOf(deviceName)) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(open->parentWidget()))
            m_mdi->setActiveSubWindow(sub);
        return open;
    }
    const std::shared_ptr<SimDevice> device = SimulatedBoard(deviceName);
    if (!device) {
        if (why)
            *why = WhyNoDebugger(deviceName);
        return nullptr;
    }
    InstallHaltedWait();
    auto* window = new DebuggerWindow(device, deviceName, m_ui, &m_store);
    QMdiSubWindow* sub = m_mdi->addSubWindow(window);
    // Closing the sub-window destroys it together with the debugger inside, which nulls the
    // QPointer in m_debuggers and lets a later call make a new one.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowTitle(window->windowTitle());
    sub->resize(900, 620);
    sub->show();
    // Has to be stored before the loop below, since SymbolsAfterDownload finds the window through
    // DebuggerOf. The loop covers firmware that a panel downloaded before the debugger was opened.
    m_debuggers[deviceName] = window;
    for (PanelWindow* panel : Panels())
        if (panel->Doc() && panel->Doc()->View().GetCurrentDeviceName() == deviceName)
            SymbolsAfterDownload(*panel);
    return window;
}

void CMainFrame::InstallHaltedWait()
{
    // A wait hook that is already set is left in place, and the flag then stays false so that
    // DetachDebuggers does not clear a hook this window never installed.
    if (m_haltedWaitInstalled || m_app.m_waitForWorker)
        return;
    m_haltedWaitInstalled = true;
    // The dispatcher stops waiting as soon as a debugger holds a board: the request goes on
    // waiting in its worker, pending, and the windows are the user's again.
    m_app.m_waitForWorker = [this](ManualResetEvent& done, std::chrono::milliseconds timeout) {
        using Clock = std::chrono::steady_clock;
        // The deadline is fixed once and the wait cut into slices of at most 30 ms, so a halt is
        // noticed soon: a timeout of 100 ms becomes slices of about 30, 30, 30 and 10.
        const Clock::time_point end = Clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            // A halt of any board ends the wait, whichever board the request is for; entries whose
            // window is gone are passed over.
            const bool halted = std::any_of(m_debuggers.begin(), m_debuggers.end(),
                                            [](const auto& entry) { return entry.second && entry.second->HaltedAt(); });
            // The event is read one last time, so a worker that finished just after the last slice
            // still counts as signalled. A timeout of zero comes straight here without waiting.
            if (halted || left <= std::chrono::milliseconds::zero())
                return done.IsSet() ? ManualResetEvent::WaitResult::Signalled : ManualResetEvent::WaitResult::TimedOut;
            const auto slice = std::min(left, kHaltLook);
            const auto waited = m_app.m_waitPump ? PumpedWait(*m_app.m_waitPump, done, slice) : done.WaitFor(slice);
            if (waited == ManualResetEvent::WaitResult::Signalled)
                return waited;
        }
    };
}

void CMainFrame::FollowDebuggers()
{
    for (auto it = m_debuggers.begin(); it != m_debuggers.end();)
        it = it->second ? std::next(it) : m_debuggers.erase(it);
    for (PanelWindow* panel : Panels()) {
        if (!panel->Doc())
            continue;
        const std::string name = panel->Doc()->View().GetCurrentDeviceName();
        const DebuggerWindow* debugger = DebuggerOf(name);
        const auto where = debugger ? debugger->HaltedAt() : std::nullopt;
        // Both conditions count: a halted board with nothing pending, or pending requests on a
        // running board, gives the panel an empty note.
        const bool waiting = where && panel->Doc()->Frame().m_nPendingOps > 0;
        panel->ShowNote(
            waiting
                ? QStringLiteral("waiting: the board's firmware is halted at %1").arg(QString::fromStdString(*where))
                : QString());
    }
    if (QAction* action = m_actions->Find(Cmd::DebugFirmware)) {
        const PanelWindow* panel = ActivePanel();
        const std::string why = panel && panel->Doc() ? WhyNoDebugger(panel->Doc()->View().GetCurrentDeviceName())
                                                      : std::string("Open a board's control panel first.");
        action->setToolTip(
            QString::fromStdString(why.empty() ? "Halt, step and inspect the firmware of this simulated board" : why));
    }
}

void CMainFrame::SymbolsAfterDownload(PanelWindow& panel)
{
    if (!panel.Doc())
        return;
    const CTolmView& view = panel.Doc()->View();
    DebuggerWindow* debugger = DebuggerOf(view.GetCurrentDeviceName());
    std::error_code error;
    if (debugger && std::filesystem::is_regular_file(view.m_strDownloadFile, error))
        debugger->LoadSymbolsBeside(view.m_strDownloadFile);
}

void CMainFrame::DetachDebuggers()
{
    for (const auto& [name, window] : m_debuggers)
        if (window)
            window->Detach();
    // The hook captures this window and reads m_debuggers, so it must not outlive them. It is
    // cleared only if InstallHaltedWait set it.
    if (m_haltedWaitInstalled) {
        m_app.m_waitForWorker = nullptr;
        m_haltedWaitInstalled = false;
    }
}

} // namespace varnel
