// The transfer commands of the control panel view on a simulated board: File Transfer to and
// from bulk, isochronous and interrupt pipes, the isochronous checks and the typed-data sends.
#include "../sim/OurFirmware.h"
#include "PanelFixture.h"

#include "panel/CommandIds.h"
#include "panel/NumberParser.h"
#include "panel/view/IsoPlan.h"

#include <QDir>
#include <QTemporaryDir>
#include <array>

#include <fstream>
#include <iterator>
#include <numeric>

namespace varnel::test {
namespace {

// The board's pipes (sim README): 0 bulk IN, 1 bulk OUT, 4 interrupt IN, 5 iso IN, 6 iso OUT;
// the iso pipes carry packets of at most 16 bytes.
constexpr std::uint32_t kBulkIn = 0, kBulkOut = 1, kBulkSink = 3, kInterruptIn = 4, kIsoIn = 5, kIsoOut = 6;

const std::string kTruncated = "File exceeds Max packet size. File truncated.\n";
const std::string kClippedPacket = "File clipped slightly to fit MaxPacketSize.";
const std::string kClippedBuffers = "File clipped slightly to fit buffers.";
const std::string kSizeCheck =
    "PacketSize must be less than MaxPacketSize for selected endpoint.\nPlease check value and send again\n";
const std::string kCountCheck =
    "PacketCount must be evenly divisible by (BuffCount*FrmPerBuff).\nPlease check value and send again\n";
const std::string kTotalCheck =
    "PacketCount*pktSize exceeds max transfer size of 1MB.\nPlease check values and send again\n";
const std::string kNoPipes = "No available pipes: You may need to \"Get Pipe Info\".\n";

std::vector<std::uint8_t> Pattern(std::size_t size, unsigned seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return bytes;
}

std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TransfersTest : public PanelFixture {
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        app.m_strAppDir = "/opt/varnel";
        doc = &OpenPanel();
        ASSERT_GT(Frame().m_wndResPipe.EntryCount(), 6);
    }

    CTolmFrame& Frame() { return doc->Frame(); }
    CTolmView& View() { return doc->View(); }
    SimDevice& Board() { return *sim->Device(0); }

    std::string WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // File Transfer on pipe p with `path` as the dialog's answer.
    bool FileTransfer(std::uint32_t p, const std::string& path)
    {
        for (int i = 0; i < Frame().m_wndResPipe.EntryCount(); ++i)
            if (LeadingDecimal(Frame().m_wndResPipe.EntryText(i)) == p)
                Frame().m_wndResPipe.Select(i);
        // Received data is written to the file a save dialog names; sent data is read from the
        // file an open dialog names.
        const auto pipe = app.m_exec.PipeAt(p);
        (pipe && pipe->IsIn() ? ui.saveReplies : ui.fileReplies).push_back(path);
        ui.messages.clear();
        Board().ClearRequestLog();
        return View().OnIDC_FILE_TRANS();
    }

    // Starts the board's loopback firmware the way a download does: its code in internal
    // memory, between hold and release.
    void RunLoopback()
    {
        const auto image = test::OurFirmware("BULKLOOP");
        Frame().WriteBuffer(BufferId::Bulk, 0, std::span(image.data(), image.size()));
        View().m_nDownloadAddr = 0;
        View().m_nDownloadLen = static_cast<std::int32_t>(image.size());
        View().SendOp(Op::ResetHold);
        View().SendOp(Op::CorvidDownload);
        View().SendOp(Op::ResetRelease);
        ASSERT_EQ(Board().RunningFirmware(), "BULKLOOP");
    }

    void SetIsoFields(const std::string& packets, const std::string& size, const std::string& buffers,
                      const std::string& frames)
    {
        Frame().m_wndIsoPackets.SetText(packets);
        Frame().m_wndIsoSize.SetText(size);
        Frame().m_wndIsoBuffers.SetText(buffers);
        Frame().m_wndIsoFrames.SetText(frames);
    }

    std::vector<std::string> Warnings() const
    {
        std::vector<std::string> texts;
        for (const auto& message : ui.messages)
            texts.push_back(message.text);
        return texts;
    }

    std::vector<DriverRequest> Requests(std::uint32_t code)
    {
        std::vector<DriverRequest> found;
        for (const DriverRequest& request : Board().RequestLog())
            if (request.code == code)
                found.push_back(request);
        return found;
    }

