// The transfer commands of the control panel: File Transfer, Isochronous Transfer, Bulk
// Transfer and Vendor Request. Each prepares the frame's bar fields and buffers as the user
// could have by hand, then sends one operation through SendOp.
#include "panel/view/TolmView.h"

#include "device/OutputView.h"
#include "panel/AppContext.h"
#include "panel/NumberParser.h"
#include "panel/TolmFrm.h"
#include "panel/view/IsoPlan.h"
#include "platform/StrFormat.h"
#include "platform/Trace.h"
#include "platform/WholeFile.h"

#include <algorithm>
#include <cstring>

namespace varnel {
namespace {

constexpr std::size_t kTypedTextLimit = 192;
constexpr const char* kNoPipesText = "No available pipes: You may need to \"Get Pipe Info\".\n";
constexpr const char* kNotDivisibleText =
    "PacketCount must be evenly divisible by (BuffCount*FrmPerBuff).\nPlease check value and send again\n";

// Listens, while it lives, for the end of the window's next request of one operation.
class OpResultWatch {
public:
    OpResultWatch(AppContext& app, const CTolmFrame& frame, OpType op)
        : m_subscription(app.m_opFinished.Subscribe([this, &frame, op](const OpRequest& request, bool succeeded) {
              if (request.m_pFrame == &frame && request.m_nOpType == op && request.m_nKind == OpKind::Command) {
                  m_finished = true;
                  m_succeeded = succeeded;
                  m_returned = request.m_nReturned;
              }
          }))
    {}

