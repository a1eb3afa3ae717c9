/*
 * Sends operations through the panel's view to a simulated board and checks how each request is
 * run, waited for and finished. A request runs inline or on a worker thread; if the dispatcher's
 * wait runs out, it stays in the pending list and its output arrives later through the event loop.
 * The tests steer the timing with blocked or slow device calls and with the wait hooks in the
 * AppContext. Since late completions need the event loop, they pump it with ProcessEventsUntil
 * before checking the result.
 */
#include "PanelFixture.h"
#include "TraceRecorder.h"

#include "panel/view/Dispatch.h"
#include "panel/view/PumpedWait.h"

#include <thread>

namespace varnel::test {
namespace {

using namespace std::chrono_literals;

const char* kLimitText =
    "Max Operations Pending Limit reached (Op not started).\n Unplug USB device (before pressing OK) to reset driver.\n";

class DispatchTest : public PanelFixture {};

// The parameter goes into m_bSeparateThread: 0 runs requests inline, 1 on a worker.
class InlineOrThreaded : public PanelFixture, public ::testing::WithParamInterface<int> {};

TEST_P(InlineOrThreaded, NewWindowShowsBannerThenPipeTableAndFillsPipeLists)
{
    // Has to be set before OpenPanel, because opening the window already runs operations, among
    // them the pipe query whose table is checked below.
    app.m_bSeparateThread = GetParam();
    CTolmDoc& doc = OpenPanel();
    const auto lines = Lines(doc.Output().Text());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("Vexa Control Panel - built ", 0), 0u);
    EXPECT_EQ(lines[1], "Get PipeInfo");
    EXPECT_EQ(lines[2].rfind("Interface Size ", 0), 0u);
    EXPECT_EQ(doc.Frame().m_wndPendingList.EntryCount(), 0);
    EXPECT_GT(doc.Frame().m_wndResPipe.EntryCount(), 0);
    EXPECT_EQ(doc.Frame().m_nPendingOps, 0);
    EXPECT_EQ(doc.Frame().m_nNextOpIndex, 2);
}

TEST_P(InlineOrThreaded, OperationBlocksAreTheSameEitherWay)
{
    app.m_bSeparateThread = GetParam();
    CTolmDoc& doc = OpenPanel();
    doc.Output().ClearAll();
    doc.View().SendOp(Op::GetDeviceDesc);
    doc.View().SendOp(Op::GetConfigDesc);
    const std::string text = doc.Output().Text();
    EXPECT_EQ(text.rfind("Device Descriptor:  \nbLength:  18\n", 0), 0u);
    EXPECT_NE(text.find("Config Descriptor:  \n"), std::string::npos);
    // Ties the number of separator lines to the number of endpoints, so the check holds however
    // many endpoints the board describes.
    EXPECT_EQ(CountOf(text, "*********************************"), CountOf(text, "Endpoint Descriptor") + 2);
}

INSTANTIATE_TEST_SUITE_P(Runs, InlineOrThreaded, ::testing::Values(0, 1));

TEST_F(DispatchTest, LateRequestIsFinishedByItsWorkerWhenTheDeviceAnswers)
{
    CTolmDoc& doc = OpenPanel();
    TraceRecorder trace;
    // Installed after the panel is open, so that the requests made while opening are not cut to 20
    // ms.
    ShortenWaits(20ms);
    doc.Output().ClearAll();
    // Must come before SendOp: it is the next device call that gets stuck, which forces the wait
    // to run out.
    sim->Device(0)->BlockNextCall();
    doc.View().SendOp(Op::GetDeviceDesc);

    EXPECT_TRUE(trace.Contains("QVT:CTolmView::bMainDlgProcThread(): Thread WAIT_TIMEOUT\n"));
    ASSERT_EQ(doc.Frame().m_wndPendingList.EntryCount(), 1);
    EXPECT_EQ(doc.Frame().m_wndPendingList.EntryText(0), "Pending: OpIndex=2: OpType=0=Get Device Desc");
    // A request that was handed over writes nothing yet; its whole block appears once it is
    // finished.
    EXPECT_EQ(doc.Output().Text(), "");
    EXPECT_EQ(doc.Frame().m_nPendingOps, 1);

    sim->Device(0)->ReleaseBlocked();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !doc.Output().Text().empty(); }));
    EXPECT_EQ(doc.Output().Text().rfind("Device Descriptor:  \n", 0), 0u);
    EXPECT_EQ(doc.Frame().m_wndPendingList.EntryCount(), 0);
    EXPECT_EQ(doc.Frame().m_nPendingOps, 0);
    // The output can appear before the request object is gone, so its release is awaited
    // separately.
    EXPECT_TRUE(ProcessEventsUntil([] { return LiveRequestCount() == 0; }));
}

