// varnel: the Vexa control panel on the desktop.
#include "app/AppSettings.h"
#include "app/BackendChoice.h"
#include "app/UsbHardware.h"
#include "gui/GuiApp.h"
#include "gui/GuiOptions.h"
#include "gui/GuiResources.h"
#include "gui/GuiUserInterface.h"
#include "gui/ReaderWiring.h"
#include "panel/view/UiThread.h"
#include "platform/DriverApi.h"

#include <QApplication>
#include <QSettings>

#include <iostream>
#include <string>
#include <vector>

using namespace varnel;

int main(int argc, char** argv)
{
    // The whole command line as it came, for the start-up trace.
    const std::vector<std::string> commandLine(argv, argv + argc);

    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication qtApp(argc, argv);
    QApplication::setOrganizationName(QString::fromLatin1(kSettingsOrganisation));
    QApplication::setApplicationName(QString::fromLatin1(kSettingsApplication));
    InitGuiResources();
    UiThread::Attach();

    // Qt has taken its own options out of argv by now; ours go next.
    std::string error;
    const auto options = ParseGuiOptions(std::vector<std::string>(argv, argv + argc), error);
    if (!options) {
        std::cerr << "varnel: " << error << "\n\n" << GuiUsageText();
        return 2;
    }
    if (options->help) {
        std::cout << GuiUsageText();
        return 0;
    }
    if (options->version) {
        std::cout << "varnel " << VARNEL_VERSION << '\n';
        return 0;
    }
    BackendChoice choice = options->backend;
    choice.machineRoot = MachineRootOrDefault(choice.machineRoot);
    auto backend = MakeDriverBackend(choice, error);
    if (!backend) {
        std::cerr << "varnel: " << error << '\n';
        return 2;
    }
    InstallDriverBackend(backend);

    int status = 0;
    {
        QSettings store(QString::fromLatin1(kSettingsOrganisation), QString::fromLatin1(kSettingsApplication));
        GuiUserInterface ui;
        GuiApplication gui(ui, store, HelpTargets{}, DesktopShellOpen());
        ReaderWiring reader(gui.App(), choice.machineRoot, backend);
        gui.reader = reader.Hooks();
        gui.allCommands = options->allCommands;
        // Arrivals and departures are told on libusb's thread; the status bar shows them on ours.
        WatchHardwarePresence(*backend, [&ui](const std::string& text) {
            QMetaObject::invokeMethod(qApp, [&ui, text] { ui.ShowProgress(text); }, Qt::QueuedConnection);
        });
        if (gui.InitInstance(commandLine, options->arguments, RunningProgramPath()))
            status = QApplication::exec();
        WatchHardwarePresence(*backend, nullptr);
        gui.ExitInstance();
    }
    InstallDriverBackend(nullptr);
    return status;
}
