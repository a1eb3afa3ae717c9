#include "GuiFixture.h"

#include "gui/ChildFrame.h"
#include "gui/GuiIds.h"
#include "panel/CommandIds.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QToolBar>

namespace varnel::test {
namespace {

class MainFrameWindowsTest : public GuiFixture {};

TEST_F(MainFrameWindowsTest, WindowMenuListsTheOpenWindowsWithTheActiveOneChecked)
{
    Start("board,board");
    gui->App().HexEditors().OpenNewDocument();
    Frame().MdiArea().setActiveSubWindow(Frame().SubWindowOf(Doc(0)));
    ASSERT_TRUE(Frame().ShowsPanelMenu());
    QMenu* window = Frame().CurrentMenus()[3];
    ASSERT_EQ(window->title(), QStringLiteral("&Window"));
    for (int round = 0; round < 2; ++round) { // listed afresh each time, never twice
        emit window->aboutToShow();
        QStringList entries;
        for (QAction* action : window->actions())
            if (!action->isSeparator())
                entries << action->text() + (action->isChecked() ? QStringLiteral(" *") : QString());
        EXPECT_EQ(entries, (QStringList{"&New Window", "&Cascade", "&Tile", "&Arrange Icons", "&1 Vexa-0 *",
                                        "&2 Vexa-1", "&3 HexEdit_1"}));
    }
    window->actions().last()->trigger();
    EXPECT_EQ(Frame().MdiArea().currentSubWindow()->windowTitle(), QStringLiteral("HexEdit_1"));

    // Arrange Icons lines up the minimised windows along the bottom.
    for (QMdiSubWindow* sub : Frame().MdiArea().subWindowList())
        sub->showMinimized();
    Frame().OnCommand(Cmd::WindowArrange);
    const QList<QMdiSubWindow*> subs = Frame().MdiArea().subWindowList();
    for (QMdiSubWindow* sub : subs)
        EXPECT_EQ(sub->geometry().bottom(), Frame().MdiArea().viewport()->height() - 1);
    EXPECT_LT(subs[0]->x(), subs[1]->x());
}

TEST_F(MainFrameWindowsTest, TheDeviceSelectionBarCannotBeTurnedBackIntoADockedBar)
{
    Start("board", [] { return 0; });
    QDockWidget& usb = Frame().UsbDevsBar();
    EXPECT_FALSE(usb.features().testFlag(QDockWidget::DockWidgetFloatable));
    Frame().OnCommand(Cmd::ViewUsbDevs);
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(20, 5), usb.mapToGlobal(QPointF(20, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&usb, &click);
    EXPECT_TRUE(usb.isFloating());
    EXPECT_TRUE(usb.isVisible());

    // Docked as a drag onto the frame's edge would dock it: it floats again at once.
    usb.setFloating(false);
    EXPECT_TRUE(ProcessEventsUntil([&usb] { return usb.isFloating(); }));
}

TEST_F(MainFrameWindowsTest, EveryFieldAndDockHasAnAccessibleName)
{
    Start();
    ASSERT_NE(Window().ToolBarOf(Id::BarVendor), nullptr); // the bars are built
    QStringList unnamed;
    const auto check = [&unnamed](QWidget& widget) {
        if (widget.accessibleName().isEmpty())
            unnamed << widget.metaObject()->className() + QStringLiteral(" ") + widget.objectName();
    };
    for (QDockWidget* bar : Frame().findChildren<QDockWidget*>())
        check(*bar);
    for (QLineEdit* field : Frame().findChildren<QLineEdit*>())
        if (!qobject_cast<QComboBox*>(field->parentWidget()))
            check(*field);
    for (QComboBox* field : Frame().findChildren<QComboBox*>())
        check(*field);
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QStringLiteral(", ")).toStdString();
}

} // namespace
} // namespace varnel::test