    QTemporaryDir dir;
    CTolmDoc* doc = nullptr;
};

TEST_F(TransfersTest, BulkFileIsCutToTheBufferAndSentWhole)
{
    // The board's endpoint 4 OUT takes any amount (the loopback firmware takes one packet at a
    // time, until its echo has been read).
    const auto bytes = Pattern(10000, 3);
    const std::string path = WriteFile("big.bin", bytes);
    EXPECT_TRUE(FileTransfer(kBulkSink, path));

    ASSERT_EQ(ui.fileDialogs.size(), 1u);
    EXPECT_EQ(ui.fileDialogs[0].title, "Select Input File for File Transfer");
    EXPECT_EQ(ui.fileDialogs[0].filter, "AllFiles (*.*)|*.*||");
    EXPECT_EQ(ui.fileDialogs[0].initialLocation, "/opt/varnel/Test");
    EXPECT_EQ(View().m_strTransferFile, path);
    EXPECT_EQ(Warnings(), std::vector<std::string>{kTruncated});
    EXPECT_EQ(Frame().m_wndBlkLength.Text(), "8192");
    EXPECT_EQ(LeadingDecimal(Frame().m_wndBlkPipe.Text()), kBulkSink);
    const auto writes = Requests(IoctlCode::BulkWrite);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].dataLength, 8192u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 8192, Frame().BulkBuffer().begin()));
}

TEST_F(TransfersTest, BulkRoundTripThroughTheLoopbackFirmware)
{
    RunLoopback();
    const auto bytes = Pattern(64, 11);
    ASSERT_TRUE(FileTransfer(kBulkOut, WriteFile("packet.bin", bytes)));
    const std::string out = dir.filePath("echo.bin").toStdString();
    Frame().m_wndBlkLength.SetText("64");
    ASSERT_TRUE(FileTransfer(kBulkIn, out));
    EXPECT_EQ(ui.saveDialogs.back().title, "Select Output File for File Transfer (or type new name)");
    EXPECT_EQ(ReadBytes(out), bytes);
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(TransfersTest, IsochronousFilesAreFittedToPacketsAndBuffers)
{
    struct Case {
        std::size_t fileSize;
        std::vector<std::string> fields; // packets, size, buffers, frames
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {1000, {"48", "16", "2", "8"}, {kClippedPacket, kClippedBuffers}},
        {16, {"1", "16", "1", "1"}, {}},
        {100, {"6", "16", "1", "6"}, {kClippedPacket}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileSize);
        SetIsoFields("128", "16", "2", "8");
        const auto bytes = Pattern(c.fileSize, 5);
        const std::size_t before = Board().IsoReceived().size();
        EXPECT_TRUE(FileTransfer(kIsoOut, WriteFile("iso.bin", bytes)));
        EXPECT_EQ(Warnings(), c.warnings);
        const std::vector<std::string> fields = {Frame().m_wndIsoPackets.Text(), Frame().m_wndIsoSize.Text(),
                                                 Frame().m_wndIsoBuffers.Text(), Frame().m_wndIsoFrames.Text()};
        EXPECT_EQ(fields, c.fields);
        // The device received the file's whole packets, in order.
        const auto received = Board().IsoReceived();
        const std::size_t sent = LeadingDecimal(c.fields[0]) * 16u;
        ASSERT_EQ(received.size() - before, sent);
        EXPECT_TRUE(std::equal(received.begin() + static_cast<std::ptrdiff_t>(before), received.end(), bytes.begin()));
    }
}

TEST_F(TransfersTest, IsochronousReceiveWritesThePacketDataIntoTheFile)
{
    SetIsoFields("16", "16", "2", "8");
    const std::string out = dir.filePath("iso-in.bin").toStdString();
    ASSERT_TRUE(FileTransfer(kIsoIn, out));
    // The board sends a counting pattern; the file holds count x size data bytes of it.
    std::vector<std::uint8_t> expected(256);
    std::iota(expected.begin(), expected.end(), std::uint8_t{0});
    EXPECT_EQ(ReadBytes(out), expected);
}

// A short or empty packet adds only what came, never the rest of its slot; records that do
// not describe the packets end the data where they stop making sense.
TEST(ReceivedIsoBytes, TakesWhatEachPacketBroughtAndStopsAtAFaultyRecord)
{
    constexpr std::uint32_t kPackets = 3, kSize = 4;
    const auto buffer = [](std::vector<std::array<std::uint32_t, 2>> records) {
        std::vector<std::uint8_t> bytes(kPackets * kSize);
        std::iota(bytes.begin(), bytes.end(), std::uint8_t{0x10});
        for (const auto& [offset, length] : records)
            for (const std::uint32_t value : {offset, length, 0u})
                for (int shift = 0; shift < 32; shift += 8)
                    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> buffer;
        std::vector<std::uint8_t> expected;
    };
    const Case cases[] = {
        {"full, short, empty", buffer({{0, 4}, {4, 2}, {8, 0}}), {0x10, 0x11, 0x12, 0x13, 0x14, 0x15}},
        {"a length past the slot", buffer({{0, 4}, {4, 5}, {8, 4}}), {0x10, 0x11, 0x12, 0x13}},
        {"an offset elsewhere", buffer({{0, 1}, {0, 4}, {8, 4}}), {0x10}},
        {"records cut short", buffer({{0, 3}}), {0x10, 0x11, 0x12}},
        {"no records", std::vector<std::uint8_t>(kPackets * kSize, 0xFF), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReceivedIsoBytes(c.buffer, kPackets, kSize), c.expected) << c.what;
}

TEST_F(TransfersTest, IsochronousChecksRunInOrderAndOnlyTheFirstFailureIsReported)
{
    struct Case {
        std::vector<std::string> fields; // packets, size, buffers, frames
        std::string warning;             // empty: sent
    };
    const Case cases[] = {
        {{"16", "16", "2", "8"}, ""},    // a size equal to the maximum passes
        {{"32768", "16", "2", "8"}, ""}, // half a megabyte
        {{"16", "17", "2", "8"}, kSizeCheck},
        {{"100", "17", "2", "8"}, kSizeCheck},  // fails the count check too: one message
        {{"100", "16", "2", "8"}, kCountCheck}, // 100 modulo 16 = 4
        {{"16", "16", "0", "8"}, kCountCheck},  // no buffers
        {{"65552", "16", "2", "8"}, kTotalCheck},
        {{"268435456", "16", "2", "8"}, kTotalCheck}, // 2^32 bytes: 0 in 32 bits
    };
    Frame().m_wndIsoPipe.Select(Frame().m_wndIsoPipe.FindStringPrefix(-1, "6 "));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields[0] + " " + c.fields[1] + " " + c.fields[2]);
        SetIsoFields(c.fields[0], c.fields[1], c.fields[2], c.fields[3]);
        ui.messages.clear();
        Board().ClearRequestLog();
        View().OnIsoTransfer();
        const std::size_t sent = Requests(IoctlCode::IsoWrite).size();
        if (c.warning.empty()) {
            EXPECT_TRUE(Warnings().empty());
            EXPECT_EQ(sent, 1u);
        } else {
            EXPECT_EQ(Warnings(), std::vector<std::string>{c.warning});
            EXPECT_EQ(sent, 0u);
        }
    }
}

