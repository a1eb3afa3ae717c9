/*
 * Checks how the main frame arranges and labels its windows, docks and bars, using the real
 * widgets. A test starts the frame with the devices it names, acts through commands, resizing or
 * Qt events sent straight to a widget, and then reads menus, geometry or visibility. The tool bar
 * tests share PanelBars, which brings the layout up to date, and OverflowMark, which finds the
 * button Qt shows when a bar is too narrow. Reading a bar's controls after a resize without
 * PanelBars could show the state of the old width.
 */
#include "GuiFixture.h"

#include "gui/shell/ChildFrame.h"
#include "gui/shell/GuiIds.h"
#include "panel/CommandIds.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QToolBar>
#include <QToolButton>

#include <vector>

namespace varnel::test {
namespace {

class MainFrameWindowsTest : public GuiFixture {};

TEST_F(MainFrameWindowsTest, WindowMenuListsTheOpenWindowsWithTheActiveOneChecked)
{
    Start("board,board");
    gui->App().HexEditors().OpenNewDocument();
    // The first panel is made active, so the panel menus are in place and the check mark belongs
    // on entry 1.
    Frame().MdiArea().setActiveSubWindow(Frame().SubWindowOf(Doc(0)));
    ASSERT_TRUE(Frame().ShowsPanelMenu());
    // Window is fourth only in the menu set of a control panel; the title check below catches a
    // changed order.
    QMenu* window = Frame().CurrentMenus()[3];
    ASSERT_EQ(window->title(), QStringLiteral("&Window"));
    for (int round = 0; round < 2; ++round) { // listed afresh each time, never twice
        // The window list is filled in when the menu is about to show, so the signal is emitted by
        // hand and no pop-up has to open.
        emit window->aboutToShow();
        QStringList entries;
        for (QAction* action : window->actions())
            if (!action->isSeparator())
                entries << action->text() + (action->isChecked() ? QStringLiteral(" *") : QString());
        EXPECT_EQ(entries, (QStringList{"&New Window", "&Cascade", "&Tile", "&Arrange Icons", "&1 Vexa-0 *",
                                        "&2 Vexa-1", "&3 HexEdit_1"}));
    }
    // The window entries end the menu, so the last action is the hex editor's, and triggering it
    // must activate that window.
    window->actions().last()->trigger();
    EXPECT_EQ(Frame().MdiArea().currentSubWindow()->windowTitle(), QStringLiteral("HexEdit_1"));

    // Arrange Icons lines up the minimised windows along the bottom.
    for (QMdiSubWindow* sub : Frame().MdiArea().subWindowList())
        sub->showMinimized();
    Frame().OnCommand(Cmd::WindowArrange);
    const QList<QMdiSubWindow*> subs = Frame().MdiArea().subWindowList();
    // QRect::bottom() is top + height - 1, so a window that touches the lower edge ends at the
    // viewport's height less one.
    for (QMdiSubWindow* sub : subs)
        EXPECT_EQ(sub->geometry().bottom(), Frame().MdiArea().viewport()->height() - 1);
    EXPECT_LT(subs[0]->x(), subs[1]->x());
}

TEST_F(MainFrameWindowsTest, TheDeviceSelectionBarCannotBeTurnedBackIntoADockedBar)
{
    Start("board", [] { return 0; });
    QDockWidget& usb = Frame().UsbDevsBar();
    // Qt lets a double click on the title switch a dock between floating and docked only when this
    // feature is set. The click sent below shows that the switch is really off.
    EXPECT_FALSE(usb.features().testFlag(QDockWidget::DockWidgetFloatable));
    Frame().OnCommand(Cmd::ViewUsbDevs);
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(20, 5), usb.mapToGlobal(QPointF(20, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&usb, &click);
    EXPECT_TRUE(usb.isFloating());
    EXPECT_TRUE(usb.isVisible());

    // Docked as a drag onto the frame's edge would dock it: it floats again at once.
    usb.setFloating(false);
    // The return to floating is waited for, as it may need a turn of the event loop.
    EXPECT_TRUE(ProcessEventsUntil([&usb] { return usb.isFloating(); }));
}

TEST_F(MainFrameWindowsTest, EveryFieldBarAndDockHasAnAccessibleName)
{
    Start();
    ASSERT_NE(Window().ToolBarOf(Id::BarVendor), nullptr); // the bars are built
    QStringList unnamed;
    // Collects the unnamed widgets instead of failing at the first, so one run reports them all.
    const auto check = [&unnamed](QWidget& widget) {
        if (widget.accessibleName().isEmpty())
            unnamed << widget.metaObject()->className() + QStringLiteral(" ") + widget.objectName();
    };
    for (QDockWidget* bar : Frame().findChildren<QDockWidget*>())
        check(*bar);
    for (QToolBar* bar : Frame().findChildren<QToolBar*>())
        check(*bar);
    EXPECT_EQ(Window().ToolBarOf(Id::BarReset)->accessibleName(), QStringLiteral("Reset Pipe"));
    // The line edit inside an editable combo box is passed over, since the combo box carries the
    // name and is checked itself.
    for (QLineEdit* field : Frame().findChildren<QLineEdit*>())
        if (!qobject_cast<QComboBox*>(field->parentWidget()))
            check(*field);
    for (QComboBox* field : Frame().findChildren<QComboBox*>())
        check(*field);
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QStringLiteral(", ")).toStdString();
}

// The bars of a control panel window as they are laid out now.
std::vector<QToolBar*> PanelBars(PanelWindow& window)
{
    std::vector<QToolBar*> bars;
    // A bar that does not exist is left out, so the result can be shorter than this list and
    // callers that need every bar check its size.
    for (const unsigned id :
         {Id::BarOps, Id::BarReset, Id::BarUnary, Id::BarConfig, Id::BarVendor, Id::BarIso, Id::BarBulk})
        if (QToolBar* bar = window.ToolBarOf(id))
            bars.push_back(bar);
    // Carries out a pending layout now, then lets the bars handle their resize events, which is
    // when they show or hide their overflow marks.
    window.layout()->activate();
    QApplication::processEvents();
    return bars;
}

// Finds the button by the object name Qt gives it internally. The result is null if the bar has no
// such child, and a Qt that renamed it would break the tests that use it.
QToolButton* OverflowMark(QToolBar& bar)
{
    return bar.findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
}

TEST_F(MainFrameWindowsTest, AtTheDefaultSizeNoBarControlHidesBehindTheOverflowMark)
{
    Start();
    const std::vector<QToolBar*> bars = PanelBars(Window());
    ASSERT_EQ(bars.size(), 7u);
    for (QToolBar* bar : bars) {
        SCOPED_TRACE(bar->accessibleName().toStdString());
        ASSERT_NE(OverflowMark(*bar), nullptr);
        EXPECT_FALSE(OverflowMark(*bar)->isVisible());
        for (QAction* action : bar->actions()) {
            if (QWidget* widget = bar->widgetForAction(action)) {
                EXPECT_TRUE(widget->isVisible()) << action->text().toStdString();
            }
        }
        EXPECT_LE(bar->geometry().right(), Window().width());
    }
}

TEST_F(MainFrameWindowsTest, TheOverflowPopUpClosesWithEscape)
{
    Start();
    QMdiSubWindow* sub = Frame().findChild<QMdiArea*>()->subWindowList().front();
    // Narrow enough that at least one bar can't show all its controls.
    sub->resize(500, 500);
    std::vector<QToolBar*> bars = PanelBars(Window());
    QToolButton* mark = nullptr;
    // Any bar with a visible mark will do; the last one found is kept.
    for (QToolBar* bar : bars)
        if (OverflowMark(*bar)->isVisible())
            mark = OverflowMark(*bar);
    ASSERT_NE(mark, nullptr) << "a window 500 wide has bars too wide for it";
    // The mark is a checkable button, and its checked state tells whether the pop-up is open.
    mark->click();
    ASSERT_TRUE(mark->isChecked());
    // Escape where the keyboard focus is, in the output view.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(Window().centralWidget(), &escape);
    EXPECT_FALSE(mark->isChecked());
    // Escape elsewhere is left alone while the pop-up is closed.
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    again.ignore();
    QApplication::sendEvent(Window().centralWidget(), &again);
    EXPECT_FALSE(mark->isChecked());
}

// Whether a widget shows on its bar, or waits behind the bar's overflow mark.
bool OnBar(QWidget& widget, QToolBar& bar)
{
    // Asks relative to the bar, so the answer doesn't depend on whether the bar or its window is
    // itself on screen.
    return widget.isVisibleTo(&bar);
}

TEST_F(MainFrameWindowsTest, ALabelAndItsFieldGoBehindTheOverflowMarkTogether)
{
    Start();
    Frame().OnCommand(Cmd::OptionsAllCommands);
    QMdiSubWindow* sub = Frame().findChild<QMdiArea*>()->subWindowList().front();
    int pairsSeen = 0;
    // Goes from 1100 down to 400 in 21 widths, so that the point where controls overflow passes
    // across many pairs.
    for (int width = 1100; width >= 400; width -= 35) {
        sub->resize(width, 500);
        for (QToolBar* bar : PanelBars(Window())) {
            for (QLabel* label : bar->findChildren<QLabel*>()) {
                // A label is paired with its field by name: " Pipe: " becomes "Pipe", which must
                // equal the field's accessible name.
                const QString name = label->text().trimmed().remove(QLatin1Char(':'));
                for (QWidget* field : bar->findChildren<QWidget*>()) {
                    if (field == label || field->accessibleName() != name ||
                        !(qobject_cast<QLineEdit*>(field) || qobject_cast<QComboBox*>(field)))
                        continue;
                    ++pairsSeen;
                    EXPECT_EQ(OnBar(*label, *bar), OnBar(*field, *bar)) << name.toStdString() << " at width " << width;
                }
            }
        }
    }
    // Without a single pair the loops above would pass while checking nothing.
    EXPECT_GT(pairsSeen, 0);
}

TEST_F(MainFrameWindowsTest, ADropDownRowHasRoomAroundItsText)
{
    Start();
    QToolBar* bar = Window().ToolBarOf(Id::BarBulk);
    ASSERT_NE(bar, nullptr);
    // The field's object name is its id written in decimal.
    auto* data = bar->findChild<QComboBox*>(QString::number(Id::BlkData));
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->count(), 1); // a history of one entry
    // A row only as tall as the font would leave no room above and below the text.
    EXPECT_GT(data->view()->sizeHintForRow(0), data->fontMetrics().height());
}

TEST_F(MainFrameWindowsTest, CascadeKeepsEveryTitleBarInTheArea)
{
    Start("board,board,board,board");
    auto* area = Frame().findChild<QMdiArea*>();
    for (const QSize size : {QSize(1100, 800), QSize(700, 500)}) {
        Frame().resize(size);
        QApplication::processEvents();
        Frame().OnCommand(Cmd::WindowCascade);
        // Subwindow geometry is in viewport coordinates, so the two can be compared directly.
        const QRect room = area->viewport()->rect();
        int lastX = -1;
        // Stacking order runs from the bottom window to the top one, so x must rise strictly from
        // each to the next. Starting at -1 allows the first window to sit at 0.
        for (QMdiSubWindow* sub : area->subWindowList(QMdiArea::StackingOrder)) {
            SCOPED_TRACE(sub->windowTitle().toStdString());
            EXPECT_TRUE(room.contains(sub->geometry().topLeft())) << size.width();
            EXPECT_LE(sub->geometry().right(), room.right()) << size.width();
            EXPECT_GT(sub->x(), lastX); // each one further in, the top one last
            lastX = sub->x();
        }
        EXPECT_EQ(area->subWindowList(QMdiArea::StackingOrder).size(), 4);
    }
}

} // namespace
} // namespace varnel::test
