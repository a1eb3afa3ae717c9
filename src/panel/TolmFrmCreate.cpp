// Building a control panel window's bars, in the order the window has always built them.
#include "panel/TolmFrm.h"

#include "panel/AppContext.h"
#include "panel/CommandIds.h"
#include "panel/ToolbarResources.h"
#include "panel/VendorPresets.h"
#include "platform/Trace.h"

namespace varnel {

// m_allBars holds pointers to this object's own members, so a copied or moved frame would still
// point into the old one. Its order is also the search order of FindBar and FindControl.
CTolmFrame::CTolmFrame(AppContext& app)
    : m_app(app), m_allBars{&m_wndTBarOps, &m_wndTBarUna, &m_wndTBarVen, &m_wndTBarIso,
                            &m_wndTBarBlk, &m_wndTBarRes, &m_wndDlgMain, &m_wndTBarCfg},
      m_BulkBuffer(kBulkBufferSize), m_VendorBuffer(kVendorBufferSize), m_IsoBuffer(kIsoBufferSize)
{}

CTolmFrame::~CTolmFrame()
{
    Close();
}

// The flag makes a second call do nothing, so an explicit Close followed by the destructor warns
// at most once. Pending operations are neither awaited nor cancelled here.
void CTolmFrame::Close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_alive.reset();
    if (m_nPendingOps.load() != 0)
        m_app.WarnUser("Operations are pending: You should disconnect the development board now to avoid a system "
                       "hangup.\n");
}

// Without a hook each part is allowed. A hook that returns false makes the creation step fail at
// that part.
bool CTolmFrame::Allowed(CreatePart part, unsigned id) const
{
    return !m_createHook || m_createHook(part, id);
}

// Returns 0 on success and -1 when the frame is refused or a bar fails.
int CTolmFrame::Create()
{
    if (!Allowed(CreatePart::Frame, 0))
        return -1;
    // The chain stops at the first failure: later bars are not attempted, and those already built
    // are not undone here. The unary bar holds buttons alone, so it needs no function of its own.
    const bool built = CreateOpsBar() && CreateToolbar(m_wndTBarUna, Id::BarUnary, Id::ResUnary, "m_wndTBarUna") &&
                       CreateVendorBar() && CreateIsoBar() && CreateBulkBar() && CreateResetBar() &&
                       CreatePendingBar() && CreateConfigBar();
    if (!built)
        return -1;
    // Numbering restarts here, so the first request passed to OpStart gets index 0.
    m_nPendingOps = 0;
    m_nNextOpIndex = 0;
    // Buttons show whether their command can be used; fields are the user's only in the full
    // control panel.
    ApplyCommandAvailability();
    // Both calls depend on the finished bars: ShowOpBars may read the selection made in
    // CreateOpsBar, and UpdatePipeLists fills the pipe combos of the bulk, iso and reset bars.
    ShowOpBars();
    UpdatePipeLists();
    return 0;
}

bool CTolmFrame::CreateToolbar(CommandBar& bar, unsigned windowId, unsigned resourceId, const char* memberName)
{
    // An unknown resource and a refusal by the hook end the same way, and the hook is not asked
    // when the resource is missing. memberName serves the trace alone.
    const auto resource = FindToolbarResource(resourceId);
    if (!resource || !Allowed(CreatePart::Toolbar, windowId)) {
        Trace("Failed to create dialog bar %s\n", memberName);
        return false;
    }
    bar.Create(BarKind::Toolbar, windowId, resourceId, *resource);
    if (windowId == Id::BarUnary)
        bar.SetCaption("Unary Operations");
    return true;
}

// A full label table costs just the label: the bar is still built, and the caller is not told.
void CTolmFrame::AddBarLabel(CommandBar& bar, int slot, unsigned id, int width, std::string_view text)
{
    if (m_pLabels.size() >= kMaxLabels) {
        Trace("QVT:CTolmFrame::AddBarLabel(): no room for label %u\n", id);
        return;
    }
    // Each label lives in its own allocation, so its address stays the same when m_pLabels grows.
    // The slot's control pointer relies on that, and m_pLabels keeps the ownership.
    auto label = std::make_unique<BarControl>();
    label->Setup(id, ControlKind::Label, width);
    label->SetText(text);
    bar.PlaceControl(slot, id, width, *label);
    m_pLabels.push_back(std::move(label));
    m_nLabels = static_cast<int>(m_pLabels.size());
}

