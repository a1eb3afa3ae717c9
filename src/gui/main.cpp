// varnel: the Vexa control panel on the desktop.
#include "app/AppSettings.h"
#include "app/BackendChoice.h"
#include "gui/GuiApp.h"
#include "gui/GuiOptions.h"
#include "gui/GuiResources.h"
#include "gui/GuiUserInterface.h"
#include "gui/ReaderWiring.h"
#include "panel/view/UiThread.h"
#include "platform/DriverApi.h"
#include "platform/ExitSignals.h"

#include <QApplication>
#include <QSettings>
#include <QSocketNotifier>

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
        // Ctrl-C and kill take File Exit's way out, so the reader's drivers go back.
        ExitSignals::Install();
        QSocketNotifier exitSignal(ExitSignals::WakeFd(), QSocketNotifier::Read);
        QObject::connect(&exitSignal, &QSocketNotifier::activated, [&gui, &exitSignal] {
            exitSignal.setEnabled(false);
            gui.RequestExit();
        });
        if (gui.InitInstance(commandLine, options->arguments, RunningProgramPath()))
            status = QApplication::exec();
        gui.ExitInstance();
        if (ExitSignals::Received())
            status = ExitSignals::ExitStatus();
    }
    InstallDriverBackend(nullptr);
    return status;
}
