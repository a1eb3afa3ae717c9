/*
 * Checks the main window's fixed parts: title, menus, actions, shortcuts, bars and the device
 * selection dock. Each test starts the frame through GuiFixture, sends commands by id through
 * OnCommand or triggers the action itself, and compares the widgets with the exact texts and
 * states expected. Much of this depends on whether a control panel is active, so several tests
 * close the only panel and look at the same things again. After a close they let pending events
 * run before they read the menus.
 */
#include "GuiFixture.h"

#include "gui/shell/CommandActions.h"
#include "gui/shell/GuiIds.h"
#include "panel/CommandIds.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QMap>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOption>
#include <QToolBar>

namespace varnel::test {
namespace {

class MainWindowTest : public GuiFixture {};

// Titles keep their "&" marker, so a comparison covers the mnemonic as well as the word.
QStringList Titles(const QList<QMenu*>& menus)
{
    QStringList titles;
    for (QMenu* menu : menus)
        titles << menu->title();
    return titles;
}

TEST_F(MainWindowTest, AfterStartUpOnePanelPerDeviceWithTheMainBars)
{
    Start("board,board");
    ASSERT_EQ(Panels().size(), 2u);
    EXPECT_EQ(Doc(0).Title(), "Vexa-0");
    EXPECT_EQ(Doc(1).Title(), "Vexa-1");
    // The panel opened last is the active one, and the frame's title names it.
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Vexa Control Panel - Vexa-1"));

    EXPECT_FALSE(Frame().ToolBar().isHidden());
    EXPECT_EQ(Frame().toolBarArea(&Frame().ToolBar()), Qt::TopToolBarArea);
    EXPECT_FALSE(Frame().StatusBar().isHidden());
    // The idle prompt is a label of its own and not a status bar message, so the message is empty
    // while the prompt shows.
    EXPECT_TRUE(Frame().StatusBar().currentMessage().isEmpty());
    EXPECT_EQ(Frame().IdlePrompt().text(), QStringLiteral("For Help, press F1"));
    // The key indicators are found by object name, which is the same as their text.
    for (const char* key : {"CAP", "NUM", "SCRL"})
        EXPECT_NE(Frame().StatusBar().findChild<QLabel*>(QString::fromLatin1(key)), nullptr) << key;

    QDockWidget& usb = Frame().UsbDevsBar();
    // Hidden, yet already floating with no area to dock in, so the first time it is shown it
    // appears as a window of its own.
    EXPECT_TRUE(usb.isHidden());
    EXPECT_TRUE(usb.isFloating());
    EXPECT_EQ(usb.windowTitle(), QStringLiteral("USB Device Selection"));
    EXPECT_EQ(usb.allowedAreas(), Qt::NoDockWidgetArea);
}

// Every window's buttons show the same faces and extension arrows: drawn once, then shared.
TEST_F(MainWindowTest, WindowsShareTheirButtonFacesAndStyleIcons)
{
    Start("board,board");
    ASSERT_EQ(Panels().size(), 2u);
    QAction* first = Window(0).ButtonAction(Id::LoadEeprom);
    QAction* second = Window(1).ButtonAction(Id::LoadEeprom);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->icon().isNull());
    // Equal cache keys mean both icons share the same data; two icons drawn separately would
    // differ here even if they looked alike.
    EXPECT_EQ(first->icon().cacheKey(), second->icon().cacheKey());

    QStyleOption option;
    // The style is asked twice for the same icon. Building a new one on each call would give two
    // different keys.
    const QIcon arrow = QApplication::style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &option);
    EXPECT_FALSE(arrow.isNull());
    EXPECT_EQ(arrow.cacheKey(),
              QApplication::style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &option).cacheKey());
}

