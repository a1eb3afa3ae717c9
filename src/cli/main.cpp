// varnel-cli: the control panel driven from a terminal.
#include "app/AppSettings.h"
#include "cli/CliOptions.h"
#include "cli/CliSession.h"
#include "cli/QtMessageTrace.h"
#include "driver/UsbCapture.h"
#include "panel/view/UiThread.h"
#include "platform/DriverApi.h"
#include "platform/ExitSignals.h"
#include "platform/PrintableText.h"

#include <QCoreApplication>

#include <iostream>
#include <string>
#include <vector>

using namespace varnel;
using namespace varnel::cli;

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const auto options = ParseCommandLine(args, error);
    if (!options) {
        std::cerr << "varnel-cli: " << ShortQuote(error, 400) << "\n\n" << UsageText();
        return kExitUsage;
    }
    if (options->help) {
        std::cout << UsageText();
        return kExitOk;
    }
    if (options->version) {
        std::cout << "varnel-cli " << VARNEL_VERSION << '\n';
        return kExitOk;
    }
    // Completion words other than the device names need no devices.
    const bool wantsDevices = options->completionWords == "devices";
    if (!options->completionWords.empty() && !wantsDevices)
        return PrintCompletionWords(*options, nullptr);

    // Ctrl-C and kill end the run the way it ends by itself (the reader's drivers go back):
    // every request pending in the driver ends at once, and no new one starts.
    AbortDriverOnExitSignal();
    SendQtMessagesToTrace();
    QCoreApplication qtApp(argc, argv);
    UiThread::Attach();
    CliSession session(*options);
    if (!session.Start(RunningProgramPath(), error)) {
        std::cerr << "varnel-cli: " << Printable(error) << '\n';
        return kExitUsage;
    }
    if (ExitSignals::Received())
        return ExitSignals::ExitStatus();
    int status = wantsDevices ? PrintCompletionWords(*options, &session) : RunRecorded(session);
    // A capture that stopped short (it said so on stderr) is a run that did not do all it was asked.
    if (status == kExitOk && UsbCapture::AnyStoppedShort())
        status = kExitFailed;
    return ExitSignals::Received() && !session.endsOnSignal ? ExitSignals::ExitStatus() : status;
}