// The worker completes at the very moment the dispatcher's wait times out: the wait reports a
// time-out although the event is set. Exactly one party must finish the request.
TEST_F(DispatchTest, WorkerDoneAtTheTimeOutIsFinishedOnceByTheDispatcher)
{
    CTolmDoc& doc = OpenPanel();
    TraceRecorder trace;
    app.m_waitForWorker = [](ManualResetEvent& done, std::chrono::milliseconds) {
        // Waiting without a limit makes the race repeatable: the event is certain to be set by the
        // time TimedOut is returned.
        done.Wait();
        return ManualResetEvent::WaitResult::TimedOut;
    };
    for (int i = 0; i < 20; ++i) {
        doc.Output().ClearAll();
        doc.View().SendOp(Op::GetDeviceDesc);
        // Finished here and now, by the dispatcher; the worker adds nothing later.
        EXPECT_EQ(CountOf(doc.Output().Text(), "Device Descriptor:"), 1);
        EXPECT_EQ(doc.Frame().m_wndPendingList.EntryCount(), 0);
    }
    // Runs the event loop until all workers are idle, so that a second completion would have had
    // its chance to write before the text is counted again.
    EXPECT_TRUE(ProcessEventsUntil([] { return LiveRequestCount() == 0 && BusyWorkerCount() == 0; }));
    EXPECT_EQ(CountOf(doc.Output().Text(), "Device Descriptor:"), 1);
    EXPECT_EQ(doc.Frame().m_nPendingOps, 0);
    // The dispatcher finished each request itself, so none may be traced as timed out.
    EXPECT_FALSE(trace.Contains("WAIT_TIMEOUT"));
}

TEST_F(DispatchTest, PendingLimitRefusesTheFourthThreadedRequestButNeverAnInlineOne)
{
    CTolmDoc& doc = OpenPanel();
    ShortenWaits(1ms);
    // The latency far exceeds the 1 ms wait, so the three requests below all time out and are
    // still pending when the fourth is sent.
    sim->Device(0)->SetLatency(400ms);
    for (int i = 0; i < 3; ++i)
        doc.View().SendOp(Op::GetDeviceDesc);
    EXPECT_EQ(doc.Frame().m_nPendingOps, 3);
    EXPECT_TRUE(ui.messages.empty());

    // An unchanged worker count shows that the refusal comes before a worker is occupied.
    const int workersBefore = BusyWorkerCount();
    doc.View().SendOp(Op::GetDeviceDesc);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, kLimitText);
    EXPECT_EQ(doc.Frame().m_wndPendingList.EntryCount(), 3);
    EXPECT_EQ(BusyWorkerCount(), workersBefore);

    // The three requests still fill the limit here, but an inline request takes no pending slot:
    // it runs and adds no second message.
    app.m_bSeparateThread = 0;
    doc.Output().ClearAll();
    doc.View().SendOp(Op::GetUrbStatus);
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(doc.Output().Text().find("Last URB Error"), std::string::npos);

    sim->Device(0)->SetLatency(0ms);
    EXPECT_TRUE(ProcessEventsUntil([&] { return doc.Frame().m_wndPendingList.EntryCount() == 0; }));
}

TEST_F(DispatchTest, QuietModeTracesTheLimitInsteadOfWarning)
{
    CTolmDoc& doc = OpenPanel();
    TraceRecorder trace;
    ShortenWaits(1ms);
    // With a limit of 1, the blocked first request fills it and the second is refused.
    app.m_nMaxPendingOps = 1;
    app.m_bQuiet = 1;
    sim->Device(0)->BlockNextCall();
    doc.View().SendOp(Op::GetDeviceDesc);
    doc.View().SendOp(Op::GetDeviceDesc);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(trace.Contains("Max Operations Pending Limit reached (Op not started).\n"));
    // Without this the worker would stay stuck, and TearDown waits for the workers to become idle.
    sim->Device(0)->ReleaseBlocked();
}

