/*
 * Follows requests through the pending list. OpStart() gives a request the next index and adds a
 * line built from index and type; OpDone() builds the same line again, removes its match from the
 * list and appends the request's output to its view. The line text is the only link between
 * request and entry, so index and type must stay unchanged between the two calls. Requests may
 * finish in any order.
 */
#include "PanelFixture.h"

#include "device/OutputView.h"
#include "panel/PendingLine.h"

namespace varnel::test {
namespace {

TEST(PendingLineTest, NamesTheOperationOrMarksUnknownTypes)
{
    const std::tuple<std::int32_t, OpType, const char*> cases[] = {
        {0, Op::GetDeviceDesc, "Pending: OpIndex=0: OpType=0=Get Device Desc"},
        {7, Op::VendorRequest, "Pending: OpIndex=7: OpType=3=Vendor Request"},
        {12, Op::ResetPort, "Pending: OpIndex=12: OpType=15=Reset Port"},
        {3, 16, "Pending: OpIndex=3: OpType=16=???"},
        {4, 0xFFFFFFFFu, "Pending: OpIndex=4: OpType=-1=???"}, // compared unsigned, shown signed
    };
    for (const auto& [index, type, line] : cases)
        EXPECT_EQ(PendingLine(index, type), line);
}

// The frame is built in SetUp(), so Start() can use it at once. The tests share one view, which
// makes the order of finished output visible.
class PendingListTest : public PanelTest {
protected:
    void SetUp() override { MakeFrame(); }

    // Returns ownership to the test, which keeps the request alive until it has passed it to
    // OpDone(). The output is filled in beforehand and stands for what a real operation would have
    // produced.
    std::unique_ptr<OpRequest> Start(OpType type, std::string output)
    {
        auto request = std::make_unique<OpRequest>();
        request->m_nOpType = type;
        request->m_pOutput = &view;
        request->m_strOutput = std::move(output);
        frame->OpStart(*request);
        return request;
    }

    TextOutputView view;
};

TEST_F(PendingListTest, LinesComeAndGoWithTheirRequests)
{
    auto init = Start(Op::GetDeviceDesc, "banner\n");
    auto pipes = Start(Op::GetPipeInfo, "pipes\n");
    EXPECT_EQ(init->m_nOpIndex, 0);
    EXPECT_EQ(pipes->m_nOpIndex, 1);
    EXPECT_EQ(frame->m_nNextOpIndex, 2);
    EXPECT_EQ(frame->m_wndPendingList.Entries(),
              (std::vector<std::string>{"Pending: OpIndex=0: OpType=0=Get Device Desc",
                                        "Pending: OpIndex=1: OpType=2=Get Pipe Info"}));
    EXPECT_TRUE(trace.Contains("QVT:CTolmFrame::OpStart():Pending: OpIndex=0: OpType=0=Get Device Desc\n"));

    // The second finishes first: only its line goes.
    frame->OpDone(*pipes);
    EXPECT_EQ(frame->m_wndPendingList.Entries(),
              std::vector<std::string>{"Pending: OpIndex=0: OpType=0=Get Device Desc"});
    frame->OpDone(*init);
    EXPECT_EQ(frame->m_wndPendingList.EntryCount(), 0);
    // Output follows the order of finishing, not of starting: "pipes" was started second but comes
    // first.
    EXPECT_EQ(view.Text(), "pipes\nbanner\n");
    EXPECT_TRUE(trace.Contains("QVT:CTolmFrame::OpDone():Pending: OpIndex=1: OpType=2=Get Pipe Info\n"));
}

TEST_F(PendingListTest, IndexOneIsNotMistakenForTen)
{
    std::vector<std::unique_ptr<OpRequest>> requests;
    // Twelve requests are needed to get indexes 10 and 11, whose lines begin with the same
    // characters as "OpIndex=1". A search by a shortened prefix could remove one of those instead.
    for (int i = 0; i < 12; ++i)
        requests.push_back(Start(Op::VendorRequest, ""));
    frame->OpDone(*requests[1]);
    frame->OpDone(*requests[0]); // the first line is found after wrapping round
    std::vector<std::string> expected;
    for (int i = 2; i < 12; ++i)
        expected.push_back("Pending: OpIndex=" + std::to_string(i) + ": OpType=3=Vendor Request");
    EXPECT_EQ(frame->m_wndPendingList.Entries(), expected);
}

TEST_F(PendingListTest, UnknownTypesAndMissingLinesStillDeliverOutput)
{
    auto odd = Start(16, "odd\n");
    EXPECT_EQ(frame->m_wndPendingList.EntryText(0), "Pending: OpIndex=0: OpType=16=???");
    frame->OpDone(*odd);
    EXPECT_EQ(frame->m_wndPendingList.EntryCount(), 0);

    // Someone else's line with a different letter case is still this request's line.
    auto request = Start(Op::ResetPipe, "reset\n");
    // Removes the request's own line, so that only the two foreign entries below can be found. The
    // request has index 1 because the odd one took index 0.
    frame->m_wndPendingList.DeleteEntry(0);
    frame->m_wndPendingList.AddEntry("other");
    frame->m_wndPendingList.AddEntry("PENDING: OPINDEX=1: OPTYPE=6=RESET PIPE");
    frame->OpDone(*request);
    EXPECT_EQ(frame->m_wndPendingList.Entries(), std::vector<std::string>{"other"});
    // Delivery does not depend on finding a line, so a second call for the same request repeats
    // its output.
    frame->OpDone(*request); // no line left: nothing removed, output appended again
    EXPECT_EQ(frame->m_wndPendingList.Entries(), std::vector<std::string>{"other"});
    EXPECT_EQ(view.Text(), "odd\nreset\nreset\n");

    // m_pOutput is left as constructed. The request still goes through both calls, and its line
    // must be gone at the end.
    OpRequest noView; // a request without an output view is finished quietly
    frame->OpStart(noView);
    frame->OpDone(noView);
    EXPECT_EQ(frame->m_wndPendingList.Entries(), std::vector<std::string>{"other"});
}

} // namespace
} // namespace varnel::test
