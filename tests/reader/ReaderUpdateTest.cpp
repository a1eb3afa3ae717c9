// The reader firmware update and its restore on a temporary machine root.
#include "MachineFixture.h"
#include "RecordingUserInterface.h"
#include "TraceRecorder.h"

#include "platform/StrFormat.h"
#include "reader/ReaderFirmwareUpdate.h"
#include "reader/ReaderMachineSetup.h"
#include "reader/ReaderTexts.h"

namespace varnel::test {
namespace {

using reader::kHdcClassPath;
using reader::kUsbClassPath;

// These keys are spelled out by hand, so a change of path in the reader code shows up as a failing
// test.
const std::string kUsbEnum = "Enum\\Usb\\VID_1209&PID_0005";
const std::string kScsiEnum = "Enum\\SCSI\\TOLVANE_LUMICARTA_III___2";
// Instance 0000 of both classes belongs to the reader and 0001 to an unrelated device, so the
// tests can see that nothing beyond the reader's instance is removed.
const std::string kUsb0 = std::string(kUsbClassPath) + "0000";
const std::string kUsb1 = std::string(kUsbClassPath) + "0001";
const std::string kHdc0 = std::string(kHdcClassPath) + "0000";
const std::string kHdc1 = std::string(kHdcClassPath) + "0001";

class ReaderUpdateTest : public MachineFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the install below works on root and appDir. A failed
        // ASSERT here keeps the test body from running.
        MachineFixture::SetUp();
        std::string error;
        ASSERT_TRUE(reader::InstallReaderOnMachine(*root, appDir, {}, error)) << error;
    }

    // Builds a fresh object per call, so an update and a later restore share nothing but the
    // machine root, the program folder and ui, as two runs of the program would.
    reader::ReaderFirmwareUpdate Update() { return reader::ReaderFirmwareUpdate(*root, appDir, {}, ui); }

    // The file and key steps in the order they ran, from the developer trace, with the
    // machine root's own folder cut from the paths.
    std::vector<std::string> Steps(const TraceRecorder& trace) const
    {
        std::vector<std::string> steps;
        for (std::string line : trace.Lines()) {
            // Trace lines without "): " are no steps and are skipped. The + 3 below steps over
            // these three characters.
            const auto colon = line.find("): ");
            if (colon == std::string::npos)
                continue;
            line = line.substr(colon + 3);
            // Both loops run until no occurrence is left, so a line that names a folder twice is
            // cut in both places.
            for (std::size_t at; (at = line.find(machineDir)) != std::string::npos;)
                line.erase(at, machineDir.size());
            for (std::size_t at; (at = line.find(appDir)) != std::string::npos;)
                line.replace(at, appDir.size(), "APP");
            // Drops the last colon and what follows it. With no colon, rfind gives npos and the
            // line stays whole.
            steps.push_back(line.substr(0, line.rfind(':')));
        }
        return steps;
    }

    // Outlives the objects Update() returns, so its messages add up over several runs unless a
    // test clears them.
    RecordingUserInterface ui;
};

