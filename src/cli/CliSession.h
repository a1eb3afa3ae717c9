#pragma once

#include "app/TolmApp.h"
#include "cli/CliOptions.h"
#include "cli/TerminalUi.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace varnel {
class DriverBackend;
}

namespace varnel::cli {

// Exit statuses of varnel-cli.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// One run of the terminal program: the application object with its settings, the chosen
// backend and the terminal's answers.
class CliSession {
public:
    explicit CliSession(const CliOptions& options);
    ~CliSession();

    // Installs the backend; false with a reason for a usage error.
    bool Start(const std::string& programPath, std::string& error);

    // The control panel of a device, opened as Open All Devices does; a device that is not
    // present still gets a panel with its name current. Null, after saying so on standard
    // error, when no panel could be created.
    CTolmDoc* OpenPanel(const std::string& deviceName);
    // Runs the event loop until the panel's requests are all finished.
    void WaitForPanel(CTolmDoc& doc);
    // Runs the event loop (timers tick) until `done` holds or the time is up; true when it holds.
    static bool RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

    // 0 when every operation succeeded and no warning was raised, else 1.
    int Outcome() const;

    const CliOptions& options;
    TerminalUi ui;
    CTolmApp app;
    std::shared_ptr<DriverBackend> backend;

private:
    bool m_operationFailed = false;
};

int RunList(CliSession& session);
int RunOp(CliSession& session);
int RunDownload(CliSession& session);
int RunEeprom(CliSession& session);
int RunInitMachine(CliSession& session);
int RunUpdateReader(CliSession& session);
int RunLoop(CliSession& session);
int RunCableTest(CliSession& session);

} // namespace varnel::cli
