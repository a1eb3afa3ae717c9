#include "SimBoardFixture.h"

namespace varnel {
namespace {

using Lines = std::vector<std::string>;
using test::OutputLines;

class ExecutorLimitsTest : public test::SimBoardTest {};

// An isochronous transfer needs (packet size + 12) x packet count bytes of buffer. One that
// does not fit, or has no buffer at all, is stopped before any I/O control.
TEST_F(ExecutorLimitsTest, IsoTransferTooBigForItsBufferIsAborted)
{
    ReadPipes();
    struct Case {
        const char* name;
        std::uint32_t packetSize;
        std::uint32_t packets;
        std::uint32_t claimedBufferSize;
        bool hasBuffer;
    };
    const std::vector<Case> cases{
        {"one byte short", 16, 2, 55, true},
        {"no buffer", 16, 2, 56, false},
        {"packet size near the top", 0xFFFFFFFF, 1, 64, true},
        // (0xFFFFFFF6 + 12) x 0xFFFFFFFF wraps to 0xFFFFFFFE in 64 bits, which a buffer claiming
        // 4 GiB would seem to hold. The claim is never used: the check refuses first.
        {"product past 64 bits", 0xFFFFFFF6, 0xFFFFFFFF, 0xFFFFFFFF, true},
    };
    std::vector<std::uint8_t> buffer(64);
    device->ClearRequestLog();
    for (const auto& c : cases) {
        const auto outcome = Run(Op::IsoTransfer, [&](OpRequest& r) {
            r.m_pBuffer = c.hasBuffer ? buffer.data() : nullptr;
            r.m_nBufferSize = c.claimedBufferSize;
            r.m_nLength = c.packetSize;
            r.m_nPacketCount = c.packets;
            r.m_nPipe = 5;
        });
        EXPECT_FALSE(outcome.succeeded) << c.name;
        EXPECT_EQ(OutputLines(outcome.output), (Lines{"ISO Transfer", "Iso transfer too big! Aborted transfer."}))
            << c.name;
    }
    EXPECT_TRUE(device->RequestLog().empty());

    // Exactly the size needed goes through.
    const auto fits = Run(Op::IsoTransfer, [&](OpRequest& r) {
        r.m_pBuffer = buffer.data();
        r.m_nBufferSize = 56;
        r.m_nLength = 16;
        r.m_nPacketCount = 2;
        r.m_nPipe = 6;
    });
    EXPECT_TRUE(fits.succeeded);
    EXPECT_EQ(Codes(), (std::vector<std::uint32_t>{IoctlCode::ResetPipe, IoctlCode::IsoWrite}));
}

// A byte count above the request's buffer is cut to the buffer: the driver is never handed
// more than the buffer holds, and the dumps never read past it.
TEST_F(ExecutorLimitsTest, ByteCountsAreLimitedToTheBuffer)
{
    ReadPipes();
    std::vector<std::uint8_t> small{1, 2, 3, 4};
    struct Case {
        const char* name;
        OpType op;
        std::uint32_t pipe;
        std::uint32_t address;
        std::uint8_t* buffer;
        std::uint32_t bufferSize;
        Lines lines;
    };
    // The texts still speak of the count asked for: too large a dump gets its notice line.
    const std::string tooLarge = "Buffer Contents not printed due to large size ...";
    const std::vector<Case> cases{
        {"vendor", Op::VendorRequest, 0, 0, small.data(), 4, {"Vendor Request", tooLarge}},
        {"bulk write", Op::BulkByteTransfer, 1, 0, small.data(), 4, {"Write IOCTL passed", "0000 01 02 03 04 "}},
        {"download",
         Op::CorvidDownload,
         0,
         0x100,
         small.data(),
         4,
         {"Corvid Download 100000 bytes: addr=100", tooLarge}},
        {"vendor without a buffer", Op::VendorRequest, 0, 0, nullptr, 4096, {"Vendor Request", tooLarge}},
        {"download without a buffer",
         Op::CorvidDownload,
         0,
         0x100,
         nullptr,
         4096,
         {"Corvid Download 100000 bytes: addr=100", tooLarge}},
    };
    for (const auto& c : cases) {
        device->ClearRequestLog();
        const auto outcome = Run(c.op, [&](OpRequest& r) {
            r.m_pBuffer = c.buffer;
            r.m_nBufferSize = c.bufferSize;
            r.m_nLength = 100000;
            r.m_nPipe = c.pipe;
            r.m_nAddress = c.address;
            r.m_nRequest = 0xA0;
            r.m_nValue = 0x1000;
        });
        EXPECT_TRUE(outcome.succeeded) << c.name;
        EXPECT_EQ(OutputLines(outcome.output), c.lines) << c.name;
        const auto log = device->RequestLog();
        ASSERT_EQ(log.size(), 1u) << c.name;
        EXPECT_EQ(log[0].dataLength, c.buffer ? c.bufferSize : 0u) << c.name;
    }
}

// Bulk and isochronous transfers take their direction from the pipe table; a pipe number that
// is not an entry of it is refused with one line and no I/O control. Before any Get Pipe Info
// the table is empty, so even pipe 0 is refused.
TEST_F(ExecutorLimitsTest, TransfersToPipesOutsideTheTableAreRefused)
{
    std::vector<std::uint8_t> buffer(256);
    const auto fill = [&](std::uint32_t pipe) {
        return [&buffer, pipe](OpRequest& r) {
            r.m_pBuffer = buffer.data();
            r.m_nBufferSize = 256;
            r.m_nLength = 4;
            r.m_nPacketCount = 1;
            r.m_nPipe = pipe;
        };
    };
    const auto refused = [](std::uint32_t pipe) {
        return "Pipe " + std::to_string(pipe) + " is not in the pipe table: Get Pipe Info first";
    };
    EXPECT_EQ(OutputLines(Run(Op::BulkByteTransfer, fill(0)).output), Lines{refused(0)});
    EXPECT_EQ(OutputLines(Run(Op::IsoTransfer, fill(0)).output), (Lines{"ISO Transfer", refused(0)}));

    ReadPipes();
    device->ClearRequestLog();
    for (std::uint32_t pipe : {7u, 50u, 0xFFFFFFFFu}) {
        const auto bulk = Run(Op::BulkByteTransfer, fill(pipe));
        EXPECT_FALSE(bulk.succeeded);
        EXPECT_EQ(OutputLines(bulk.output), Lines{refused(pipe)});
        EXPECT_EQ(OutputLines(Run(Op::IsoTransfer, fill(pipe)).output), (Lines{"ISO Transfer", refused(pipe)}));
    }
    EXPECT_TRUE(device->RequestLog().empty());
    // The last entry of the table is still a pipe.
    EXPECT_TRUE(Run(Op::IsoTransfer, fill(6)).succeeded);
}

TEST_F(ExecutorLimitsTest, EveryOperationTracesItsValueAndClosesTheDevice)
{
    ReadPipes();
    std::vector<std::uint8_t> buffer(64);
    for (OpType op = 0; op < Op::kCount; ++op) {
        Run(op, [&](OpRequest& r) {
            r.m_pBuffer = buffer.data();
            r.m_nBufferSize = 64;
            r.m_nLength = 4;
            r.m_nPacketCount = 1;
            r.m_nPipe = op == Op::IsoTransfer ? 6 : 1;
        });
        EXPECT_EQ(OpenDriverHandleCount(), 0u) << op;
        EXPECT_TRUE(trace.Contains("QVT:CTolmFrame::Exec IOCTL:OpType=" + std::to_string(op) + "\n")) << op;
    }
    // Every result line went through the trace as well.
    EXPECT_TRUE(trace.Contains("Send=Toggle 8051 Reset\n"));
}

} // namespace
} // namespace varnel
