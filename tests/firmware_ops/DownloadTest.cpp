/*
 * Downloads small image files to a simulated board and checks the requests that reach it, mostly
 * as the short lines of DeviceSteps. A test writes its image into the temporary folder, opens a
 * panel, runs DownloadFile or the menu command, and then compares steps, memory, warnings and
 * output. The order of steps matters throughout: external segments go first, through a loader, and
 * internal ones follow between hold and release. Replies to dialogs are queued in ui before the
 * command that asks for them, and the device's request log is cleared where a test runs several
 * downloads whose steps must not mix.
 */
#include "FirmwareOpsFixture.h"
#include "TraceRecorder.h"

#include "firmware_ops/Download.h"
#include "panel/CommandIds.h"

namespace varnel::test {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

constexpr const char* kLimitText =
    "Max Operations Pending Limit reached (Op not started).\n Unplug USB device (before pressing OK) to reset driver.\n";

// Copies count bytes from offset at. The range is not checked, so at + count must not pass the end
// of bytes.
std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t count)
{
    return {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + count)};
}

class DownloadTest : public FirmwareOpsFixture {};
// The parameter is the value for m_bAutoHoldRun, so the same download is checked with and without
// the hold and release around it.
class AutoHoldRun : public FirmwareOpsFixture, public ::testing::WithParamInterface<int> {};

