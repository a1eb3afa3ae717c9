/*
 * Tests the device tree window on a simulated board: its contents, the tree's walk, search and
 * compare functions, its context menu, failed pane creation and saving. Most tests call Start
 * first and then NewTree, which opens a tree document and returns the frame holding the tree and
 * the text pane. The expected lists depend on the fixed "board" simulation, whose tree has two
 * ports below one root hub. Tree items carry the address of their CTreeItem as data, and the tests
 * use that value to get from an item to its node and to find or compare items.
 */
#include "GuiFixture.h"
#include "TraceRecorder.h"

#include "app/RTreDoc.h"
#include "gui/devices/RTreView.h"
#include "gui/devices/SplitterFrame.h"
#include "gui/shell/CommandActions.h"
#include "gui/shell/GuiIds.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMdiArea>
#include <QMenu>
#include <QMouseEvent>
#include <QSplitter>
#include <QTextEdit>

namespace varnel::test {
namespace {

class DeviceTreeViewTest : public GuiFixture {
protected:
    // Opens a new tree document through the application and finds the MDI subwindow that shows it.
    // The null check is an EXPECT because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    CSplitterFrame& NewTree()
    {
        Document* doc = gui->App().DeviceTrees().OpenNewDocument();
        EXPECT_NE(doc, nullptr);
        return *qobject_cast<CSplitterFrame*>(Frame().SubWindowOf(*doc));
    }

    // The labels of the items in pre-order, each with its depth and picture index.
    static QStringList Items(CRTreView& view)
    {
        QStringList items;
        view.WalkTree([](QTreeWidgetItem*, quintptr) { return 1; },
                      [&items](QTreeWidgetItem* item, quintptr) {
                          // Counts the ancestors: a top-level item has no parent and gets 0, and a
                          // Pipe gets 7, having Computer, controller, hub, Port, Device, Interface
                          // and Endpoint above it.
                          int depth = 0;
                          for (QTreeWidgetItem* up = item->parent(); up; up = up->parent())
                              ++depth;
                          // The item's data is the address of its CTreeItem, hence the cast;
                          // m_nLevel is the picture index in the output.
                          const auto* node = reinterpret_cast<const CTreeItem*>(CRTreView::DataOf(item));
                          items << QStringLiteral("%1 %2 %3").arg(depth).arg(item->text(0)).arg(node->m_nLevel);
                          EXPECT_TRUE(item->isExpanded() || item->childCount() == 0) << item->text(0).toStdString();
                          EXPECT_FALSE(item->icon(0).isNull());
                          return 1;
                      },
                      0, view.invisibleRootItem());
        return items;
    }

    // Returns the match with zero-based index n among items whose whole label equals the given
    // one, at any depth, or null when there are too few. With "Port", 0 is the first port and 1
    // the second.
    static QTreeWidgetItem* ItemAt(CRTreView& view, const QString& label, int n = 0)
    {
        const QList<QTreeWidgetItem*> found = view.findItems(label, Qt::MatchExactly | Qt::MatchRecursive);
        return n < found.size() ? found[n] : nullptr;
    }