TEST_F(ReaderUpdateTest, UpdateSwitchesToTheVexaDriverStepByStep)
{
    // The recorder has to exist before the call whose steps it is to record.
    const TraceRecorder trace;
    EXPECT_EQ(Update().UpdateReaderFirmware(), 1);

    // The comparison is exact in order and number, so an added, dropped or moved step fails. File
    // steps come before key steps, and the unrelated 0001 instances must not appear.
    const std::vector<std::string> expected = {
        "copy APP/Vexa.Sys to /windows/system/Vexa.Sys",
        "delete /windows/system/iosubsys/UsbMscp.Pdr",
        "delete /windows/system32/drivers/UsbPctv3.Sys",
        "copy APP/Vexa.Inf to /windows/inf/other/Vexa.Inf",
        "delete /windows/inf/other/Tlvn98.Inf",
        "delete /windows/inf/other/UsbMscp.Inf",
        "delete key " + kScsiEnum,
        "delete key Enum\\UsbPctv3",
        "delete key " + kUsbEnum,
        "delete key " + kUsb0,
        "delete key " + kHdc0,
    };
    EXPECT_EQ(Steps(trace), expected);

    EXPECT_EQ(Installed(reader::kVexaDriver), ProgramText(reader::kVexaDriver));
    EXPECT_EQ(Installed(reader::kVexaInf), ProgramText(reader::kVexaInf));
    // Installed() gives an empty text for a file that is not there, which is how the deletions are
    // checked.
    for (const reader::DriverFile* file : kReaderFiles)
        EXPECT_EQ(Installed(*file), "") << file->name;
    for (const std::string& key : {kScsiEnum, std::string("Enum\\UsbPctv3"), kUsbEnum, kUsb0, kHdc0})
        EXPECT_FALSE(HasKey(key)) << key;
    EXPECT_EQ(Value(kUsb1, "InfPath"), "USBCAM.INF");
    EXPECT_EQ(Value(kHdc1, "InfPath"), "DISKCTL.INF");

    ASSERT_EQ(ui.messages.size(), 3u);
    // Only the first box offers Cancel, so the user can back out before the first change but not
    // halfway through.
    const char* texts[] = {reader::kTextUpdateIntro, reader::kTextRemoveBeforeUpdate, reader::kTextConnectAndProgram};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ui.messages[i].text, texts[i]);
        EXPECT_EQ(ui.messages[i].icon, MessageIcon::None);
        EXPECT_EQ(ui.messages[i].buttons, i == 0 ? MessageButtons::OkCancel : MessageButtons::Ok);
    }
    EXPECT_NE(ui.messages[2].text.find("press OK.\n\rWhen the Vexa-0 box"), std::string::npos);
}

TEST_F(ReaderUpdateTest, RestorePutsTheReaderDriversBackStepByStep)
{
    Update().UpdateReaderFirmware();
    // What the system left when the reader came back under the Vexa driver.
    SetValue(kUsb0, "InfPath", "VEXA.INF");
    // The update deleted this key, so the write brings it back. The value sits in a subkey, so
    // deleting kUsbEnum must take the subkeys with it.
    SetValue(kUsbEnum + "\\0000", "Service", "Vexa");
    // Forgets the three boxes of the update, so the count of two below is that of the restore
    // alone.
    ui.messages.clear();

    const TraceRecorder trace;
    Update().RestoreReaderDrivers();

    // The SCSI, UsbPctv3 and hdc keys are not listed because the update has already removed them.
    // kUsb0 goes because its InfPath is now VEXA.INF.
    const std::vector<std::string> expected = {
        "delete /windows/system/Vexa.Sys",
        "copy APP/UsbMscp.Pdr to /windows/system/iosubsys/UsbMscp.Pdr",
        "copy APP/UsbPctv3.Sys to /windows/system32/drivers/UsbPctv3.Sys",
        "delete /windows/inf/other/Vexa.Inf",
        "copy APP/Tlvn98.Inf to /windows/inf/other/Tlvn98.Inf",
        "copy APP/UsbMscp.Inf to /windows/inf/other/UsbMscp.Inf",
        "delete key " + kUsbEnum,
        "delete key " + kUsb0,
    };
    EXPECT_EQ(Steps(trace), expected);
    EXPECT_EQ(Installed(reader::kVexaDriver), "");
    EXPECT_EQ(Installed(reader::kVexaInf), "");
    for (const reader::DriverFile* file : kReaderFiles)
        EXPECT_EQ(Installed(*file), ProgramText(*file)) << file->name;
    // The restore brings back files, not registry keys. The reader's keys stay away until the
    // system detects it again.
    EXPECT_FALSE(HasKey(kUsbEnum));
    EXPECT_FALSE(HasKey(kUsb0));
    EXPECT_TRUE(HasKey(kUsb1));

    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[0].text, reader::kTextRemoveBeforeRestore);
    EXPECT_EQ(ui.messages[1].text, reader::kTextAttachAfterRestore);
    for (const auto& box : ui.messages)
        EXPECT_EQ(box.buttons, MessageButtons::Ok);
}

TEST_F(ReaderUpdateTest, CancelChangesNothingAndTheRestoreStillRuns)
{
    // Taken before the update, so that comparing it afterwards covers the whole machine root and
    // not just the reader's files.
    const auto before = Snapshot(machineDir);
    ui.messageReplies = {MessageResult::Cancel};
    EXPECT_EQ(Update().UpdateReaderFirmware(), static_cast<int>(MessageResult::Cancel));
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(Snapshot(machineDir), before);

    // Exit restores whatever start-up returned.
    fs::remove(reader::InstalledPath(*root, reader::kReaderHdcInf));
    // The file removed above gives the restore something visible to put back. One box from the
    // cancelled update and two from the restore make three.
    Update().RestoreReaderDrivers();
    EXPECT_EQ(ui.messages.size(), 3u);
    EXPECT_EQ(Installed(reader::kReaderHdcInf), ProgramText(reader::kReaderHdcInf));
}