TEST_P(AutoHoldRun, InternalSegmentsGoInFileOrderBetweenHoldAndRelease)
{
    app.m_bAutoHoldRun = GetParam();
    CTolmDoc& doc = OpenPanel();
    const auto high = PatternBytes(20), low = PatternBytes(16);
    const std::string path = folder.Write("low.hex", HexText({{0x1000, high}, {0x0000, low}}));

    DownloadFile(doc.View(), *image, path);

    // The file lists 0x1000 before 0x0000, and the steps must keep that order rather than sort by
    // address. With the flag on, the list becomes hold, the two downloads, release.
    Strings expected = {"download 0x1000 20", "download 0x0000 16"};
    if (GetParam()) {
        expected.insert(expected.begin(), "hold");
        expected.push_back("release");
    }
    EXPECT_EQ(DeviceSteps(), expected);
    EXPECT_EQ(Slice(Device().InternalMemory(), 0x1000, 20), high);
    // The view keeps the address and length of the last segment sent, here the 16 bytes at 0x0000.
    EXPECT_EQ(doc.View().m_nDownloadAddr, 0);
    EXPECT_EQ(doc.View().m_nDownloadLen, 16);
    EXPECT_TRUE(ui.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(OnAndOff, AutoHoldRun, ::testing::Values(1, 0));

// 512 bytes from 0x1F00 end at 0x2100, so the last 0x100 bytes lie past the internal RAM. The
// start address alone decides how the segment goes: it is not split at 0x2000.
TEST_F(DownloadTest, SegmentStartingBelowExternalMemoryIsSentWholeAsInternal)
{
    CTolmDoc& doc = OpenPanel();
    const std::string path = folder.Write("edge.hex", HexText({{0x1F00, PatternBytes(512)}}));
    DownloadFile(doc.View(), *image, path);
    // The chip's internal RAM ends at 0x2000, so the device refuses the download's tail; what
    // counts is that it went whole, as a download, with no loader.
    EXPECT_EQ(DeviceSteps(), (Strings{"hold", "download 0x1f00 512 failed", "release"}));
}

TEST_F(DownloadTest, ExternalSegmentsGoThroughTheLoaderBeforeTheInternalPass)
{
    CTolmDoc& doc = OpenPanel();
    CTolmFrame& frame = doc.Frame();
    frame.m_wndVenDir.Select(0); // "1 IN": the download must choose OUT itself
    // Internal and external segments alternate in the file. The external ones, 0x4000 and then
    // 0x3000, are sent first in file order, followed by 0x0000 and 0x0100. The internal pass has
    // to come last because the loader itself occupies memory from 0x0000 and must still be running
    // for the external writes.
    const auto start = PatternBytes(8), far = PatternBytes(40), code = PatternBytes(4), near = PatternBytes(20);
    const std::string path =
        folder.Write("ext.hex", HexText({{0x0000, start}, {0x4000, far}, {0x0100, code}, {0x3000, near}}));
    TraceRecorder trace;

    DownloadFile(doc.View(), *image, path);

    EXPECT_TRUE(trace.Contains("loading loader:" + kLoaderImage + "\n"));
    // The size comes from the loader file itself, so the expected step follows that file if it
    // changes.
    const std::string loaderSize = std::to_string(ReadFileBytes(kLoaderImage).size());
    EXPECT_EQ(DeviceSteps(),
              (Strings{"hold", "download 0x0000 " + loaderSize, "release", "A3 OUT 0x4000 40", "A3 OUT 0x3000 20",
                       "hold", "download 0x0000 8", "download 0x0100 4", "release"}));
    EXPECT_EQ(Slice(Device().ExternalMemory(), 0x4000, 40), far);
    EXPECT_EQ(Slice(Device().ExternalMemory(), 0x3000, 20), near);
    // The bar keeps what the last external write put there; Index is the user's.
    EXPECT_EQ(frame.m_wndVenReq.Text(), "0xA3");
    EXPECT_EQ(frame.m_wndVenValue.Text(), "0x3000");
    EXPECT_EQ(frame.m_wndVenLength.Text(), "20");
    EXPECT_EQ(frame.m_wndVenDir.Text(), "0 OUT");
    // The download fills in request, value, length and direction, but leaves this field as it was.
    EXPECT_EQ(frame.m_wndVenIndex.Text(), "0xBEEF");
    EXPECT_TRUE(ui.messages.empty());
}

// A loader with a segment at 0x2100 would itself need a loader, which could go on without end. The
// steps show the way out: its external segment is tried without loading another, its 6 internal
// bytes follow, and then the file's own segments at 0x4000 and 0x0000 are sent as if the loader
// had been an ordinary one.
TEST_F(DownloadTest, HexLoaderReachingExternalMemoryIsLoadedOnceAndLeavesTheFileItsSegments)
{
    CTolmDoc& doc = OpenPanel();
    app.m_strLoaderFileName =
        folder.Write("loader.hex", HexText({{0x0000, PatternBytes(6)}, {0x2100, PatternBytes(16)}}));
    const std::string path = folder.Write("ext.hex", HexText({{0x0000, PatternBytes(4)}, {0x4000, PatternBytes(8)}}));
    // The "loader" never answers: its requests end at the driver's time-out in chip cycles.
    WaitOutEveryRequest();
    TraceRecorder trace;

    DownloadFile(doc.View(), *image, path);

    int loaderLines = 0;
    // rfind with position 0 can match at the start of the line alone, so this tests for the
    // prefix; the comparison adds 1 or 0.
    for (const std::string& line : trace.Lines())
        loaderLines += line.rfind("loading loader:", 0) == 0;
    EXPECT_EQ(loaderLines, 1);
    EXPECT_TRUE(trace.Contains("reaches external memory itself: not loaded again"));
    // No loader runs (the HEX "loader" is no real one), so both external writes fail.
    EXPECT_EQ(DeviceSteps(), (Strings{"A3 OUT 0x2100 16 failed", "hold", "download 0x0000 6", "release",
                                      "A3 OUT 0x4000 8 failed", "hold", "download 0x0000 4", "release"}));
}

TEST_F(DownloadTest, RawImageSendsAtMost8192BytesAtAddressZero)
{
    struct Case {
        std::size_t size;
        const char* download;
    };
    // 10000 bytes are cut to 8192, which is 0x2000, the size of the internal RAM. An empty file
    // still makes one download request, of length 0, between hold and release.
    for (const Case& c : {Case{10000, "download 0x0000 8192"}, Case{0, "download 0x0000 0"}}) {
        CTolmDoc& doc = OpenPanel();
        const auto bytes = PatternBytes(c.size);
        DownloadFile(doc.View(), *image, folder.Write("raw.bix", bytes));
        EXPECT_EQ(DeviceSteps(), (Strings{"hold", c.download, "release"})) << c.size;
        // The empty image has no 8192 bytes to slice, so the memory is compared for the large one
        // alone.
        if (c.size > 0) {
            EXPECT_EQ(Slice(Device().InternalMemory(), 0, 8192), Slice(bytes, 0, 8192));
        }
        EXPECT_TRUE(ui.messages.empty());
    }
}

TEST_F(DownloadTest, FileProblemsAreWarnedAndNothingIsSent)
{
    CTolmDoc& doc = OpenPanel();
    CTolmView& view = doc.View();
    const std::string downloadFile = view.m_strDownloadFile;

    // This file is not created, so loading the monitor fails on opening, the same way as the
    // missing image below.
    app.m_strMonFileName = folder.Path() + "/Target/Monitor/target-dbg.hex";
    OnLoadMonitor(view, *image);
    DownloadFile(view, *image, folder.Path() + "/gone.bix");
    // This file exists and can be read; it is turned down for its extension.
    DownloadFile(view, *image, folder.Write("image.bin", PatternBytes(16)));
    // A folder opens for reading on Linux, but it is no image.
    std::filesystem::create_directories(folder.Path() + "/folder.bix");
    DownloadFile(view, *image, folder.Path() + "/folder.bix");
    // Nor is a FIFO (which would hang the reader) or a device node (which never ends).
    ASSERT_EQ(::mkfifo((folder / "fifo.hex").c_str(), 0600), 0);
    DownloadFile(view, *image, folder / "fifo.hex");
    std::filesystem::create_symlink("/dev/zero", folder / "zero.bix");
    DownloadFile(view, *image, folder / "zero.bix");

    const std::string opening = "Error opening Input file.\n";
    // Six attempts give six warnings but five file problems: the wrong extension has a warning
    // that explains itself and adds no entry to fileProblems.
    EXPECT_EQ(Warnings(),
              (Strings{opening, opening, "Please select .hex or .bix file to download.\n", opening, opening, opening}));
    // The warning names no file: the user is told which one, and why.
    EXPECT_EQ(ui.fileProblems,
              (Strings{folder.Path() + "/Target/Monitor/target-dbg.hex: No such file or directory",
                       folder / "gone.bix: No such file or directory", folder / "folder.bix: not a regular file",
                       folder / "fifo.hex: not a regular file", folder / "zero.bix: not a regular file"}));
    EXPECT_TRUE(DeviceSteps().empty());
    // A download that fails on its file leaves the remembered path alone.
    EXPECT_EQ(view.m_strDownloadFile, downloadFile);
}

TEST_F(DownloadTest, ReaderWarningGoesToTheUserAndTheSegmentsBeforeItAreSent)
{
    CTolmDoc& doc = OpenPanel();
    // After a segment base of 0x1000 (address 0x10000) the next data record is out of range.
    const std::string text = HexDataRecord(0x0200, PatternBytes(8).data(), 8) + ":020000021000EC\n" +
                             HexDataRecord(0x0000, PatternBytes(8).data(), 8) + ":00000001FF\n";
    // The base record is sound in itself: 02 + 02 + 10 add up to 0x14, and 0x100 - 0x14 is its
    // checksum EC. The one warning is therefore about the range, and the 8 bytes at 0x0200 read
    // before it still go out.
    DownloadFile(doc.View(), *image, folder.Write("range.hex", text));
    EXPECT_EQ(Warnings(), (Strings{"Error loading file: address out of range\n"}));
    EXPECT_EQ(DeviceSteps(), (Strings{"hold", "download 0x0200 8", "release"}));
}

// Each case downloads the same file three times: answered No, answered Yes, and with the checksum
// option set. The first must send nothing, and the other two must send the same steps.
TEST_F(DownloadTest, FaultyRecordsAreSentOnlyWhenTheUserSaysYes)
{
    CTolmDoc& doc = OpenPanel();
    const std::string first = HexDataRecord(0x0000, PatternBytes(4).data(), 4);
    struct Case {
        const char* name;
        std::string secondLine;
        std::string question;
    };
    const Case cases[] = {
        {"checksum", ":0401000001020304F2\n", "Line 2: checksum is F2, the record adds up to F1. Download anyway?"},
        {"form", ":04010000010203\n", "Line 2: the record is shorter than its byte count. Download anyway?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Write("bad.hex", first + c.secondLine + ":00000001FF\n");
        // The log, the messages and the option outlive a round of the loop. The option in
        // particular is still 1 from the end of the round before, and would suppress the question.
        Device().ClearRequestLog();
        ui.messages.clear();
        app.m_bIgnoreChecksums = 0;

        ui.messageReplies = {MessageResult::No};
        EXPECT_TRUE(DownloadFile(doc.View(), *image, path).declined);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, c.question);
        EXPECT_EQ(ui.messages[0].buttons, MessageButtons::YesNo);
        EXPECT_TRUE(DeviceSteps().empty());
        // One line says what was not downloaded and why.
        const std::string fault = c.question.substr(0, c.question.size() - std::string(" Download anyway?").size());
        const std::string output = doc.Output().Text();
        // The search starts at size - 2 to skip the newline that ends the text. For "a\nbc\n" it
        // starts at 3, finds the newline at 1 and gives 2, the start of "bc". With no earlier
        // newline rfind returns npos, and adding 1 wraps it to 0.
        const std::size_t lastLine = output.rfind('\n', output.size() - 2) + 1; // 0 when it is the only one
        EXPECT_EQ(output.substr(lastLine),
                  "Download: " + path + " was not downloaded: " + fault + " Answered No to \"Download anyway?\"\n");

        ui.messageReplies = {MessageResult::Yes};
        EXPECT_FALSE(DownloadFile(doc.View(), *image, path).declined);
        // One question from the No run and one from this run. The log needs no clearing in
        // between, since the No run sent nothing.
        EXPECT_EQ(ui.messages.size(), 2u);
        // Only the ends are fixed here; the whole list then serves as the reference for the run
        // without a question.
        const Strings sent = DeviceSteps();
        EXPECT_EQ(sent.front(), "hold");
        EXPECT_EQ(sent.back(), "release");

        // --ignore-checksums: sent as the reader reads it, without a question.
        Device().ClearRequestLog();
        app.m_bIgnoreChecksums = 1;
        EXPECT_FALSE(DownloadFile(doc.View(), *image, path).declined);
        EXPECT_EQ(ui.messages.size(), 2u);
        EXPECT_EQ(DeviceSteps(), sent);
    }
}

TEST_F(DownloadTest, ADownloadToABoardThatLeftStopsAtItsFirstRequest)
{
    CTolmDoc& doc = OpenPanel();
    ui.fileReplies.push_back(folder.Write("two.hex", HexText({{0x0000, PatternBytes(4)}, {0x0100, PatternBytes(4)}})));
    // The board leaves after the panel has opened, so the failure shows at the first request and
    // not when opening the panel.
    Device().Unplug();
    OnIDC_DOWN_LOAD(doc.View(), *image);
    EXPECT_TRUE(DeviceSteps().empty());
    // With two segments in the file, a download that carried on would report the failure again for
    // later requests; exactly one report shows that it stopped.
    EXPECT_EQ(CountOf(doc.Output().Text(), "Failed to Open Driver"), 1) << doc.Output().Text();
    EXPECT_EQ(ui.results, Strings{"Download: stopped: Vexa-0 is not attached"});
    EXPECT_TRUE(doc.Output().Text().ends_with("\nDownload: stopped: Vexa-0 is not attached\n"));
}

TEST_F(DownloadTest, CorvidDownloadEndsTheOutputWithItsResult)
{
    CTolmDoc& doc = OpenPanel();
    ui.fileReplies.push_back(folder.Write("two.hex", HexText({{0x0000, PatternBytes(4)}, {0x0100, PatternBytes(4)}})));
    OnIDC_DOWN_LOAD(doc.View(), *image);
    // The result counts the two segment writes; hold and release are not part of the number.
    EXPECT_EQ(ui.results, Strings{"Download: 2 writes done"});
    const std::string text = doc.Output().Text();
    EXPECT_TRUE(text.ends_with("\nDownload: 2 writes done\n")) << text;
}

TEST_F(DownloadTest, CorvidDownloadDialogKeepsTheChosenPathAndCancelChangesNothing)
{
    CTolmDoc& doc = OpenPanel();
    CTolmView& view = doc.View();
    const std::string before = view.m_strDownloadFile;
    ui.fileReplies.push_back(std::nullopt);
    OnIDC_DOWN_LOAD(view, *image);
    ASSERT_EQ(ui.fileDialogs.size(), 1u);
    EXPECT_EQ(ui.fileDialogs[0].title, "Corvid Download");
    EXPECT_EQ(ui.fileDialogs[0].filter, "AllFiles (*.*)|*.*||");
    EXPECT_EQ(ui.fileDialogs[0].defaultExtension, "");
    EXPECT_EQ(ui.fileDialogs[0].defaultFileName, "");
    EXPECT_EQ(ui.fileDialogs[0].initialLocation, before);
    EXPECT_EQ(view.m_strDownloadFile, before);
    EXPECT_TRUE(DeviceSteps().empty());

    // Send Command with "Corvid Download" in the operation selector runs the same command.
    const std::string path = folder.Write("fw.bix", PatternBytes(32));
    ui.fileReplies.push_back(path);
    // The selector is indexed by the Op value, so the order of its entries has to match the enum.
    doc.Frame().m_wndComboOps.Select(static_cast<int>(Op::CorvidDownload));
    view.OnSendCommand();
    ASSERT_EQ(ui.fileDialogs.size(), 2u);
    EXPECT_EQ(view.m_strDownloadFile, path);
    EXPECT_EQ(DeviceSteps(), (Strings{"hold", "download 0x0000 32", "release"}));
}

// One pending request is enough to fill the limit, so everything after the stuck write at 0x3000
// runs into it. The segments at 0x5000 and 0x0100 are not sent at all.
TEST_F(DownloadTest, EachPassEndsOnceStuckRequestsReachThePendingLimit)
{
    // The first external write sticks in the driver; with a limit of one pending request the
    // external pass stops there, hold and release are refused, and the internal pass ends
    // after its first segment.
    InstallDriverBackend(std::make_shared<HoldFirstMatching>(
        sim, sim->Device(0), [](std::uint32_t code, std::span<const std::uint8_t> input) {
            // The record may be empty for input that is no control transfer, so it is tested
            // before its request is read. 0xA3 is the request of the external writes, which lets
            // the loader's own download pass.
            const auto record = ControlTransferRecord::Decode(input);
            return code == IoctlCode::VendorOrClassRequest && record && record->request == 0xA3;
        }));
    CTolmDoc& doc = OpenPanel();
    app.m_nMaxPendingOps = 1;
    ShortenWaits(20ms);
    const std::string path = folder.Write("two.hex", HexText({{0x0000, PatternBytes(4)},
                                                              {0x3000, PatternBytes(8)},
                                                              {0x5000, PatternBytes(8)},
                                                              {0x0100, PatternBytes(4)}}));

    DownloadFile(doc.View(), *image, path);
    // One warning for each pass: the external one and the internal one both end at the limit.
    EXPECT_EQ(Warnings(), (Strings{kLimitText, kLimitText}));
    // The order matters: the write must have reached the blocking point before it is released, and
    // its completion must be processed before the steps are compared, or the last entry of the
    // list would still be missing.
    ASSERT_TRUE(Device().WaitUntilBlocked(1000ms));
    Device().ReleaseBlocked();
    ASSERT_TRUE(ProcessEventsUntil([&] { return doc.Frame().m_nPendingOps == 0; }));

    const std::string loaderSize = std::to_string(ReadFileBytes(kLoaderImage).size());
    // The stuck write is logged when the device finally answers it.
    EXPECT_EQ(DeviceSteps(),
              (Strings{"hold", "download 0x0000 " + loaderSize, "release", "download 0x0000 4", "A3 OUT 0x3000 8"}));
}

} // namespace
} // namespace varnel::test