TEST_F(DispatchTest, CorvidDownloadAlwaysRunsInline)
{
    CTolmDoc& doc = OpenPanel();
    // Serves as a recorder here: if askedTimeouts stays empty, the dispatcher never waited for a
    // worker.
    ShortenWaits(3000ms);
    doc.Output().ClearAll();
    doc.View().m_nDownloadAddr = 0;
    doc.View().m_nDownloadLen = 16;
    doc.View().SendOp(Op::CorvidDownload);
    EXPECT_TRUE(askedTimeouts.empty());
    // The download runs inline without changing the user's setting for later requests.
    EXPECT_EQ(app.m_bSeparateThread, 1);
    EXPECT_EQ(Lines(doc.Output().Text()).at(0), "Corvid Download 16 bytes: addr=0");
}

TEST_F(DispatchTest, WaitsChosenByOperation)
{
    struct Case {
        OpType op;
        unsigned request;
        std::chrono::milliseconds timeout;
    };
    // For a vendor request the request number decides too: 0xA2 gets 48 seconds, while 0xA3 gets
    // the same 3 seconds as a descriptor read.
    for (const Case& c : {Case{Op::GetDeviceDesc, 0, 3000ms}, Case{Op::CorvidDownload, 0, 6000ms},
                          Case{Op::VendorRequest, 0xA2, 48000ms}, Case{Op::VendorRequest, 0xA3, 3000ms}}) {
        OpRequest r;
        r.m_nOpType = c.op;
        r.m_nRequest = c.request;
        EXPECT_EQ(DispatchTimeout(r), c.timeout) << c.op << " " << c.request;
    }

    CTolmDoc& doc = OpenPanel();
    // Caps the real wait at 3 seconds but still records the 48 seconds asked for, so both requests
    // can be checked through the dispatcher.
    ShortenWaits(3000ms);
    doc.Frame().m_wndVenReq.SetText("0xA2");
    doc.View().SendOp(Op::VendorRequest);
    doc.Frame().m_wndVenReq.SetText("0xA3");
    doc.View().SendOp(Op::VendorRequest);
    EXPECT_EQ(askedTimeouts, (std::vector<std::chrono::milliseconds>{48000ms, 3000ms}));
}

TEST_F(DispatchTest, GetStringDescriptersWritesIndexOneThenTwo)
{
    CTolmDoc& doc = OpenPanel();
    doc.Output().ClearAll();
    doc.View().SendOp(Op::GetStringDesc);
    doc.View().OP_GET_STRING();
    const auto lines = Lines(doc.Output().Text());
    std::vector<std::string> indexLines;
    for (const auto& line : lines)
        if (line.rfind("GetStringDescripter: Index=", 0) == 0)
            indexLines.push_back(line);
    // The two calls together write three blocks, with the indexes 0, 1 and 2 in that order.
    EXPECT_EQ(indexLines, (std::vector<std::string>{"GetStringDescripter: Index=0", "GetStringDescripter: Index=1",
                                                    "GetStringDescripter: Index=2"}));
    EXPECT_EQ(CountOf(doc.Output().Text(), "StringDescriptor="), 3);
}

TEST_F(DispatchTest, ResetAndIsoWithoutPipesOnlyWarn)
{
    CTolmDoc& doc = OpenPanel();
    doc.Frame().m_wndResPipe.ClearEntries();
    doc.Frame().m_wndIsoPipe.ClearEntries();
    // A request that is started takes the next index, so an unchanged value shows that the
    // operations were refused before that point.
    const int next = doc.Frame().m_nNextOpIndex;
    for (OpType op : {Op::ResetPipe, Op::AbortPipe, Op::IsoTransfer})
        doc.View().SendOp(op);
    ASSERT_EQ(ui.messages.size(), 3u);
    EXPECT_EQ(ui.messages[0].text, "No available pipes: You may need to \"Get Pipe Info\".\n");
    EXPECT_EQ(doc.Frame().m_nNextOpIndex, next);
}

TEST_F(DispatchTest, CurrentFrameAndResetPortStartNothing)
{
    CTolmDoc& doc = OpenPanel();
    const int next = doc.Frame().m_nNextOpIndex;
    doc.View().SendOp(Op::GetCurrentFrame);
    doc.View().SendOp(Op::ResetPort);
    doc.View().SendOp(99);
    EXPECT_EQ(doc.Frame().m_nNextOpIndex, next);
}

