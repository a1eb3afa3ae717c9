// Cost of start-up with one simulated board against 32 boards: each control panel window
// adds its time and memory to InitInstance and to the first turn of the event loop after it,
// where the windows in view get what was left until they are seen and the first frame is
// drawn. Every count runs in a fresh process of its own
// (this program again, with --open N), headless; the runs of 1 and 32 alternate so that load
// from elsewhere falls on both alike, and each count takes the median of its runs.
#include "Median.h"
#include "SilentUi.h"
#include "app/AppSettings.h"
#include "app/BackendChoice.h"
#include "gui/panel/PanelWindow.h"
#include "gui/shell/GuiApp.h"
#include "gui/shell/GuiResources.h"
#include "gui/shell/MainFrame.h"
#include "panel/view/UiThread.h"
#include "platform/DriverApi.h"
#include "platform/UserInterface.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace varnel;

namespace {

double ResidentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

// The child: start-up with 'boards' simulated boards; prints milliseconds and megabytes that
// InitInstance and the first frame took.
int OpenWindows(int argc, char** argv, int boards)
{
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication qtApp(argc, argv);
    InitGuiResources();
    UiThread::Attach();
    BackendChoice choice;
    choice.simPresets = "board";
    for (int i = 1; i < boards; ++i)
        choice.simPresets += ",board";
    std::string error;
    const Backend backend = MakeBackend(choice, error);
    if (!backend) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    InstallBackend(backend);

    QTemporaryDir settingsDir;
    QSettings store(settingsDir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    bench::SilentUi ui;
    {
        GuiApplication gui(ui, store, HelpTargets{}, [](const QUrl&) { return false; });
        gui.reader = {[] { return 1; }, [] {}};
        const double before = ResidentMegabytes();
        const auto start = std::chrono::steady_clock::now();
        gui.InitInstance({"varnel"}, {"varnel"}, RunningProgramPath());
        // Twice: what the first turn posts (bars shown, layouts, repaints) is in the second.
        for (int turn = 0; turn < 2; ++turn)
            QApplication::processEvents();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        const double grown = ResidentMegabytes() - before;
        const auto windows = gui.App().ControlPanels().Documents().size();
        // The window in view must be whole by then, or the figure would leave out its bars.
        PanelWindow* active = gui.MainFrame()->ActivePanel();
        if (!active || !active->BarsBuilt()) {
            std::fprintf(stderr, "the window in view has no bars\n");
            return 3;
        }
        std::printf("%zu %.3f %.3f\n", windows, took.count(), grown);
        gui.ExitInstance();
    }
    InstallBackend({});
    return 0;
}

struct Run {
    double milliseconds = 0;
    double megabytes = 0;
};

bool RunChild(const std::string& self, int boards, Run& run)
{
    const std::string command =
        "QT_QPA_PLATFORM=offscreen '" + self + "' --open " + std::to_string(boards) + " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return false;
    std::size_t windows = 0;
    if (std::fscanf(pipe.get(), "%zu %lf %lf", &windows, &run.milliseconds, &run.megabytes) != 3)
        return false;
    return windows == static_cast<std::size_t>(boards);
}

using varnel::bench::Median;

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--open")
        return OpenWindows(argc, argv, std::atoi(argv[2]));

    const std::string self = RunningProgramPath();
    constexpr int kRuns = 7;
    constexpr int kMany = 32;
    std::vector<double> oneTime, oneMemory, manyTime, manyMemory;
    for (int i = 0; i < kRuns; ++i) {
        Run one, many;
        if (!RunChild(self, 1, one) || !RunChild(self, kMany, many)) {
            std::fprintf(stderr, "a start-up run failed\n");
            return 1;
        }
        oneTime.push_back(one.milliseconds);
        oneMemory.push_back(one.megabytes);
        manyTime.push_back(many.milliseconds);
        manyMemory.push_back(many.megabytes);
    }
    const double t1 = Median(oneTime), t32 = Median(manyTime);
    const double m1 = Median(oneMemory), m32 = Median(manyMemory);
    std::printf("start-up with  1 board:  %7.1f ms, %6.1f MB (median of %d runs)\n", t1, m1, kRuns);
    std::printf("start-up with %d boards: %7.1f ms, %6.1f MB\n", kMany, t32, m32);
    std::printf("ratio open_32_windows_time %.2f goal<=3\n", t32 / t1);
    std::printf("ratio open_32_windows_extra_megabytes %.1f goal<=40\n", m32 - m1);
    return 0;
}