TEST_F(ReaderUpdateTest, MissingProgramFilesAreSkippedSilently)
{
    // With no files to copy, the copies do nothing, yet the deletions and key removals still go
    // ahead and no error box appears.
    fs::remove_all(appDir);
    Update().UpdateReaderFirmware();
    EXPECT_EQ(ui.messages.size(), 3u); // no box beyond the procedure's own
    EXPECT_EQ(Installed(reader::kVexaDriver), "");
    EXPECT_EQ(Installed(reader::kReaderUsbInf), "");
    EXPECT_FALSE(HasKey(kUsbEnum));
    EXPECT_FALSE(HasKey(kHdc0));

    // Three boxes from the update and two from the restore make five. The INF stays absent because
    // there is nothing to copy it from.
    Update().RestoreReaderDrivers();
    EXPECT_EQ(ui.messages.size(), 5u);
    EXPECT_EQ(Installed(reader::kReaderUsbInf), "");
}

// Class instances as (number, "InfPath" or nothing); which remain after scanning for USBMSCP.INF.
struct ScanCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters and
    // digits.
    const char* name;
    std::vector<std::pair<int, std::optional<std::string>>> instances;
    std::vector<int> remaining;
    // Lets GoogleTest print a failing case by its name instead of as raw bytes.
    friend void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }
};

// Builds on MachineFixture directly, without installing the reader, so the instances come from the
// case alone.
class ScanClassKeysTest : public MachineFixture, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ScanClassKeysTest, StopsAtTheFirstGapOrUnreadableInstance)
{
    const std::string classPath = "System\\CurrentControlSet\\Services\\Class\\USB\\";
    for (const auto& [number, infPath] : GetParam().instances) {
        const std::string name = classPath + StrFormat("%04d", number);
        // The subkey makes an instance exist even without an InfPath, and makes its deletion cover
        // a key with children.
        ASSERT_TRUE(root->CreateKey(name + "\\Properties"));
        if (infPath)
            SetValue(name, "InfPath", *infPath);
    }
    RecordingUserInterface ui;
    reader::ReaderFirmwareUpdate(*root, appDir, {}, ui).ScanClassKeys(classPath, "USBMSCP.INF");

    std::vector<int> remaining;
    // Ten numbers are enough because the cases use none above 3.
    for (int n = 0; n < 10; ++n)
        if (HasKey(classPath + StrFormat("%04d", n)))
            remaining.push_back(n);
    EXPECT_EQ(remaining, GetParam().remaining);
    EXPECT_TRUE(ui.messages.empty());
}

// A value of exactly kMaxValueBytes characters already counts as unreadable: its case expects the
// scan to stop there and leave instance 1 alone.
const std::string kLong(MachineRoot::kMaxValueBytes, 'U');

// In GapEndsTheScan, 0 and 1 are deleted, the missing 2 ends the scan and 3 survives. In
// OthersStay the scan passes 0, deletes 1 and leaves 2, so a foreign INF does not end it. The
// comparison is case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanClassKeysTest,
    ::testing::Values(ScanCase{"GapEndsTheScan", {{0, "USBMSCP.INF"}, {1, "USBMSCP.INF"}, {3, "USBMSCP.INF"}}, {3}},
                      ScanCase{"OthersStay", {{0, "USBCAM.INF"}, {1, "USBMSCP.INF"}, {2, "VEXA.INF"}}, {0, 2}},
                      ScanCase{"LowerCaseIsNotTheReaders", {{0, "usbmscp.inf"}, {1, "UsbMscp.Inf"}}, {0, 1}},
                      ScanCase{"NoInfPathEndsTheScan", {{0, std::nullopt}, {1, "USBMSCP.INF"}}, {0, 1}},
                      ScanCase{"OverlongInfPathEndsTheScan", {{0, kLong}, {1, "USBMSCP.INF"}}, {0, 1}},
                      ScanCase{"NoInstances", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace varnel::test
