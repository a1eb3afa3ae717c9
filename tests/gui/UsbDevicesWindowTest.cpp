/*
 * Drives the USB Devices window over simulated boards, from the menu entry that opens it to the
 * tree, the details pane and the panel windows that a double-click brings up. The tests start
 * without panels, open the window through its action, and wait for the device nodes, because the
 * tree follows plugging and unplugging through the event loop. Selecting a node or triggering the
 * check changes the details at once, so these are read without waiting. Device nodes are looked up
 * anew by number after a change instead of being kept across it.
 */
#include "GuiFixture.h"

#include "gui/devices/UsbDevicesWindow.h"
#include "gui/shell/GuiIds.h"
#include "panel/view/TolmView.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTreeWidget>

namespace varnel::test {
namespace {

// The steps shared by these tests. They go through the real menu action and real mouse events, so
// the links from menu and tree to the window are tested too.
class UsbDevicesWindowTest : public GuiFixture {
protected:
    // View > USB Devices, and the window it brings forward.
    UsbDevicesWindow* ChooseUsbDevices()
    {
        QAction* action = Frame().Actions().Find(Cmd::ViewUsbDevices);
        // ASSERT macros cannot be used in a function that returns a value, so the failure is
        // recorded here and null is returned for the caller to stop on.
        EXPECT_NE(action, nullptr);
        if (!action)
            return nullptr;
        action->trigger();
        QMdiSubWindow* sub = Frame().MdiArea().activeSubWindow();
        // Null also when some other kind of window is in front, so a caller's null check proves
        // that the right one came forward.
        return sub ? qobject_cast<UsbDevicesWindow*>(sub->widget()) : nullptr;
    }

    int UsbDevicesWindows()
    {
        int count = 0;
        // Panel windows share the same area. The cast gives null for them and they add nothing to
        // the count.
        for (QMdiSubWindow* sub : Frame().MdiArea().subWindowList())
            count += qobject_cast<UsbDevicesWindow*>(sub->widget()) ? 1 : 0;
        return count;
    }

    // Until the device's node is there with its ids read.
    static bool WaitForDevice(UsbDevicesWindow& window, unsigned number)
    {
        // A node can be there before its ids have been read, so the wait asks for both. Waiting
        // for the node alone could let a test go on too early.
        return ProcessEventsUntil([&window, number] {
            QTreeWidgetItem* item = window.DeviceItem(number);
            return item && item->text(0).contains(QStringLiteral("1209:0001"));
        });
    }

    // Searches depth first for a node whose whole label matches. A child is compared before its
    // own subtree is entered, and the starting item itself is not compared. A null item ends the
    // loop at once and gives null, so the result of DeviceItem can be passed in unchecked.
    static QTreeWidgetItem* Below(QTreeWidgetItem* item, const QString& label)
    {
        for (int i = 0; item && i < item->childCount(); ++i) {
            if (item->child(i)->text(0) == label)
                return item->child(i);
            if (QTreeWidgetItem* found = Below(item->child(i), label))
                return found;
        }
        return nullptr;
    }

    // A double-click on the item's label, as the mouse gives it.
    static void DoubleClick(QTreeWidget& tree, QTreeWidgetItem* item)
    {
        // Comes first because the item's rectangle is measured in the viewport as it is scrolled
        // now, and the click has to land inside it.
        tree.scrollToItem(item);
        QWidget* viewport = tree.viewport();
        const QPointF at = tree.visualItemRect(item).center();
        const QPointF global = viewport->mapToGlobal(at);
        // Qt reports a double-click as press, release, double-click, release, with the
        // double-click event in place of the second press.
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                        QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
            // The held buttons describe the state after the event, so on a release the left button
            // is no longer among them, though it is still the button that caused the event.
            const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            QMouseEvent event(type, at, global, Qt::LeftButton, held, Qt::NoModifier);
            QApplication::sendEvent(viewport, &event);
        }
    }

    PanelWindow* ActivePanel() { return Frame().ActivePanel(); }
};

TEST_F(UsbDevicesWindowTest, TheTreeDropsAnUnpluggedBoardAndRegainsItWhenPluggedAgain)
{
    Start("board,board", [] { return 0; });
    QAction* action = Frame().Actions().Find(Cmd::ViewUsbDevices);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QStringLiteral("&USB Devices"));
    EXPECT_FALSE(action->statusTip().isEmpty());
    EXPECT_TRUE(Frame().CurrentMenus().at(1)->actions().contains(action)) << "in the View menu";

    UsbDevicesWindow* window = ChooseUsbDevices();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->parentWidget()->windowTitle(), QStringLiteral("USB Devices"));
    ASSERT_TRUE(WaitForDevice(*window, 0));
    ASSERT_TRUE(WaitForDevice(*window, 1));
    // Devices hang below the bus they are on, not at the top of the tree.
    EXPECT_EQ(window->DeviceItem(1)->parent()->text(0), QStringLiteral("Simulated bus"));

    sim->Device(1)->Unplug();
    // The window learns of the departure only while events are processed, so the test polls until
    // the node is gone. Board 0 is then looked up to show that only the unplugged one was dropped.
    ASSERT_TRUE(ProcessEventsUntil([window] { return window->DeviceItem(1) == nullptr; }));
    EXPECT_NE(window->DeviceItem(0), nullptr);

    sim->Device(1)->Replug();
    // The board comes back under the same number, and its ids have to be read again before the
    // node counts as complete.
    ASSERT_TRUE(WaitForDevice(*window, 1));
    EXPECT_NE(window->DeviceItem(0), nullptr);

    // Chosen again, the menu entry brings the same window forward.
    ASSERT_EQ(ChooseUsbDevices(), window);
    EXPECT_EQ(UsbDevicesWindows(), 1);
}