TEST_F(DispatchTest, AbortPendingOpsResetsEveryPipeTwiceAndRaisesTheLimit)
{
    CTolmDoc& doc = OpenPanel();
    TraceRecorder trace;
    int pauses = 0;
    // Replaces the pause made with each reset by a counter, so the test need not sleep and can
    // count the pauses.
    doc.View().m_abortPause = [&pauses] { ++pauses; };
    // With nothing pending the call must do nothing: no trace and no pause.
    doc.View().AbortPendingOps();
    EXPECT_FALSE(trace.Contains("AbortPendingOps"));
    EXPECT_EQ(pauses, 0);

    ShortenWaits(20ms);
    sim->Device(0)->BlockNextCall();
    doc.View().SendOp(Op::GetDeviceDesc);
    ASSERT_EQ(doc.Frame().m_nPendingOps, 1);
    // Forgets the requests sent so far, so that only the resets made by the abort are counted.
    sim->Device(0)->ClearRequestLog();
    const int pipes = doc.Frame().m_wndResPipe.EntryCount();
    ASSERT_GT(pipes, 0);
    doc.View().AbortPendingOps();

    int resets = 0;
    for (const auto& request : sim->Device(0)->RequestLog())
        resets += request.code == IoctlCode::ResetPipe;
    EXPECT_EQ(resets, 2 * pipes);
    EXPECT_EQ(pauses, 2 * pipes);
    // The limit grows by one for each reset, starting from 3. With 7 pipes there would be 14
    // resets and a limit of 17.
    EXPECT_EQ(app.m_nMaxPendingOps, 3 + 2 * pipes);
    sim->Device(0)->ReleaseBlocked();
}

TEST_F(DispatchTest, QuietBulkPatternUnlessTheLoopTestRuns)
{
    CTolmDoc& doc = OpenPanel();
    auto bulk = doc.Frame().BulkBuffer();
    // A marker value that differs from both pattern bytes, so any write to the buffer shows.
    std::fill(bulk.begin(), bulk.end(), 0x11);
    app.m_bQuiet = 1;
    doc.View().m_bLooping = 1;
    doc.View().SendOp(Op::BulkByteTransfer);
    EXPECT_EQ(bulk[0], 0x11);

    doc.View().m_bLooping = 0;
    doc.View().SendOp(Op::BulkByteTransfer);
    // The pattern alternates 0xAA and 0x55 over the first 64 bytes: even indexes hold 0xAA, odd
    // ones 0x55, and index 64 keeps its marker.
    EXPECT_EQ(bulk[0], 0xAA);
    EXPECT_EQ(bulk[1], 0x55);
    EXPECT_EQ(bulk[62], 0xAA);
    EXPECT_EQ(bulk[63], 0x55);
    EXPECT_EQ(bulk[64], 0x11);
}

TEST_F(DispatchTest, ClosingAWindowWithAStuckRequestWarnsOnceAndDropsTheLateOutput)
{
    CTolmDoc& doc = OpenPanel();
    ShortenWaits(10ms);
    sim->Device(0)->BlockNextCall();
    doc.View().SendOp(Op::GetConfigDesc);
    ASSERT_EQ(LiveRequestCount(), 1);
    // The request is still stuck at this point, which causes the warning. doc must not be used
    // after this call.
    panels.CloseDocument(&doc);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text,
              "Operations are pending: You should disconnect the development board now to avoid a system hangup.\n");

    // The worker now finishes with its window gone; both counts reaching zero show that the
    // request is still cleaned up.
    sim->Device(0)->ReleaseBlocked();
    EXPECT_TRUE(ProcessEventsUntil([] { return LiveRequestCount() == 0 && BusyWorkerCount() == 0; }));
    EXPECT_EQ(ui.messages.size(), 1u);
}

