// Filling a request from the operation's bar: which control and which buffer each operation
// takes its values from.
#include "panel/view/TolmView.h"

#include "panel/AppContext.h"
#include "panel/CommandIds.h"
#include "panel/NumberParser.h"
#include "panel/TolmFrm.h"
#include "panel/view/PendingRequest.h"

#include <algorithm>

namespace varnel {
namespace {

// Atomic because the last owner of a request may be a worker thread, which then runs the
// destructor there.
std::atomic<int> g_liveRequests{0};

// The cable test's data pattern, written over the first 64 bytes of a bulk buffer.
void WriteQuietBulkPattern(std::span<std::uint8_t> buffer)
{
    const std::size_t count = std::min<std::size_t>(64, buffer.size());
    for (std::size_t i = 0; i < count; ++i)
        buffer[i] = (i % 2 == 0) ? 0xAA : 0x55;
}

bool PipeIsIn(const AppContext& app, std::uint32_t pipe)
{
    // A pipe that is not in the table counts as not IN, so nothing is copied back for it.
    const auto entry = app.m_exec.PipeAt(pipe);
    return entry && entry->IsIn();
}

} // namespace

PendingRequest::PendingRequest()
{
    ++g_liveRequests;
}
PendingRequest::~PendingRequest()
{
    --g_liveRequests;
}

// Includes requests that timed out and are still held by their worker.
int LiveRequestCount()
{
    return g_liveRequests.load();
}

// Builds a request that can outlive the dispatcher's wait: values are read from the bar now, and
// buffer contents are copied, so later edits in the window do not reach a running worker.
std::shared_ptr<PendingRequest> CTolmView::BuildRequest(const std::string& deviceName, OutputView* output, OpKind kind,
                                                        OpType op)
{
    auto pending = std::make_shared<PendingRequest>();
    // Shared with the view, so that a late worker can see whether the frame is still there.
    pending->link = m_link;
    pending->app = &m_app;
    OpRequest& r = pending->op;
    r.m_pOutput = output;
    r.m_nKind = kind;
    r.m_nOpType = op;
    r.m_pFrame = &m_frame;
    r.m_strDevName = deviceName;
    // Called once the kind, operation and device name are set. OpDone is its counterpart, in
    // FinishRequest or when the pending limit refuses the request.
    m_frame.OpStart(r);

    auto text = [this, op](unsigned id) {
        // An operation whose bar lacks the control yields empty text for the number readers
        // instead of a null access.
        const BarControl* control = m_frame.FindOpControl(op, id);
        return control ? control->Text() : std::string();
    };
    auto decimal = [&text](unsigned id) { return LeadingDecimal(text(id)); };
    auto useBuffer = [this, &pending, &r](BufferId id) {
        const auto buffer = m_frame.Buffer(id);
        // Copies the whole frame buffer, whatever length was asked for. m_pBuffer points into
        // data, so data must not be resized after this.
        pending->data.assign(buffer.begin(), buffer.end());
        r.m_pBuffer = pending->data.data();
        r.m_nBufferSize = static_cast<std::uint32_t>(pending->data.size());
    };
    // An IN request's received bytes go back into the buffer it copied.
    auto copyBack = [&pending](BufferId id, std::uint64_t count) {
        // Call it after useBuffer: the count is cut to the size of data, which is empty before,
        // and nothing would then be copied back.
        pending->copyBack = id;
        pending->copyBackCount = static_cast<std::size_t>(std::min<std::uint64_t>(count, pending->data.size()));
    };

    // An Init request is sent to the default case and so takes nothing from the bar, whatever its
    // operation.
    switch (kind == OpKind::Init ? Op::kCount : op) {
    case Op::VendorRequest:
        r.m_nLength = decimal(Id::VenLength);
        r.m_nDirection = decimal(Id::VenDir);
        // Larger entries lose their upper bits: 0x1A2 becomes request 0xA2. Value and index are
        // cut to 16 bits in the same way.
        r.m_nRequest = ReadNumberText(text(Id::VenReq)) & 0xFF;
        r.m_nValue = ReadNumberText(text(Id::VenValue)) & 0xFFFF;
        r.m_nIndex = ReadNumberText(text(Id::VenIndex)) & 0xFFFF;
        useBuffer(BufferId::Vendor);
        // Direction 1 is the one that receives, so only then do bytes return to the vendor buffer.
        if (r.m_nDirection == 1)
            copyBack(BufferId::Vendor, r.m_nLength);
        break;
    case Op::BulkByteTransfer:
        r.m_nLength = decimal(Id::BlkLength);
        r.m_nPipe = decimal(Id::BlkPipe);
        // The pattern goes into the frame's own buffer and must be written before useBuffer takes
        // the copy that is sent.
        if (m_app.m_bQuiet == 1 && m_bLooping == 0)
            WriteQuietBulkPattern(m_frame.BulkBuffer());
        useBuffer(BufferId::Bulk);
        if (PipeIsIn(m_app, r.m_nPipe))
            copyBack(BufferId::Bulk, r.m_nLength);
        break;
    case Op::CorvidDownload:
        // Length and address come from the view's members, not from controls, so they must be set
        // before the operation is sent.
        r.m_nLength = static_cast<std::uint32_t>(m_nDownloadLen);
        r.m_nAddress = static_cast<std::uint32_t>(m_nDownloadAddr);
        useBuffer(BufferId::Bulk);
        break;
    case Op::ResetPipe:
    case Op::AbortPipe: r.m_nPipe = decimal(Id::ResPipe); break;
    case Op::IsoTransfer:
        r.m_nPipe = decimal(Id::IsoPipe);
        r.m_nPacketCount = decimal(Id::IsoPackets);
        r.m_nLength = decimal(Id::IsoSize);
        r.m_nBufferCount = decimal(Id::IsoBuffers);
        r.m_nFramesPerBuffer = decimal(Id::IsoFrames);
        // For 10 packets of 64 bytes, an IN pipe later copies back (64 + 12) * 10 = 760 bytes, or
        // the whole buffer if that is smaller.
        useBuffer(BufferId::Iso);
        // The packets' data and, after it, the driver's record of each packet (where it lies,
        // how much came): what was received is read from both.
        if (PipeIsIn(m_app, r.m_nPipe))
            copyBack(BufferId::Iso, (std::uint64_t{r.m_nLength} + kIsoPacketRecordSize) * r.m_nPacketCount);
        break;
    case Op::SetInterface:
        r.m_nInterface = decimal(Id::CfgInterface);
        r.m_nAltSetting = decimal(Id::CfgAltSetting);
        break;
    // Taken by value, which lets OP_GET_STRING change the index between two requests.
    case Op::GetStringDesc: r.m_nIndex = m_app.m_nStringIndex; break;
    default: break;
    }
    return pending;
}

} // namespace varnel
