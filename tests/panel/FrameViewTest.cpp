/*
 * Exercises a finished frame the way a user would: toggling bars from the view menu, typing into
 * fields, choosing entries and switching devices. Two separate states decide whether input gets
 * through: a control must be enabled, which depends on command availability and
 * app.m_bAllCommands, and it must not be read-only, which the vendor data parser controls.
 * UserEditText() and UserSelect() respect these states and report by their result whether the
 * input was taken.
 */
#include "PanelFixture.h"

#include "panel/CommandIds.h"

#include <map>

namespace varnel::test {
namespace {

using FrameViewTest = PanelTest;

// Takes a snapshot of bar visibility by window id, so that two moments can be compared with a
// single ==.
std::map<unsigned, bool> Visibility(CTolmFrame& f)
{
    std::map<unsigned, bool> shown;
    for (CommandBar* bar : f.Bars())
        shown[bar->WindowId()] = bar->Visible();
    return shown;
}

TEST_F(FrameViewTest, ViewEntriesToggleTheirBars)
{
    CTolmFrame& f = MakeFrame();
    int told = 0;
    // Connected after creation, so only the two toggles below are counted and not the changes made
    // while the frame was built.
    f.m_wndTBarVen.VisibilityChanged().Connect([&](const CommandBar&) { ++told; });

    EXPECT_TRUE(f.IsViewChecked(Id::BarVendor));
    // The view command carries the window id of the bar it toggles. The result is true only when
    // the id belongs to a bar of this frame.
    EXPECT_TRUE(f.OnViewToggle(Id::BarVendor));
    EXPECT_FALSE(f.m_wndTBarVen.Visible());
    EXPECT_FALSE(f.IsViewChecked(Id::BarVendor));
    EXPECT_TRUE(f.OnViewToggle(Id::BarVendor));
    EXPECT_TRUE(f.IsViewChecked(Id::BarVendor));
    EXPECT_EQ(told, 2);

    EXPECT_FALSE(f.IsViewChecked(Id::BarPending));
    EXPECT_TRUE(f.OnViewToggle(Id::BarPending));
    EXPECT_TRUE(f.m_wndDlgMain.Visible());
    EXPECT_TRUE(f.IsViewChecked(Id::BarPending));

    // Entries that name no bar of this window, and the main window's own bars, change nothing.
    const auto before = Visibility(f);
    for (unsigned id : {Id::ViewFileTransfer, Id::ViewCorvidDownload, Id::ViewUsbDev, Id::ViewMainToolbar,
                        Id::ViewStatusBar, Id::ViewUsbDevs}) {
        EXPECT_FALSE(f.OnViewToggle(id)) << id;
        EXPECT_FALSE(f.IsViewChecked(id)) << id;
    }
    EXPECT_EQ(Visibility(f), before);
}

TEST_F(FrameViewTest, OnlyLoadEepromIsAvailable)
{
    CTolmFrame& f = MakeFrame();
    int buttons = 0;
    for (CommandBar* bar : f.Bars())
        for (const BarSlot& slot : bar->Slots()) {
            if (slot.kind != SlotKind::Button)
                continue;
            ++buttons;
            const bool eeprom = slot.id == Id::LoadEeprom;
            // The result has three states: true, false and no rule at all. Comparing with an
            // optional that holds a value makes a missing rule fail, even for the buttons expected
            // to be unavailable.
            EXPECT_EQ(CTolmFrame::CommandAvailability(slot.id), std::optional<bool>(eeprom)) << slot.id;
            EXPECT_EQ(slot.control->Enabled(), eeprom) << slot.id;
        }
    // The count keeps the loop from passing with no buttons, and it changes whenever a button is
    // added or removed.
    EXPECT_EQ(buttons, 20);
    EXPECT_EQ(CTolmFrame::CommandAvailability(Id::AbortPendingOps), std::optional<bool>(false));
    // Commands of the framework and the application have no rule here.
    EXPECT_EQ(CTolmFrame::CommandAvailability(32825), std::nullopt);
    // Having no rule counts as available, so commands handled elsewhere are not blocked by this
    // frame.
    EXPECT_TRUE(CTolmFrame::IsCommandAvailable(32825));
}

TEST_F(FrameViewTest, FieldsAreReadOnlyForTheUser)
{
    CTolmFrame& f = MakeFrame();
    for (CommandBar* bar : f.Bars())
        for (const BarSlot& slot : bar->Slots())
            if (slot.kind == SlotKind::Control && slot.control->Kind() != ControlKind::Label) {
                EXPECT_FALSE(slot.control->Enabled()) << slot.id;
            }
    EXPECT_TRUE(f.m_wndPendingList.Enabled());

    // Four bytes are as many as the refused text holds, so a parser that ran in spite of the
    // refusal would show up in this copy.
    const std::string before(f.VendorBuffer().begin(), f.VendorBuffer().begin() + 4);
    EXPECT_FALSE(f.UserEditText(Id::VenData, "01 02 03 04"));
    EXPECT_FALSE(f.UserSelect(Id::VenDir, 0));
    EXPECT_EQ(f.m_wndVenData.Selection(), 0);
    EXPECT_EQ(std::string(f.VendorBuffer().begin(), f.VendorBuffer().begin() + 4), before);

    // Were a field enabled, the user's typing would run its parser like the program's.
    f.m_wndVenData.SetEnabled(true);
    EXPECT_TRUE(f.UserEditText(Id::VenData, "01 02 03 04"));
    EXPECT_EQ(f.m_wndVenLength.Text(), "4");
    // Four bytes typed for the default OUT direction set the length to 4 and lock that field, so
    // that length and data cannot drift apart.
    EXPECT_TRUE(f.m_wndVenLength.ReadOnly());
    f.m_wndVenLength.SetEnabled(true);
    EXPECT_FALSE(f.UserEditText(Id::VenLength, "9"));   // read-only now
    EXPECT_FALSE(f.UserEditText(Id::LabelVenReq, "x")); // labels take no text
}

TEST_F(FrameViewTest, FullControlPanelOffersEveryCommandAndFieldButKeepsTheReadOnlyRules)
{
    app.m_bAllCommands = 1;
    CTolmFrame& f = MakeFrame();
    // LoadEeprom is expected to be enabled in both modes. Labels and the list box are left out
    // because they do not follow the setting.
    auto fieldsAndButtons = [&f](bool enabled) {
        for (CommandBar* bar : f.Bars())
            for (const BarSlot& slot : bar->Slots())
                if (slot.control && slot.control->Kind() != ControlKind::Label &&
                    slot.control->Kind() != ControlKind::ListBox) {
                    EXPECT_EQ(slot.control->Enabled(), enabled || slot.id == Id::LoadEeprom) << slot.id;
                }
    };
    fieldsAndButtons(true);
    EXPECT_EQ(CTolmFrame::CommandAvailability(Id::FileTransfer, true), std::optional<bool>(true));
    EXPECT_EQ(CTolmFrame::CommandAvailability(Id::AbortPendingOps, true), std::optional<bool>(true));
    // The full panel widens existing rules only; a command without a rule still has none.
    EXPECT_EQ(CTolmFrame::CommandAvailability(32825, true), std::nullopt);

    // The user types; a byte list for an OUT transfer still fixes the length.
    EXPECT_TRUE(f.UserSelect(Id::VenDir, 1));
    EXPECT_TRUE(f.UserEditText(Id::VenData, "01 02 03"));
    EXPECT_EQ(f.m_wndVenLength.Text(), "3");
    EXPECT_FALSE(f.UserEditText(Id::VenLength, "9"));
    EXPECT_TRUE(f.UserEditText(Id::IsoPackets, "64"));

    // Switched off again: back to the build's own panel, read-only states untouched.
    app.m_bAllCommands = 0;
    // Changing the setting does not reach existing controls by itself; this call applies it to
    // them. Only the enabled state is recomputed, so the length field stays read-only from the
    // typing above.
    f.ApplyCommandAvailability();
    fieldsAndButtons(false);
    EXPECT_TRUE(f.m_wndVenLength.ReadOnly());
    EXPECT_TRUE(f.m_wndPendingList.Enabled());
}

TEST_F(FrameViewTest, DeviceSelectorSetsTheCurrentDevice)
{
    CTolmFrame& f = MakeFrame();
    std::vector<std::string> titles;
    // Installed after MakeFrame(), so the list starts empty and holds only titles set from here
    // on.
    f.SetTitleHook([&](const std::string& title) { titles.push_back(title); });

    f.m_wndComboDev.Select(1);
    EXPECT_TRUE(f.OnSelChange(Id::ComboDev));
    EXPECT_EQ(f.m_nCurDev, 1);
    EXPECT_EQ(f.GetCurrentDeviceName(), "Vexa-1");
    EXPECT_TRUE(titles.empty()) << "the user's choice leaves the title alone";
    EXPECT_TRUE(trace.Contains("QVT:CTolmFrame::OnSelChangeDev()\n"));

    // The program's own route moves the selection, the current index and the title together,
    // unlike the user's choice above.
    f.SelectDevice(0);
    EXPECT_EQ(f.m_nCurDev, 0);
    EXPECT_EQ(f.m_wndComboDev.Selection(), 0);
    EXPECT_EQ(titles, std::vector<std::string>{"Vexa-0"});

    // Valid indexes run from 0 to 31. One past the end and one below the start are both ignored,
    // leaving device 0 current and adding no title.
    f.SelectDevice(32);
    f.SelectDevice(-1);
    EXPECT_EQ(f.m_nCurDev, 0);
    EXPECT_EQ(titles.size(), 1u);

    f.m_nCurDev = 40; // set from outside: no name, and no read past the table
    EXPECT_EQ(f.GetCurrentDeviceName(), "");
}

} // namespace
} // namespace varnel::test
