/*
 * Builds frames under different settings and checks their state straight after creation: field
 * defaults, visible bars, slot order, command strings and presets, then how creation fails and how
 * a frame ends. A test changes the shared app context first and calls MakeFrame() second, because
 * Create() already reads those settings. The frame lives in the fixture's member, so a reference
 * from MakeFrame() dies with the next MakeFrame() or frame.reset(). Messages to the user gather in
 * ui and trace lines in trace, where the tests look for them afterwards.
 */
#include "PanelFixture.h"

#include "panel/CommandIds.h"
#include "panel/CommandStrings.h"
#include "panel/VendorPresets.h"

#include <map>
#include <set>

namespace varnel::test {
namespace {

using FrameCreateTest = PanelTest;

TEST_F(FrameCreateTest, NewWindowShowsTheDefaults)
{
    CTolmFrame& f = MakeFrame();

    EXPECT_EQ(f.m_wndComboOps.Text(), "Corvid Download");
    // Sixteen entries mean that selector positions run from 0 to 15; the tests below pass such
    // positions to Select() as operation numbers.
    EXPECT_EQ(f.m_wndComboOps.EntryCount(), 16);
    EXPECT_EQ(f.m_wndComboDev.Selection(), 0);
    EXPECT_EQ(f.m_wndComboDev.Text(), "Vexa-0");
    EXPECT_EQ(f.m_nCurDev, 0);
    EXPECT_EQ(f.GetCurrentDeviceName(), "Vexa-0");

    // The VenData text is computed from the ids in app instead of being written out, so this
    // expectation holds whatever default ids the context carries.
    const std::map<unsigned, std::string> fields = {
        {Id::VenReq, "0xA2"},     {Id::VenValue, "0x0000"},
        {Id::VenIndex, "0xBEEF"}, {Id::VenLength, "16"},
        {Id::VenDir, "0 OUT"},    {Id::VenData, IdentityHeaderText(app.m_nChipVendorId, app.m_nPresetProductIds[0])},
        {Id::IsoPackets, "128"},  {Id::IsoSize, "16"},
        {Id::IsoBuffers, "2"},    {Id::IsoFrames, "8"},
        {Id::BlkLength, "64"},    {Id::BlkData, "5"},
        {Id::CfgInterface, "0"},  {Id::CfgAltSetting, "1"},
    };
    for (const auto& [id, text] : fields) {
        const BarControl* control = f.FindControl(id);
        // A null control has to end the test here, since the next lines dereference it.
        ASSERT_NE(control, nullptr) << id;
        EXPECT_EQ(control->Text(), text) << id;
        EXPECT_FALSE(control->ReadOnly()) << id;
    }
    EXPECT_EQ(f.m_wndVenData.Selection(), 0);
    // Position and value differ in this list: position 0 reads "1 IN" and position 1 reads "0
    // OUT". The default "0 OUT" is therefore selection 1, and code that needs the direction must
    // take the digit from the text.
    EXPECT_EQ(f.m_wndVenDir.Entries(), (std::vector<std::string>{"1 IN", "0 OUT"}));

    EXPECT_EQ(f.m_nPendingOps.load(), 0);
    EXPECT_EQ(f.m_nNextOpIndex, 0);
    EXPECT_FALSE(f.m_wndDlgMain.Visible());
    EXPECT_EQ(f.m_wndPendingList.EntryCount(), 0);
    // The pending dialog m_wndDlgMain is not one of m_pOpBars: it starts hidden while all of these
    // are visible.
    for (CommandBar* bar : f.m_pOpBars)
        EXPECT_TRUE(bar->Visible()) << bar->WindowId();
    EXPECT_TRUE(f.m_wndTBarOps.Visible());
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(FrameCreateTest, PopUpSettingShowsOnlyTheUnaryBar)
{
    // Must be set before MakeFrame(), because creation decides which bars are shown at the start.
    app.m_bPopUpBars = 1;
    CTolmFrame& f = MakeFrame();
    std::set<unsigned> visible;
    // Bars() also includes the selector bar, which has to stay visible so that the user can pick
    // another operation. Comparing the whole set catches a bar that is wrongly visible as well as
    // one that is missing.
    for (CommandBar* bar : f.Bars())
        if (bar->Visible())
            visible.insert(bar->WindowId());
    EXPECT_EQ(visible, (std::set<unsigned>{Id::BarOps, Id::BarUnary}));

    // Switching the setting off in the options sheet shows them all again.
    app.m_bPopUpBars = 0;
    // ShowOpBars() applies the changed setting to a frame that already exists. It works on the
    // operation bars only, so the pending dialog stays hidden.
    f.ShowOpBars();
    for (CommandBar* bar : f.m_pOpBars)
        EXPECT_TRUE(bar->Visible());
    EXPECT_FALSE(f.m_wndDlgMain.Visible());
}

TEST_F(FrameCreateTest, OperationBarsFollowTheSelectorWhenPoppingUp)
{
    app.m_bPopUpBars = 1;
    CTolmFrame& f = MakeFrame();
    // One sample operation for each of six bars, not the full mapping of the selector. The
    // pointers refer to members of f and are compared by address below.
    const std::pair<int, const CommandBar*> cases[] = {
        {3, &f.m_wndTBarVen}, {4, &f.m_wndTBarBlk}, {7, &f.m_wndTBarRes},
        {8, &f.m_wndTBarIso}, {9, &f.m_wndTBarCfg}, {14, &f.m_wndTBarUna},
    };
    for (const auto& [op, expected] : cases) {
        f.m_wndComboOps.Select(op);
        // Select() only moves the selection; the explicit OnSelChange() plays the part of the
        // notification that follows a user's choice. Its true result means that the id was routed
        // to a handler, here OnSelChangeOp(), as the trace check after the loop confirms.
        EXPECT_TRUE(f.OnSelChange(Id::ComboOps));
        for (CommandBar* bar : f.m_pOpBars)
            EXPECT_EQ(bar->Visible(), bar == expected) << "op " << op << " bar " << bar->WindowId();
    }
    EXPECT_TRUE(trace.Contains("QVT:CTolmFrame::OnSelChangeOp()\n"));

    app.m_bPopUpBars = 0; // without the setting a new operation changes no bar
    f.m_wndComboOps.Select(3);
    f.OnSelChangeOp();
    // The loop ended with operation 14, which left the vendor bar hidden. Operation 3 would bring
    // it up if the handler still acted, so a hidden bar proves that it did nothing.
    EXPECT_FALSE(f.m_wndTBarVen.Visible());
}

TEST_F(FrameCreateTest, BarsCarryTheirSlotsInOrder)
{
    CTolmFrame& f = MakeFrame();
    // Per bar: window id, resource, and the ids of its slots (0: plain separator).
    const std::map<const CommandBar*, std::vector<unsigned>> layout = {
        {&f.m_wndTBarOps, {32772, 0, 32771, 0, 32807, 104, 0, 1024, 0, 32834}},
        {&f.m_wndTBarUna, {32835, 0, 32836, 0, 32837, 0, 32868, 0, 32859, 0, 32851, 0, 32867, 0, 32815, 0, 32814}},
        {&f.m_wndTBarVen,
         {32806, 0, 32785, 1013, 0, 32786, 1014, 0, 32787, 1015, 0, 32788, 1016, 0, 32790, 1018, 0, 32789, 1023}},
        {&f.m_wndTBarIso, {32791, 0, 32792, 1026, 0, 32793, 1022, 0, 32794, 1036, 0, 32860, 32861, 0, 32862, 32863}},
        {&f.m_wndTBarBlk, {32801, 0, 32824, 32822, 0, 32802, 32820, 0, 32817, 1002, 0, 32839}},
        {&f.m_wndTBarRes, {32857, 0, 32858, 0, 32864, 0, 32823, 1045}},
        {&f.m_wndTBarCfg, {32841, 0, 32843, 32842, 0, 32845, 32844}},
    };
    // The map is ordered by address, so the order in which bars are visited means nothing; only
    // the order of slots inside a bar is checked.
    for (const auto& [bar, ids] : layout) {
        std::vector<unsigned> slotIds;
        for (const BarSlot& slot : bar->Slots()) {
            slotIds.push_back(slot.id);
            if (slot.kind == SlotKind::Control) {
                EXPECT_GT(slot.width, 0) << slot.id;
                // The slot keeps its own copy of the width, which has to agree with the control
                // placed in it.
                EXPECT_EQ(slot.control->Width(), slot.width);
            }
            // Every button and control has its prompt and tool tip.
            if (slot.id != 0) {
                EXPECT_TRUE(FindCommandString(slot.id).has_value()) << slot.id;
            }
        }
        EXPECT_EQ(slotIds, ids) << bar->WindowId();
    }
    EXPECT_EQ(f.m_wndTBarUna.Caption(), "Unary Operations");
    EXPECT_EQ(f.m_wndTBarVen.Caption(), "");
    EXPECT_EQ(f.m_nLabels, 18);
    EXPECT_EQ(f.m_pLabels.size(), 18u);
    // The labels are kept in one list across all bars, so front and back pin down both ends of it:
    // "Device" first and "AltSetting" last.
    EXPECT_EQ(f.m_pLabels.front()->Text(), "Device");
    EXPECT_EQ(f.m_pLabels.back()->Text(), "AltSetting");
    EXPECT_EQ(f.m_wndTBarIso.FindControl(32862)->Text(), "Frames / Buffer");
    EXPECT_EQ(f.m_wndTBarUna.FindControl(Id::Download)->Text(), "Download..");
    EXPECT_EQ(f.m_wndComboOps.ListHeight(), 250);
    EXPECT_EQ(f.m_wndComboDev.ListHeight(), 100);
    // FindControl() hands out the member itself and not a copy, so changes through either route
    // reach the same list.
    EXPECT_EQ(f.m_wndDlgMain.FindControl(Id::PendingList), &f.m_wndPendingList);
}

TEST_F(FrameCreateTest, CommandStringsSplitPromptAndToolTip)
{
    // The rows cover a prompt longer than its tool tip, a tool tip longer than its prompt, equal
    // texts, and a tool tip whose trailing blank must survive the split.
    const std::tuple<unsigned, const char*, const char*> cases[] = {
        {Id::ClearOutput, "Clear Output Window", "Clear Output"},
        {Id::BulkLoop, "Vexa Bulk Loop Test", "Wrap data Out and In bulk endpoint"},
        {Id::ResetPipe, "Reset Pipe: Clears stall condition on an endpoint", "Reset Pipe"},
        {Id::LabelIsoBuffers, "Iso Buffer Count", "Iso Buffer Count "},
        {Id::GetStringDesc, "Get String Descripters", "Get String Descripters"},
        {Id::ComboDev, "Select Driver", "Select Driver"},
    };
    for (const auto& [id, prompt, toolTip] : cases) {
        const auto text = FindCommandString(id);
        ASSERT_TRUE(text) << id;
        EXPECT_EQ(text->prompt, prompt);
        EXPECT_EQ(text->toolTip, toolTip);
    }
    // An id without a string yields an empty optional, which callers can tell apart from an entry
    // with blank text.
    EXPECT_FALSE(FindCommandString(Id::ViewMainToolbar));
}

TEST_F(FrameCreateTest, PresetsComeFromTheConfiguredIds)
{
    // Both ids are written low byte first: 0x1209 becomes "09 12" and 0x0002 becomes "02 00". The
    // bytes around them are the same in both examples.
    EXPECT_EQ(IdentityHeaderText(0x1209, 0x0002), "B0 09 12 02 00 01 00");
    EXPECT_EQ(IdentityHeaderText(0xABCD, 0x00EF), "B0 CD AB EF 00 01 00");

    app.m_nChipVendorId = 0x1234;
    app.m_nPresetProductIds = {0x0A0B, 0x0C0D, 0x0E0F};
    CTolmFrame& f = MakeFrame();
    // There is one entry per preset product id, in the configured order. The vendor part "34 12"
    // repeats while 0x0A0B, 0x0C0D and 0x0E0F supply the two bytes after it.
    EXPECT_EQ(f.m_wndVenData.Entries(),
              (std::vector<std::string>{"B0 34 12 0B 0A 01 00", "B0 34 12 0D 0C 01 00", "B0 34 12 0F 0E 01 00"}));
    EXPECT_EQ(f.m_wndVenData.Text(), "B0 34 12 0B 0A 01 00");
}

// One way to make Create() fail. Part and id together name the piece to refuse; a null traceLine
// means that no trace text is checked.
struct Refusal {
    CTolmFrame::CreatePart part;
    unsigned id;
    const char* traceLine;
    unsigned firstMissingBar; // a bar that was not built, 0: none to check
};

TEST_F(FrameCreateTest, RefusedPartsRefuseTheWindow)
{
    using P = CTolmFrame::CreatePart;
    // The rows rely on the build order of the bars: the bar after the refused one must not exist.
    // Refusing the vendor bar leaves the iso bar unbuilt, and refusing the VenDir combo box inside
    // the vendor bar does the same. The configuration bar comes last, so its row has no later bar
    // to check. A change of build order needs new values here.
    const Refusal cases[] = {
        {P::Frame, 0, nullptr, Id::BarOps},
        {P::Toolbar, Id::BarOps, "Failed to create dialog bar m_wndTBarOps\n", Id::BarUnary},
        {P::Toolbar, Id::BarUnary, "Failed to create dialog bar m_wndTBarUna\n", Id::BarVendor},
        {P::Toolbar, Id::BarVendor, "Failed to create dialog bar m_wndTBarVen\n", Id::BarIso},
        {P::Toolbar, Id::BarIso, "Failed to create dialog bar m_wndTBarIso\n", Id::BarBulk},
        {P::Toolbar, Id::BarBulk, "Failed to create dialog bar m_wndTBarBlk\n", Id::BarReset},
        {P::Toolbar, Id::BarReset, "Failed to create dialog bar m_wndTBarRes\n", Id::BarPending},
        {P::DialogBar, Id::BarPending, "Failed to create dialog bar m_wndDlgMain\n", Id::BarConfig},
        {P::Toolbar, Id::BarConfig, "Failed to create dialog bar m_wndTBarCfg\n", 0},
        {P::ComboBox, Id::ComboOps, "Failed to create combo-box\n", Id::BarUnary},
        {P::ComboBox, Id::VenDir, "Failed to create combo-box\n", Id::BarIso},
        {P::ComboBox, Id::BlkData, "Failed to create combo-box\n", Id::BarReset},
        {P::ComboBox, Id::ResPipe, "Failed to create combo-box\n", Id::BarPending},
    };
    for (const Refusal& c : cases) {
        // A fresh recorder per row keeps an earlier row's line from satisfying this one; four rows
        // expect the same combo-box text.
        TraceRecorder lines;
        // MakeFrame() cannot be used because it expects Create() to return 0.
        CTolmFrame f(app);
        // The hook has to be in place before Create(). Returning false refuses a part, and all
        // parts other than the one in this row are let through.
        f.SetCreateHook([&](P part, unsigned id) { return !(part == c.part && id == c.id); });
        EXPECT_EQ(f.Create(), -1) << c.id;
        if (c.traceLine) {
            EXPECT_TRUE(lines.Contains(c.traceLine)) << c.traceLine;
        }
        if (c.firstMissingBar) {
            EXPECT_EQ(f.FindBar(c.firstMissingBar), nullptr) << c.id;
        }
    }
}

TEST_F(FrameCreateTest, ClosingWithPendingOperationsWarnsOnce)
{
    CTolmFrame& f = MakeFrame();
    f.m_nPendingOps = 2;
    f.Close();
    f.Close();
    // This destroys the object behind f, so f must not be used from here on.
    frame.reset(); // the destructor does not warn again
    const std::string warning =
        "Operations are pending: You should disconnect the development board now to avoid a system hangup.\n";
    EXPECT_EQ(WarningTexts(), std::vector<std::string>{warning});
    EXPECT_EQ(ui.messages.front().caption, "Varnel");

    // Without pending operations, or dropped without Close(), nothing is said unless needed.
    ui.messages.clear();
    MakeFrame();
    frame.reset();
    EXPECT_TRUE(ui.messages.empty());
    // This frame is never closed, so its destructor is the one that has to give the warning.
    MakeFrame().m_nPendingOps = 1;
    // The token is taken while the frame exists and does not keep it alive; it expires with the
    // frame, which lets a holder find out that the frame is gone.
    const auto alive = frame->AliveToken();
    EXPECT_FALSE(alive.expired());
    frame.reset();
    EXPECT_TRUE(alive.expired());
    EXPECT_EQ(WarningTexts(), std::vector<std::string>{warning});
}

} // namespace
} // namespace varnel::test
