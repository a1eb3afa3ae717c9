/*
 * Checks how two tables of the application become selector entries: the pipe table through
 * UpdatePipeLists() and the device names through UpdateDevList(). Both replace the old entries
 * with what app holds at that moment, so a test changes app first and then calls the update or
 * builds a new frame. Limits are tested on both sides: a pipe count that is too high empties the
 * lists with a warning, while surplus device names are dropped.
 */
#include "PanelFixture.h"

#include "panel/PipeLists.h"

namespace varnel::test {
namespace {

using PipeListsTest = PanelTest;

TEST_F(PipeListsTest, FivePipesFillTheThreeLists)
{
    CTolmFrame& f = MakeFrame();
    SetPipeTable(kFivePipes);
    f.UpdatePipeLists();

    // Types 2 and 3 go to this list, type 1 to the iso list, and all types, including control, to
    // the reset list. The leading number is the position in the pipe table and not in the list,
    // which is why 0 and 2 are skipped here. Address 0x82 splits into its top bit for IN and
    // endpoint number 2.
    EXPECT_EQ(f.m_wndBlkPipe.Entries(),
              (std::vector<std::string>{"1 : Endpoint 2  IN", "3 : Endpoint 1  IN", "4 : Endpoint 2  OUT"}));
    // The last entry added ends up selected.
    EXPECT_EQ(f.m_wndBlkPipe.Text(), "4 : Endpoint 2  OUT");
    EXPECT_EQ(f.m_wndIsoPipe.Entries(), std::vector<std::string>{"2 : Endpoint 8  IN"});
    EXPECT_EQ(f.m_wndIsoPipe.Selection(), 0);
    EXPECT_EQ(f.m_wndResPipe.Entries(),
              (std::vector<std::string>{"0 : Endpoint 0  OUT", "1 : Endpoint 2  IN", "2 : Endpoint 8  IN",
                                        "3 : Endpoint 1  IN", "4 : Endpoint 2  OUT"}));
    EXPECT_EQ(f.m_wndResPipe.Selection(), 4);
    EXPECT_TRUE(ui.messages.empty());

    // A rebuild replaces all three; empty lists have no selection.
    SetPipeTable({{0x01, 0}});
    f.UpdatePipeLists();
    EXPECT_EQ(f.m_wndBlkPipe.EntryCount(), 0);
    EXPECT_EQ(f.m_wndBlkPipe.Selection(), -1);
    EXPECT_EQ(f.m_wndIsoPipe.EntryCount(), 0);
    EXPECT_EQ(f.m_wndResPipe.Entries(), std::vector<std::string>{"0 : Endpoint 1  OUT"});
}

TEST_F(PipeListsTest, TwoDigitNumbersFillTheirColumns)
{
    // Numbers take two columns, so "12:" has no blank before the colon and "15" has one before the
    // direction, where one-digit numbers have one and two. The low four bits of 0x8F give 15.
    EXPECT_EQ(PipeEntryText(12, PipeEntry{64, 0x8F, 2}), "12: Endpoint 15 IN");
}

TEST_F(PipeListsTest, SixtyFourPipesAreRefused)
{
    CTolmFrame& f = MakeFrame();
    // The lists are filled first, so their being empty at the end shows that the refusal clears
    // old entries.
    SetPipeTable(kFivePipes);
    f.UpdatePipeLists();
    // Only the count is raised to 64; the record still holds five usable entries. The count alone
    // leads to the refusal.
    SetPipeTable(kFivePipes, 64);
    f.UpdatePipeLists();
    EXPECT_EQ(WarningTexts(), std::vector<std::string>{"Error updating pipes\n"});
    EXPECT_EQ(f.m_wndBlkPipe.EntryCount(), 0);
    EXPECT_EQ(f.m_wndIsoPipe.EntryCount(), 0);
    EXPECT_EQ(f.m_wndResPipe.EntryCount(), 0);
}

TEST_F(PipeListsTest, PipesPastTheRecordAreNotListed)
{
    // 63 pipes pass the limit, but the record has room for only 50 of them.
    CTolmFrame& f = MakeFrame();
    std::vector<PipeSpec> pipes(50, PipeSpec{0x02, 2});
    SetPipeTable(pipes, 63);
    f.UpdatePipeLists();
    EXPECT_EQ(f.m_wndResPipe.EntryCount(), 50);
    // The last listed pipe is number 49, the final one of the 50 that fit.
    EXPECT_EQ(f.m_wndResPipe.Text(), "49: Endpoint 2  OUT");
    EXPECT_TRUE(ui.messages.empty());
}

using DeviceListTest = PanelTest;

TEST_F(DeviceListTest, NamesBeforeEachLineBreakFillTheSelector)
{
    const std::tuple<const char*, std::vector<std::string>> cases[] = {
        {"Vexa-0\nVexa-2\n", {"Vexa-0", "Vexa-2"}},
        {"Vexa-0\nVexa-2", {"Vexa-0"}}, // the last name has no line break: lost
        {"", {}},
        {"\n", {""}},
    };
    for (const auto& [list, names] : cases) {
        app.m_strDevList = list;
        // A new frame for each case starts with empty name slots, so the slot after the last name
        // can be expected to be empty.
        CTolmFrame& f = MakeFrame();
        EXPECT_EQ(f.m_wndComboDev.Entries(), names) << list;
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(f.m_strDevNames[i], names[i]);
        EXPECT_EQ(f.m_strDevNames[names.size()], "");
        // With an empty list the current index is still usable and gives an empty name.
        EXPECT_EQ(f.GetCurrentDeviceName(), names.empty() ? "" : names[0]);
    }
}

TEST_F(DeviceListTest, RebuildKeepsLaterSlotsAndStopsAtThirtyTwo)
{
    app.m_strDevList = "Vexa-0\nVexa-1\nVexa-2\n";
    CTolmFrame& f = MakeFrame();
    app.m_strDevList = "Vexa-5\n";
    // Updates the same frame, unlike the test above, so names from the first list can remain in
    // the slots behind the new one.
    f.UpdateDevList();
    EXPECT_EQ(f.m_wndComboDev.Entries(), std::vector<std::string>{"Vexa-5"});
    EXPECT_EQ(f.m_strDevNames[0], "Vexa-5");
    EXPECT_EQ(f.m_strDevNames[2], "Vexa-2");    // slots after the last name keep what they had
    EXPECT_EQ(f.m_wndComboDev.Selection(), -1); // the caller chooses the selection

    std::string many;
    // Forty names exceed the 32 slots; names 32 to 39 must be left out of both the selector and
    // the table.
    for (int i = 0; i < 40; ++i)
        many += "Vexa-" + std::to_string(i) + "\n";
    app.m_strDevList = many;
    f.UpdateDevList();
    EXPECT_EQ(f.m_wndComboDev.EntryCount(), 32);
    EXPECT_EQ(f.m_strDevNames[31], "Vexa-31");
}

} // namespace
} // namespace varnel::test
