// The firmware debugger beside the control panel, on a simulated board running a C firmware
// built here with sdcc: a breakpoint set in the margin stops the panel's vendor request on its
// handler, stepping, a watch, the panel waiting while the board is halted, and leaving.
#include "DebugBoard.h"
#include "GuiFixture.h"

#include "gui/debugger/DebuggerWindow.h"
#include "gui/debugger/SourceView.h"
#include "gui/devices/UsbDevicesWindow.h"
#include "gui/shell/GuiIds.h"
#include "panel/CommandIds.h"
#include "panel/TolmFrm.h"
#include "panel/view/TolmView.h"
#include "platform/StrFormat.h"

#include <QAction>
#include <QDockWidget>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QTreeWidget>

namespace varnel::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kBound = 5000ms; // never waited out when the debugger works

class FirmwareDebuggerTest : public GuiFixture {
protected:
    static void SetUpTestSuite() { s_ihx = BuildTestFirmware("usbecho", s_log); }

    // The panel's board runs usbecho and its debugger is open with the symbols.
    DebuggerWindow& OpenOnFirmware()
    {
        Start();
        EXPECT_FALSE(s_ihx.empty()) << s_log;
        Frame().OnCommand(Cmd::OptionsAllCommands); // the Vend Req button
        Frame().UpdateCommandUi();
        Download(*sim->Device(0), InternalImage(s_ihx));
        Frame().OnCommand(Cmd::DebugFirmware);
        DebuggerWindow* window = Frame().DebuggerOf("Vexa-0");
        EXPECT_NE(window, nullptr);
        fs::path cdb = s_ihx;
        EXPECT_TRUE(window->LoadSymbols(cdb.replace_extension(".cdb")));
        return *window;
    }

    void ClickMargin(DebuggerWindow& window, int line)
    {
        window.Source().RevealLine(line);
        QTest::mouseClick(&window.Source().Margin(), Qt::LeftButton, {}, window.Source().MarginPointOf(line));
    }

    // The panel's Vend Req button with an IN request for 'length' bytes.
    void SendVendorRequest(std::uint8_t request, int length)
    {
        CTolmFrame& frame = Doc().Frame();
        frame.m_wndVenReq.SetText(StrFormat("0x%02X", request));
        frame.m_wndVenValue.SetText("0");
        frame.m_wndVenLength.SetText(std::to_string(length));
        frame.m_wndVenDir.Select(0); // "1 IN"
        Window().ButtonAction(Id::VendorRequest)->trigger();
    }

    bool WaitForStatus(DebuggerWindow& window, const QString& prefix)
    {
        return ProcessEventsUntil([&] { return window.StatusText().startsWith(prefix); }, kBound);
    }

    QString Register(DebuggerWindow& window, const QString& name, bool* changed = nullptr)
    {
        for (int i = 0; i < window.Registers().topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = window.Registers().topLevelItem(i);
            if (row->text(0) == name) {
                if (changed)
                    *changed = row->data(1, Qt::UserRole).toBool();
                return row->text(1);
            }
        }
        return {};
    }

    static inline fs::path s_ihx;
    static inline std::string s_log;
};

