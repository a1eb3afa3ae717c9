#include "cli/CliSession.h"

#include "app/AppSettings.h"
#include "app/BackendChoice.h"
#include "app/UserSettingsStore.h"
#include "panel/DeviceList.h"
#include "panel/TolmFrm.h"
#include "panel/view/TolmView.h"
#include "platform/DriverApi.h"
#include "platform/ExitSignals.h"
#include "platform/Trace.h"

#include <QCoreApplication>
#include <QSettings>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <iostream>

namespace varnel::cli {
namespace {

// A request stuck in the driver is given this long before the terminal gives up on it.
constexpr auto kPanelWaitLimit = std::chrono::seconds(120);
// After an exit signal the driver ends every request; this long is left for them to come back.
constexpr auto kSignalWaitLimit = std::chrono::milliseconds(500);

// The end of a wait of 'limit', brought forward once an exit signal has come.
class SignalledWait {
public:
    explicit SignalledWait(std::chrono::steady_clock::duration limit) : m_end(std::chrono::steady_clock::now() + limit)
    {}
    bool Over()
    {
        const auto now = std::chrono::steady_clock::now();
        if (ExitSignals::Received() && !m_signalSeen) {
            m_signalSeen = true;
            m_end = std::min(m_end, now + kSignalWaitLimit);
        }
        return now >= m_end;
    }

private:
    std::chrono::steady_clock::time_point m_end;
    bool m_signalSeen = false;
};

} // namespace

CliSession::CliSession(const CliOptions& cliOptions) : options(cliOptions), ui(cliOptions.yes), app(ui) {}

CliSession::~CliSession()
{
    if (app.m_pDocTemplCtrl)
        app.m_pDocTemplCtrl->CloseAllDocuments();
    InstallBackend({});
    SetTraceSink({});
}

bool CliSession::Start(const std::string& programPath, std::string& error)
{
    if (options.trace)
        SetTraceSink([](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); });

    BackendChoice choice = options;
    choice.machineRoot = MachineRootDir(options);
    backend = MakeBackend(choice, error);
    if (!backend)
        return false;
    InstallBackend(backend);

    UserSettingsStore userSettings;
    QSettings& store = userSettings.Store();
    app.InitSettings(programPath, store);
    app.RegisterDocumentTypes();
    if (options.allCommands)
        app.m_bAllCommands = 1;
    if (options.ignoreChecksums)
        app.m_bIgnoreChecksums = 1;
    // Connected for the session's life: the application goes with it.
    app.m_opFinished.Connect([this](const OpRequest& request, bool succeeded) {
        // The Init request touches no device and never "succeeds".
        if (request.m_nKind == OpKind::Command && !succeeded)
            m_operationFailed = true;
    });
    return true;
}

CTolmDoc* CliSession::OpenPanel(const std::string& deviceName)
{
    app.OnFileUpdateAllDevs();
    // Update All Devices closes the window of a device that has gone.
    if (const auto kept = m_panels.find(deviceName); kept != m_panels.end()) {
        if (app.ControlPanels().Owns(kept->second))
            return kept->second;
        m_panels.erase(kept);
    }
    auto* doc = static_cast<CTolmDoc*>(app.ControlPanels().OpenNewDocument());
    if (!doc) {
        std::cerr << "varnel-cli: the control panel could not be created\n";
        return nullptr;
    }
    m_panels[deviceName] = doc;
    WaitForPanel(*doc);
    const auto names = DeviceListNames(app.m_strDevList);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == deviceName) {
            doc->View().SelectDevice(static_cast<int>(i));
            return doc;
        }
    }
    // Not present: the panel still talks to that name, as a window whose device has gone.
    CTolmFrame& frame = doc->Frame();
    const std::size_t slot = std::min(names.size(), frame.m_strDevNames.size() - 1);
    frame.m_strDevNames[slot] = deviceName;
    frame.m_wndComboDev.AddEntry(deviceName);
    doc->View().SelectDevice(static_cast<int>(slot));
    return doc;
}

void CliSession::WaitForPanel(CTolmDoc& doc)
{
    SignalledWait wait(kPanelWaitLimit);
    auto busy = [&doc] { return doc.Frame().m_wndPendingList.EntryCount() > 0 || doc.Frame().m_nPendingOps > 0; };
    while (busy() && !wait.Over()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    if (busy() && ExitSignals::Received()) {
        m_operationFailed = true;
    } else if (busy()) {
        std::cerr << "varnel-cli: operations still pending in the driver; giving up waiting\n";
        m_operationFailed = true;
    }
}

void CliSession::BeginCommand()
{
    m_operationFailed = false;
    ui.ForgetWarnings();
    ui.ForgetFileAnswers();
    for (auto& [name, doc] : m_panels)
        if (app.ControlPanels().Owns(doc))
            doc->View().OnClearOutput();
}

bool CliSession::RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    // The ticks and scans that remain are not waited for once an exit signal has come.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end || ExitSignals::Received())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

int CliSession::Outcome() const
{
    return (m_operationFailed || ui.WarningShown()) ? kExitFailed : kExitOk;
}

} // namespace varnel::cli
