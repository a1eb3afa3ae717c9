/*
 * Turns command ids from the control panel's bars into actions of the view. OnCommand first
 * applies the frame's availability rule, then clears the last shown result and runs the handler
 * found in one id-to-function map. The constructor fills that map with the view's own commands,
 * and SetCommandHandler can add to it or replace entries later. Most device commands end in
 * SendOp. The frame link, created with the view and emptied in its destructor, tells requests that
 * outlive the window that the frame is gone.
 */
#include "panel/view/TolmView.h"

#include "device/OutputView.h"
#include "panel/AppContext.h"
#include "panel/CommandIds.h"
#include "panel/DeviceList.h"
#include "panel/TolmFrm.h"
#include "panel/view/PendingRequest.h"
#include "platform/Trace.h"

#include <utility>

namespace varnel {

CTolmView::CTolmView(AppContext& app, CTolmFrame& frame, OutputView& output)
    : m_strDownloadFile(app.m_strAppDir), m_strTransferFile(app.m_strAppDir + "/Test"), m_app(app), m_frame(frame),
      m_output(output), m_link(std::make_shared<FrameLink>())
{
    m_link->frame = &frame;
    // The view's own commands; other layers add theirs with SetCommandHandler. When each can be
    // used is the frame's rule (CTolmFrame::CommandAvailability), shared with its buttons.
    using Run = void (*)(CTolmView&);
    // Lambdas without captures convert to plain function pointers, so a single static table serves
    // every view; the view itself is passed in as the argument.
    static constexpr std::pair<unsigned, Run> kCommands[] = {
        {Id::SendCommand, [](CTolmView& v) { v.OnSendCommand(); }},
        {Id::ClearOutput, [](CTolmView& v) { v.OnClearOutput(); }},
        {Id::GetDeviceDesc, [](CTolmView& v) { v.SendOp(Op::GetDeviceDesc); }},
        {Id::GetConfigDesc, [](CTolmView& v) { v.SendOp(Op::GetConfigDesc); }},
        {Id::GetPipeInfo, [](CTolmView& v) { v.SendOp(Op::GetPipeInfo); }},
        {Id::GetStringDesc, [](CTolmView& v) { v.OP_GET_STRING(); }},
        {Id::GetUrbStatus, [](CTolmView& v) { v.OnIDC_GET_URB_STAT(); }},
        {Id::ResetHold, [](CTolmView& v) { v.OnResetHold(); }},
        {Id::ResetRelease, [](CTolmView& v) { v.OnResetRelease(); }},
        {Id::ResetPipe, [](CTolmView& v) { v.SendOp(Op::ResetPipe); }},
        {Id::AbortPipe, [](CTolmView& v) { v.SendOp(Op::AbortPipe); }},
        {Id::SetInterface, [](CTolmView& v) { v.SendOp(Op::SetInterface); }},
        {Id::AbortPendingOps, [](CTolmView& v) { v.AbortPendingOps(); }},
        {Id::FileTransfer, [](CTolmView& v) { v.OnIDC_FILE_TRANS(); }},
        {Id::IsoTransfer, [](CTolmView& v) { v.OnIsoTransfer(); }},
        {Id::BulkTransfer, [](CTolmView& v) { v.OnBulkTransfer(); }},
        {Id::VendorRequest, [](CTolmView& v) { v.OnVendorRequest(); }},
    };
    // Each handler keeps the raw 'this', which stays valid because the map belongs to the view and
    // the view can't be copied.
    for (const auto& [id, run] : kCommands)
        m_handlers[id] = [this, run] { run(*this); };
}

CTolmView::~CTolmView()
{
    // Waits for whoever holds the link's lock, so the pointer is never cleared in the middle of a
    // guarded use. The link is shared, so its mutex outlives the view while another owner remains.
    std::lock_guard lock(m_link->lock);
    m_link->frame = nullptr;
}

void CTolmView::OnInitialUpdate()
{
    bMainDlgProcThread(GetCurrentDeviceName(), &m_output, &m_frame.m_wndDlgMain, OpKind::Init, Op::GetDeviceDesc);
    SendOp(Op::GetPipeInfo);
}

void CTolmView::OnSendCommand()
{
    const int selected = m_frame.m_wndComboOps.Selection();
    // Download has no entry in the constructor's table: until SetCommandHandler supplies one,
    // choosing it here does nothing.
    if (selected == static_cast<int>(Op::CorvidDownload)) {
        if (auto it = m_handlers.find(Id::Download); it != m_handlers.end())
            it->second();
        return;
    }
    if (selected >= 0)
        SendOp(static_cast<OpType>(selected));
}

void CTolmView::OnClearOutput()
{
    m_output.ClearAll();
}

void CTolmView::OnResetHold()
{
    SendOp(Op::ResetHold);
}

void CTolmView::OnResetRelease()
{
    SendOp(Op::ResetRelease);
}

std::optional<bool> CTolmView::CommandAvailability(unsigned id) const
{
    return CTolmFrame::CommandAvailability(id, m_app.m_bAllCommands != 0);
}

void CTolmView::SetCommandHandler(unsigned id, std::function<void()> handler)
{
    m_handlers[id] = std::move(handler);
}

bool CTolmView::OnCommand(unsigned id)
{
    // Unavailable commands are greyed and never reach their handlers.
    if (!CommandAvailability(id).value_or(true))
        return false;
    // The last command's result stays in view until this one.
    m_app.Ui().ShowResult(std::string());
    const auto it = m_handlers.find(id);
    if (it == m_handlers.end())
        return false;
    // The handler reports no outcome, so true means only that the command was routed.
    it->second();
    return true;
}

std::string CTolmView::GetCurrentDeviceName() const
{
    return m_frame.GetCurrentDeviceName();
}

void CTolmView::SelectDevice(int i)
{
    m_frame.SelectDevice(i);
}

bool CTolmView::RefreshDevice()
{
    // Noted before the update, so the search doesn't depend on the selection the update leaves.
    const std::string noted = GetCurrentDeviceName();
    m_frame.UpdateDevList();
    const std::vector<std::string> names = DeviceListNames(m_app.m_strDevList);
    // With names {A, B} and B noted, position 1 is selected; of equal names the first wins.
    for (std::size_t position = 0; position < names.size(); ++position) {
        if (names[position] == noted) {
            SelectDevice(static_cast<int>(position));
            return true;
        }
    }
    Trace("QVT:CTolmApp::OnFileUpdateAllDevs(): %s not avail:closing\n", noted.c_str());
    return false;
}

} // namespace varnel
