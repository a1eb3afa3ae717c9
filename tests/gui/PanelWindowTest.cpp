/*
 * Exercises the panel windows of the main frame on simulated boards: their fields, buttons, menus,
 * output text and closing. Start opens the windows, Window(i) gives the widgets of one and Doc(i)
 * the model behind it, so a test can change one side and look at the other. Device commands finish
 * later, which is why WaitForPanels comes between triggering a button and reading the output or
 * the simulated EEPROM. Replies to file dialogs wait in ui and have to be queued before the
 * command that needs them.
 */
#include "GuiFixture.h"

#include "app/AppSettings.h"
#include "firmware/EepromSerial.h"
#include "gui/shell/GuiIds.h"
#include "panel/AppContext.h"
#include "panel/CommandIds.h"
#include "panel/TolmFrm.h"
#include "panel/view/TolmView.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTextEdit>
#include <QToolBar>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace varnel::test {
namespace {

using namespace std::chrono_literals;

class PanelWindowTest : public GuiFixture {
protected:
    // Widgets are found by object name, which is the command id in decimal. The result is null
    // when no such child exists, and also when the child with that name is not a W.
    template <typename W>
    W* Control(unsigned id, std::size_t window = 0)
    {
        return Window(window).findChild<W*>(QString::number(id));
    }

    // Reads the ids back from the tool bars' object names. The pending bar is a dock widget, which
    // the tool bar search does not find, so it is asked separately. Sorting makes the result
    // independent of the order in which the children are found.
    std::vector<unsigned> HiddenBars(PanelWindow& window)
    {
        std::vector<unsigned> hidden;
        for (QToolBar* bar : window.findChildren<QToolBar*>())
            if (bar->isHidden())
                hidden.push_back(bar->objectName().toUInt());
        if (window.PendingDock()->isHidden())
            hidden.push_back(Id::BarPending);
        std::sort(hidden.begin(), hidden.end());
        return hidden;
    }
};

TEST_F(PanelWindowTest, FieldsShowTheDefaultsDisabled)
{
    Start();
    struct EditCase {
        unsigned id;
        const char* text;
    };
    // The first element spells out its type so that the type of the list can be deduced; the
    // others then follow it with plain braces.
    for (const EditCase& c : {EditCase{Id::VenReq, "0xA2"},
                              {Id::VenValue, "0x0000"},
                              {Id::VenIndex, "0xBEEF"},
                              {Id::VenLength, "16"},
                              {Id::IsoPackets, "128"},
                              {Id::IsoSize, "16"},
                              {Id::IsoBuffers, "2"},
                              {Id::IsoFrames, "8"},
                              {Id::BlkLength, "64"},
                              {Id::CfgInterface, "0"},
                              {Id::CfgAltSetting, "1"}}) {
        auto* edit = Control<QLineEdit>(c.id);
        ASSERT_NE(edit, nullptr) << c.id;
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.text)) << c.id;
        EXPECT_FALSE(edit->isEnabled()) << c.id;
    }
    // Read from the model instead of being written out here. The string has to outlive the loop
    // below, since the case keeps just a pointer to its characters.
    const std::string firstPreset = Doc().Frame().m_wndVenData.EntryText(0);
    for (const EditCase& c : {EditCase{Id::ComboOps, "Corvid Download"},
                              {Id::ComboDev, "Vexa-0"},
                              {Id::VenDir, "0 OUT"},
                              {Id::VenData, firstPreset.c_str()},
                              {Id::BlkData, "5"}}) {
        auto* combo = Control<QComboBox>(c.id);
        ASSERT_NE(combo, nullptr) << c.id;
        EXPECT_EQ(combo->currentText(), QString::fromStdString(c.text)) << c.id;
        EXPECT_FALSE(combo->isEnabled()) << c.id;
    }
    // Checks the length of the operation list, since the loop above looked at the selected entry
    // alone.
    EXPECT_EQ(Control<QComboBox>(Id::ComboOps)->count(), 16);
    EXPECT_TRUE(Window().PendingDock()->isHidden());
    EXPECT_EQ(Window().ToolBarOf(Id::BarUnary)->windowTitle(), QStringLiteral("Unary Operations"));
    EXPECT_TRUE(Window().ToolBarOf(Id::BarVendor)->windowTitle().isEmpty());
}