TEST_F(DispatchTest, ReceivedBytesReachTheFrameBuffer)
{
    CTolmDoc& doc = OpenPanel();
    const std::uint8_t code[] = {0x01, 0x02, 0x03, 0x04};
    doc.Frame().WriteBuffer(BufferId::Bulk, 0, code);
    doc.View().m_nDownloadAddr = 0x100;
    doc.View().m_nDownloadLen = 4;
    doc.View().SendOp(Op::CorvidDownload);

    // The chip's own request 0xA0 reads its internal memory back.
    auto vendor = doc.Frame().VendorBuffer();
    // Marks the buffer so that the fifth byte, still 0x77 afterwards, proves that exactly the 4
    // requested bytes were written.
    std::fill(vendor.begin(), vendor.end(), 0x77);
    doc.Frame().m_wndVenReq.SetText("0xA0");
    doc.Frame().m_wndVenValue.SetText("0x100");
    doc.Frame().m_wndVenLength.SetText("4");
    doc.Frame().m_wndVenDir.Select(0); // "1 IN"
    doc.View().SendOp(Op::VendorRequest);
    EXPECT_EQ(doc.Output().Text().find("Vendor Request failed"), std::string::npos);
    EXPECT_EQ(std::vector<std::uint8_t>(vendor.begin(), vendor.begin() + 5),
              (std::vector<std::uint8_t>{0x01, 0x02, 0x03, 0x04, 0x77}));
}

} // namespace
} // namespace varnel::test

namespace varnel::test {
namespace {

// Pumps the event loop as the desktop does, and lets the blocked first device go on the first
// pump, so that its handed-over request finishes while the second request is waited for.
class ReleasingPump : public WaitPump {
public:
    explicit ReleasingPump(SimDevice& blocked) : m_blocked(blocked) {}
    void Enter() override { ++entered; }
    void Leave() override { ++left; }
    void Pump() override
    {
        // Releases the device on the first pump only, when the wait for the second request has
        // surely begun.
        if (pumps++ == 0)
            m_blocked.ReleaseBlocked();
        // Delivers queued events in the middle of the wait, which is just when the first request's
        // completion could slip in.
        QCoreApplication::processEvents();
    }
    int entered = 0;
    int left = 0;
    int pumps = 0;

private:
    SimDevice& m_blocked;
};

TEST_F(DispatchTest, APumpedWaitKeepsHandedOverWorkForTheEventLoop)
{
    // Replaces the single board from SetUp, and so must come before the panel is opened.
    UsePresets("board,board");
    CTolmDoc& doc = OpenPanel();
    ASSERT_TRUE(ProcessEventsUntil([&] { return doc.Frame().m_wndPendingList.EntryCount() == 0; }));
    doc.Output().ClearAll();

    // The first device's request outlives its wait and is handed over to its worker.
    ShortenWaits(20ms);
    doc.View().SelectDevice(0);
    sim->Device(0)->BlockNextCall();
    doc.View().SendOp(Op::GetDeviceDesc);
    ASSERT_EQ(doc.Frame().m_wndPendingList.EntryCount(), 1);

    // The second device is slow; its wait pumps, and meanwhile the first request completes.
    app.m_waitForWorker = nullptr;
    // The hook set by ShortenWaits was cleared above, so that the dispatcher's own wait runs and
    // uses this pump.
    ReleasingPump pump(*sim->Device(0));
    app.m_waitPump = &pump;
    // Keeps the second wait going long enough for more than one pump.
    sim->Device(1)->SetLatency(200ms);
    doc.View().SelectDevice(1);
    doc.View().SendOp(Op::GetConfigDesc);
    // The pump is a local object, so the context must not keep its address beyond the test.
    app.m_waitPump = nullptr;
    sim->Device(1)->SetLatency(0ms);

    EXPECT_EQ(pump.entered, 1);
    EXPECT_EQ(pump.left, 1);
    EXPECT_GT(pump.pumps, 1);
    // The first request's output is held back until the thread is back in its event loop.
    const std::string waited = doc.Output().Text();
    ASSERT_TRUE(ProcessEventsUntil([&] { return doc.Frame().m_wndPendingList.EntryCount() == 0; }));
    const std::string finished = doc.Output().Text();
    // The text seen after the wait must be a prefix of the final text: the first request's output
    // is appended later, not mixed into the second's.
    EXPECT_EQ(finished.rfind(waited, 0), 0u);
    EXPECT_GT(finished.size(), waited.size());
    EXPECT_NE(waited.find("Config"), std::string::npos) << waited;
    EXPECT_EQ(waited.find("Device Desc"), std::string::npos) << waited;
    EXPECT_NE(finished.find("Device Desc"), std::string::npos) << finished;
}

} // namespace
} // namespace varnel::test
