/*
 * Runs the load-EEPROM command on a simulated board and checks what it sends, shows and leaves in
 * the chip. A typical test opens a panel, puts the loader and an image in a temporary folder,
 * queues the dialog's answer and issues the command. The outcome is read from the device's request
 * log, the EEPROM bytes and the recorded messages. These records pile up during a test, so loops
 * over cases clear them before each load.
 */
#include "FirmwareOpsFixture.h"
#include "TraceRecorder.h"

#include "firmware_ops/Download.h"
#include "firmware_ops/EepromProgram.h"
#include "panel/CommandIds.h"

namespace varnel::test {
namespace {

using Strings = std::vector<std::string>;

// recording is declared last, so it is destroyed before the vectors its callback fills and before
// app in the base class.
class EepromProgramTest : public FirmwareOpsFixture {
protected:
    // Load EEPROM as the user gives it: the command, and the file chosen in its dialog.
    void LoadEeprom(CTolmDoc& doc, const std::optional<std::string>& chosen)
    {
        // The answer must be queued first, because the command asks for the file while it runs. An
        // empty optional stands for a cancelled dialog.
        ui.fileReplies.push_back(chosen);
        EXPECT_TRUE(doc.View().OnCommand(Id::LoadEeprom));
    }

    // The vendor bar's Value and Length texts as each EEPROM block request was built.
    void RecordBlockFields(CTolmFrame& frame)
    {
        // Filtering on 0xA2 keeps one entry per EEPROM block, in sending order. The frame is held
        // by reference and must outlive the subscription's use.
        recording = app.m_opFinished.Subscribe([this, &frame](const OpRequest& request, bool) {
            if (request.m_nOpType == Op::VendorRequest && request.m_nRequest == 0xA2) {
                values.push_back(frame.m_wndVenValue.Text());
                lengths.push_back(frame.m_wndVenLength.Text());
            }
        });
    }

    std::vector<std::string> LoaderSteps() const
    {
        // The size comes from the same file that AddLoader copies, so a changed loader image needs
        // no edit here.
        return {"hold", "download 0x0000 " + std::to_string(ReadFileBytes(kLoaderImage).size()), "release"};
    }

    std::vector<std::uint8_t> EepromStart(std::size_t count)
    {
        const auto eeprom = Device().Eeprom();
        return {eeprom.begin(), eeprom.begin() + static_cast<std::ptrdiff_t>(count)};
    }

