// The bulk loopback test in a control panel on a simulated board with the loopback firmware.
#include "FirmwareOpsFixture.h"
#include "TraceRecorder.h"

#include "firmware_ops/BulkLoop.h"
#include "panel/NumberParser.h"

namespace varnel::test {
namespace {

using namespace std::chrono_literals;

const std::string kLoopImage = kImagesDir + "/bulkloop/bulkloop.hex";

// Bulk transfers and pipe reads as short lines: "write 1 64", "read 0 64", "pipes".
std::vector<std::string> Transfers(const std::vector<DriverRequest>& log)
{
    std::vector<std::string> lines;
    // Other requests, such as those of the firmware download, are left out, so a test compares
    // just the loop's traffic in the order the device logged it. The pipe is dereferenced for bulk
    // requests alone, which must therefore carry one.
    for (const DriverRequest& r : log) {
        if (r.code == IoctlCode::BulkWrite || r.code == IoctlCode::BulkRead)
            lines.push_back(
                StrFormat("%s %u %u", r.code == IoctlCode::BulkWrite ? "write" : "read", *r.pipe, r.dataLength));
        else if (r.code == IoctlCode::PipeInfo)
            lines.push_back("pipes");
    }
    return lines;
}

class BulkLoopTest : public FirmwareOpsFixture {
protected:
    void SetUp() override
    {
        // The base set-up runs first. The folder set after it is the one the dialog's initial
        // location is expected to begin with.
        FirmwareOpsFixture::SetUp();
        app.m_strAppDir = "/opt/varnel";
    }

    // Starts the test with the loopback firmware chosen; the timer never ticks by itself.
    void Start(CTolmView& view)
    {
        // Both settings must be in place before the command runs: it opens the file dialog, which
        // takes the queued reply, and it starts the timer with the period. With one hour between
        // ticks the tests call Looping themselves and know exactly how many ticks have run.
        ui.fileReplies.push_back(kLoopImage);
        view.m_loopPeriod = 1h;
        OnIDC_VEXA_LOOP(view, *image);
    }