void CTolmFrame::AddBarEdit(CommandBar& bar, int slot, unsigned id, int width, std::string_view text, BarControl& edit)
{
    edit.Setup(id, ControlKind::Edit, width);
    edit.SetText(text);
    edit.SetEnabled(false); // the user reads the fields; only the program writes them
    bar.PlaceControl(slot, id, width, edit);
}

// Unlike a missing label, a refused combo returns false, which fails its bar and with it the whole
// Create.
bool CTolmFrame::AddBarCombo(CommandBar& bar, int slot, unsigned id, int width, int listHeight, ControlKind kind,
                             BarControl& combo)
{
    if (!Allowed(CreatePart::ComboBox, id)) {
        Trace("Failed to create combo-box\n");
        return false;
    }
    combo.Setup(id, kind, width, listHeight);
    combo.SetEnabled(false);
    bar.PlaceControl(slot, id, width, combo);
    return true;
}

bool CTolmFrame::CreateOpsBar()
{
    if (!CreateToolbar(m_wndTBarOps, Id::BarOps, Id::ResOps, "m_wndTBarOps"))
        return false;
    // Slot numbers are positions in the toolbar resource and should name gaps. In kOpsBar the
    // buttons sit at 2, 7 and 9, which leaves 0, 4 and 5 free for these controls.
    if (!AddBarCombo(m_wndTBarOps, 0, Id::ComboOps, 184, 250, ControlKind::DropDownList, m_wndComboOps))
        return false;
    // The entries go in by operation number, because ApplyPopUpRule uses the selected index
    // directly as an index into m_pOpBars.
    for (std::string_view name : kOpTypeNames)
        m_wndComboOps.AddEntry(name);
    m_wndComboOps.Select(static_cast<int>(Op::CorvidDownload));
    AddBarLabel(m_wndTBarOps, 4, Id::LabelDevice, 40, "Device");
    if (!AddBarCombo(m_wndTBarOps, 5, Id::ComboDev, 90, 100, ControlKind::DropDownList, m_wndComboDev))
        return false;
    UpdateDevList();
    m_wndComboDev.Select(0);
    // Set by hand to match the selection above, since OnSelChangeDev is reached through
    // OnSelChange and not called here.
    m_nCurDev = 0;
    return true;
}

bool CTolmFrame::CreateVendorBar()
{
    CommandBar& bar = m_wndTBarVen;
    if (!CreateToolbar(bar, Id::BarVendor, Id::ResVendor, "m_wndTBarVen"))
        return false;
    // Label and field take neighbouring slots with a gap left before the next pair: 2 and 3, then
    // 5 and 6, up to 17 and 18. Slot 0 is the button.
    AddBarLabel(bar, 2, Id::LabelVenReq, 30, "Req");
    AddBarEdit(bar, 3, Id::VenReq, 40, "0xA2", m_wndVenReq);
    AddBarLabel(bar, 5, Id::LabelVenValue, 30, "Value");
    AddBarEdit(bar, 6, Id::VenValue, 60, "0x0000", m_wndVenValue);
    AddBarLabel(bar, 8, Id::LabelVenIndex, 30, "Index");
    AddBarEdit(bar, 9, Id::VenIndex, 60, "0xBEEF", m_wndVenIndex);
    AddBarLabel(bar, 11, Id::LabelVenLength, 37, "Length");
    AddBarEdit(bar, 12, Id::VenLength, 50, "16", m_wndVenLength);
    AddBarLabel(bar, 14, Id::LabelVenDir, 18, "Dir");
    if (!AddBarCombo(bar, 15, Id::VenDir, 64, 200, ControlKind::DropDownList, m_wndVenDir))
        return false;
    // The leading digit carries meaning: DirectionIsIn reads it from the entry's text, so a
    // reworded entry must keep it.
    m_wndVenDir.AddEntry("1 IN");
    m_wndVenDir.AddEntry("0 OUT");
    // Index 1 is "0 OUT", so the bar starts with direction OUT; the index is not the direction
    // number.
    m_wndVenDir.Select(1);
    AddBarLabel(bar, 17, Id::LabelVenData, 54, "Hex Bytes");
    if (!AddBarCombo(bar, 18, Id::VenData, 160, 200, ControlKind::EditableDropDown, m_wndVenData))
        return false;
    for (const std::string& preset : VendorPresets(m_app))
        m_wndVenData.AddEntry(preset);
    m_wndVenData.Select(0);
    return true;
}

