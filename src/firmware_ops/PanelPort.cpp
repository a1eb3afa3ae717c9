// The control panel as a board port: bar fields, buffers and the dispatcher.
#include "firmware_ops/PanelPort.h"

#include "firmware_ops/VendorBar.h"
#include "panel/AppContext.h"
#include "panel/NumberParser.h"
#include "panel/TolmFrm.h"
#include "panel/view/TolmView.h"
#include "platform/StrFormat.h"

#include <algorithm>

namespace varnel {
namespace {

// How the panel's next finished request of one kind ended, seen while the watch lives.
class RequestWatch {
public:
    RequestWatch(AppContext& app, const CTolmFrame& frame, OpType op, std::optional<std::uint32_t> vendorRequest,
                 bool in)
        : m_subscription(app.m_opFinished.Subscribe(
              [this, &frame, op, vendorRequest, in](const OpRequest& request, bool succeeded) {
                  if (request.m_pFrame != &frame || request.m_nOpType != op)
                      return;
                  if (vendorRequest && (request.m_nRequest != *vendorRequest || (request.m_nDirection != 0) != in))
                      return;
                  m_status = {succeeded, succeeded ? 0 : request.m_nError, !request.m_bOpenFailed, false, true};
              }))
    {}

    // Not finished: refused at the pending limit, or still in the driver when its wait ended.
    PortStatus Status() const { return m_status.value_or(PortStatus{false, 0, true, false, false}); }

private:
    std::optional<PortStatus> m_status;
    Subscription m_subscription; // last: ends before the status it writes
};

} // namespace

PanelPort::PanelPort(CTolmView& view) : m_view(view), m_frame(view.Frame()), m_gone(view.App(), view.Frame()) {}

PortStatus PanelPort::Send(OpType op, std::optional<std::uint32_t> vendorRequest, bool in)
{
    const RequestWatch watch(m_view.App(), m_frame, op, vendorRequest, in);
    m_view.SendOp(op);
    PortStatus status = watch.Status();
    status.gone = m_gone.Gone();
    return status;
}

PortStatus PanelPort::DeviceIds(std::uint16_t& vendor, std::uint16_t& product)
{
    const PortStatus status = Send(Op::GetDeviceDesc);
    if (status.ok) {
        const auto desc = m_view.App().m_exec.DeviceDescriptor();
        vendor = static_cast<std::uint16_t>(desc[8] | desc[9] << 8);
        product = static_cast<std::uint16_t>(desc[10] | desc[11] << 8);
    }
    return status;
}

PortStatus PanelPort::Hold()
{
    return Send(Op::ResetHold);
}

PortStatus PanelPort::Release()
{
    return Send(Op::ResetRelease);
}

PortStatus PanelPort::DownloadInternal(std::uint32_t address, std::span<const std::uint8_t> bytes)
{
    m_frame.WriteBuffer(BufferId::Bulk, 0, bytes);
    m_view.m_nDownloadLen = static_cast<std::int32_t>(bytes.size());
    m_view.m_nDownloadAddr = static_cast<std::int32_t>(address);
    return Send(Op::CorvidDownload);
}

PortStatus PanelPort::Loader(const LoaderRequest& request, std::span<std::uint8_t> data)
{
    // The EEPROM requests show their numbers padded to four places, and an EEPROM write also
    // leaves its block in the download fields, as the panel has always done.
    const bool eeprom = request.request == kLoaderEepromRequest;
    if (!request.in) {
        m_frame.WriteBuffer(BufferId::Vendor, 0, data);
        if (eeprom) {
            m_view.m_nDownloadAddr = static_cast<std::int32_t>(request.value);
            m_view.m_nDownloadLen = static_cast<std::int32_t>(request.length);
        }
    }
    const unsigned value = request.value;
    const int length = static_cast<int>(request.length);
    const std::string valueText = eeprom ? StrFormat("0x%4x", value) : StrFormat("0x%x", value);
    const std::string lengthText = eeprom ? StrFormat("%4d", length) : StrFormat("%d", length);
    WriteVendorBar(m_frame, {StrFormat("0x%X", static_cast<unsigned>(request.request)), valueText, lengthText,
                             request.in ? kDirectionIn : kDirectionOut});
    const PortStatus status = Send(Op::VendorRequest, request.request, request.in);
    // The finished request has copied the bytes it received into the vendor buffer.
    if (request.in && status.ok) {
        const auto received = m_frame.VendorBuffer();
        std::copy_n(received.begin(), std::min(received.size(), data.size()), data.begin());
    }
    return status;
}

bool PanelPort::Congested() const
{
    // Requests stuck in the driver have used up the window's allowance.
    return m_frame.m_nPendingOps >= m_view.App().m_nMaxPendingOps;
}

void PanelPort::UseLoopPipes(std::optional<int> outEntry, std::optional<int> inEntry)
{
    m_loopOut = outEntry;
    m_loopIn = inEntry;
}

// Selects the entry and hands "Bulk Byte Transfer" straight to the dispatcher.
PortStatus PanelPort::TransferOnEntry(int entry)
{
    m_frame.m_wndBlkPipe.Select(entry);
    const RequestWatch watch(m_view.App(), m_frame, Op::BulkByteTransfer, std::nullopt, false);
    m_view.bMainDlgProcThread(m_view.GetCurrentDeviceName(), &m_view.Output(), &m_frame.m_wndTBarBlk, OpKind::Command,
                              Op::BulkByteTransfer);
    PortStatus status = watch.Status();
    status.gone = m_gone.Gone();
    return status;
}

std::optional<PortStatus> PanelPort::BulkOut(std::span<const std::uint8_t> bytes)
{
    if (!m_loopOut)
        return std::nullopt;
    m_frame.WriteBuffer(BufferId::Bulk, 0, bytes);
    return TransferOnEntry(*m_loopOut);
}

std::optional<PortStatus> PanelPort::BulkIn(std::size_t /*length*/, std::vector<std::uint8_t>& received)
{
    if (!m_loopIn)
        return std::nullopt;
    // The IN transfer's length is the bar's, as the user set it or the loop left it.
    const PortStatus status = TransferOnEntry(*m_loopIn);
    received = BulkTransferBytes(m_frame);
    return status;
}

std::vector<std::uint8_t> BulkTransferBytes(CTolmFrame& frame)
{
    const auto buffer = frame.BulkBuffer();
    const std::size_t count = std::min<std::size_t>(LeadingDecimal(frame.m_wndBlkLength.Text()), buffer.size());
    return {buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count)};
}

} // namespace varnel
