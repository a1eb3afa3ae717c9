// The operation gateway and the dispatcher: inline runs, worker threads with their time-outs,
// the pending limit and the hand-over of requests that outlive their time-out.
#include "panel/view/Dispatch.h"

#include "device/Executor.h"
#include "device/OpTable.h"
#include "panel/AppContext.h"
#include "panel/TolmFrm.h"
#include "panel/view/PendingRequest.h"
#include "panel/view/PumpedWait.h"
#include "panel/view/TolmView.h"
#include "panel/view/UiThread.h"
#include "panel/view/WorkerThread.h"
#include "platform/Trace.h"

#include <algorithm>
#include <thread>

namespace varnel {
namespace {

using WaitResult = ManualResetEvent::WaitResult;

// Picks the way to wait: a callback set on the context wins, then the pump, which keeps the window
// alive, and last a plain blocking wait. The result has the same meaning for RunThreaded in each
// case.
WaitResult WaitForWorker(AppContext& app, ManualResetEvent& done, std::chrono::milliseconds timeout)
{
    if (app.m_waitForWorker)
        return app.m_waitForWorker(done, timeout);
    if (app.m_waitPump)
        return PumpedWait(*app.m_waitPump, done, timeout);
    return done.WaitFor(timeout);
}

// The frame a worker may still touch, or null once its window has gone.
CTolmFrame* LinkedFrame(FrameLink& link)
{
    // Only the read of the pointer is under the lock; the caller goes on to use the frame after
    // the lock is released.
    std::lock_guard lock(link.lock);
    return link.frame;
}

} // namespace

std::chrono::milliseconds DispatchTimeout(const OpRequest& request)
{
    // An operation without a row still gets a time-out, the 3000 ms below.
    const OpInfo* row = FindOp(request.m_nOpType);
    if (!row)
        return std::chrono::milliseconds(3000);
    // A slowRequest of 0 means that the row has no slow request. Without that test a request
    // numbered 0 would match such a row and get its slowTimeout.
    if (row->slowRequest != 0 && request.m_nRequest == row->slowRequest)
        return row->slowTimeout;
    return row->timeout;
}

// Runs in two modes told apart by m_hDone. Inline it is null, and the caller finishes the request;
// on a worker it is set, and the hand-over state decides which side finishes.
bool SendOpThread(PendingRequest& pending)
{
    OpRequest& op = pending.op;
    Trace("QVT:CTolmView::SendOpThread(): Thread started: Idx: %d\n", op.m_nOpIndex);
    const bool result = ExecIoctl(op, pending.app->m_exec);
    // Stored before the exchange and the signal below, because FinishRequest may read it on the
    // other thread.
    pending.succeeded = result;
    {
        // The window may be closing while a worker runs, so the count is touched only under the
        // lock and only while the frame is linked. A request that timed out holds its place under
        // the limit until it gets here.
        std::lock_guard lock(pending.link->lock);
        if (pending.link->frame)
            --pending.link->frame->m_nPendingOps;
    }
    if (!op.m_hDone)
        return result;
    // The exchange decides who finishes: the dispatcher, unless it has already handed over.
    const bool finishHere = op.m_bHandOver.exchange(HandOver::Executed) == HandOver::ToWorker;
    // Set after a hand-over too, when the dispatcher has stopped waiting. The request is still
    // alive then, as the thread's closure shares ownership of it.
    op.m_hDone->Set();
    if (finishHere)
        UiThread::RunAndWait([&pending] { FinishRequest(pending, false); });
    return result;
}

// Called once for a request that ran, by whichever side won the hand-over. Received bytes are
// written back first, so that OpDone and the observers of m_opFinished find them in the frame's
// buffer.
void FinishRequest(PendingRequest& pending, bool refreshPipeLists)
{
    CTolmFrame* frame = LinkedFrame(*pending.link);
    if (!frame) {
        Trace("QVT:CTolmView::SendOpThread(): window gone, output of Idx: %d dropped\n", pending.op.m_nOpIndex);
        return;
    }
    // BuildRequest limited copyBackCount to the size of data, which keeps first() in range.
    if (pending.copyBack)
        frame->WriteBuffer(*pending.copyBack, 0, std::span(pending.data).first(pending.copyBackCount));
    frame->OpDone(pending.op);
    pending.app->m_opFinished.Notify(pending.op, pending.succeeded);
    if (refreshPipeLists && pending.op.m_nOpType == Op::GetPipeInfo)
        frame->UpdatePipeLists();
}

// The result means different things in the two modes: inline, 1 says that the operation succeeded;
// threaded, 1 says only that the worker ended in time, even if the operation failed.
int CTolmView::bMainDlgProcThread(const std::string& deviceName, OutputView* output, CommandBar* bar, OpKind kind,
                                  OpType op)
{
    (void)bar; // controls are looked up by the operation's bar in m_pOpBars
    std::shared_ptr<PendingRequest> pending = BuildRequest(deviceName, output, kind, op);
    if (!m_app.m_bSeparateThread)
        return RunInline(*pending);
    return RunThreaded(std::move(pending));
}

int CTolmView::RunInline(PendingRequest& pending)
{
    // Raised here because SendOpThread lowers it again. The pending limit is not checked for
    // inline runs.
    ++m_frame.m_nPendingOps;
    const bool result = SendOpThread(pending);
    FinishRequest(pending, true);
    return result ? 1 : 0;
}

int CTolmView::RunThreaded(std::shared_ptr<PendingRequest> pending)
{
    OpRequest& op = pending->op;
    // Holds the count before this request. With a limit of 4 and 4 pending, noted is 4, the
    // request is refused and the count goes from 5 back to 4.
    const int noted = m_frame.m_nPendingOps++;
    if (noted >= m_app.m_nMaxPendingOps) {
        --m_frame.m_nPendingOps;
        if (m_app.m_bQuiet == 1)
            Trace("Max Operations Pending Limit reached (Op not started).\n");
        else
            m_app.WarnUser("Max Operations Pending Limit reached (Op not started).\n Unplug USB device (before "
                           "pressing OK) to reset driver.\n");
        // Balances the OpStart made in BuildRequest, since no FinishRequest will follow for this
        // request.
        m_frame.OpDone(op);
        return 0;
    }

    Trace("QVT:CTolmView::bMainDlgProcThread(): Sending Thread\n");
    // Must be set before the thread starts: a worker that found it null would take the run for an
    // inline one and return without signalling.
    op.m_hDone = &pending->done;
    // The closure copies the shared pointer, so the request outlives this method when the wait
    // times out.
    StartWorkerThread([pending] { SendOpThread(*pending); });
    Trace("QVT:CTolmView::bMainDlgProcThread(): After Sending Thread\n");

    // The user-interface thread does nothing else while it waits.
    const WaitResult waited = WaitForWorker(m_app, pending->done, DispatchTimeout(op));
    // After a time-out, changing Waiting to ToWorker leaves the finishing to the worker. If the
    // worker has already stored Executed, the exchange fails and this thread finishes instead, so
    // one side does it and not both.
    std::uint32_t waiting = HandOver::Waiting;
    // A worker that completed at the moment of the time-out has left the request to us.
    const bool finishHere =
        waited == WaitResult::Signalled || !op.m_bHandOver.compare_exchange_strong(waiting, HandOver::ToWorker);
    int result = 0;
    if (finishHere) {
        Trace("QVT:CTolmView::bMainDlgProcThread(): Thread WAIT_OBJECT_0\n");
        FinishRequest(*pending, true);
        result = 1;
    } else {
        Trace("QVT:CTolmView::bMainDlgProcThread(): Thread WAIT_TIMEOUT\n");
    }
    Trace("QVT:CTolmView::bMainDlgProcThread(): Thread s done?\n");
    return result;
}

// True means that the operation is one the panel can start, not that it ran: a missing pipe or a
// full pending limit also gives true.
bool CTolmView::SendOp(OpType op)
{
    auto run = [this, op] {
        bMainDlgProcThread(GetCurrentDeviceName(), &m_output, op < Op::kCount ? m_frame.m_pOpBars[op] : nullptr,
                           OpKind::Command, op);
    };
    const OpInfo* row = FindOp(op);
    if (!row || !row->fromPanel)
        return false; // "Get Current Frame", "Reset Port" and unknown values start nothing
    if (row->pipes != OpPipeList::None) {
        const BarControl& pipes = row->pipes == OpPipeList::IsoPipes ? m_frame.m_wndIsoPipe : m_frame.m_wndResPipe;
        if (pipes.EntryCount() == 0) {
            m_app.WarnUser("No available pipes: You may need to \"Get Pipe Info\".\n");
            return true;
        }
    }
    if (!row->inlineOnly) {
        run();
        return true;
    }
    // Inline-only operations (downloads) run strictly one after the other.
    const int separate = m_app.m_bSeparateThread;
    // Clearing the flag makes bMainDlgProcThread choose RunInline; the user's setting is put back
    // once the run returns.
    m_app.m_bSeparateThread = 0;
    run();
    m_app.m_bSeparateThread = separate;
    return true;
}

void CTolmView::AbortPendingOps()
{
    if (m_frame.m_nPendingOps == 0)
        return;
    Trace("QVT:CTolmView::AbortPendingOps()\n");
    const auto table = m_app.m_exec.PipeInformation();
    // A pipe count beyond the record's 50 entries is a device fault; no pipe lies there.
    const std::uint32_t pipes =
        std::min<std::uint32_t>(PipeInfoLayout::PipeCount(table), PipeInfoLayout::EntriesThatFit(table.size()));
    for (std::uint32_t i = 0; i < pipes; ++i) {
        // BuildRequest reads the pipe of a reset from the bar's control, so selecting the entry is
        // how the pipe is passed on.
        m_frame.m_wndResPipe.Select(static_cast<int>(i));
        for (int twice = 0; twice < 2; ++twice) {
            // Gives each reset a place of its own, as stuck operations may fill the limit and
            // resets that time out stay pending too. With 3 pipes the limit grows by 6.
            ++m_app.m_nMaxPendingOps;
            SendOp(Op::ResetPipe);
            if (m_abortPause)
                m_abortPause();
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        }
    }
}

void CTolmView::OnIDC_GET_URB_STAT()
{
    Trace("QVT:CTolmView::OnIDC_GET_URB_STAT()\n");
    SendOp(Op::GetUrbStatus);
}

void CTolmView::OP_GET_STRING()
{
    Trace("QVT:CTolmView::OP_GET_STRING()\n");
    // BuildRequest copies the index into the request, so changing it for the second call leaves
    // the first request alone, even if its worker is still running.
    m_app.m_nStringIndex = 1;
    SendOp(Op::GetStringDesc);
    m_app.m_nStringIndex = 2;
    SendOp(Op::GetStringDesc);
}

} // namespace varnel
