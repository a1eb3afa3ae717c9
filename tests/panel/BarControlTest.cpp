/*
 * Checks how a BarControl keeps its entries, selection and text consistent, and what it tells its
 * observers. The fixture's Watch records each notification with the state the control had at that
 * moment, so a test can check both the order of changes and what an observer sees. Other tests
 * drive a control directly and look at its state or the index it returns.
 */
#include "panel/BarControl.h"

#include <gtest/gtest.h>

#include <vector>

namespace varnel {
namespace {

class BarControlTest : public ::testing::Test {
protected:
    // The callback captures the fixture, which outlives the controls local to a test body. A
    // second Watch would overwrite the first token.
    void Watch(BarControl& control)
    {
        token = control.Changed().Connect([this](const BarControl& c, ControlChange change) {
            changes.push_back(change);
            selectionSeen.push_back(c.Selection());
            textSeen.push_back(c.Text());
        });
    }

    std::uint64_t token = 0;
    std::vector<ControlChange> changes;
    std::vector<int> selectionSeen;
    std::vector<std::string> textSeen;
};

TEST_F(BarControlTest, TellsObserversOfRealChangesOnly)
{
    BarControl edit;
    edit.Setup(1016, ControlKind::Edit, 50);
    Watch(edit);
    edit.SetText("16");
    edit.SetText("16");
    edit.SetReadOnly(true);
    edit.SetReadOnly(true);
    edit.SetEnabled(false);
    // Five calls make three notifications: the second "16" and the second SetReadOnly(true) change
    // nothing.
    EXPECT_EQ(changes, (std::vector{ControlChange::Text, ControlChange::ReadOnly, ControlChange::Enabled}));

    edit.Changed().Disconnect(token);
    edit.SetText("17");
    EXPECT_EQ(changes.size(), 3u);
    EXPECT_EQ(edit.Changed().Count(), 0u);
}

TEST_F(BarControlTest, AnObserverMayDisconnectItselfWhileCalled)
{
    BarControl edit;
    edit.Setup(1, ControlKind::Edit, 10);
    int calls = 0;
    // Captured by reference because Connect returns the token only after the callback has been
    // built.
    std::uint64_t self = 0;
    self = edit.Changed().Connect([&](const BarControl&, ControlChange) {
        ++calls;
        edit.Changed().Disconnect(self);
    });
    edit.SetText("a");
    edit.SetText("b");
    EXPECT_EQ(calls, 1);
}

TEST_F(BarControlTest, DropDownListShowsItsSelection)
{
    BarControl list;
    list.Setup(1018, ControlKind::DropDownList, 64, 200);
    list.AddEntry("1 IN");
    list.AddEntry("0 OUT");
    EXPECT_EQ(list.Text(), "");
    list.Select(1);
    EXPECT_EQ(list.Text(), "0 OUT");
    list.SetText("anything"); // a fixed list has no free text
    EXPECT_EQ(list.Text(), "0 OUT");
    // With two entries, 7 is out of range: it clears the selection and the text instead of leaving
    // entry 1 chosen.
    list.Select(7);
    EXPECT_EQ(list.Selection(), -1);
    EXPECT_EQ(list.Text(), "");
}

TEST_F(BarControlTest, EditableDropDownKeepsTextAndSelectionInStep)
{
    BarControl combo;
    combo.Setup(1002, ControlKind::EditableDropDown, 262, 200);
    combo.AddEntry("5");
    combo.AddEntry("01 02");
    Watch(combo);
    combo.Select(1);
    // Observers see both values changed, whichever they are told about first.
    ASSERT_EQ(changes, (std::vector{ControlChange::Text, ControlChange::Selection}));
    // Recorded during the Text notification, before the Selection one, yet the selection is
    // already 1: both values are stored before observers are told.
    EXPECT_EQ(selectionSeen.front(), 1);
    EXPECT_EQ(textSeen.front(), "01 02");

    combo.SetText("01 02"); // the same as the entry: still selected
    EXPECT_EQ(combo.Selection(), 1);
    combo.SetText("AA");
    EXPECT_EQ(combo.Selection(), -1);
    EXPECT_EQ(combo.Text(), "AA");
}

TEST_F(BarControlTest, DeletingAnEntryKeepsTheSameEntrySelected)
{
    BarControl list;
    list.Setup(1000, ControlKind::ListBox, 482);
    for (const char* entry : {"a", "b", "c"})
        list.AddEntry(entry);
    list.Select(2);
    // Removing entry 0 moves "c" from index 2 to 1, and the selection follows; removing the
    // selected entry itself leaves none. Only "b" remains then, so index 5 is refused.
    EXPECT_TRUE(list.DeleteEntry(0));
    EXPECT_EQ(list.Selection(), 1);
    EXPECT_EQ(list.EntryText(list.Selection()), "c");
    EXPECT_TRUE(list.DeleteEntry(1));
    EXPECT_EQ(list.Selection(), -1);
    EXPECT_FALSE(list.DeleteEntry(5));
}

// The search starts at the entry following 'after' and wraps round: {1, "oth"} begins at index 2
// and finds "Other" there.
struct PrefixCase {
    int after;
    const char* prefix;
    int found;
};

TEST_F(BarControlTest, PrefixSearchIgnoresCaseAndWrapsRound)
{
    BarControl list;
    list.Setup(1000, ControlKind::ListBox, 482);
    for (const char* entry : {"Pending: A", "pending: B", "Other", "PENDING: A2"})
        list.AddEntry(entry);
    const PrefixCase cases[] = {
        {0, "pending: a", 3},  // from the second entry on: "PENDING: A2" comes before entry 0
        {-1, "pending: a", 0}, // the whole list from the start
        {3, "pending: a", 0},  // wraps from the last entry to the first
        {0, "PENDING: B", 1},  {1, "oth", 2}, {0, "missing", -1}, {2, "", 3}, // an empty prefix matches the next entry
    };
    for (const PrefixCase& c : cases)
        EXPECT_EQ(list.FindStringPrefix(c.after, c.prefix), c.found) << c.after << " " << c.prefix;

    BarControl empty;
    EXPECT_EQ(empty.FindStringPrefix(0, "x"), -1);
}

} // namespace
} // namespace varnel
