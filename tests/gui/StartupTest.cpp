/*
 * Checks what the program does between its command line and its first windows. The option tests
 * call ParseGuiOptions and WantsCableTest directly, without the fixture. The others run a
 * GuiApplication over simulated boards. Those that build it themselves install the simulation
 * first, then create the application, set its hooks, and call InitInstance last, because a hook
 * set later would miss the start-up it is there to answer or observe. The reader hooks come as a
 * pair, an offer during start-up and a restore at exit, and the tests count their calls or queue
 * replies for them.
 */
#include "GuiFixture.h"

#include "TraceRecorder.h"
#include "gui/shell/GuiOptions.h"
#include "gui/shell/ReaderWiring.h"

#include <QDockWidget>

namespace varnel::test {
namespace {

class StartupTest : public GuiFixture {};

TEST(GuiOptionsTest, OwnOptionsNeverTakeTheCableTestsPlace)
{
    struct Case {
        std::vector<std::string> commandLine;
        std::vector<std::string> arguments;
        bool cableTest;
    };
    // A row gives the words typed, the words left once the program's own options and their values
    // are taken out, and whether those ask for the cable test. With "--sim board,board -c" the
    // first two words go, "-c" moves up to index 1 and the test is wanted. With "x -c" it stays at
    // index 2 and is not. A capital "-C" does not count either.
    const Case cases[] = {
        {{"varnel"}, {"varnel"}, false},
        {{"varnel", "-c"}, {"varnel", "-c"}, true},
        {{"varnel", "--sim", "board,board", "-c"}, {"varnel", "-c"}, true},
        {{"varnel", "--machine-root", "/tmp/m", "--sim-state", "/tmp/s", "-c", "x"}, {"varnel", "-c", "x"}, true},
        {{"varnel", "-C"}, {"varnel", "-C"}, false},
        {{"varnel", "x", "-c"}, {"varnel", "x", "-c"}, false},
        {{"varnel", "--all-commands", "-c"}, {"varnel", "-c"}, true},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto options = ParseGuiOptions(c.commandLine, error);
        ASSERT_TRUE(options) << error;
        EXPECT_EQ(options->arguments, c.arguments);
        EXPECT_EQ(WantsCableTest(options->arguments), c.cableTest) << c.commandLine.back();
    }
    std::string error;
    // A value reaches the backend settings whole, so "reader@3" is not split here. The switches
    // stay false unless they are named.
    const auto options =
        ParseGuiOptions({"varnel", "--sim", "reader@3", "--backend", "sim", "--machine-root", "/m"}, error);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->backend.simPresets, "reader@3");
    EXPECT_EQ(options->backend.machineRoot, "/m");
    EXPECT_FALSE(options->allCommands);
    EXPECT_TRUE(ParseGuiOptions({"varnel", "--all-commands"}, error)->allCommands);
    EXPECT_FALSE(options->noReaderUpdate);
    const auto board = ParseGuiOptions({"varnel", "--no-reader-update", "-c"}, error);
    EXPECT_TRUE(board->noReaderUpdate);
    EXPECT_TRUE(WantsCableTest(board->arguments));
    // "--sim" as the last word has no value to take, so the result is empty and the error names
    // the option.
    EXPECT_FALSE(ParseGuiOptions({"varnel", "--sim"}, error));
    EXPECT_EQ(error, "--sim needs a value");
}

TEST(GuiOptionsTest, GnuFormsAndTheEndOfOptions)
{
    std::string error;
    // Values may follow "=" in the same word. The bare "--" ends the options and is itself
    // dropped, so the second "--sim" passes through as a plain argument instead of failing for
    // want of a value.
    auto options =
        ParseGuiOptions({"varnel", "--sim=cable,cable", "--device-id=04b4:8613", "-c", "--", "--sim"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->backend.simPresets, "cable,cable");
    EXPECT_EQ(options->backend.deviceIds, (std::vector<std::string>{"04b4:8613"}));
    EXPECT_EQ(options->arguments, (std::vector<std::string>{"varnel", "-c", "--sim"}));
    EXPECT_TRUE(ParseGuiOptions({"varnel", "-h"}, error)->help);
    // Although it begins with "--sim", the word is not taken as a longer spelling of it.
    EXPECT_FALSE(ParseGuiOptions({"varnel", "--simulate", "board"}, error));
    EXPECT_EQ(error, "unknown option --simulate");
}

TEST_F(StartupTest, CancelledUpdateOpensNothingAndTheRestoreStillRunsOnceAtExit)
{
    Start("board", [] { return 2; });
    EXPECT_TRUE(Panels().empty());
    // The restore belongs to the exit, so a cancelled start must not have run it yet.
    EXPECT_EQ(restores, 0);
    gui->ExitInstance();
    EXPECT_EQ(restores, 1);
    // A second exit leaves the count at 1, so the restore does not depend on callers exiting just
    // once.
    gui->ExitInstance();
    EXPECT_EQ(restores, 1);
}

TEST_F(StartupTest, WithoutTheReaderUpdateNothingIsOfferedOrRestoredAndTheBoardsOpen)
{
    // The option, and the setting that keeps it.
    for (const bool fromSetting : {false, true}) {
        SCOPED_TRACE(fromSetting ? "setting" : "option");
        // Written in both passes, so exactly one source is on in each: first the member set below
        // with the setting false, then the setting with the member false.
        store->setValue(QStringLiteral("Settings/NoReaderUpdate"), fromSetting);
        int offered = 0;
        InstallSim("board,board");
        gui = std::make_unique<GuiApplication>(ui, *store, HelpTargets{}, [](const QUrl&) { return true; });
        // The offer counts its own calls, so a count of 0 later means that nobody was asked at
        // all.
        gui->reader = {[&offered] { return ++offered; }, [this] { ++restores; }};
        gui->noReaderUpdate = !fromSetting;
        ASSERT_EQ(gui->InitInstance({"varnel"}, {"varnel"}, programPath), 1);
        WaitForPanels();
        EXPECT_EQ(offered, 0);
        EXPECT_EQ(Panels().size(), 2u);
        gui->ExitInstance();
        EXPECT_EQ(restores, 0);
        // The application goes before its backend is withdrawn, and the next pass then starts with
        // a fresh pair.
        gui.reset();
        InstallDriverBackend(nullptr);
    }
}

// The frame gets its native window only when start-up shows it: one made before (by the
// floating device selection bar) comes up normal in a window manager where "-c" minimises it.
TEST_F(StartupTest, TheMainWindowGetsItsNativeWindowOnlyWhenShown)
{
    InstallSim("board");
    gui = std::make_unique<GuiApplication>(ui, *store, HelpTargets{}, [](const QUrl&) { return true; });
    gui->reader = {[] { return 2; }, [] {}};
    gui->showWindows = false;
    ASSERT_EQ(gui->InitInstance({"varnel"}, {"varnel"}, programPath), 1);
    // Qt sets this attribute once a widget has its native window, so it tells whether anything
    // created the window although nothing was shown.
    EXPECT_FALSE(Frame().testAttribute(Qt::WA_WState_Created));
    // The bar has to be floating, or the test would miss the very case that could create the
    // frame's window early.
    EXPECT_TRUE(Frame().UsbDevsBar().isFloating());
    EXPECT_TRUE(Frame().UsbDevsBar().isHidden());
}

TEST_F(StartupTest, ReaderBoxesOnTheMachineRootWithCancelAndRestore)
{
    QTemporaryDir machine;
    ASSERT_TRUE(machine.isValid());
    InstallSim("board");
    gui = std::make_unique<GuiApplication>(ui, *store, HelpTargets{}, [](const QUrl&) { return true; });
    // The wiring needs the application object, so it is built after the application and its hooks
    // are handed over before start-up.
    ReaderWiring wiring(gui->App(), machine.path().toStdString(), BackendOf(sim));
    gui->reader = wiring.Hooks();
    // Queued before InitInstance, since the box asks for its answer while start-up is still
    // running.
    ui.messageReplies.push_back(MessageResult::Cancel);
    ASSERT_EQ(gui->InitInstance({"varnel"}, {"varnel"}, programPath), 1);
    EXPECT_TRUE(Panels().empty());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].buttons, MessageButtons::OkCancel);
    EXPECT_NE(ui.messages[0].text.find("To exit Press Cancel."), std::string::npos);