    // Finished, and its last I/O control succeeded.
    bool Succeeded() const { return m_finished && m_succeeded; }
    std::uint32_t Returned() const { return m_returned; }

private:
    bool m_finished = false;
    bool m_succeeded = false;
    std::uint32_t m_returned = 0;
    Subscription m_subscription; // last: ends before the flags it writes
};

void WriteNumber(BarControl& field, std::uint64_t value)
{
    field.SetText(StrFormat("%llu", static_cast<unsigned long long>(value)));
}

// Adds the typed text to the field's drop-down list unless an entry already begins with it.
void KeepTypedText(BarControl& field)
{
    const std::string text = field.Text().substr(0, kTypedTextLimit);
    if (field.FindStringPrefix(-1, text) < 0)
        field.AddEntry(text);
}

} // namespace

bool CTolmView::OnIDC_FILE_TRANS()
{
    Trace("QVT:CTolmView::OnIDC_FILE_TRANS()\n");
    const std::uint32_t p = LeadingDecimal(m_frame.m_wndResPipe.Text());
    const std::optional<PipeEntry> pipe = m_app.m_exec.PipeAt(p);
    if (!pipe) {
        m_app.WarnUser("%s", kNoPipesText);
        return false;
    }
    if (pipe->pipeType == PipeType::kIsochronous && !pipe->IsIn() && pipe->maxPacketSize == 0) {
        m_app.WarnUser("Pipe %u has a maximum packet size of 0: no file can be sent to it.\n", p);
        return false;
    }

    OpenFileRequest dialog;
    dialog.title = pipe->IsIn() ? "Select Output File for File Transfer (or type new name)"
                                : "Select Input File for File Transfer";
    dialog.filter = "AllFiles (*.*)|*.*||";
    dialog.initialLocation = m_strTransferFile;
    // Received data goes to a file that may not exist yet: a save dialog, which takes a new
    // name and asks before an existing file is replaced.
    const std::optional<std::string> chosen =
        pipe->IsIn() ? m_app.Ui().ChooseSaveFile(dialog) : m_app.Ui().ChooseOpenFile(dialog);
    if (!chosen)
        return false;
    m_strTransferFile = *chosen;
    const std::string path = *chosen;

    AlignTransferBar(*pipe);
    if (!pipe->IsIn() && !LoadInputFile(path, *pipe))
        return false;

    bool sent = false;
    std::uint32_t received = 0;
    if (pipe->pipeType == PipeType::kBulk)
        sent = SendTransferAndWait(Op::BulkByteTransfer, &received);
    else if (pipe->pipeType == PipeType::kIsochronous)
        sent = SendTransferAndWait(Op::IsoTransfer);
    if (!pipe->IsIn())
        return sent;

    const bool noTransfer = pipe->pipeType != PipeType::kBulk && pipe->pipeType != PipeType::kIsochronous;
    if (!sent && !noTransfer) {
        // The buffer holds no received data: the user's file is left as it was.
        Trace("QVT:CTolmView::OnIDC_FILE_TRANS(): transfer failed, %s not written\n", path.c_str());
        return false;
    }
    return WriteOutputFile(path, *pipe, received) && sent;
}

// The bulk or isochronous bar gets the pipe of the reset bar selected, found by the reset
// entry's text.
void CTolmView::AlignTransferBar(const PipeEntry& pipe)
{
    BarControl* list = nullptr;
    const char* notFound = nullptr;
    if (pipe.pipeType == PipeType::kBulk) {
        list = &m_frame.m_wndBlkPipe;
        notFound = "Pipe Sel not found in Bulk Bar";
    } else if (pipe.pipeType == PipeType::kIsochronous) {
        list = &m_frame.m_wndIsoPipe;
        notFound = "Pipe Sel not found in Iso Bar";
    } else {
        return;
    }
    const std::string& wanted = m_frame.m_wndResPipe.Text();
    if (list->Selection() >= 0 && LeadingDecimal(list->Text()) == LeadingDecimal(wanted))
        return;
    const int found = list->FindStringPrefix(0, wanted);
    if (found >= 0)
        list->Select(found);
    else
        m_app.WarnUser("%s", notFound);
}

// The input file into the transfer's buffer, and the bar fields set to send it.
bool CTolmView::LoadInputFile(const std::string& path, const PipeEntry& pipe)
{
    const bool iso = pipe.pipeType == PipeType::kIsochronous;
    const std::size_t limit = iso ? kIsoBufferSize : kBulkBufferSize;
    const std::optional<FileStart> file = ReadFileStart(path, limit);
    if (!file) {
        Trace("Error opening Input file: %s", path.c_str());
        m_app.WarnUser("Error opening Input file.\n");
        return false;
    }
    if (file->size > limit) {
        Trace("File %s exceeds Max file size of %d bytes. File truncated.", path.c_str(), static_cast<int>(limit));
        m_app.WarnUser("File exceeds Max packet size. File truncated.\n");
    }
    const std::uint64_t size = file->bytes.size();
    if (pipe.pipeType == PipeType::kBulk) {
        m_frame.WriteBuffer(BufferId::Bulk, 0, file->bytes);
        WriteNumber(m_frame.m_wndBlkLength, size);
        return true;
    }
    if (!iso)
        return true; // read all the same; nothing goes to an interrupt pipe

    m_frame.WriteBuffer(BufferId::Iso, 0, file->bytes);
    const IsoFileFit fit = FitFileToIsoPackets(size, pipe.maxPacketSize, LeadingDecimal(m_frame.m_wndIsoBuffers.Text()),
                                               LeadingDecimal(m_frame.m_wndIsoFrames.Text()));
    if (fit.clippedToPacketSize)
        m_app.WarnUser("File clipped slightly to fit MaxPacketSize.");
    if (fit.noBuffers) {
        // Packets cannot be counted out into zero buffers.
        m_app.WarnUser("%s", kNotDivisibleText);
        return false;
    }
    if (fit.clippedToBuffers)
        m_app.WarnUser("File clipped slightly to fit buffers.");
    WriteNumber(m_frame.m_wndIsoPackets, fit.plan.packets);
    WriteNumber(m_frame.m_wndIsoSize, fit.plan.packetSize);
    WriteNumber(m_frame.m_wndIsoBuffers, fit.plan.buffers);
    WriteNumber(m_frame.m_wndIsoFrames, fit.plan.frames);
    return true;
}

bool CTolmView::SendTransferAndWait(OpType op, std::uint32_t* returned)
{
    // SendOp returns once the request is done or the dispatcher's time-out has passed.
    OpResultWatch watch(m_app, m_frame, op);
    SendOp(op);
    if (returned)
        *returned = watch.Returned();
    return watch.Succeeded();
}

// What an IN transfer delivered, written whole into the output file. A bulk pipe gives the
// bytes the device sent (at most the length field's count: never what the buffer held from
// before); an isochronous pipe the bytes each packet brought, packet after packet (a short
// packet adds only what came); an interrupt pipe nothing. The output view says how many.
bool CTolmView::WriteOutputFile(const std::string& path, const PipeEntry& pipe, std::uint32_t bulkReceived)
{
    std::span<const std::uint8_t> data;
    std::vector<std::uint8_t> isoData;
    if (pipe.pipeType == PipeType::kBulk) {
        const std::uint64_t n = std::min<std::uint64_t>(LeadingDecimal(m_frame.m_wndBlkLength.Text()), bulkReceived);
        data = std::as_const(m_frame).Buffer(BufferId::Bulk).first(std::min<std::uint64_t>(n, kBulkBufferSize));
    } else if (pipe.pipeType == PipeType::kIsochronous) {
        isoData = ReceivedIsoBytes(std::as_const(m_frame).Buffer(BufferId::Iso),
                                   LeadingDecimal(m_frame.m_wndIsoPackets.Text()),
                                   LeadingDecimal(m_frame.m_wndIsoSize.Text()));
        data = isoData;
    }
    const ReplaceResult written = ReplaceFile(path, data);
    if (written.error != 0) {
        Trace("Error opening Output file: %s: %s\n", path.c_str(), std::strerror(written.error));
        m_app.Ui().ShowFileProblem(path + ": " + std::strerror(written.error));
        m_app.WarnUser("Error opening Output file.\n");
        return false;
    }
    if (written.inPlace)
        Trace("Output file %s written in place: its folder takes no new file\n", path.c_str());
    m_output.AppendAtEnd(StrFormat("Output file: %zu bytes written\n", data.size()));
    return true;
}

void CTolmView::OnIsoTransfer()
{
    Trace("QVT:CTolmView::OnIsoTransfer()\n");
    const std::uint32_t p = LeadingDecimal(m_frame.m_wndIsoPipe.Text());
    const std::optional<PipeEntry> pipe = m_app.m_exec.PipeAt(p);
    if (m_frame.m_wndIsoPipe.EntryCount() == 0 || !pipe) {
        m_app.WarnUser("%s", kNoPipesText);
        return;
    }
    const IsoPlan plan{LeadingDecimal(m_frame.m_wndIsoPackets.Text()), LeadingDecimal(m_frame.m_wndIsoSize.Text()),
                       LeadingDecimal(m_frame.m_wndIsoBuffers.Text()), LeadingDecimal(m_frame.m_wndIsoFrames.Text())};
    switch (CheckIsoPlan(plan, pipe->maxPacketSize, kIsoBufferSize)) {
    case IsoCheck::PacketSizeAboveMax:
        m_app.WarnUser("PacketSize must be less than MaxPacketSize for selected endpoint.\nPlease check value and "
                       "send again\n");
        return;
    case IsoCheck::CountNotDivisible: m_app.WarnUser("%s", kNotDivisibleText); return;
    case IsoCheck::TransferTooLarge:
        m_app.WarnUser("PacketCount*pktSize exceeds max transfer size of 1MB.\nPlease check values and send again\n");
        return;
    case IsoCheck::Ok: break;
    }
    // Filled for IN pipes too: what the device sends overwrites it.
    FillIsoWords(m_frame.IsoBuffer(), plan);
    SendOp(Op::IsoTransfer);
}

void CTolmView::OnBulkTransfer()
{
    Trace("QVT:CTolmView::OnBulkTransfer()\n");
    m_frame.ParseBulkData();
    KeepTypedText(m_frame.m_wndBlkData);
    SendOp(Op::BulkByteTransfer);
}

void CTolmView::OnVendorRequest()
{
    Trace("QVT:CTolmView::OnVendorRequest()\n");
    m_frame.ParseVendorData();
    KeepTypedText(m_frame.m_wndVenData);
    SendOp(Op::VendorRequest);
}

} // namespace varnel