TEST_F(PanelWindowTest, EveryButtonIsGreyedButEeprom)
{
    Start();
    int buttons = 0;
    for (const CommandBar* bar : Doc().Frame().Bars())
        for (const BarSlot& slot : bar->Slots()) {
            // Slots of other kinds have no button action to look up.
            if (slot.kind != SlotKind::Button)
                continue;
            ++buttons;
            QAction* action = Window().ButtonAction(slot.id);
            ASSERT_NE(action, nullptr) << slot.id;
            EXPECT_EQ(action->isEnabled(), slot.id == Id::LoadEeprom) << slot.id;
        }
    // Guards the loop itself: with no bars or no buttons its checks would pass without having
    // looked at anything.
    EXPECT_EQ(buttons, 20);
    QAction* loop = Window().ButtonAction(Id::BulkLoop);
    EXPECT_EQ(loop->toolTip(), QStringLiteral("Wrap data Out and In bulk endpoint"));
    EXPECT_EQ(loop->statusTip(), QStringLiteral("Vexa Bulk Loop Test"));

    // A greyed button does nothing.
    const std::string before = Doc().Output().Text();
    // The action is disabled, so triggering it must send nothing. Waiting afterwards gives a
    // request that was sent after all the time to write its output before the texts are compared.
    Window().ButtonAction(Id::GetDeviceDesc)->trigger();
    WaitForPanels();
    EXPECT_EQ(Doc().Output().Text(), before);
}

TEST_F(PanelWindowTest, EnableAllCommandsSwitchesEveryOpenWindowAndIsKept)
{
    Start("board,board@2");
    ASSERT_EQ(Panels().size(), 2u);
    // The menu is taken by position, and its title is checked next, so that a changed menu order
    // fails here and not somewhere further down.
    QMenu* options = Frame().CurrentMenus().at(4);
    ASSERT_EQ(options->title(), QStringLiteral("&Options"));
    QAction* item = nullptr;
    for (QAction* action : options->actions())
        if (action->text() == QStringLiteral("Enable &All Commands"))
            item = action;
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->isChecked());

    item->trigger();
    // One click on the menu item must reach buttons, edit fields and combo boxes in both windows,
    // not just in the active one.
    for (std::size_t w = 0; w < 2; ++w) {
        EXPECT_TRUE(Window(w).ButtonAction(Id::FileTransfer)->isEnabled()) << w;
        EXPECT_TRUE(Window(w).ButtonAction(Id::ResetHold)->isEnabled()) << w;
        EXPECT_TRUE(Control<QLineEdit>(Id::IsoPackets, w)->isEnabled()) << w;
        EXPECT_TRUE(Control<QComboBox>(Id::ComboOps, w)->isEnabled()) << w;
    }
    EXPECT_TRUE(item->isCheckable());
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(StoredAllCommands(*store));

    // A click now reaches the device.
    Doc().Output().ClearAll();
    Window().ButtonAction(Id::GetDeviceDesc)->trigger();
    WaitForPanels();
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // the beginning of the text. It works because the output was cleared before the click.
    EXPECT_EQ(Doc().Output().Text().rfind("Device Descriptor:", 0), 0u);

    // The second click switches everything back; the second window stands for both here, and the
    // stored choice must follow as well.
    item->trigger();
    EXPECT_FALSE(Window(1).ButtonAction(Id::FileTransfer)->isEnabled());
    EXPECT_FALSE(Control<QLineEdit>(Id::IsoPackets, 1)->isEnabled());
    EXPECT_FALSE(StoredAllCommands(*store));
}

TEST_F(PanelWindowTest, WidgetsFollowTheModelAndReportTyping)
{
    Start();
    CTolmFrame& frame = Doc().Frame();
    // First direction, from model to widget: a text set or an entry selected in the frame shows up
    // in the window at once.
    frame.m_wndVenReq.SetText("0x55");
    EXPECT_EQ(Control<QLineEdit>(Id::VenReq)->text(), QStringLiteral("0x55"));
    frame.m_wndComboOps.Select(3);
    EXPECT_EQ(Control<QComboBox>(Id::ComboOps)->currentText(), QStringLiteral("Vendor Request"));

    // Once the model enables a field, what the user types lands in the model.
    frame.m_wndBlkLength.SetEnabled(true);
    auto* edit = Control<QLineEdit>(Id::BlkLength);
    ASSERT_TRUE(edit->isEnabled());
    // With the cursor at the end, typing 7 turns the default "64" into "647"; at the start it
    // would give "764".
    edit->setCursorPosition(edit->text().size());
    QKeyEvent key(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, QStringLiteral("7"));
    // The event is delivered directly to the field and handled before the call returns, so the
    // test does not depend on keyboard focus and the event can live on the stack.
    QApplication::sendEvent(edit, &key);
    EXPECT_EQ(frame.m_wndBlkLength.Text(), "647");
}

