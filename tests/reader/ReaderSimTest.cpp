// The simulated card reader follows the driver binding in the machine root.
#include "MachineFixture.h"
#include "RecordingUserInterface.h"

#include "reader/ReaderFirmwareUpdate.h"
#include "reader/ReaderMachineSetup.h"
#include "sim/ReaderBinding.h"
#include "sim/SimBackend.h"

namespace varnel::test {
namespace {

const std::string kUsbEnum = "Enum\\Usb\\VID_1209&PID_0005";
const std::string kScsiEnum = "Enum\\SCSI\\TOLVANE_LUMICARTA_III___2";
const std::string kUsbClass = "System\\CurrentControlSet\\Services\\Class\\USB\\";
const std::string kHdcClass = "System\\CurrentControlSet\\Services\\Class\\hdc\\";

class ReaderSimTest : public MachineFixture {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        std::string error;
        ASSERT_TRUE(reader::InstallReaderOnMachine(*root, appDir, {}, error)) << error;
    }

    SimBackend MakeBackend(const std::string& machineRoot)
    {
        SimOptions options;
        options.presets = "board,reader";
        options.realisticTiming = false;
        options.machineRoot = machineRoot;
        std::string error;
        auto backend = MakeSimBackend(options, error);
        EXPECT_TRUE(backend) << error;
        return backend;
    }

    static bool Opens(const SimBackend& backend, const char* name)
    {
        int error = 0;
        return backend.driver->Open(name, error) != nullptr;
    }

    RecordingUserInterface ui;
};

TEST_F(ReaderSimTest, ReaderOpensAsVexaOnlyWhileTheVexaDriverHasIt)
{
    const auto backend = MakeBackend(machineDir);
    EXPECT_TRUE(Opens(backend, "Vexa-0")); // the board
    EXPECT_FALSE(Opens(backend, "Vexa-1"));

    reader::ReaderFirmwareUpdate update(*root, appDir, {}, ui);
    ASSERT_EQ(update.UpdateReaderFirmware(), 1);
    EXPECT_FALSE(Opens(backend, "Vexa-1")); // not before it is plugged in again
    backend->Reattach(1);
    EXPECT_TRUE(Opens(backend, "Vexa-1"));
    // Detection gave it the lowest free class instance, where the restore's scan finds it.
    EXPECT_EQ(Value(kUsbClass + "0000", "InfPath"), "VEXA.INF");
    EXPECT_EQ(Value(kUsbEnum + "\\0000", "Service"), "Vexa");
    // Built again from the same machine root (a later run), it still has the Vexa driver.
    EXPECT_TRUE(Opens(MakeBackend(machineDir), "Vexa-1"));

    update.RestoreReaderDrivers();
    backend->Reattach(1);
    EXPECT_FALSE(Opens(backend, "Vexa-1"));
    // Its own drivers found it as new: its keys are back, the unrelated ones untouched.
    EXPECT_EQ(Value(kUsbClass + "0000", "InfPath"), "USBMSCP.INF");
    EXPECT_EQ(Value(kHdcClass + "0000", "InfPath"), "TLVN98.INF");
    EXPECT_EQ(Value(kUsbClass + "0001", "InfPath"), "USBCAM.INF");
    EXPECT_EQ(Value(kHdcClass + "0001", "InfPath"), "DISKCTL.INF");
    EXPECT_FALSE(HasKey(kUsbClass + "0002"));
    EXPECT_TRUE(HasKey(kScsiEnum));
    EXPECT_EQ(Value(kUsbEnum + "\\0000", "Service"), "UsbPctv3");
    EXPECT_EQ(Installed(reader::kVexaDriver), "");
}

TEST_F(ReaderSimTest, ReaderKeepsItsEepromAcrossTheSwitch)
{
    const auto backend = MakeBackend(machineDir);
    reader::ReaderFirmwareUpdate(*root, appDir, {}, ui).UpdateReaderFirmware();
    backend->Reattach(1);
    const auto device = backend->Device(1);
    ASSERT_TRUE(device->SetEepromSize(16 * 1024));
    const auto eeprom = device->Eeprom();
    reader::ReaderFirmwareUpdate(*root, appDir, {}, ui).RestoreReaderDrivers();
    backend->Reattach(1);
    EXPECT_EQ(device->Eeprom(), eeprom);
    EXPECT_FALSE(device->IsPlugged()); // for the Vexa driver it is gone
}

// Half-done switches leave the reader without the Vexa driver.
TEST_F(ReaderSimTest, NoVexaNameWithoutTheWholeVexaBinding)
{
    using Step = std::function<void(const MachineRoot&)>;
    const std::pair<const char*, Step> cases[] = {
        {"enumeration key left", [](const MachineRoot& r) { r.CreateKey(kScsiEnum); }},
        {"no Vexa INF file", [](const MachineRoot& r) { r.DeleteFile(reader::InstalledPath(r, reader::kVexaInf)); }},
        {"no Vexa driver", [](const MachineRoot& r) { r.DeleteFile(reader::InstalledPath(r, reader::kVexaDriver)); }},
    };
    reader::ReaderFirmwareUpdate(*root, appDir, {}, ui).UpdateReaderFirmware();
    const auto clean = Snapshot(machineDir);
    for (const auto& [what, spoil] : cases) {
        SCOPED_TRACE(what);
        spoil(*root);
        const auto backend = MakeBackend(machineDir);
        backend->Reattach(1);
        EXPECT_FALSE(Opens(backend, "Vexa-1"));
        // Put the switched machine back for the next case.
        fs::remove_all(machineDir);
        for (const auto& [path, text] : clean)
            if (text != "<dir>")
                WriteFile(path, text);
    }
    EXPECT_FALSE(Opens(MakeBackend(""), "Vexa-1")); // no machine root at all
}

} // namespace
} // namespace varnel::test