    // The exit adds two boxes to the one from start-up, first to remove the reader and then to
    // attach it again, which makes three.
    gui->ExitInstance();
    ASSERT_EQ(ui.messages.size(), 3u);
    EXPECT_EQ(ui.messages[1].text, "Remove Lumicarta CRX-77 from your computer / hub USB I/f, then press OK.");
    EXPECT_EQ(ui.messages[2].text.rfind("Attach Lumicarta CRX-77", 0), 0u);
}

TEST_F(StartupTest, FiveArgumentTraceLinesAndTheCableTestRule)
{
    // Has to exist before start-up, which is when the argument lines are written.
    TraceRecorder trace;
    bool quietDuringTest = false;
    bool minimisedDuringTest = false;
    int cableTests = 0;
    // Eight words, three more than are traced: the lines cover indices 0 to 4, so "a5" to "a7"
    // leave none.
    const std::vector<std::string> args = {"varnel", "-c", "a2", "a3", "a4", "a5", "a6", "a7"};
    InstallSim("board");
    gui = std::make_unique<GuiApplication>(ui, *store, HelpTargets{}, [](const QUrl&) { return true; });
    gui->reader = {[] { return 2; }, [] {}};
    // The states are read inside the hook because they hold only while the cable test runs: the
    // quiet flag is back at 0 once InitInstance returns.
    gui->cableTestDialog = [&] {
        ++cableTests;
        quietDuringTest = gui->App().m_bQuiet == 1;
        minimisedDuringTest = gui->MainFrame()->isMinimized();
    };
    ASSERT_EQ(gui->InitInstance(args, args, programPath), 1);

    std::vector<std::string> lines;
    for (const auto& line : trace.Lines())
        if (line.find(": Tolm: __targv[") != std::string::npos)
            lines.push_back(line);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[0].find("__targv[0]=varnel\n"), std::string::npos);
    EXPECT_NE(lines[4].find("__targv[4]=a4\n"), std::string::npos);
    EXPECT_EQ(cableTests, 1);
    EXPECT_TRUE(quietDuringTest);
    EXPECT_TRUE(minimisedDuringTest);
    EXPECT_EQ(gui->App().m_bQuiet, 0);
    EXPECT_TRUE(trace.Contains("QVT:CTolmApp::OnOptionsRunCableTest()\n"));
}

} // namespace
} // namespace varnel::test
