// varnel: the Vexa control panel on the desktop.
#include "app/AppSettings.h"
#include "app/BackendChoice.h"
#include "app/TolmApp.h"
#include "app/UsbHardware.h"
#include "app/UserSettingsStore.h"
#include "gui/production/OperatorStation.h"
#include "gui/production/ProgramAllDialog.h"
#include "gui/shell/GuiApp.h"
#include "gui/shell/GuiOptions.h"
#include "gui/shell/GuiResources.h"
#include "gui/shell/GuiUserInterface.h"
#include "gui/shell/ReaderWiring.h"
#include "panel/AppContext.h"
#include "panel/view/UiThread.h"
#include "platform/DriverApi.h"
#include "platform/ExitSignals.h"
#include "platform/PrintableText.h"

#include <QApplication>
#include <QMessageBox>
#include <QSettings>
#include <QSocketNotifier>

#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace varnel;

namespace {

// A program started from a desktop menu has no terminal: its start-up errors also go in a box,
// wherever someone can see one.
int StartupError(const std::string& text, const std::string& more = std::string())
{
    std::cerr << "varnel: " << Printable(text) << '\n' << more;
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        QMessageBox::critical(nullptr, QString::fromLatin1(kAppCaption), QString::fromStdString(text));
    return 2;
}

// --help or --version: the answer on standard output, status 0.
int AnswerAndExit(const GuiOptions& options)
{
    if (options.help)
        std::cout << GuiUsageText();
    else
        std::cout << "varnel " << VARNEL_VERSION << '\n';
    return 0;
}

// Ctrl-C and kill end a request under way at once, as in the terminal program, and then call
// `leave` once, on this thread, for the program's own way out. Lives as long as the notifier.
std::unique_ptr<QSocketNotifier> OnExitSignal(std::function<void()> leave)
{
    AbortDriverOnExitSignal();
    auto notifier = std::make_unique<QSocketNotifier>(ExitSignals::WakeFd(), QSocketNotifier::Read);
    QSocketNotifier* raw = notifier.get();
    QObject::connect(raw, &QSocketNotifier::activated, [raw, leave = std::move(leave)] {
        raw->setEnabled(false);
        leave();
    });
    return notifier;
}

// --station RECIPE: the station's window alone until it is closed or a signal ends the program.
int RunOperatorStation(CTolmApp& app, QSettings& store, const std::string& recipe)
{
    app.InitSettings(RunningProgramPath(), store);
    std::string error;
    const std::unique_ptr<ProgramAllDialog> station = OpenOperatorStation(app, recipe, error);
    if (!station)
        return StartupError(error);
    const auto exitSignal = OnExitSignal([&station] { station->reject(); });
    QObject::connect(station.get(), &QDialog::finished, qApp, &QApplication::quit);
    const int status = QApplication::exec();
    return ExitSignals::Received() ? ExitSignals::ExitStatus() : status;
}

} // namespace

int main(int argc, char** argv)
{
    // The whole command line as it came, for the start-up trace.
    const std::vector<std::string> commandLine(argv, argv + argc);

    // --help and --version answer before Qt wants a display. A command line our options refuse
    // may still hold Qt's own (--platform NAME): it is read again once Qt has taken those.
    std::string error;
    if (const auto early = ParseGuiOptions(commandLine, error); early && (early->help || early->version))
        return AnswerAndExit(*early);
    // What is left without Qt's own options must be ours: an unknown option is refused here,
    // before Qt would need a display to show the refusal.
    error.clear();
    if (!ParseGuiOptions(WithoutQtOptions(commandLine), error)) {
        std::cerr << "varnel: " << Printable(error) << '\n' << '\n' << GuiUsageText();
        return 2;
    }

    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication qtApp(argc, argv);
    QApplication::setOrganizationName(QString::fromLatin1(kSettingsOrganisation));
    QApplication::setApplicationName(QString::fromLatin1(kSettingsApplication));
    InitGuiResources();
    UiThread::Attach();

    // Qt has taken its own options out of argv by now; ours go next.
    const auto options = ParseGuiOptions(std::vector<std::string>(argv, argv + argc), error);
    if (!options)
        return StartupError(error, "\n" + GuiUsageText());
    if (options->help || options->version)
        return AnswerAndExit(*options);
    BackendChoice choice = options->backend;
    choice.machineRoot = MachineRootOrDefault(choice.machineRoot);
    const Backend backend = MakeBackend(choice, error);
    if (!backend)
        return StartupError(error);
    InstallBackend(backend);

    int status = 0;
    if (!options->stationRecipe.empty()) {
        UserSettingsStore userSettings;
        GuiUserInterface ui;
        CTolmApp app(ui);
        status = RunOperatorStation(app, userSettings.Store(), options->stationRecipe);
    } else {
        UserSettingsStore userSettings;
        QSettings& store = userSettings.Store();
        GuiUserInterface ui;
        GuiApplication gui(ui, store, HelpTargets{}, DesktopShellOpen());
        ReaderWiring reader(gui.App(), choice.machineRoot, backend);
        gui.reader = reader.Hooks();
        gui.allCommands = options->allCommands;
        gui.noReaderUpdate = options->noReaderUpdate;
        // Arrivals and departures are told on libusb's thread; the status bar shows them on ours.
        WatchHardwarePresence(backend, [&ui](const std::string& text) {
            QMetaObject::invokeMethod(
                qApp, [&ui, text] { ui.ShowProgress(text); }, Qt::QueuedConnection);
        });
        // Ctrl-C and kill take File Exit's way out, so the reader's drivers go back; a request
        // under way ends at once, as in the terminal program.
        const auto exitSignal = OnExitSignal([&gui] { gui.RequestExit(); });
        if (gui.InitInstance(commandLine, options->arguments, RunningProgramPath()))
            status = QApplication::exec();
        WatchHardwarePresence(backend, nullptr);
        gui.ExitInstance();
        if (ExitSignals::Received())
            status = ExitSignals::ExitStatus();
    }
    InstallBackend({});
    return status;
}