TEST_F(FirmwareDebuggerTest, AMarginBreakpointStopsThePanelsRequestOnItsHandlerAndF5LetsTheReplyThrough)
{
    DebuggerWindow& window = OpenOnFirmware();
    EXPECT_EQ(window.StatusText(), QStringLiteral("Running"));
    const int handler = LineOf("usbecho", "send_report(SETUPDAT[6]);");
    ClickMargin(window, handler);
    ASSERT_EQ(window.Source().BreakpointLines(), std::set<int>{handler});

    SendVendorRequest(0xB6, 18);
    ASSERT_TRUE(WaitForStatus(window, QStringLiteral("Halted")));
    EXPECT_EQ(window.StatusText(), QStringLiteral("Halted at usbecho.c:%1 (breakpoint 1)").arg(handler));
    EXPECT_EQ(window.Source().CurrentLine(), handler);
    // The handler reads the request number into a local and counts it in a global.
    ASSERT_NE(window.CallStack().count(), 0);
    EXPECT_TRUE(window.CallStack().item(0)->text().startsWith(QStringLiteral("handle_setup")));
    EXPECT_EQ(Register(window, QStringLiteral("PC")).isEmpty(), false);

    // The panel paints and says why its request waits; its output has no reply yet.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Window().Note().isEmpty(); }, kBound));
    EXPECT_EQ(Window().Note(), QStringLiteral("waiting: the board's firmware is halted at usbecho.c:%1").arg(handler));
    const std::string before = Doc().Output().Text();
    EXPECT_EQ(before.find("12 01 00 02"), std::string::npos);

    // A watch on the global that counts requests.
    window.WatchEntry().setText(QStringLiteral("requests"));
    QTest::keyClick(&window.WatchEntry(), Qt::Key_Return);
    ASSERT_EQ(window.Watches().topLevelItemCount(), 1);
    EXPECT_EQ(window.Watches().topLevelItem(0)->text(1), QStringLiteral("1"));

    // F10 moves one line on, within the handler.
    window.Source().setFocus();
    QTest::keyClick(&window.Source(), Qt::Key_F10);
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return window.Source().CurrentLine() != 0 && window.Source().CurrentLine() != handler; }, kBound));
    EXPECT_GT(window.Source().CurrentLine(), handler);
    EXPECT_TRUE(window.StatusText().startsWith(QStringLiteral("Halted at usbecho.c:")));

    // F5: the request completes and the panel shows the report's bytes.
    QTest::keyClick(&window.Source(), Qt::Key_F5);
    EXPECT_TRUE(ProcessEventsUntil(
        [&] { return Doc().Output().Text().find("12 01 00 02", before.size()) != std::string::npos; }, kBound))
        << Doc().Output().Text();
    ASSERT_TRUE(ProcessEventsUntil([&] { return Window().Note().isEmpty(); }, kBound));
    EXPECT_EQ(window.StatusText(), QStringLiteral("Running"));

    // A second click clears the breakpoint.
    ClickMargin(window, handler);
    EXPECT_TRUE(window.Source().BreakpointLines().empty());
}

TEST_F(FirmwareDebuggerTest, PauseShowsWhereTheLoopIsAndAUsbStopNamesTheRequest)
{
    DebuggerWindow& window = OpenOnFirmware();
    window.ActionOf(DebuggerWindow::Command::Pause)->trigger();
    ASSERT_TRUE(WaitForStatus(window, QStringLiteral("Halted at usbecho.c:")));
    // The firmware idles in main's loop.
    ASSERT_NE(window.CallStack().count(), 0);
    EXPECT_TRUE(window.CallStack().item(0)->text().startsWith(QStringLiteral("main")));
    EXPECT_GE(window.Source().CurrentLine(), LineOf("usbecho", "for (;;)"));

    // Stops on every SETUP packet, checked in the breakpoints list.
    window.UsbStopRows().at(0)->setCheckState(0, Qt::Checked);
    window.ActionOf(DebuggerWindow::Command::Continue)->trigger();
    SendVendorRequest(0xB1, 0);
    ASSERT_TRUE(WaitForStatus(window, QStringLiteral("Halted:")));
    EXPECT_EQ(window.StatusText(), QStringLiteral("Halted: SETUP 0xC0 0xB1"));
    window.UsbStopRows().at(0)->setCheckState(0, Qt::Unchecked);
    window.ActionOf(DebuggerWindow::Command::Continue)->trigger();
    // The firmware stalls that request; the panel is told, and nothing waits any more.
    ASSERT_TRUE(ProcessEventsUntil([&] { return Doc().Frame().m_nPendingOps == 0; }, kBound));
}

TEST_F(FirmwareDebuggerTest, ClosingTheDebuggerWhileHaltedLetsTheBoardRunOn)
{
    DebuggerWindow& window = OpenOnFirmware();
    ClickMargin(window, LineOf("usbecho", "send_report(SETUPDAT[6]);"));
    SendVendorRequest(0xB6, 18);
    ASSERT_TRUE(WaitForStatus(window, QStringLiteral("Halted at")));
    window.parentWidget()->close();
    EXPECT_TRUE(
        ProcessEventsUntil([&] { return Doc().Output().Text().find("12 01 00 02") != std::string::npos; }, kBound));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Frame().DebuggerOf("Vexa-0"), nullptr);
}