TEST_F(TransfersTest, IsochronousTransferFillsCountingWordsWithoutGapsForAnOddPacketSize)
{
    Frame().m_wndIsoPipe.Select(Frame().m_wndIsoPipe.FindStringPrefix(-1, "6 "));
    SetIsoFields("16", "15", "2", "8");
    const std::size_t before = Board().IsoReceived().size();
    View().OnIsoTransfer();
    const auto received = Board().IsoReceived();
    ASSERT_EQ(received.size() - before, 16u * 15u);
    // 7 words a packet, back to back: 112 words 0 ... 111.
    for (std::size_t word = 0; word < 112; ++word) {
        EXPECT_EQ(received[before + word * 2], word) << word;
        EXPECT_EQ(received[before + word * 2 + 1], 0) << word;
    }
}

TEST_F(TransfersTest, InterruptPipeGetsNoTransferAndItsOutputFileIsEmpty)
{
    const std::string out = WriteFile("interrupt.bin", Pattern(10, 1));
    EXPECT_FALSE(FileTransfer(kInterruptIn, out));
    EXPECT_TRUE(Requests(IoctlCode::BulkRead).empty());
    EXPECT_TRUE(ReadBytes(out).empty());
}

TEST_F(TransfersTest, FileProblemsAreReportedAndSendNothingOrLeaveTheFileAlone)
{
    // Missing and non-regular input files: nothing is sent.
    for (const std::string& input : {dir.filePath("missing.bin").toStdString(), dir.path().toStdString()}) {
        EXPECT_FALSE(FileTransfer(kBulkOut, input));
        EXPECT_EQ(Warnings(), std::vector<std::string>{"Error opening Input file.\n"});
        EXPECT_TRUE(Requests(IoctlCode::BulkWrite).empty());
    }
    // An output file that cannot be made: the transfer has run.
    SetIsoFields("16", "16", "2", "8");
    EXPECT_FALSE(FileTransfer(kIsoIn, dir.filePath("no/such/folder/out.bin").toStdString()));
    EXPECT_EQ(Warnings(), std::vector<std::string>{"Error opening Output file.\n"});
    EXPECT_EQ(Requests(IoctlCode::IsoRead).size(), 1u);
    // A read that fails (no firmware answers on the bulk pipe) leaves the user's file as it was.
    const auto old = Pattern(20, 9);
    const std::string kept = WriteFile("kept.bin", old);
    EXPECT_FALSE(FileTransfer(kBulkIn, kept));
    EXPECT_EQ(ReadBytes(kept), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1); // no partial file beside it
}