TEST_F(UsbDevicesWindowTest, ANodeShowsItsDescriptorAndADoubleClickBringsTheDevicesPanelForward)
{
    Start("board,board", [] { return 0; });
    // With no panel open from start-up, the panels counted below can only come from double-clicks.
    ASSERT_TRUE(Panels().empty());
    UsbDevicesWindow* window = ChooseUsbDevices();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitForDevice(*window, 0));
    ASSERT_TRUE(WaitForDevice(*window, 1));
    QTreeWidget& tree = window->Tree();

    // The label is compared as a whole, including the double spaces between its fields.
    QTreeWidgetItem* endpoint = Below(window->DeviceItem(1), QStringLiteral("EP 2 IN  Bulk  64"));
    ASSERT_NE(endpoint, nullptr);
    tree.setCurrentItem(endpoint);
    const QString text = window->Details().toPlainText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Endpoint Descriptor:"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("EP 2 IN"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Transfer Type            Bulk"))) << text.toStdString();
    ASSERT_EQ(endpoint->childCount(), 1);
    EXPECT_TRUE(endpoint->child(0)->text(0).startsWith(QStringLiteral("Pipe ")));

    tree.setCurrentItem(window->DeviceItem(1));
    EXPECT_TRUE(window->Details().toPlainText().contains(QStringLiteral("idVendor           0x1209")));
    // The selection stays on its node while the tree follows another device's departure.
    sim->Device(0)->Unplug();
    ASSERT_TRUE(ProcessEventsUntil([window] { return window->DeviceItem(0) == nullptr; }));
    // Compared with a fresh lookup, so the selection must be on the node that stands for board 1
    // now.
    EXPECT_EQ(tree.currentItem(), window->DeviceItem(1));
    sim->Device(0)->Replug();
    ASSERT_TRUE(WaitForDevice(*window, 0));

    // A double-click on a device opens its control panel window, as Open All Devices would.
    DoubleClick(tree, window->DeviceItem(1));
    ASSERT_EQ(Panels().size(), 1u);
    // The index counts open panels, not devices: the first and only panel belongs to board 1.
    EXPECT_EQ(Doc(0).View().GetCurrentDeviceName(), "Vexa-1");
    ASSERT_NE(ActivePanel(), nullptr);
    EXPECT_EQ(ActivePanel()->Doc(), &Doc(0));
    WaitForPanels();

    // Once the tree is in front again, the next double-click brings the same window forward.
    ASSERT_EQ(ChooseUsbDevices(), window);
    // With the tree in front no panel is active, so an active panel after the next double-click
    // was brought forward by it.
    EXPECT_EQ(ActivePanel(), nullptr);
    DoubleClick(tree, window->DeviceItem(1));
    ASSERT_EQ(Panels().size(), 1u);
    EXPECT_EQ(ActivePanel(), &Window(0));

    // A node that is not a device opens nothing.
    ChooseUsbDevices();
    // The configuration lies below board 0, which has no panel yet. A click wrongly passed on to
    // its device would raise the count to 2.
    DoubleClick(tree, Below(window->DeviceItem(0), QStringLiteral("Configuration 1")));
    EXPECT_EQ(Panels().size(), 1u);
    DoubleClick(tree, window->DeviceItem(0));
    ASSERT_EQ(Panels().size(), 2u);
    // Read from the active panel instead of by index, which also shows that the new panel came to
    // the front.
    EXPECT_EQ(ActivePanel()->Doc()->View().GetCurrentDeviceName(), "Vexa-0");
    WaitForPanels();
}

} // namespace
} // namespace varnel::test

namespace varnel::test {
namespace {

TEST_F(UsbDevicesWindowTest, CheckDeviceReportsOnTheSelectedNodesDevice)
{
    Start("board,board", [] { return 0; });
    UsbDevicesWindow* window = ChooseUsbDevices();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitForDevice(*window, 1));
    QAction& check = window->CheckAction();
    EXPECT_EQ(check.text(), QStringLiteral("Check Device"));
    EXPECT_TRUE(window->Tree().actions().contains(&check)) << "in the tree's context menu";

    // Nodes above the devices have none to check.
    window->Tree().setCurrentItem(window->DeviceItem(1)->parent());
    // The action follows the selection: it is off for the bus node and on again for a node at or
    // below a device.
    EXPECT_FALSE(check.isEnabled());
    // An endpoint's node checks the device it belongs to.
    QTreeWidgetItem* endpoint = Below(window->DeviceItem(1), QStringLiteral("EP 2 IN  Bulk  64"));
    ASSERT_NE(endpoint, nullptr);
    window->Tree().setCurrentItem(endpoint);
    ASSERT_TRUE(check.isEnabled());
    check.trigger();
    const QString report = window->Details().toPlainText();
    // Only the beginning is compared, which leaves the text after "in " open. The name shows that
    // the check went from the endpoint up to its own device.
    EXPECT_TRUE(report.startsWith(QStringLiteral("Vexa-1: 0 errors, 0 warnings in "))) << report.toStdString();
    // Only standard requests went to the board: its 8051 was not touched.
    EXPECT_TRUE(sim->Device(1)->IsHeld());

    // A device that left before the check: the report says so.
    window->Tree().setCurrentItem(window->DeviceItem(0));
    // No events are processed between the unplugging and the check, so the tree still has the node
    // selected. Waiting here would let the node go, and with it the device to report on.
    sim->Device(0)->Unplug();
    check.trigger();
    EXPECT_TRUE(window->Details().toPlainText().startsWith(QStringLiteral("Vexa-0: the check could not start")))
        << window->Details().toPlainText().toStdString();
}

} // namespace
} // namespace varnel::test