    static void RightClick(CRTreView& view, const QPoint& pos)
    {
        // A scroll area gets its mouse and context menu events through the viewport, so pos is in
        // viewport coordinates. sendEvent returns only after the event is handled, so callers can
        // check the result at once.
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view.viewport()->mapToGlobal(pos));
        QApplication::sendEvent(view.viewport(), &event);
    }
};

TEST_F(DeviceTreeViewTest, ShowsTheFourteenNodesExpandedWithTheirPictures)
{
    Start("board", [] { return 0; });
    CSplitterFrame& frame = NewTree();
    CRTreView& view = frame.TreeView();
    EXPECT_EQ(Items(view), (QStringList{"0 Computer 0", "1 USB Host Controller 1", "2 USB Root Hub 2", "3 Port 3",
                                        "4 Device 4", "5 Interface 5", "6 Endpoint 6", "7 Pipe 7", "3 Port 3",
                                        "4 Device 4", "5 Interface 5", "6 Endpoint 6", "7 Pipe 7", "7 Pipe 7"}));
    // One picture for each level from 0 (Computer) to 7 (Pipe).
    ASSERT_EQ(view.ImageList().size(), 8u);
    for (const QIcon& picture : view.ImageList())
        EXPECT_EQ(picture.availableSizes(), QList<QSize>{QSize(16, 16)});
    EXPECT_FALSE(view.rootIsDecorated());

    // The text pane is there, empty and takes no input.
    QTextEdit& text = frame.TextPane();
    EXPECT_FALSE(text.isEnabled());
    EXPECT_EQ(text.focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(text.toPlainText().isEmpty());
    EXPECT_EQ(frame.Splitter().count(), 2);

    // Only the tree-built hint refills the control.
    view.clear();
    // With the control emptied, hint 0 must leave it empty, while HINT_TREE_BUILT sent through the
    // document brings back all 14 items.
    view.OnUpdate(0);
    EXPECT_EQ(view.topLevelItemCount(), 0);
    static_cast<CRTreDoc*>(frame.Doc())->UpdateAllViews(CRTreDoc::HINT_TREE_BUILT);
    EXPECT_EQ(Items(view).size(), 14);
}

TEST_F(DeviceTreeViewTest, WalkFindAndCompareStayWithinTheStartItem)
{
    Start("board", [] { return 0; });
    CRTreView& view = NewTree().TreeView();
    QTreeWidgetItem* firstPort = ItemAt(view, QStringLiteral("Port"));
    ASSERT_NE(firstPort, nullptr);
    QStringList visited;
    // The walk passes the start item itself to the second callback, then its descendants, and
    // stops before the sibling port: 5 of the 14 items.
    const int result = view.WalkTree([](QTreeWidgetItem*, quintptr) { return 1; },
                                     [&visited](QTreeWidgetItem* item, quintptr) {
                                         visited << item->text(0);
                                         return 1;
                                     },
                                     0, firstPort);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(visited, (QStringList{"Port", "Device", "Interface", "Endpoint", "Pipe"}));
    // A null start item is allowed: the walk returns 0, where a completed one returns 1.
    EXPECT_EQ(view.WalkTree([](QTreeWidgetItem*, quintptr) { return 1; }, [](QTreeWidgetItem*, quintptr) { return 1; },
                            0, nullptr),
              0);

    // Found from the top level, but not from a subtree it is not in.
    QTreeWidgetItem* lastPipe = ItemAt(view, QStringLiteral("Pipe"), 2);
    // Index 2 is the last of the three pipes. It lies below the second port, so a search from the
    // first port must return null.
    const quintptr pipeData = CRTreView::DataOf(lastPipe);
    EXPECT_EQ(view.FindItemByData(pipeData, view.invisibleRootItem()), lastPipe);
    EXPECT_EQ(view.FindItemByData(pipeData, firstPort), nullptr);

    // Byte-wise and case-sensitive: capitals sort before small letters.
    const quintptr port = CRTreView::DataOf(firstPort);
    const quintptr device = CRTreView::DataOf(ItemAt(view, QStringLiteral("Device")));
    // 'P' is 0x50 and 'D' is 0x44, so "Port" compares greater than "Device", and swapping the
    // arguments turns the sign.
    EXPECT_GT(view.CompareItems(port, device), 0);
    EXPECT_LT(view.CompareItems(device, port), 0);
    EXPECT_EQ(view.CompareItems(port, CRTreView::DataOf(ItemAt(view, QStringLiteral("Port"), 1))), 0);
    // Tells a case-sensitive order from a case-blind one: ignoring case, "pipe" would come before
    // "Port" ('i' before 'o'), but 'p' (0x70) is above 'P' (0x50). The item's data is unchanged,
    // so the comparison must pick up the new label.
    lastPipe->setText(0, QStringLiteral("pipe"));
    EXPECT_GT(view.CompareItems(pipeData, port), 0);
    EXPECT_EQ(view.topLevelItem(0)->child(0)->text(0), QStringLiteral("USB Host Controller"));
}

TEST_F(DeviceTreeViewTest, RightClickOpensTheFileMenuWhoseCommandsRunInTheMainWindow)
{
    Start("board", [] { return 0; });
    CRTreView& view = NewTree().TreeView();
    QTreeWidgetItem* selected = ItemAt(view, QStringLiteral("Computer"));
    QTreeWidgetItem* clicked = ItemAt(view, QStringLiteral("Endpoint"));
    // The selected and the clicked item differ on purpose, so the checks below can tell the drop
    // highlight from the selection.
    view.setCurrentItem(selected);
    view.SelectDropTarget(nullptr);
    QApplication::processEvents();
    const QPoint onItem = view.visualItemRect(clicked).topLeft() + QPoint(20, 4);

    std::vector<QString> menus;
    QStringList items;
    bool highlightedWhileOpen = false;
    // Stands in for showing the menu, which would wait for a user. It records the title and
    // entries, and triggers a command while the menu counts as open.
    view.runPopup = [&](QMenu& menu, const QPoint&) {
        menus.push_back(menu.title());
        for (QAction* action : menu.actions())
            items << action->text();
        // Sampled here because the highlight is on the clicked item only until the menu closes;
        // afterwards it is expected on the selected item.
        highlightedWhileOpen = view.DropHilite() == clicked;
        Frame().Actions().Find(Cmd::FileOpenAllDevs)->trigger();
    };
    // The press comes before the context menu event, as in a real right click. It moves the
    // highlight to the clicked item but must leave the current item alone.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(onItem), view.viewport()->mapToGlobal(QPointF(onItem)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &press);
    EXPECT_EQ(view.DropHilite(), clicked);
    EXPECT_EQ(view.currentItem(), selected);
    RightClick(view, onItem);
    ASSERT_EQ(menus, std::vector<QString>{QStringLiteral("&File")});
    EXPECT_EQ(items, (QStringList{"&Close", "&Save", "Save &As...", "Open All &Devices", "&Print...", "P&rint Setup...",
                                  "E&xit"}));
    EXPECT_TRUE(highlightedWhileOpen);
    EXPECT_EQ(view.DropHilite(), selected);
    EXPECT_EQ(Panels().size(), 1u); // Open All Devices ran
    WaitForPanels();

    // Empty space: no menu from the view.
    RightClick(view, QPoint(view.viewport()->width() - 2, view.viewport()->height() - 2));
    EXPECT_EQ(menus.size(), 1u);
}

TEST_F(DeviceTreeViewTest, PanesThatCannotBeMadeLeaveTheirTraceLine)
{
    Start("board", [] { return 0; });
    TraceRecorder trace;
    // Declared outside the loop so that it outlives each frame that refers to it.
    CRTreDoc doc;
    struct Case {
        int failing;
        const char* line;
    };
    for (const Case& c : {Case{0, "Failed to CreateStaticSplitter\n"}, Case{1, "Failed to create first pane\n"},
                          Case{2, "Failed to create second pane\n"}}) {
        // Starts from the default factories in each round, so just one pane fails per case: 0 is
        // the splitter, 1 the tree and 2 the text pane.
        CSplitterFrame::Panes panes = CSplitterFrame::DefaultPanes();
        if (c.failing == 0)
            panes.splitter = [] { return std::unique_ptr<QSplitter>(); };
        if (c.failing == 1)
            panes.tree = [](CRTreDoc&) { return std::unique_ptr<CRTreView>(); };
        if (c.failing == 2)
            panes.text = [] { return std::unique_ptr<QTextEdit>(); };
        CSplitterFrame frame(doc, SaveServices{&ui, {}});
        EXPECT_FALSE(frame.OnCreateClient(panes)) << c.line;
        EXPECT_TRUE(trace.Contains(c.line)) << c.line;
    }
}

TEST_F(DeviceTreeViewTest, SavingTheTreeWritesAnEmptyFile)
{
    Start("board", [] { return 0; });
    CSplitterFrame& frame = NewTree();
    const QString path = dir.filePath(QStringLiteral("tree"));
    // Queues the path that answers the save question, as the new document has no file yet.
    ui.saveReplies = {path.toStdString()};
    Frame().OnCommand(Cmd::FileSave);
    // Existence is asserted first because QFile::size also gives 0 for a file that does not exist.
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(QFile(path).size(), 0);
    // After the save, the document has taken over the chosen path.
    EXPECT_EQ(frame.Doc()->PathName(), path.toStdString());
}

} // namespace
} // namespace varnel::test