TEST_F(TransfersTest, PipesOutsideTheTableAndIsochronousPipesWithoutPacketsAreRefusedBeforeTheDialog)
{
    const auto table = app.m_exec.PipeInformation();
    auto zeroPacket = table;
    PipeInfoLayout::SetEntry(zeroPacket, kIsoOut, {0, 0x08, PipeType::kIsochronous});
    app.m_exec.SetPipeInformation(zeroPacket);
    EXPECT_FALSE(FileTransfer(kIsoOut, WriteFile("a.bin", Pattern(32, 0))));
    EXPECT_EQ(Warnings(),
              std::vector<std::string>{"Pipe 6 has a maximum packet size of 0: no file can be sent to it.\n"});

    app.m_exec.SetPipeInformation({}); // as before any "Get Pipe Info"
    EXPECT_FALSE(FileTransfer(kBulkOut, WriteFile("b.bin", Pattern(32, 0))));
    EXPECT_EQ(Warnings(), std::vector<std::string>{kNoPipes});
    ui.messages.clear();
    View().OnIsoTransfer();
    EXPECT_EQ(Warnings(), std::vector<std::string>{kNoPipes});
    EXPECT_TRUE(ui.fileDialogs.empty());
    EXPECT_TRUE(Board().RequestLog().empty());
}

TEST_F(TransfersTest, TypedDataIsSentAndKeptInTheFieldsList)
{
    RunLoopback();
    Frame().m_wndBlkPipe.Select(Frame().m_wndBlkPipe.FindStringPrefix(-1, "1 "));
    Frame().m_wndBlkData.SetText("01 02 03");
    Board().ClearRequestLog();
    View().OnBulkTransfer();
    View().OnBulkTransfer(); // the same text is listed once
    EXPECT_EQ(Frame().m_wndBlkData.Entries(), (std::vector<std::string>{"5", "01 02 03"}));
    const auto writes = Requests(IoctlCode::BulkWrite);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].dataLength, 3u);

    // The chip's own request 0xA0 reads 4 bytes of internal memory.
    Frame().m_wndVenReq.SetText("0xA0");
    Frame().m_wndVenLength.SetText("4");
    Frame().m_wndVenDir.Select(0);
    Frame().m_wndVenData.SetText("AA BB");
    View().OnVendorRequest();
    EXPECT_EQ(Frame().m_wndVenData.EntryText(Frame().m_wndVenData.EntryCount() - 1), "AA BB");
    EXPECT_NE(doc->Output().Text().find("Vendor Request\n0000 "), std::string::npos);
}

TEST(IsoPlan, TransferSizeIsCheckedInSixtyFourBits)
{
    // 65536 packets of 32 bytes on a pipe of 64: 2097152 bytes.
    EXPECT_EQ(CheckIsoPlan({65536, 32, 2, 8}, 64, 1048576), IsoCheck::TransferTooLarge);
    EXPECT_EQ(CheckIsoPlan({65536, 16, 2, 8}, 64, 1048576), IsoCheck::Ok); // exactly 1 MB
    EXPECT_EQ(CheckIsoPlan({0x80000000u, 0x10000u, 0x8000u, 0x8000u}, 0x10000u, 1048576), IsoCheck::TransferTooLarge);
    // Zero buffers: a single packet still makes one buffer of one frame; more cannot be fitted.
    EXPECT_FALSE(FitFileToIsoPackets(16, 16, 0, 8).noBuffers);
    EXPECT_TRUE(FitFileToIsoPackets(1000, 16, 0, 8).noBuffers);
}

} // namespace
} // namespace varnel::test