bool CTolmFrame::CreateIsoBar()
{
    CommandBar& bar = m_wndTBarIso;
    if (!CreateToolbar(bar, Id::BarIso, Id::ResIso, "m_wndTBarIso"))
        return false;
    AddBarLabel(bar, 2, Id::LabelIsoPipe, 30, "Pipe");
    // The list stays empty until UpdatePipeLists runs at the end of Create.
    if (!AddBarCombo(bar, 3, Id::IsoPipe, 160, 200, ControlKind::DropDownList, m_wndIsoPipe))
        return false;
    AddBarLabel(bar, 5, Id::LabelIsoPackets, 45, "Packets");
    AddBarEdit(bar, 6, Id::IsoPackets, 50, "128", m_wndIsoPackets);
    AddBarLabel(bar, 8, Id::LabelIsoSize, 30, "Size");
    AddBarEdit(bar, 9, Id::IsoSize, 50, "16", m_wndIsoSize);
    AddBarLabel(bar, 11, Id::LabelIsoBuffers, 40, "Buffers");
    AddBarEdit(bar, 12, Id::IsoBuffers, 50, "2", m_wndIsoBuffers);
    AddBarLabel(bar, 14, Id::LabelIsoFrames, 80, "Frames / Buffer");
    AddBarEdit(bar, 15, Id::IsoFrames, 50, "8", m_wndIsoFrames);
    return true;
}

bool CTolmFrame::CreateBulkBar()
{
    CommandBar& bar = m_wndTBarBlk;
    if (!CreateToolbar(bar, Id::BarBulk, Id::ResBulk, "m_wndTBarBlk"))
        return false;
    AddBarLabel(bar, 2, Id::LabelBlkPipe, 30, "Pipe");
    if (!AddBarCombo(bar, 3, Id::BlkPipe, 160, 200, ControlKind::DropDownList, m_wndBlkPipe))
        return false;
    AddBarLabel(bar, 5, Id::LabelBlkLength, 45, "Length");
    AddBarEdit(bar, 6, Id::BlkLength, 50, "64", m_wndBlkLength);
    AddBarLabel(bar, 8, Id::LabelBlkData, 55, "Hex Bytes");
    if (!AddBarCombo(bar, 9, Id::BlkData, 262, 200, ControlKind::EditableDropDown, m_wndBlkData))
        return false;
    // With this entry selected, ParseBulkData takes its data from the entry's text.
    m_wndBlkData.AddEntry("5");
    m_wndBlkData.Select(0);
    return true;
}

bool CTolmFrame::CreateResetBar()
{
    CommandBar& bar = m_wndTBarRes;
    if (!CreateToolbar(bar, Id::BarReset, Id::ResReset, "m_wndTBarRes"))
        return false;
    // Slots 0, 2 and 4 hold the three buttons, so the pipe label and list go into the gaps at 6
    // and 7.
    AddBarLabel(bar, 6, Id::LabelResPipe, 30, "Pipe");
    return AddBarCombo(bar, 7, Id::ResPipe, 160, 200, ControlKind::DropDownList, m_wndResPipe);
}

bool CTolmFrame::CreatePendingBar()
{
    if (!Allowed(CreatePart::DialogBar, Id::BarPending)) {
        Trace("Failed to create dialog bar m_wndDlgMain\n");
        return false;
    }
    // A dialog bar has no button resource, hence the empty list; the list box is attached to the
    // bar instead of being placed in a slot. OpStart and OpDone update it whether or not the bar
    // is visible.
    m_wndDlgMain.Create(BarKind::DialogBar, Id::BarPending, Id::DlgPending, {});
    m_wndPendingList.Setup(Id::PendingList, ControlKind::ListBox, 482); // dialog units, 20 high
    m_wndDlgMain.AttachControl(m_wndPendingList);
    m_wndDlgMain.SetVisible(false); // docked, then hidden until View > PendingOps
    return true;
}

// There is no combo here, so the toolbar itself is the one step that can fail.
bool CTolmFrame::CreateConfigBar()
{
    CommandBar& bar = m_wndTBarCfg;
    if (!CreateToolbar(bar, Id::BarConfig, Id::ResConfig, "m_wndTBarCfg"))
        return false;
    AddBarLabel(bar, 2, Id::LabelCfgInterface, 50, "Interface");
    AddBarEdit(bar, 3, Id::CfgInterface, 50, "0", m_wndCfgInterface);
    AddBarLabel(bar, 5, Id::LabelCfgAltSetting, 50, "AltSetting");
    AddBarEdit(bar, 6, Id::CfgAltSetting, 50, "1", m_wndCfgAltSetting);
    return true;
}

} // namespace varnel