TEST_F(PanelWindowTest, EepromButtonProgramsTheBoard)
{
    programPath = VARNEL_BIN_DIR "/varnel";
    Start();
    const std::string image = VARNEL_BIN_DIR "/tolvane.bix";
    ui.fileReplies.push_back(image);
    QAction* eeprom = Window().ButtonAction(Id::LoadEeprom);
    ASSERT_TRUE(eeprom->isEnabled());
    eeprom->trigger();
    WaitForPanels();

    ASSERT_EQ(ui.fileDialogs.size(), 1u);
    EXPECT_EQ(ui.fileDialogs[0].title, "EEPROM Download");
    ASSERT_FALSE(ui.progress.empty());
    EXPECT_EQ(ui.progress.front().rfind("block 1 of", 0), 0u) << ui.progress.front();

    std::ifstream file(image, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::vector<std::uint8_t> eepromContent = sim->Device(0)->Eeprom();
    // The EEPROM may be larger than the image. The comparison below covers just the image's
    // length, and this check keeps its indexing in range.
    ASSERT_GE(eepromContent.size(), bytes.size());
    // Only the fresh serial digits differ from the image.
    std::size_t differing = 0;
    // A comparison counts as 1 when the bytes differ, so the sum is the number of changed bytes.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        differing += eepromContent[i] != bytes[i];
    EXPECT_LE(differing, 16u);
    // Without this the limit above would prove nothing, because an image of 16 bytes or fewer
    // could differ everywhere and still pass.
    EXPECT_GT(bytes.size(), 16u);
}

TEST_F(PanelWindowTest, LoadEepromSaysHowItEnded)
{
    programPath = VARNEL_BIN_DIR "/varnel";
    const std::string sample = VARNEL_BIN_DIR "/tolvane.bix";
    // The same image in a folder without the loader.
    const std::string alone = dir.filePath(QStringLiteral("tolvane.bix")).toStdString();
    ASSERT_TRUE(QFile::copy(QString::fromStdString(sample), QString::fromStdString(alone)));
    struct Case {
        const char* name;
        std::string image;
        int verify;
        const char* result;
    };
    Start();
    // Both cases program the same board, first without and then with the read-back, so the lists
    // are cleared at the start of each round to keep the results apart.
    for (const Case& c : {Case{"loader beside the image", sample, 0, "EEPROM: 2 blocks written"},
                          Case{"verify after writing", sample, 1, "EEPROM: 2 blocks written; EEPROM verified"}}) {
        SCOPED_TRACE(c.name);
        ui.results.clear();
        ui.messages.clear();
        gui->App().m_bVerifyEeprom = c.verify;
        ui.fileReplies.push_back(c.image);
        Window().ButtonAction(Id::LoadEeprom)->trigger();
        WaitForPanels();
        ASSERT_FALSE(ui.results.empty());
        EXPECT_EQ(ui.results.back(), c.result);
        // The result stays as the output's last line.
        EXPECT_TRUE(Doc().Output().Text().ends_with("\n" + std::string(c.result) + "\n")) << Doc().Output().Text();
        // The serial the first block carried, as the EEPROM holds it, before the result.
        const auto written = SerialText(sim->Device(0)->Eeprom());
        // The serial is absent when the EEPROM holds none, so this has to hold before it is
        // dereferenced below.
        ASSERT_TRUE(written);
        ASSERT_FALSE(ui.serials.empty());
        EXPECT_EQ(ui.serials.back(), *written);
        // The leading newline makes the match begin at the start of a line, so the serial line and
        // the result must be the last two lines in full.
        EXPECT_TRUE(Doc().Output().Text().ends_with("\nEEPROM: serial number " + *written + "\n" + c.result + "\n"))
            << Doc().Output().Text();
        EXPECT_TRUE(ui.messages.empty());
        // The vendor bar keeps the last write unless the image was read back.
        EXPECT_EQ(Doc().Frame().m_wndVenDir.Text(), c.verify ? "1 IN" : "0 OUT");
    }

    // Without the loader beside the image: one warning that names it, and nothing written.
    ui.results.clear();
    ui.messages.clear();
    // The output still holds the text of the two successful runs, so the test compares it with
    // this copy and does not expect it to be empty.
    const std::string outputBefore = Doc().Output().Text();
    ui.fileReplies.push_back(alone);
    Window().ButtonAction(Id::LoadEeprom)->trigger();
    WaitForPanels();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].text.find(dir.filePath(QStringLiteral("extload.bix")).toStdString()), std::string::npos)
        << ui.messages[0].text;
    EXPECT_EQ(Doc().Output().Text(), outputBefore);
    // An empty text counts as no result, because clearing an earlier result is recorded in the
    // same list.
    EXPECT_TRUE(ui.results.empty() || ui.results.back().empty()) << "no result: nothing was written";

    // The next command takes the result away.
    Frame().OnCommand(Cmd::ViewToolbar);
    // Sent a second time so that the tool bar ends as it began.
    Frame().OnCommand(Cmd::ViewToolbar);
    EXPECT_EQ(ui.results.back(), "");
}

