#pragma once

#include "QtApp.h"
#include "RecordingUserInterface.h"
#include "SimSupport.h"

#include "app/BackendChoice.h"
#include "device/OutputView.h"
#include "gui/panel/PanelWindow.h"
#include "gui/shell/CommandActions.h"
#include "gui/shell/GuiApp.h"
#include "gui/shell/GuiResources.h"
#include "gui/shell/MainFrame.h"
#include "panel/TolmFrm.h"
#include "panel/view/TolmDoc.h"
#include "platform/DriverApi.h"
#include "sim/SimBackend.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace varnel::test {

// The widget application of the test program, made once on the main thread.
inline void EnsureQApplication()
{
    static int argc = 1;
    static char name[] = "varnel-gui-tests";
    static char* argv[] = {name, nullptr};
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // Kept to the end of the process: a widget application destroyed among the static
    // objects at exit outlives Qt's own globals and crashes.
    static QApplication* const app = new QApplication(argc, argv);
    (void)app;
    InitGuiResources();
    UiThread::Attach();
}

// The desktop application started on simulated devices, with every box and file dialog
// answered by the recording interface and the shell's "open" recorded.
class GuiFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureQApplication();
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<QSettings>(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        programPath = dir.filePath(QStringLiteral("varnel")).toStdString();
    }

    void TearDown() override
    {
        if (gui)
            gui->ExitInstance();
        gui.reset();
        InstallBackend({});
    }

    void InstallSim(const std::string& presets)
    {
        sim = test::InstallSim(presets);
        ASSERT_TRUE(sim);
        InstallBackend(BackendOf(sim)); // the windows that show the bus find it here
    }

    // Start-up with the reader update answered by 'update' (1: the user went through it).
    void Start(
        const std::string& presets = "board", std::function<int()> update = [] { return 1; },
        std::vector<std::string> arguments = {"varnel"})
    {
        InstallSim(presets);
        gui = std::make_unique<GuiApplication>(ui, *store, HelpTargets{}, [this](const QUrl& url) {
            opened.push_back(url);
            return shellSucceeds;
        });
        gui->reader = {std::move(update), [this] { ++restores; }};
        ASSERT_EQ(gui->InitInstance(arguments, arguments, programPath), 1);
        WaitForPanels();
    }

    // Until no window has a request pending.
    void WaitForPanels()
    {
        EXPECT_TRUE(ProcessEventsUntil([this] {
            for (CTolmDoc* doc : Panels())
                if (doc->Frame().m_nPendingOps > 0 || doc->Frame().m_wndPendingList.EntryCount() > 0)
                    return false;
            return true;
        }));
        QApplication::processEvents();
    }

    CMainFrame& Frame() { return *gui->MainFrame(); }
    std::vector<CTolmDoc*> Panels()
    {
        return gui ? gui->App().ControlPanels().ControlPanels() : std::vector<CTolmDoc*>{};
    }
    CTolmDoc& Doc(std::size_t i = 0) { return *Panels().at(i); }
    PanelWindow& Window(std::size_t i = 0) { return *Frame().PanelOf(Doc(i)); }

    QTemporaryDir dir;
    std::unique_ptr<QSettings> store;
    std::string programPath;
    RecordingUserInterface ui;
    SimBackend sim;
    std::unique_ptr<GuiApplication> gui;
    std::vector<QUrl> opened;
    bool shellSucceeds = true;
    int restores = 0;
};

} // namespace varnel::test
