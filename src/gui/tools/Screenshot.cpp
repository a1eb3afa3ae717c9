// Renders the main window with a control panel window, the options sheet and the About box
// into PNG files, for review. Runs headless (QT_QPA_PLATFORM=offscreen).
//   varnel_screenshot OUTPUT_DIR
#include "app/AppSettings.h"
#include "app/BackendChoice.h"
#include "gui/AboutBox.h"
#include "gui/GuiApp.h"
#include "gui/GuiResources.h"
#include "gui/MainFrame.h"
#include "gui/OptionsSheet.h"
#include "panel/view/UiThread.h"
#include "platform/DriverApi.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace varnel;

namespace {

// Answers every box with OK and every file dialog with Cancel.
class ScriptedUi : public UserInterface {
public:
    MessageResult ShowMessage(const MessageBoxRequest&) override { return MessageResult::Ok; }
    std::optional<std::string> ChooseOpenFile(const OpenFileRequest&) override { return std::nullopt; }
    std::optional<std::string> ChooseSaveFile(const SaveFileRequest&) override { return std::nullopt; }
};

bool Save(QWidget& widget, const QDir& out, const char* name)
{
    widget.show();
    QApplication::processEvents();
    const bool ok = widget.grab().save(out.filePath(QString::fromLatin1(name)));
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(out.filePath(QString::fromLatin1(name))));
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication qtApp(argc, argv);
    InitGuiResources();
    UiThread::Attach();
    if (argc < 2) {
        std::fprintf(stderr, "usage: varnel_screenshot OUTPUT_DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    std::string error;
    auto backend = MakeDriverBackend(BackendChoice{}, error);
    if (!backend) {
        std::fprintf(stderr, "varnel_screenshot: %s\n", error.c_str());
        return 2;
    }
    InstallDriverBackend(backend);

    QTemporaryDir settingsDir;
    QSettings store(settingsDir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    ScriptedUi ui;
    bool ok = true;
    {
        GuiApplication gui(ui, store, HelpTargets{}, [](const QUrl&) { return false; });
        gui.reader = {[] { return 1; }, [] {}};
        gui.InitInstance({"varnel"}, {"varnel"}, RunningProgramPath());
        CMainFrame& frame = *gui.MainFrame();
        frame.resize(1180, 820);
        ok &= Save(frame, out, "main-window.png");

        frame.runPropertySheet = [&](CMyPropertySheet& sheet) {
            ok &= Save(sheet, out, "options-general.png");
            sheet.Tabs().setCurrentIndex(1);
            ok &= Save(sheet, out, "options-paths.png");
            return int(QDialog::Rejected);
        };
        frame.OnOptionsProperties();
        frame.runAboutBox = [&](CAboutDlg& about) {
            ok &= Save(about, out, "about.png");
            return int(QDialog::Accepted);
        };
        frame.OnAppAbout();
        gui.ExitInstance();
    }
    InstallDriverBackend(nullptr);
    return ok ? 0 : 1;
}