TEST_F(PanelWindowTest, VerifyEepromIsAnOptionsMenuToggleKeptInTheSettings)
{
    Start();
    QAction* toggle = Frame().Actions().Find(Cmd::OptionsVerifyEeprom);
    ASSERT_NE(toggle, nullptr);
    // The menu's enabled and checked states are brought up to date by this call, so it comes
    // before they are read.
    Frame().UpdateCommandUi();
    EXPECT_TRUE(toggle->isCheckable());
    EXPECT_FALSE(toggle->isChecked());
    toggle->trigger();
    EXPECT_EQ(gui->App().m_bVerifyEeprom, 1);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(store->value(QStringLiteral("Settings/VerifyEeprom")).toBool());

    // Load EEPROM is in the panel's File menu too, with its key.
    QAction* load = Frame().Actions().Find(Id::LoadEeprom);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    EXPECT_TRUE(load->isEnabled());
}

TEST_F(PanelWindowTest, EachWindowsButtonsTalkToItsOwnView)
{
    Start("board,board");
    std::vector<int> pressed;
    // The index is captured by value because the handler runs after the loop variable is gone,
    // while the list is shared by reference between both handlers.
    for (int i = 0; i < 2; ++i)
        Doc(i).View().SetCommandHandler(Id::LoadEeprom, [&pressed, i] { pressed.push_back(i); });
    // The second window being active is what gives the test its point: a button that addressed the
    // active window would record 1 instead of 0.
    ASSERT_EQ(Frame().ActivePanel(), &Window(1));
    Window(0).ButtonAction(Id::LoadEeprom)->trigger();
    EXPECT_EQ(pressed, std::vector<int>{0});
}

TEST_F(PanelWindowTest, ViewMenuShowsAndHidesTheBars)
{
    Start();
    const std::vector<unsigned> initial = HiddenBars(Window());
    EXPECT_EQ(initial, std::vector<unsigned>{Id::BarPending});

    // A bar's id serves as the command that toggles it, so sending it twice hides the bar and
    // brings it back.
    Frame().OnCommand(Id::BarVendor);
    EXPECT_TRUE(Window().ToolBarOf(Id::BarVendor)->isHidden());
    Frame().UpdateCommandUi();
    EXPECT_FALSE(Frame().Actions().Find(Id::BarVendor)->isChecked());
    Frame().OnCommand(Id::BarVendor);
    EXPECT_FALSE(Window().ToolBarOf(Id::BarVendor)->isHidden());
    EXPECT_TRUE(Frame().Actions().Find(Id::BarVendor)->isChecked());

    // These three commands must leave the set of hidden bars as it was.
    for (unsigned id : {Id::ViewFileTransfer, Id::ViewCorvidDownload, Id::ViewUsbDev}) {
        Frame().OnCommand(id);
        EXPECT_EQ(HiddenBars(Window()), initial) << id;
    }
    Frame().OnCommand(Id::BarPending);
    EXPECT_FALSE(Window().PendingDock()->isHidden());
    EXPECT_TRUE(Frame().Actions().Find(Id::BarPending)->isChecked());
}

