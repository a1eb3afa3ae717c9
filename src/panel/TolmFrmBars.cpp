// Showing and hiding the bars, finding controls, and the notifications of the controls.
#include "panel/TolmFrm.h"

#include "panel/AppContext.h"
#include "panel/CommandIds.h"
#include "platform/Trace.h"

#include <algorithm>

namespace varnel {

std::vector<CommandBar*> CTolmFrame::Bars()
{
    return {m_allBars.begin(), m_allBars.end()};
}

// Bars that have not been created are skipped, so nothing is found by window id before Create has
// built it.
CommandBar* CTolmFrame::FindBar(unsigned windowId) const
{
    for (CommandBar* bar : m_allBars)
        if (bar->IsCreated() && bar->WindowId() == windowId)
            return bar;
    return nullptr;
}

BarControl* CTolmFrame::FindControl(unsigned id)
{
    for (CommandBar* bar : m_allBars)
        if (BarControl* control = bar->FindControl(id))
            return control;
    return nullptr;
}

// Searches just the bar that m_pOpBars assigns to the operation, whereas FindControl takes the
// first match over all bars. The range check has to come before the indexing.
BarControl* CTolmFrame::FindOpControl(OpType op, unsigned id)
{
    if (op >= Op::kCount || m_pOpBars[op] == nullptr)
        return nullptr;
    return m_pOpBars[op]->FindControl(id);
}

void CTolmFrame::ShowOpBars()
{
    // The table is indexed by operation number, so its order must follow the numbering in Op.
    // Operations may share a bar: entries 6 and 7 both point to m_wndTBarRes.
    CommandBar* const una = &m_wndTBarUna;
    m_pOpBars = {una,           una,           una, &m_wndTBarVen, &m_wndTBarBlk, una, &m_wndTBarRes, &m_wndTBarRes,
                 &m_wndTBarIso, &m_wndTBarCfg, una, una,           una,           una, una,           una};
    if (m_app.m_bPopUpBars) {
        ApplyPopUpRule();
        return;
    }
    for (CommandBar* bar : m_pOpBars)
        bar->SetVisible(true);
}

// Only the bar of the selected operation is shown. Each bar is set once, so one that stays
// shown does not flicker.
void CTolmFrame::ApplyPopUpRule()
{
    // Without a valid selection, such as -1, shown stays null and the loop below hides all
    // operation bars.
    const int selected = m_wndComboOps.Selection();
    const CommandBar* shown = (selected >= 0 && selected < static_cast<int>(Op::kCount))
                                  ? m_pOpBars[static_cast<std::size_t>(selected)]
                                  : nullptr;
    // Compares bars, not operations, so a shared bar gets the same answer at each of its entries:
    // with operation 7 selected, entries 6 and 7 both pass true.
    for (CommandBar* bar : m_pOpBars)
        if (bar)
            bar->SetVisible(bar == shown);
}

void CTolmFrame::OnSelChangeOp()
{
    Trace("QVT:CTolmFrame::OnSelChangeOp()\n");
    if (m_app.m_bPopUpBars)
        ApplyPopUpRule();
}

void CTolmFrame::OnSelChangeDev()
{
    Trace("QVT:CTolmFrame::OnSelChangeDev()\n");
    m_nCurDev = m_wndComboDev.Selection();
}

bool CTolmFrame::OnEditChange(unsigned id)
{
    switch (id) {
    case Id::VenData: ParseVendorData(); return true;
    case Id::BlkData: ParseBulkData(); return true;
    default: return false;
    }
}

// A new direction or pipe parses the data again as well, because both are inputs of the parse.
bool CTolmFrame::OnSelChange(unsigned id)
{
    switch (id) {
    case Id::ComboOps: OnSelChangeOp(); return true;
    case Id::ComboDev: OnSelChangeDev(); return true;
    case Id::VenData:
    case Id::VenDir: ParseVendorData(); return true;
    case Id::BlkData:
    case Id::BlkPipe: ParseBulkData(); return true;
    default: return false;
    }
}

// Returns true once the text is stored, even if OnEditChange has no handler for the id.
bool CTolmFrame::UserEditText(unsigned id, std::string_view text)
{
    BarControl* control = FindControl(id);
    if (!control || !control->Enabled() || control->ReadOnly())
        return false;
    const ControlKind kind = control->Kind();
    if (kind != ControlKind::Edit && kind != ControlKind::EditableDropDown)
        return false;
    // The text must be in the control before the handler runs, since ParseVendorData reads it back
    // from there.
    control->SetText(text);
    OnEditChange(id);
    return true;
}

// Valid indexes run from 0 to EntryCount() - 1, so an empty list refuses each index and -1 cannot
// clear a selection.
bool CTolmFrame::UserSelect(unsigned id, int index)
{
    BarControl* control = FindControl(id);
    if (!control || !control->Enabled() || index < 0 || index >= control->EntryCount())
        return false;
    // Select comes first because handlers such as OnSelChangeOp read the selection from the
    // control.
    control->Select(index);
    OnSelChange(id);
    return true;
}

// The view command's id doubles as the bar's window id. With pop-up bars on, the next
// ApplyPopUpRule overrides this choice for the operation bars; the operations bar and the pending
// bar keep it.
bool CTolmFrame::OnViewToggle(unsigned id)
{
    CommandBar* bar = FindBar(id);
    if (!bar)
        return false;
    bar->SetVisible(!bar->Visible());
    return true;
}

bool CTolmFrame::IsViewChecked(unsigned id) const
{
    const CommandBar* bar = FindBar(id);
    return bar && bar->Visible();
}

// Gives three answers: true for the EEPROM command, allCommands for the listed ids, and nullopt
// for ids that are not decided here.
std::optional<bool> CTolmFrame::CommandAvailability(unsigned id, bool allCommands)
{
    static constexpr unsigned kUnavailable[] = {
        Id::SendCommand,  Id::ClearOutput,   Id::LoadMonitor,  Id::GetDeviceDesc, Id::GetConfigDesc,
        Id::GetPipeInfo,  Id::GetStringDesc, Id::Download,     Id::GetUrbStatus,  Id::ResetHold,
        Id::ResetRelease, Id::VendorRequest, Id::IsoTransfer,  Id::BulkTransfer,  Id::BulkLoop,
        Id::ResetPipe,    Id::AbortPipe,     Id::FileTransfer, Id::SetInterface,  Id::AbortPendingOps,
    };
    if (id == Id::LoadEeprom)
        return true;
    if (std::find(std::begin(kUnavailable), std::end(kUnavailable), id) != std::end(kUnavailable))
        return allCommands;
    return std::nullopt;
}

// Replaces the disabled state that AddBarEdit and AddBarCombo set, so it must run after the bars
// are built. A disabled field is also refused by UserEditText and UserSelect.
void CTolmFrame::ApplyCommandAvailability()
{
    const bool all = m_app.m_bAllCommands != 0;
    for (CommandBar* bar : m_allBars) {
        for (const BarSlot& slot : bar->Slots()) {
            if (!slot.control)
                continue;
            switch (slot.control->Kind()) {
            case ControlKind::Button: slot.control->SetEnabled(IsCommandAvailable(slot.id, all)); break;
            case ControlKind::Edit:
            case ControlKind::DropDownList:
            case ControlKind::EditableDropDown: slot.control->SetEnabled(all); break;
            case ControlKind::Label:
            case ControlKind::ListBox: break; // the pending list is always an ordinary list
            }
        }
    }
}

} // namespace varnel