TEST_F(FirmwareDebuggerTest, ThePanesKeepTheirPlacesFromOneRunToTheNext)
{
    DebuggerWindow& window = OpenOnFirmware();
    auto* watch = window.findChild<QDockWidget*>(QStringLiteral("WatchPane"));
    ASSERT_NE(watch, nullptr);
    ASSERT_TRUE(watch->isVisibleTo(&window));
    watch->hide();
    window.parentWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    DebuggerWindow* again = Frame().OpenDebugger("Vexa-0");
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->findChild<QDockWidget*>(QStringLiteral("WatchPane"))->isVisibleTo(again));
    EXPECT_TRUE(again->findChild<QDockWidget*>(QStringLiteral("RegistersPane"))->isVisibleTo(again));
}

TEST_F(FirmwareDebuggerTest, ExitingWhileHaltedEndsWithinASecond)
{
    DebuggerWindow& window = OpenOnFirmware();
    ClickMargin(window, LineOf("usbecho", "send_report(SETUPDAT[6]);"));
    SendVendorRequest(0xB6, 18);
    ASSERT_TRUE(WaitForStatus(window, QStringLiteral("Halted at")));
    const auto start = std::chrono::steady_clock::now();
    Frame().OnCommand(Cmd::AppExit);
    gui->ExitInstance();
    gui.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST_F(FirmwareDebuggerTest, TheCommandIsGreyWithTheReasonWhereNoSimulatedBoardIs)
{
    Start();
    EXPECT_TRUE(Frame().IsCommandEnabled(Cmd::DebugFirmware));
    std::string why;
    EXPECT_EQ(Frame().OpenDebugger("Vexa-7", &why), nullptr);
    EXPECT_EQ(why, "No simulated board is attached as Vexa-7.");

    // On real hardware the panel's board is out of the debugger's reach.
    InstallBackend({});
    EXPECT_FALSE(Frame().IsCommandEnabled(Cmd::DebugFirmware));
    const QString reason = QString::fromStdString(CMainFrame::WhyNoDebugger("Vexa-0"));
    EXPECT_TRUE(reason.contains(QStringLiteral("real board")));
    QAction* entry = Frame().Actions().Find(Cmd::DebugFirmware);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(ProcessEventsUntil([&] { return entry->toolTip() == reason; }, kBound));
    EXPECT_EQ(Frame().OpenDebugger("Vexa-0"), nullptr);
}

TEST_F(FirmwareDebuggerTest, ADownloadFromThePanelBringsTheSymbolsBesideTheFirmware)
{
    Start();
    ASSERT_FALSE(s_ihx.empty()) << s_log;
    Frame().OnCommand(Cmd::OptionsAllCommands);
    Frame().OnCommand(Cmd::DebugFirmware);
    DebuggerWindow* window = Frame().DebuggerOf("Vexa-0");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->SymbolFile().empty());

    // The panel downloads only .hex files: a copy of sdcc's output under that name.
    fs::path hex = s_ihx;
    hex.replace_extension(".hex");
    fs::copy_file(s_ihx, hex, fs::copy_options::overwrite_existing);
    ui.fileReplies.push_back(hex.string());
    Frame().MdiArea().setActiveSubWindow(Frame().SubWindowOf(Doc()));
    Frame().OnCommand(Id::Download);
    EXPECT_EQ(window->SymbolFile(), fs::path(hex).replace_extension(".cdb"));
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral("usbecho.cdb")));

    // The firmware runs under the debugger: Pause finds it in its loop.
    window->ActionOf(DebuggerWindow::Command::Pause)->trigger();
    ASSERT_TRUE(WaitForStatus(*window, QStringLiteral("Halted at usbecho.c:")));
}

TEST_F(FirmwareDebuggerTest, TheUsbDevicesTreeOpensTheDebuggerOfTheSelectedBoard)
{
    Start();
    Frame().OnCommand(Cmd::ViewUsbDevices);
    auto* tree = qobject_cast<UsbDevicesWindow*>(Frame().MdiArea().activeSubWindow()->widget());
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(ProcessEventsUntil([&] { return tree->DeviceItem(0) != nullptr; }, kBound));
    EXPECT_FALSE(tree->DebugAction().isEnabled()); // nothing selected
    tree->Tree().setCurrentItem(tree->DeviceItem(0));
    ASSERT_TRUE(tree->DebugAction().isEnabled());
    tree->DebugAction().trigger();
    EXPECT_NE(Frame().DebuggerOf("Vexa-0"), nullptr);
}

} // namespace
} // namespace varnel::test
