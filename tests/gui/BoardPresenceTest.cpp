// Boards that come and go while the program runs: the status bar says so, and a control panel
// window whose board left shows it at once and works again when the board is back.
#include "GuiFixture.h"

#include "gui/shell/GuiIds.h"
#include "panel/CommandIds.h"

#include <QAction>
#include <QComboBox>
#include <QMdiSubWindow>

namespace varnel::test {
namespace {

class BoardPresenceTest : public GuiFixture {
protected:
    QComboBox* DeviceField(std::size_t window)
    {
        Window(window).EnsureBars();
        return Window(window).findChild<QComboBox*>(QString::number(Id::ComboDev));
    }
    QString Title(std::size_t window) { return Frame().SubWindowOf(Doc(window))->windowTitle(); }
    std::string LastResult() { return ui.results.empty() ? std::string() : ui.results.back(); }
};

TEST_F(BoardPresenceTest, APanelWhoseBoardLeftSaysSoAndComesBackWithIt)
{
    Start("board,board");
    ASSERT_EQ(Panels().size(), 2u);
    QComboBox* field = DeviceField(1);
    ASSERT_NE(field, nullptr);
    QAction* eeprom = Window(1).ButtonAction(Id::LoadEeprom);
    ASSERT_NE(eeprom, nullptr);
    Frame().UpdateCommandUi();
    ASSERT_TRUE(eeprom->isEnabled());

    sim->Device(1)->Unplug();
    Frame().FollowPresence();
    EXPECT_EQ(LastResult(), "Vexa-1 left; its window waits for it.");
    EXPECT_TRUE(Window(1).DeviceGone());
    EXPECT_EQ(Title(1), QStringLiteral("Vexa-1 (unplugged)"));
    EXPECT_EQ(field->currentText(), QStringLiteral("Vexa-1 (unplugged)"));
    Frame().UpdateCommandUi();
    EXPECT_FALSE(eeprom->isEnabled());
    // The other board's window is untouched.
    EXPECT_FALSE(Window(0).DeviceGone());
    EXPECT_EQ(Title(0), QStringLiteral("Vexa-0"));
    EXPECT_TRUE(Window(0).ButtonAction(Id::LoadEeprom)->isEnabled());

    // Nothing changed: nothing more is said, and the marks stay.
    const std::size_t said = ui.results.size();
    Frame().FollowPresence();
    EXPECT_EQ(ui.results.size(), said);
    EXPECT_EQ(field->currentText(), QStringLiteral("Vexa-1 (unplugged)"));

    sim->Device(1)->Replug();
    Frame().FollowPresence();
    EXPECT_EQ(LastResult(), "Vexa-1 arrived; its window works with it again.");
    EXPECT_FALSE(Window(1).DeviceGone());
    EXPECT_EQ(Title(1), QStringLiteral("Vexa-1"));
    EXPECT_EQ(field->currentText(), QStringLiteral("Vexa-1"));
    Frame().UpdateCommandUi();
    EXPECT_TRUE(eeprom->isEnabled());
}

// The main window's timer looks by itself; a board with no window is named plainly.
TEST_F(BoardPresenceTest, TheStatusBarSaysWhenABoardArrivesAndLeaves)
{
    Start("board");
    std::string error;
    const std::optional<unsigned> added = sim->AddDevice("board", error);
    ASSERT_TRUE(added) << error;
    const std::string name = DeviceName(*added);
    EXPECT_TRUE(ProcessEventsUntil([&] { return LastResult() == name + " arrived."; })) << LastResult();
    EXPECT_EQ(Panels().size(), 1u) << "no window opens by itself";

    sim->Device(*added)->Unplug();
    EXPECT_TRUE(ProcessEventsUntil([&] { return LastResult() == name + " left."; })) << LastResult();
}

} // namespace
} // namespace varnel::test