TEST_F(MainWindowTest, MenusFollowTheActiveWindow)
{
    Start();
    ASSERT_TRUE(Frame().ShowsPanelMenu());
    // Edit, Window and Options belong to the panel's menu set and go when the last panel closes.
    EXPECT_EQ(Titles(Frame().CurrentMenus()), (QStringList{"&File", "&Edit", "&View", "&Window", "&Options", "&Help"}));
    EXPECT_EQ(Frame().Actions().Find(Cmd::HelpWebSite)->text(), QStringLiteral("Go to CorvidChips Website..."));

    Frame().OnCommand(Cmd::FileClose);
    QApplication::processEvents();
    EXPECT_TRUE(Panels().empty());
    EXPECT_FALSE(Frame().ShowsPanelMenu());
    EXPECT_EQ(Titles(Frame().CurrentMenus()), (QStringList{"&File", "&View", "&Help"}));
    // The command id stays the same while its text changes with the menu set.
    EXPECT_EQ(Frame().Actions().Find(Cmd::HelpWebSite)->text(), QStringLiteral("Go to Update Website..."));
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Vexa Control Panel"));
    // Without a document its commands are greyed.
    Frame().UpdateCommandUi();
    // Save needs a document to act on, while opening all devices has to work with none open.
    EXPECT_FALSE(Frame().Actions().Find(Cmd::FileSave)->isEnabled());
    EXPECT_TRUE(Frame().Actions().Find(Cmd::FileOpenAllDevs)->isEnabled());
}

TEST_F(MainWindowTest, ActionsCarryPromptToolTipAndAccelerators)
{
    Start();
    QAction* save = Frame().Actions().Find(Cmd::FileSave);
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->statusTip(), QStringLiteral("Save the active document"));
    EXPECT_EQ(save->toolTip(), QStringLiteral("Save"));
    EXPECT_EQ(Frame().Actions().Find(Cmd::HelpWebSite)->statusTip(),
              QStringLiteral("Connect to CorvidChips Download Page"));
    // The order counts: Qt treats the first shortcut as the primary one and shows it in the menu.
    EXPECT_EQ(Frame().Actions().Find(Cmd::EditUndo)->shortcuts(),
              (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)}));
    EXPECT_EQ(Frame().Actions().Find(Cmd::EditFindNext)->shortcut(), QKeySequence(Qt::Key_F3));

    // Separators are written as "|", so the grouping of the buttons is compared along with their
    // order.
    QStringList buttons;
    for (QAction* action : Frame().ToolBar().actions())
        buttons << (action->isSeparator() ? QStringLiteral("|") : action->toolTip());
    EXPECT_EQ(buttons, (QStringList{"Save", "|", "Cut", "Copy", "Paste", "|", "Print", "About"}));
}

TEST_F(MainWindowTest, LinuxKeysCloseAndQuitAndNoMenuSharesAMnemonic)
{
    Start();
    using K = QKeySequence;
    // The keys close the active window (KeysAndMenusTest); File Close closes the document.
    EXPECT_TRUE(Frame().Actions().Find(Cmd::FileClose)->shortcuts().isEmpty());
    EXPECT_EQ(Frame().Actions().Find(Cmd::AppExit)->shortcuts(), QList<K>{K(Qt::CTRL | Qt::Key_Q)});
    // Each key is one command's only: no other action of the window takes it.
    for (const K& key : {K(Qt::CTRL | Qt::Key_W), K(Qt::CTRL | Qt::Key_F4), K(Qt::CTRL | Qt::Key_Q)}) {
        // Counts over every action below the frame, including those of the panel windows. With two
        // holders in reach Qt would report the key as ambiguous and trigger neither.
        int holders = 0;
        for (QAction* action : Frame().findChildren<QAction*>())
            holders += action->shortcuts().contains(key) ? 1 : 0;
        EXPECT_EQ(holders, 1) << key.toString().toStdString();
    }

    // Within one menu every mnemonic letter is taken once: the menus of a control panel, then
    // (once Ctrl+W has closed the only window) the main window's own.
    const auto checkMnemonics = [this] {
        for (QMenu* menu : Frame().CurrentMenus()) {
            QMap<QChar, QString> taken;
            for (QAction* action : menu->actions()) {
                const QString text = action->text();
                const qsizetype amp = text.indexOf(QLatin1Char('&'));
                // Entries without a marker, with nothing after it, or hidden have no letter to
                // clash. In a text such as "E&xit" the marker is at 1 and the letter taken is "x".
                if (amp < 0 || amp + 1 >= text.size() || !action->isVisible())
                    continue;
                const QChar letter = text.at(amp + 1).toLower();
                // Letters are compared in lower case because a mnemonic ignores case. The failure
                // text names both entries that want the letter.
                EXPECT_FALSE(taken.contains(letter)) << menu->title().toStdString() << ": " << text.toStdString()
                                                     << " and " << taken[letter].toStdString();
                taken[letter] = text;
            }
        }
    };
    ASSERT_EQ(Panels().size(), 1u);
    ASSERT_TRUE(Frame().ShowsPanelMenu());
    checkMnemonics();
    // Closes the document through the action itself, which works although it has no shortcut.
    Frame().Actions().Find(Cmd::FileClose)->trigger();
    EXPECT_TRUE(Panels().empty());
    QApplication::processEvents();
    EXPECT_FALSE(Frame().ShowsPanelMenu());
    checkMnemonics();
}