    Strings values, lengths;
    Subscription recording;
};

TEST_F(EepromProgramTest, ImageGoesInBlocksOf4096WithTheirAddressesLengthsAndProgress)
{
    struct Case {
        std::size_t size;
        Strings blocks, values, lengths, progress;
    };
    // 10000 is 2 * 4096 + 1808, hence three blocks with the last at 0x2000. 8192 divides evenly
    // and must not add an empty third block. 4100 leaves 4 bytes, whose length is padded to four
    // places. The final empty progress text clears the display; an empty image sends only the
    // loader and shows no progress.
    const Case cases[] = {
        {10000,
         {"A2 OUT 0x0000 4096", "A2 OUT 0x1000 4096", "A2 OUT 0x2000 1808"},
         {"0x   0", "0x1000", "0x2000"},
         {"4096", "4096", "1808"},
         {"block 1 of 3", "block 2 of 3", "block 3 of 3", ""}},
        {8192,
         {"A2 OUT 0x0000 4096", "A2 OUT 0x1000 4096"},
         {"0x   0", "0x1000"},
         {"4096", "4096"},
         {"block 1 of 2", "block 2 of 2", ""}},
        {4100,
         {"A2 OUT 0x0000 4096", "A2 OUT 0x1000 4"},
         {"0x   0", "0x1000"},
         {"4096", "   4"},
         {"block 1 of 2", "block 2 of 2", ""}},
        {0, {}, {}, {}, {}},
    };
    CTolmDoc& doc = OpenPanel();
    RecordBlockFields(doc.Frame());
    AddLoader(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Device().ClearRequestLog();
        values.clear();
        lengths.clear();
        ui.progress.clear();
        const auto bytes = PatternBytes(c.size);
        LoadEeprom(doc, folder.Write("image.bix", bytes));

        Strings expected = LoaderSteps();
        expected.insert(expected.end(), c.blocks.begin(), c.blocks.end());
        EXPECT_EQ(DeviceSteps(), expected);
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(lengths, c.lengths);
        EXPECT_EQ(ui.progress, c.progress);
        EXPECT_EQ(EepromStart(c.size), bytes); // no marker: written unchanged
    }
    // The load replaced the loader path from SetUp with the copy beside the image.
    EXPECT_EQ(app.m_strLoaderFileName, folder.Path() + "/extload.bix");
    EXPECT_EQ(doc.Frame().m_wndVenReq.Text(), "0xA2");
    EXPECT_EQ(doc.Frame().m_wndVenDir.Text(), "0 OUT");
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(EepromProgramTest, MarkedImageGetsTimeAndRandomDigitsInItsLowBytes)
{
    // Fixed sources make the digits predictable. They are set before OpenPanel, when the fixture
    // passes serial to the commands, and now is captured by reference so that it can be moved on
    // later.
    std::time_t now = 1234567890;
    std::vector<unsigned> seeds;
    serial.calendarTime = [&now] { return now; };
    serial.processorClock = [] { return std::clock_t{42}; };
    serial.random = [&seeds](unsigned seed) {
        seeds.push_back(seed);
        return 12345;
    };
    CTolmDoc& doc = OpenPanel();
    AddLoader(folder);
    auto bytes = PatternBytes(4560);
    // The marker fills offsets 352 to 355. Ten two-byte characters follow at 356 to 375, with the
    // digit in the low byte of each.
    const std::uint8_t marker[] = {0x31, 0x00, 0x30, 0x00};
    std::copy(std::begin(marker), std::end(marker), bytes.begin() + 352);
    for (std::size_t at = 356; at < 376; at += 2) {
        bytes[at] = '0';
        bytes[at + 1] = 0x5A; // high bytes stay the image's
    }
    const std::string path = folder.Write("serial.bix", bytes);

    auto expected = bytes;
    // 1234567890 read from its lowest digit gives 0987654, and the random 12345 gives 543. Digit k
    // lands at 356 + 2 * k, so the last one is at 374.
    const std::string digits = "0987654"
                               "543"; // time, then random, lowest digit first
    for (std::size_t k = 0; k < digits.size(); ++k)
        expected[356 + 2 * k] = static_cast<std::uint8_t>(digits[k]);
    LoadEeprom(doc, path);
    EXPECT_EQ(EepromStart(bytes.size()), expected);
    EXPECT_EQ(seeds, (std::vector<unsigned>{42}));

    // A device programmed nine seconds later gets other time digits.
    now += 9;
    // The time now ends in 99, so the first two digits are both 9. The file itself still holds
    // zeros there.
    LoadEeprom(doc, path);
    EXPECT_EQ(Device().Eeprom()[356], '9');
    EXPECT_EQ(Device().Eeprom()[358], '9');
    EXPECT_EQ(Device().Eeprom()[357], 0x5A);
}

// A board that is not there: the first request that finds it gone says so in its own lines, and
// the job stops there with one line instead of failing every request after it.
TEST_F(EepromProgramTest, ABoardThatIsGoneStopsTheJobAtTheFirstRequestThatFindsIt)
{
    struct Case {
        const char* name;
        int unplugAfterBlocks; // -1: before the command
        std::string ending;
        Strings steps; // what the device saw
    };
    const Strings loader = LoaderSteps();
    Strings oneBlock = loader;
    oneBlock.push_back("A2 OUT 0x0000 4096");
    const Case cases[] = {
        {"gone before", -1, "EEPROM: stopped at the loader: Vexa-0 is not attached", {}},
        {"left after the first block", 1, "EEPROM: stopped at block 2 of 3: Vexa-0 is not attached", oneBlock},
    };
    CTolmDoc& doc = OpenPanel();
    AddLoader(folder);
    // With verification on, the check below proves that a stopped job skips it.
    app.m_bVerifyEeprom = 1;
    const std::string image = folder.Write("image.bix", PatternBytes(10000));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left the board unplugged.
        Device().Replug();
        Device().ClearRequestLog();
        ui.results.clear();
        doc.Output().ClearAll();
        int blocks = 0;
        // Counting starts at 1, so -1 never matches here and that case unplugs directly below.
        // With 1, the board goes as soon as the first block has finished, and the second block
        // finds it missing.
        const Subscription unplug = app.m_opFinished.Subscribe([&](const OpRequest& request, bool) {
            if (request.m_nOpType == Op::VendorRequest && ++blocks == c.unplugAfterBlocks)
                Device().Unplug();
        });
        if (c.unplugAfterBlocks < 0)
            Device().Unplug();
        LoadEeprom(doc, image);
        EXPECT_EQ(DeviceSteps(), c.steps);
        const std::string output = doc.Output().Text();
        EXPECT_EQ(CountOf(output, "Failed to Open Driver"), 1) << output;
        // The leading line break makes the ending a line of its own, and it must be the last one.
        EXPECT_TRUE(output.ends_with("\n" + c.ending + "\n")) << output;
        EXPECT_EQ(CountOf(output, "Verify"), 0) << output;
        ASSERT_FALSE(ui.results.empty());
        EXPECT_EQ(ui.results.back(), c.ending);
    }
}

TEST_F(EepromProgramTest, MissingLoaderIsNamedInOneWarningBeforeAnythingIsSent)
{
    CTolmDoc& doc = OpenPanel();
    // The sub-folder has no loader. The valid loader path from SetUp must not serve as a fallback,
    // so the warning names the file expected beside the image.
    const std::string image = folder.Write("noloader/image.bix", PatternBytes(8192));
    const auto before = Device().Eeprom();
    LoadEeprom(doc, image);
    EXPECT_EQ(Warnings(), (Strings{"Cannot load EEPROM: the loader firmware " + folder.Path() +
                                   "/noloader/extload.bix cannot be opened (No such file or directory). It must lie "
                                   "beside the image. Nothing was written.\n"}));
    EXPECT_TRUE(DeviceSteps().empty());
    EXPECT_EQ(Device().Eeprom(), before);
    EXPECT_EQ(CountOf(doc.Output().Text(), "Vendor Request failed"), 0);
}

TEST_F(EepromProgramTest, MissingImageIsReportedAfterTheLoader)
{
    CTolmDoc& doc = OpenPanel();
    AddLoader(folder);
    // The loader is present, so it is downloaded before the image is opened; the steps below
    // therefore hold the loader alone.
    LoadEeprom(doc, folder.Path() + "/gone.bix");
    EXPECT_EQ(Warnings(), (Strings{"Error opening EEPROM file.\n"}));
    EXPECT_EQ(DeviceSteps(), LoaderSteps());
}

TEST_F(EepromProgramTest, ImageThatIsNoRegularFileIsRefusedBeforeAnyBlock)
{
    CTolmDoc& doc = OpenPanel();
    AddLoader(folder);
    // Opening a FIFO for reading waits for a writer, and /dev/zero never ends, so a plain read of
    // either would hang the load.
    ASSERT_EQ(::mkfifo((folder / "fifo.bix").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder / "zero.bix");
    const auto before = Device().Eeprom();
    for (const char* name : {"fifo.bix", "zero.bix"}) {
        ui.messages.clear();
        Device().ClearRequestLog();
        LoadEeprom(doc, folder / name);
        EXPECT_EQ(Warnings(), (Strings{"Error opening EEPROM file.\n"})) << name;
        EXPECT_EQ(DeviceSteps(), LoaderSteps()) << name;
    }
    EXPECT_EQ(Device().Eeprom(), before);
}

TEST_F(EepromProgramTest, ImageLargerThan64KIsRefusedBeforeAnythingIsSent)
{
    CTolmDoc& doc = OpenPanel();
    AddLoader(folder);
    const auto before = Device().Eeprom();
    const std::string loaderBefore = app.m_strLoaderFileName;
    // One byte over the limit. Unlike an image that cannot be opened, this one is refused before
    // the loader is sent or its path replaced.
    LoadEeprom(doc, folder.Write("huge.bix", PatternBytes(65537)));
    EXPECT_EQ(Warnings(), (Strings{"EEPROM image is larger than 65536 bytes: not programmed.\n"}));
    EXPECT_TRUE(DeviceSteps().empty());
    EXPECT_EQ(Device().Eeprom(), before);
    EXPECT_EQ(app.m_strLoaderFileName, loaderBefore);
}

TEST_F(EepromProgramTest, CancelledDialogDoesNothing)
{
    CTolmDoc& doc = OpenPanel();
    const std::string loaderBefore = app.m_strLoaderFileName;
    LoadEeprom(doc, std::nullopt);
    ASSERT_EQ(ui.fileDialogs.size(), 1u);
    const OpenFileRequest& dialog = ui.fileDialogs[0];
    EXPECT_EQ(dialog.title, "EEPROM Download");
    EXPECT_EQ(dialog.defaultExtension, "bix");
    EXPECT_EQ(dialog.defaultFileName, "reradavi.dor");
    EXPECT_EQ(dialog.filter, "FirmwareFiles (*.bix)|*.bix||");
    EXPECT_EQ(dialog.initialLocation, "");
    EXPECT_TRUE(DeviceSteps().empty());
    EXPECT_EQ(app.m_strLoaderFileName, loaderBefore);
}

TEST_F(EepromProgramTest, LaterDownloadUsesTheLoaderBesideTheLastImage)
{
    CTolmDoc& doc = OpenPanel();
    const std::string loader = AddLoader(folder, "other");
    LoadEeprom(doc, folder.Write("other/image.bix", PatternBytes(100)));
    EXPECT_EQ(app.m_strLoaderFileName, loader);

    // Recording starts after the EEPROM load, so the loader line can only come from this download.
    TraceRecorder trace;
    DownloadFile(doc.View(), *image, folder.Write("ext.hex", HexText({{0x4000, PatternBytes(16)}})));
    EXPECT_TRUE(trace.Contains("loading loader:" + loader + "\n"));
}

TEST(LoaderBeside, FolderOfTheImage)
{
    // Only the text of the path counts, as none of these files exist. A bare file name gets "./",
    // and the 5000-character folder shows that long paths are not cut.
    EXPECT_EQ(LoaderBeside("/a/b/image.bix"), "/a/b/extload.bix");
    EXPECT_EQ(LoaderBeside("/image.bix"), "/extload.bix");
    EXPECT_EQ(LoaderBeside("image.bix"), "./extload.bix");
    const std::string deep = "/" + std::string(5000, 'd') + "/i.bix";
    EXPECT_EQ(LoaderBeside(deep), "/" + std::string(5000, 'd') + "/extload.bix");
}

} // namespace
} // namespace varnel::test