TEST_F(PanelWindowTest, OutputIsFixedPitchAndItsAppendsCannotBeUndone)
{
    Start();
    QTextEdit& edit = Window().Edit();
    const QFont font = edit.document()->defaultFont();
    EXPECT_TRUE(QFontInfo(font).fixedPitch());
    EXPECT_EQ(font.pixelSize(), 13);
    // One pixel of tolerance allows for different fixed-pitch fonts on different machines.
    EXPECT_NEAR(QFontMetrics(font).horizontalAdvance(QLatin1Char('0')), 7, 1);

    // The user types at the start; output still goes to the very end.
    edit.moveCursor(QTextCursor::Start);
    edit.insertPlainText(QStringLiteral("typed "));
    // Confirms that the typing did create an undo step; otherwise the later check that none is
    // left would show nothing.
    EXPECT_TRUE(edit.document()->isUndoAvailable());
    // The text cursor is still near the start, so this shows that appending does not depend on it.
    // The carriage return does not appear in the plain text, which ends in a bare newline.
    Doc().Output().AppendAtEnd("late line\r\n");
    EXPECT_TRUE(edit.toPlainText().endsWith(QStringLiteral("late line\n")));
    EXPECT_TRUE(edit.toPlainText().startsWith(QStringLiteral("typed ")));
    EXPECT_FALSE(edit.document()->isUndoAvailable());

    Doc().View().OnClearOutput();
    EXPECT_TRUE(edit.toPlainText().isEmpty());
    // Undo after clearing must not bring the old output back.
    edit.undo();
    EXPECT_TRUE(edit.toPlainText().isEmpty());
}

TEST_F(PanelWindowTest, SaveWritesPlainTextOrHtml)
{
    Start();
    // Replies are used in order: the first name goes to Save, the second to Save As.
    ui.saveReplies = {dir.filePath(QStringLiteral("out.txt")).toStdString(),
                      dir.filePath(QStringLiteral("out.html")).toStdString()};
    Frame().OnCommand(Cmd::FileSave);
    Frame().OnCommand(Cmd::FileSaveAs);

    QFile text(dir.filePath(QStringLiteral("out.txt")));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(text.readAll()), Window().Edit().toPlainText());
    QFile html(dir.filePath(QStringLiteral("out.html")));
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    const QString saved = QString::fromUtf8(html.readAll());
    EXPECT_TRUE(saved.contains(QStringLiteral("<html"))) << saved.left(80).toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral("Get PipeInfo")));
    // Save As suggested the name the first save chose.
    ASSERT_EQ(ui.saveDialogs.size(), 2u);
    EXPECT_FALSE(ui.saveDialogs[0].defaultFileName.empty());
    EXPECT_EQ(ui.saveDialogs[1].defaultFileName, dir.filePath(QStringLiteral("out.txt")).toStdString());
}

TEST_F(PanelWindowTest, ClosingWithAStuckOperationWarnsOnceAndCloses)
{
    Start();
    // Caps the wait for the worker at 20 ms, so a request for several seconds returns after 20 ms
    // while one for 10 ms keeps its 10. The operation below stays stuck, and the full wait would
    // only slow the test.
    gui->App().m_waitForWorker = [](ManualResetEvent& done, std::chrono::milliseconds asked) {
        return done.WaitFor(std::min<std::chrono::milliseconds>(asked, 20ms));
    };
    // Must come before the operation is sent, so that this request is the one held in the driver.
    sim->Device(0)->BlockNextCall();
    Doc().View().SendOp(Op::GetDeviceDesc);
    ASSERT_EQ(Doc().Frame().m_nPendingOps, 1);

    Frame().SubWindowOf(Doc())->close();
    // The window has to go although its operation is still held; the release comes further down.
    EXPECT_TRUE(ProcessEventsUntil([this] { return Panels().empty(); }));
    int warnings = 0;
    for (const auto& message : ui.messages)
        warnings += message.text.find("Operations are pending") != std::string::npos;
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(Frame().MdiArea().subWindowList().isEmpty());

    // The request outlives its window. Once the driver lets it go, the count of live requests must
    // fall to 0, which shows that it was given up properly and leaves nothing running into the
    // next test.
    sim->Device(0)->ReleaseBlocked();
    EXPECT_TRUE(ProcessEventsUntil([] { return LiveRequestCount() == 0; }));
}

} // namespace
} // namespace varnel::test