TEST_F(MainWindowTest, ViewEntriesOfTheMainWindowToggleItsBars)
{
    Start();
    struct Case {
        unsigned id;
        QWidget* bar;
    };
    // The first two bars start out shown and the device selection starts hidden, so the toggle is
    // tried from both states.
    for (const Case& c : {Case{Cmd::ViewToolbar, &Frame().ToolBar()}, Case{Cmd::ViewStatusBar, &Frame().StatusBar()},
                          Case{Cmd::ViewUsbDevs, &Frame().UsbDevsBar()}}) {
        // isHidden() tells whether the bar itself was hidden, whether or not the frame is on
        // screen; isVisible() would depend on both.
        const bool shown = !c.bar->isHidden();
        EXPECT_EQ(Frame().IsCommandChecked(c.id), shown) << c.id;
        Frame().OnCommand(c.id);
        EXPECT_EQ(c.bar->isHidden(), shown) << c.id;
        EXPECT_EQ(Frame().IsCommandChecked(c.id), !shown) << c.id;
        // The menu's check mark must already agree with the bar, with no UpdateCommandUi call in
        // between.
        EXPECT_EQ(Frame().Actions().Find(c.id)->isChecked(), !shown) << c.id;
        // A second command must undo the first and leave the bar as it was found.
        Frame().OnCommand(c.id);
        EXPECT_EQ(c.bar->isHidden(), !shown) << c.id;
    }
}

TEST_F(MainWindowTest, DeviceSelectionBarFloatsNearItsPlaceAndNeverDocks)
{
    Start();
    Frame().OnCommand(Cmd::ViewUsbDevs);
    QDockWidget& usb = Frame().UsbDevsBar();
    ASSERT_FALSE(usb.isHidden());
    EXPECT_TRUE(usb.isFloating());
    for (Qt::DockWidgetArea area :
         {Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea, Qt::TopDockWidgetArea, Qt::BottomDockWidgetArea})
        EXPECT_FALSE(usb.isAreaAllowed(area)) << area;
    // The distance is |dx| + |dy|, which leaves some room for the window system's placement: (70,
    // 315) is 35 away and passes, (80, 315) is 45 away and fails.
    EXPECT_LE((usb.pos() - QPoint(50, 300)).manhattanLength(), 40);
    auto* picture = usb.findChild<QLabel*>(QStringLiteral("devicePicture"));
    ASSERT_NE(picture, nullptr);
    // The picture is expected at exactly this pixel size, so scaling it to fit the dock would fail
    // here.
    EXPECT_EQ(picture->pixmap().size(), QSize(214, 340));
}

} // namespace
} // namespace varnel::test
