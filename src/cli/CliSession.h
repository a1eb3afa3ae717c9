#pragma once

#include "app/BackendChoice.h"
#include "app/TolmApp.h"
#include "cli/CliOptions.h"
#include "cli/TerminalUi.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace varnel::cli {

// Exit statuses of varnel-cli.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
// program-all, station: the run went through, but not every board passed.
inline constexpr int kExitSomeBoardsFailed = 3;
// check: the device broke a rule; capture-diff: the captures differ.
inline constexpr int kExitDifferent = 3;

// One run of the terminal program: the application object with its settings, the chosen
// backend and the terminal's answers.
class CliSession {
public:
    explicit CliSession(const CliOptions& options);
    ~CliSession();

    // Installs the backend; false with a reason for a usage error.
    bool Start(const std::string& programPath, std::string& error);

    // The control panel of a device, opened as Open All Devices does; a device that is not
    // present still gets a panel with its name current. A device keeps its panel for the
    // session, so a batch talks to the same window line after line. Null, after saying so on
    // standard error, when no panel could be created.
    CTolmDoc* OpenPanel(const std::string& deviceName);
    // Runs the event loop until the panel's requests are all finished.
    void WaitForPanel(CTolmDoc& doc);
    // Runs the event loop (timers tick) until `done` holds or the time is up; true when it holds.
    static bool RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

    // 0 when every operation succeeded and no warning was raised, else 1.
    int Outcome() const;

    // A fresh start for the next command of a batch: no failure or warning noted, no file
    // dialog answer left over, and the output views emptied so that each command prints what
    // it did.
    void BeginCommand();

    // The command being run: the whole command line, or a batch line with the global options.
    CliOptions options;
    TerminalUi ui;
    CTolmApp app;
    Backend backend;
    // The command ends on SIGINT or SIGTERM by design (station): its status is kept then.
    bool endsOnSignal = false;

private:
    bool m_operationFailed = false;
    std::map<std::string, CTolmDoc*> m_panels; // by device name
};

int RunList(CliSession& session);
int RunCaptureDiff(CliSession& session);
int RunCheck(CliSession& session);
int RunOp(CliSession& session);
int RunDownload(CliSession& session);
int RunEeprom(CliSession& session);
int RunInitMachine(CliSession& session);
int RunUpdateReader(CliSession& session);
int RunSend(CliSession& session);
int RunReceive(CliSession& session);
int RunCmd(CliSession& session);
int RunBatch(CliSession& session);
int RunProgramAll(CliSession& session);
int RunLedger(CliSession& session);
int RunStationCommand(CliSession& session);

// Runs session.options.command.
int RunCommand(CliSession& session);
// RunCommand, recording the simulated firmware for --coverage and --trace-8051.
int RunRecorded(CliSession& session);

// Writes the --set controls into a panel, in order, as the system writes them; false after
// naming a control the panel lacks on standard error.
bool ApplySettings(CliSession& session, CTolmFrame& frame);
int RunLoop(CliSession& session);
int RunCableTest(CliSession& session);
int RunDescriptors(CliSession& session);
int RunPowerCycle(CliSession& session);
int RunDebug(CliSession& session);
// Runs one batch line over the run's options 'global'; its exit status.
int RunBatchLine(CliSession& session, const CliOptions& global, const std::string& text);

// The names `cmd` takes (the commands' tool tips), in the bars' order.
std::vector<std::string> PanelCommandNames();
// The names of the devices that open, as `list` finds them.
std::vector<std::string> DeviceNames(CliSession& session);
// --completion-words: prints the words of options.completionWords, one a line; "devices" asks
// the started session.
int PrintCompletionWords(const CliOptions& options, CliSession* session);

} // namespace varnel::cli
