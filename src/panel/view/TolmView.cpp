#include "panel/view/TolmView.h"

#include "device/OutputView.h"
#include "panel/AppContext.h"
#include "panel/CommandIds.h"
#include "panel/DeviceList.h"
#include "panel/TolmFrm.h"
#include "panel/view/PendingRequest.h"
#include "platform/Trace.h"

namespace varnel {

CTolmView::CTolmView(AppContext& app, CTolmFrame& frame, OutputView& output)
    : m_strDownloadFile(app.m_strAppDir), m_strTransferFile(app.m_strAppDir + "/Test"), m_app(app), m_frame(frame),
      m_output(output), m_link(std::make_shared<FrameLink>())
{
    m_link->frame = &frame;
}

CTolmView::~CTolmView()
{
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
    switch (id) {
    case Id::SendCommand: OnSendCommand(); return true;
    case Id::ClearOutput: OnClearOutput(); return true;
    case Id::GetDeviceDesc: SendOp(Op::GetDeviceDesc); return true;
    case Id::GetConfigDesc: SendOp(Op::GetConfigDesc); return true;
    case Id::GetPipeInfo: SendOp(Op::GetPipeInfo); return true;
    case Id::GetStringDesc: OP_GET_STRING(); return true;
    case Id::GetUrbStatus: OnIDC_GET_URB_STAT(); return true;
    case Id::ResetHold: OnResetHold(); return true;
    case Id::ResetRelease: OnResetRelease(); return true;
    case Id::ResetPipe: SendOp(Op::ResetPipe); return true;
    case Id::AbortPipe: SendOp(Op::AbortPipe); return true;
    case Id::SetInterface: SendOp(Op::SetInterface); return true;
    case Id::AbortPendingOps: AbortPendingOps(); return true;
    case Id::FileTransfer: OnIDC_FILE_TRANS(); return true;
    case Id::IsoTransfer: OnIsoTransfer(); return true;
    case Id::BulkTransfer: OnBulkTransfer(); return true;
    case Id::VendorRequest: OnVendorRequest(); return true;
    default: break;
    }
    if (auto it = m_handlers.find(id); it != m_handlers.end()) {
        it->second();
        return true;
    }
    return false;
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
    const std::string noted = GetCurrentDeviceName();
    m_frame.UpdateDevList();
    const std::vector<std::string> names = DeviceListNames(m_app.m_strDevList);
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
