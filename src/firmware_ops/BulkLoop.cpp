// The bulk loopback test: the panel writes to an OUT pipe and reads back on the IN pipe of the
// same endpoint number on every tick of its loop timer.
#include "firmware_ops/BulkLoop.h"

#include "device/OutputView.h"
#include "firmware_ops/Download.h"
#include "firmware_ops/EepromResult.h"
#include "firmware_ops/PanelPort.h"
#include "panel/AppContext.h"
#include "panel/NumberParser.h"
#include "panel/TolmFrm.h"
#include "panel/view/TolmView.h"
#include "platform/StrFormat.h"
#include "platform/Trace.h"

#include <algorithm>
#include <atomic>
#include <optional>

namespace varnel {
namespace {

constexpr unsigned kFirstLoopTimerId = 4096;
constexpr const char* kLoopLength = "64";

std::atomic<unsigned> g_loopTestsStarted{0};

// The entry of the bulk pipe list that shows pipe `pipe` of the table, if it lists it.
std::optional<int> ListEntryOfPipe(const BarControl& list, std::uint32_t pipe)
{
    for (int i = 0; i < list.EntryCount(); ++i)
        if (LeadingDecimal(list.EntryText(i)) == pipe)
            return i;
    return std::nullopt;
}

// The list entries of the OUT and IN pipes that share the selected pipe's endpoint number; a
// later pipe of the table replaces an earlier one of the same direction.
struct LoopPipes {
    std::optional<unsigned> endpoint;
    std::optional<int> out;
    std::optional<int> in;
};

LoopPipes FindLoopPipes(const CTolmFrame& frame, const AppContext& app)
{
    LoopPipes pipes;
    const BarControl& list = frame.m_wndBlkPipe;
    if (list.Selection() < 0)
        return pipes;
    const auto table = app.m_exec.PipeInformation();
    const std::uint32_t count = PipeInfoLayout::PipeCount(table);
    const std::uint32_t selectedPipe = LeadingDecimal(list.Text());
    const auto selected = selectedPipe < count ? PipeInfoLayout::Entry(table, selectedPipe) : std::nullopt;
    if (!selected)
        return pipes;
    pipes.endpoint = selected->EndpointNumber();
    std::optional<std::uint32_t> outPipe, inPipe;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto entry = PipeInfoLayout::Entry(table, i);
        if (!entry)
            break;
        if (entry->EndpointNumber() == *pipes.endpoint)
            (entry->IsIn() ? inPipe : outPipe) = i;
    }
    if (outPipe)
        pipes.out = ListEntryOfPipe(list, *outPipe);
    if (inPipe)
        pipes.in = ListEntryOfPipe(list, *inPipe);
    return pipes;
}

// Said once per test, in the panel's output, when a direction has no pipe to select.
void NoteMissingPipes(CTolmView& view, const LoopPipes& pipes)
{
    if (view.m_bLoopGapNoted || (pipes.out && pipes.in))
        return;
    view.m_bLoopGapNoted = 1;
    std::string text;
    if (!pipes.endpoint)
        text = "Loop Test: no pipe selected -- nothing sent or read\n";
    if (pipes.endpoint && !pipes.out)
        text += StrFormat("Loop Test: endpoint %u has no OUT pipe -- nothing sent\n", *pipes.endpoint);
    if (pipes.endpoint && !pipes.in)
        text += StrFormat("Loop Test: endpoint %u has no IN pipe -- nothing read\n", *pipes.endpoint);
    view.Output().AppendAtEnd(text);
}

} // namespace

unsigned NextLoopTimerId()
{
    return kFirstLoopTimerId + g_loopTestsStarted.fetch_add(1);
}

void OnIDC_VEXA_LOOP(CTolmView& view, FirmwareImage& image)
{
    Trace("QVT:CTolmView::OnIDC_VEXA_LOOP()\n");
    AppContext& app = view.App();
    if (view.m_bLooping) {
        view.m_bLooping = 0;
        app.m_bQuiet = 0;
        view.m_loopTimer.Kill();
        ReportJobResult(view, StrFormat("Loopback test stopped after %d ticks, %d failed", view.m_nLoopTicks,
                                        view.m_nLoopFailures));
        return;
    }
    if (view.Frame().m_wndBlkPipe.EntryCount() == 0) {
        app.WarnUser("No Pipes Available -- Loopback Test will not work\n");
        return;
    }
    OpenFileRequest dialog;
    dialog.title = "Vexa Bulk Loopback: Please select file which performs Looping";
    dialog.filter = "AllFiles (*.*)|*.*||";
    dialog.initialLocation = app.m_strAppDir + "/bulkloop/bulkloop.hex";
    const std::optional<std::string> chosen = app.Ui().ChooseOpenFile(dialog);
    if (!chosen)
        return;
    DownloadFile(view, image, *chosen);

    view.m_bLoopPipeInfo = 0;
    view.m_bLoopGapNoted = 0;
    view.m_bLooping = 1;
    app.m_bQuiet = 1;
    view.m_nLoopTimer = NextLoopTimerId();
    view.m_nLoopTicks = 0;
    view.m_nLoopFailures = 0;
    view.m_loopTimer.onTick = [&view](unsigned) {
        const bool echoed = Looping(view).Echoed();
        ++view.m_nLoopTicks;
        view.m_nLoopFailures += echoed ? 0 : 1;
        // The test runs quietly: the status bar shows that it runs and how it fares.
        view.App().Ui().ShowProgress(
            StrFormat("Loopback test running: tick %d, %d failed", view.m_nLoopTicks, view.m_nLoopFailures));
    };
    // A refused timer leaves the test marked as running, so the next use of the command stops it.
    if (!view.m_loopTimer.Start(view.m_nLoopTimer, view.m_loopPeriod))
        app.WarnUser("Couldn't get timer -- Loopback Test will not work\n");
}

LoopTick Looping(CTolmView& view)
{
    Trace("QVT:CTolmApp::Looping()\n");
    CTolmFrame& frame = view.Frame();
    if (!view.m_bLoopPipeInfo) {
        view.m_bLoopPipeInfo = 1;
        view.SendOp(Op::GetPipeInfo);
    }
    frame.m_wndBlkLength.SetText(kLoopLength);
    // Acts on the selection the previous tick left: the IN pipe, after the first tick.
    frame.ParseBulkData();

    const LoopPipes pipes = FindLoopPipes(frame, view.App());
    NoteMissingPipes(view, pipes);
    PanelPort port(view);
    port.UseLoopPipes(pipes.out, pipes.in);
    const std::vector<std::uint8_t> bytes = BulkTransferBytes(frame);
    const LoopTick round = LoopJob{bytes}.Run(port);
    view.App().Ui().Beep();
    return round;
}

} // namespace varnel
