#include "GuiFixture.h"

#include "gui/shell/ExposureWatch.h"
#include "gui/shell/GuiIds.h"
#include "panel/CommandIds.h"

#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolBar>

#include <algorithm>

namespace varnel::test {
namespace {

TEST(ExposedWindowsTest, AWindowIsExposedUnlessTheWindowsAboveCoverAllOfItInTheArea)
{
    const QRect area(0, 0, 1000, 700);
    struct Case {
        const char* name;
        std::vector<QRect> bottomToTop;
        std::vector<bool> exposed;
    };
    const std::vector<Case> cases = {
        {"alone", {QRect(0, 0, 500, 400)}, {true}},
        {"same place", {QRect(0, 0, 500, 400), QRect(0, 0, 500, 400)}, {false, true}},
        {"a strip shows", {QRect(0, 0, 500, 400), QRect(0, 10, 500, 400)}, {true, true}},
        {"two together cover it",
         {QRect(0, 0, 500, 400), QRect(0, 0, 250, 400), QRect(250, 0, 250, 400)},
         {false, true, true}},
        {"hidden covers nothing", {QRect(0, 0, 500, 400), QRect()}, {true, false}},
        {"what shows lies outside the area", {QRect(0, 0, 1200, 400), QRect(0, 0, 1000, 400)}, {false, true}},
        {"wholly outside the area", {QRect(1100, 0, 100, 100)}, {false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExposedWindows(c.bottomToTop, area), c.exposed) << c.name;
}

class BarsOnExposureTest : public GuiFixture {
protected:
    // Three panels opened into an area smaller than a panel window, so that each fills it
    // and only the last one opened can be seen.
    void OpenStackedPanels()
    {
        Start("board,board,board", [] { return 0; });
        Frame().resize(700, 500);
        QApplication::processEvents();
        gui->App().OnFileOpenAllDevs();
        WaitForPanels();
        QApplication::processEvents();
    }

    bool Built(std::size_t i) { return Frame().PanelOf(Doc(i))->BarsBuilt(); }
};

TEST_F(BarsOnExposureTest, OnlyTheWindowInViewIsBuiltAndACoveredOneIsBuiltWhenItComesForward)
{
    OpenStackedPanels();
    ASSERT_EQ(Panels().size(), 3u);
    PanelWindow* top = Frame().ActivePanel();
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->BarsBuilt());
    EXPECT_FALSE(Built(0));
    EXPECT_FALSE(Built(1));

    // Output that arrives while the window is covered is followed to its last line, also once
    // the bars take their share of the window.
    for (int line = 0; line < 200; ++line)
        Doc(0).Output().AppendAtEnd("line " + std::to_string(line) + "\n");
    QMdiSubWindow* covered = Frame().SubWindowOf(Doc(0));
    const QRect placed = covered->geometry();

    Frame().MdiArea().setActiveSubWindow(covered);
    QApplication::processEvents();
    EXPECT_TRUE(Built(0));
    EXPECT_FALSE(Built(1));
    PanelWindow& shown = *Frame().PanelOf(Doc(0));
    EXPECT_EQ(covered->geometry(), placed);
    EXPECT_TRUE(shown.ToolBarOf(Id::BarUnary)->isVisible());
    EXPECT_FALSE(shown.PendingDock()->isVisible()); // hidden until operations are pending
    EXPECT_GT(shown.Edit().verticalScrollBar()->value(), 0);
    EXPECT_TRUE(shown.Edit().viewport()->rect().contains(shown.Edit().cursorRect()));

    // Tiling brings every window into view.
    Frame().OnCommand(Cmd::WindowTile);
    QApplication::processEvents();
    EXPECT_TRUE(Built(1));
}

TEST_F(BarsOnExposureTest, ClosingTheFrontWindowBuildsTheOneItUncovers)
{
    OpenStackedPanels();
    CTolmDoc* front = &Doc(2);
    ASSERT_EQ(Frame().ActivePanel(), Frame().PanelOf(*front));
    ASSERT_TRUE(Frame().CloseDocumentOf(front));
    QApplication::processEvents();
    ASSERT_EQ(Panels().size(), 2u);
    // The area brings another window to the front; that one, and only that one, is built.
    PanelWindow* now = Frame().ActivePanel();
    ASSERT_NE(now, nullptr);
    EXPECT_TRUE(now->BarsBuilt());
    EXPECT_EQ(Built(0) + Built(1), 1);
}

TEST_F(BarsOnExposureTest, ACoveredWindowBuildsItsBarsWhenTheyAreAskedFor)
{
    OpenStackedPanels();
    ASSERT_FALSE(Built(1));
    // A bar toggled from the model before the bars exist is built in its new state.
    Doc(1).Frame().OnViewToggle(Id::BarUnary);
    QToolBar* unary = Frame().PanelOf(Doc(1))->ToolBarOf(Id::BarUnary);
    ASSERT_NE(unary, nullptr);
    EXPECT_TRUE(Built(1));
    EXPECT_TRUE(unary->isHidden());
    EXPECT_NE(Frame().PanelOf(Doc(1))->ButtonAction(Id::LoadEeprom), nullptr);
}

} // namespace
} // namespace varnel::test
