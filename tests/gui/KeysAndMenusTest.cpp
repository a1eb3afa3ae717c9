// The keyboard as a user meets it: keys typed into the real windows go through Qt's shortcut
// map and focus chain, and the menu bar follows the active window.
#include "GuiFixture.h"

#include "gui/devices/UsbDevicesWindow.h"
#include "gui/hexedit/HxEdFrm.h"
#include "gui/shell/GuiIds.h"
#include "panel/CommandIds.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>

namespace varnel::test {
namespace {

class KeysAndMenusTest : public GuiFixture {
protected:
    // The main window shown and active, so that its shortcuts take keys.
    bool Activate()
    {
        Frame().show();
        Frame().activateWindow();
        return QTest::qWaitForWindowActive(&Frame(), 2000);
    }

    Document* NewHexEditor()
    {
        Document* doc = gui->App().HexEditors().OpenNewDocument();
        QApplication::processEvents();
        return doc;
    }

    QStringList MenuBarTitles()
    {
        QStringList titles;
        for (QAction* entry : Frame().menuBar()->actions())
            titles << entry->text();
        return titles;
    }
};

// The keys close the active window only; File Close still closes the document. On the last
// window of a document the keys close the document too, and they close USB Devices (which has
// no document) as well.
TEST_F(KeysAndMenusTest, CtrlWAndCtrlF4CloseTheActiveWindowOnly)
{
    for (const QKeyCombination key : {Qt::CTRL | Qt::Key_F4, Qt::CTRL | Qt::Key_W}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        Start("board");
        ASSERT_TRUE(Activate());
        Document* doc = NewHexEditor();
        ASSERT_NE(doc, nullptr);
        Frame().OnCommand(Cmd::WindowNew);
        ASSERT_EQ(Frame().WindowsOf(*doc).size(), 2u);
        QMdiSubWindow* second = Frame().MdiArea().currentSubWindow();

        QTest::keyClick(&Frame(), key.key(), key.keyboardModifiers());
        ASSERT_TRUE(ProcessEventsUntil([&] { return Frame().WindowsOf(*doc).size() == 1; }));
        EXPECT_EQ(gui->App().HexEditors().Documents().size(), 1u) << "the document stays open";
        EXPECT_NE(Frame().WindowsOf(*doc).front(), second);

        Frame().MdiArea().setActiveSubWindow(Frame().WindowsOf(*doc).front());
        QTest::keyClick(&Frame(), key.key(), key.keyboardModifiers());
        EXPECT_TRUE(ProcessEventsUntil([&] { return gui->App().HexEditors().Documents().empty(); }));

        Frame().OnCommand(Cmd::ViewUsbDevices);
        ASSERT_NE(Frame().MdiArea().currentSubWindow(), nullptr);
        ASSERT_TRUE(qobject_cast<UsbDevicesWindow*>(Frame().MdiArea().currentSubWindow()->widget()));
        QTest::keyClick(&Frame(), key.key(), key.keyboardModifiers());
        EXPECT_TRUE(ProcessEventsUntil([&] {
            for (QMdiSubWindow* sub : Frame().MdiArea().subWindowList())
                if (qobject_cast<UsbDevicesWindow*>(sub->widget()))
                    return false;
            return true;
        }));
        EXPECT_EQ(Panels().size(), 1u) << "the control panel stays";
        TearDown();
    }
}

// Tab leaves the output view without typing into it, the bar buttons take focus by Tab, and
// Ctrl+Tab still goes to the next window.
TEST_F(KeysAndMenusTest, TabLeavesTheOutputViewAndBarButtonsTakeTabFocus)
{
    Start("board,board");
    ASSERT_EQ(Panels().size(), 2u);
    ASSERT_TRUE(Activate());
    Frame().MdiArea().setActiveSubWindow(Frame().SubWindowOf(Doc(0)));
    PanelWindow& panel = Window(0);
    panel.EnsureBars();
    QApplication::processEvents();
    QTextEdit& output = panel.Edit();
    output.setFocus();
    ASSERT_TRUE(ProcessEventsUntil([&] { return output.hasFocus(); }));
    const QString before = output.toPlainText();

    QTest::keyClick(&output, Qt::Key_Tab);
    EXPECT_FALSE(output.hasFocus());
    EXPECT_EQ(output.toPlainText(), before);

    // The bar buttons take focus by Tab, as the fields between them do.
    QAction* eeprom = panel.ButtonAction(Id::LoadEeprom);
    ASSERT_NE(eeprom, nullptr);
    for (QToolBar* bar : panel.findChildren<QToolBar*>())
        if (QWidget* button = bar->widgetForAction(eeprom)) {
            EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus);
        }

    QMdiSubWindow* first = Frame().MdiArea().currentSubWindow();
    output.setFocus();
    QTest::keyClick(&output, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(ProcessEventsUntil([&] { return Frame().MdiArea().currentSubWindow() != first; }));
    EXPECT_EQ(output.toPlainText(), before);
}

// Options > Enable All Commands is reached by Alt+O, A.
TEST_F(KeysAndMenusTest, EveryOptionsEntryHasAMnemonic)
{
    Start("board");
    ASSERT_TRUE(Frame().ShowsPanelMenu());
    QMenu* options = Frame().CurrentMenus().at(4);
    ASSERT_EQ(options->title(), QStringLiteral("&Options"));
    QStringList keys;
    for (QAction* action : options->actions()) {
        if (action->isSeparator())
            continue;
        const qsizetype amp = action->text().indexOf(QLatin1Char('&'));
        ASSERT_GE(amp, 0) << action->text().toStdString();
        keys << action->text().mid(amp + 1, 1).toLower();
    }
    keys.removeDuplicates();
    EXPECT_EQ(keys.size(), 3);
}

// A window without a document of its own (USB Devices, the device tree) keeps File, View,
// Window, Options and Help; with no window left the menu bar goes back to File, View, Help.
TEST_F(KeysAndMenusTest, MenusThatStillApplyStayWhileAWindowWithoutPanelMenuIsActive)
{
    Start("board");
    const QStringList kept{"&File", "&View", "&Window", "&Options", "&Help"};
    Frame().OnCommand(Cmd::ViewUsbDevices);
    QApplication::processEvents();
    ASSERT_FALSE(Frame().ShowsPanelMenu());
    EXPECT_EQ(MenuBarTitles(), kept);
    // Tile works from there.
    QMenu* window = Frame().CurrentMenus().at(2);
    Frame().UpdateCommandUi();
    EXPECT_TRUE(Frame().Actions().Find(Cmd::WindowTile)->isEnabled());
    EXPECT_TRUE(window->actions().contains(Frame().Actions().Find(Cmd::WindowTile)));

    Frame().MdiArea().setActiveSubWindow(Frame().SubWindowOf(Doc()));
    EXPECT_TRUE(Frame().ShowsPanelMenu());
    EXPECT_EQ(MenuBarTitles(), (QStringList{"&File", "&Edit", "&View", "&Window", "&Options", "&Help"}));

    Frame().MdiArea().closeAllSubWindows();
    EXPECT_TRUE(ProcessEventsUntil([&] { return Frame().MdiArea().subWindowList().isEmpty(); }));
    EXPECT_EQ(MenuBarTitles(), (QStringList{"&File", "&View", "&Help"}));
}

} // namespace
} // namespace varnel::test