    // The pipe the bulk bar's list selects, by its number in the table.
    static std::uint32_t SelectedPipe(CTolmView& view) { return LeadingDecimal(view.Frame().m_wndBlkPipe.Text()); }
};

TEST_F(BulkLoopTest, TheCommandStartsThenStopsTheTest)
{
    CTolmDoc& doc = OpenPanel();
    CTolmView& view = doc.View();
    Start(view);
    ASSERT_EQ(ui.fileDialogs.size(), 1u);
    EXPECT_EQ(ui.fileDialogs[0].title, "Vexa Bulk Loopback: Please select file which performs Looping");
    EXPECT_EQ(ui.fileDialogs[0].filter, "AllFiles (*.*)|*.*||");
    EXPECT_EQ(ui.fileDialogs[0].initialLocation, "/opt/varnel/bulkloop/bulkloop.hex");
    EXPECT_EQ(Device().RunningFirmware(), "BULKLOOP");
    EXPECT_EQ(view.m_bLooping, 1);
    EXPECT_EQ(view.m_bLoopPipeInfo, 0);
    EXPECT_EQ(app.m_bQuiet, 1);
    EXPECT_TRUE(view.m_loopTimer.IsActive());
    EXPECT_EQ(view.m_loopTimer.Id(), view.m_nLoopTimer);

    // The same command is a toggle. No second file reply is queued, and the dialog count must stay
    // at 1.
    OnIDC_VEXA_LOOP(view, *image);
    EXPECT_EQ(ui.fileDialogs.size(), 1u) << "stopping shows no dialog";
    EXPECT_EQ(view.m_bLooping, 0);
    EXPECT_EQ(app.m_bQuiet, 0);
    EXPECT_FALSE(view.m_loopTimer.IsActive());
}

TEST_F(BulkLoopTest, CancelledDialogAndEmptyPipeListStartNothing)
{
    CTolmDoc& doc = OpenPanel();
    // An empty reply stands for a cancelled dialog. The request log then has to stay empty, so not
    // even the firmware download may begin.
    ui.fileReplies.push_back(std::nullopt);
    OnIDC_VEXA_LOOP(doc.View(), *image);
    EXPECT_EQ(doc.View().m_bLooping, 0);
    EXPECT_TRUE(Device().RequestLog().empty());

    // The empty list is noticed before the dialog opens: the count below is still the 1 from the
    // cancelled attempt above.
    doc.Frame().m_wndBlkPipe.ClearEntries();
    OnIDC_VEXA_LOOP(doc.View(), *image);
    ASSERT_EQ(Warnings(), (std::vector<std::string>{"No Pipes Available -- Loopback Test will not work\n"}));
    EXPECT_EQ(ui.fileDialogs.size(), 1u);
    EXPECT_EQ(app.m_bQuiet, 0);
}

TEST_F(BulkLoopTest, TwoPanelsGetTimersOfTheirOwnAndStoppingEitherEndsQuietMode)
{
    // Timer ids and the looping flag belong to each view, but quiet mode is a single flag of the
    // application. Stopping the first panel therefore clears it although the second one goes on
    // looping.
    CTolmDoc& first = OpenPanel();
    CTolmDoc& second = OpenPanel();
    Start(first.View());
    Start(second.View());
    EXPECT_GE(first.View().m_nLoopTimer, 4096u);
    EXPECT_EQ(second.View().m_nLoopTimer, first.View().m_nLoopTimer + 1);
    OnIDC_VEXA_LOOP(first.View(), *image);
    EXPECT_EQ(app.m_bQuiet, 0);
    EXPECT_EQ(second.View().m_bLooping, 1);
    EXPECT_TRUE(second.View().m_loopTimer.IsActive());
}

TEST_F(BulkLoopTest, EachTickWritesOutThenReadsInOnTheSameEndpointAndBeeps)
{
    CTolmDoc& doc = OpenPanel();
    CTolmView& view = doc.View();
    Start(view);
    // Start has just put the firmware on the board; clearing the log leaves the requests of the
    // tick alone.
    Device().ClearRequestLog();

    // The first tick reads the pipes anew: the firmware offers 0 = 0x82 IN and 1 = 0x02 OUT.
    LoopTick tick = Looping(view);
    EXPECT_EQ(Transfers(Device().RequestLog()), (std::vector<std::string>{"pipes", "write 1 64", "read 0 64"}));
    EXPECT_TRUE(tick.Echoed());
    EXPECT_EQ(tick.sent, std::vector<std::uint8_t>(64, 0x05)) << "the \"Hex Bytes\" field's 5, over 64 bytes";
    EXPECT_EQ(SelectedPipe(view), 0u) << "the IN pipe stays selected";
    EXPECT_EQ(ui.beeps, 1);

    // Later ticks send what the last one read back, with no pipe read.
    Device().ClearRequestLog();
    tick = Looping(view);
    EXPECT_EQ(Transfers(Device().RequestLog()), (std::vector<std::string>{"write 1 64", "read 0 64"}));
    EXPECT_TRUE(tick.Echoed());
    EXPECT_EQ(ui.beeps, 2);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(BulkLoopTest, AnEndpointWithoutPartnerSendsNothingAndSaysSoOnce)
{
    CTolmDoc& doc = OpenPanel();
    CTolmView& view = doc.View();
    Start(view);
    // The first tick after a start reads the pipes. Spending it here means the two ticks below do
    // no pipe read, so the list and the pipe selected by hand stay as they are.
    Looping(view);
    // The board's own pipes again (the firmware stopped): 4 is the interrupt IN of endpoint 1.
    Device().Unplug();
    Device().Replug();
    view.SendOp(Op::GetPipeInfo);
    doc.Frame().m_wndBlkPipe.Select(4);
    // Clears what the steps above wrote, so that the message count covers the two ticks below.
    doc.Output().ClearAll();
    Device().ClearRequestLog();

    // Without an OUT partner a tick still reads its IN pipe, so each one logs a read of pipe 4.
    // Echoed() is false because nothing was sent, and two ticks together write the message once.
    const LoopTick first = Looping(view);
    const LoopTick second = Looping(view);
    EXPECT_FALSE(first.outSent);
    EXPECT_TRUE(first.inRead);
    EXPECT_FALSE(first.Echoed());
    EXPECT_EQ(Transfers(Device().RequestLog()), (std::vector<std::string>{"read 4 64", "read 4 64"}));
    EXPECT_EQ(CountOf(doc.Output().Text(), "Loop Test: endpoint 1 has no OUT pipe -- nothing sent\n"), 1);
    EXPECT_FALSE(second.outSent);
}

TEST_F(BulkLoopTest, TheTimerTicksUntilTheWindowCloses)
{
    TraceRecorder trace;
    CTolmDoc& doc = OpenPanel();
    Start(doc.View());
    // Starting the timer again under the view's own id swaps the one-hour period for 5 ms, so real
    // timer events drive the ticks here.
    ASSERT_TRUE(doc.View().m_loopTimer.Start(doc.View().m_nLoopTimer, 5ms));
    // Counts ticks by the trace line each one leaves. This needs nothing from the view, so it can
    // still be asked after the document is closed.
    auto ticks = [&trace] {
        const auto lines = trace.Lines();
        return std::count(lines.begin(), lines.end(), std::string("QVT:CTolmApp::Looping()\n"));
    };
    EXPECT_TRUE(ProcessEventsUntil([&] { return ticks() >= 2; }));
    panels.CloseDocument(&doc);
    const auto closedAt = ticks();
    // The condition is never met, so events are processed for the full 50 ms, time enough for
    // about ten ticks of a timer that was still running.
    ProcessEventsUntil([] { return false; }, 50ms);
    EXPECT_EQ(ticks(), closedAt);
}

} // namespace
} // namespace varnel::test
