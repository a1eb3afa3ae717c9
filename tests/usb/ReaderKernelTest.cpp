// The reader update on the usb backend: the card reader's kernel driver (its mass-storage
// driver) is detached for the update and attached again on every way out, over the emulated
// kernel interface.
#include "ReaderKernelFixture.h"

#include "../support/RecordingUserInterface.h"
#include "reader/ReaderFirmwareUpdate.h"
#include "reader/ReaderMachineSetup.h"
#include "usb/UsbKernelBinding.h"

#include <filesystem>
#include <fstream>
#include <map>

namespace varnel::test {
namespace {

using ReaderKernelTest = ReaderKernelFixture;

// Every way through the update: the reader ends bound as it began, and a detach is followed by
// the re-attach only after the program has let go of the reader.
TEST_F(ReaderKernelTest, UpdateReaderDetachesForTheUpdateAndReattachesOnEveryWayOut)
{
    TempFolder noLoader; // an image without the loader beside it: every EEPROM block fails
    const std::string loaderless = noLoader.Write("tolvane.bix", ReadFileBytes(kSample));
    struct Case {
        const char* name;
        const char* driver; // bound to interface 0 at the start
        std::string image;
        const char* answers;
        int status;
        bool detached;
    };
    const Case cases[] = {
        {"OK", kStorageDriver, kSample, "", cli::kExitOk, true},
        {"Cancel at the first box", kStorageDriver, kSample, "c\n", cli::kExitFailed, false},
        {"failed EEPROM blocks", kStorageDriver, loaderless, "", cli::kExitFailed, true},
        {"no kernel driver", "", kSample, "", cli::kExitOk, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlugReader(c.driver);

        EXPECT_EQ(UpdateReader(c.image, c.answers), c.status);
        EXPECT_EQ(printed.find("Verify: OK") != std::string::npos, c.status == cli::kExitOk) << printed;
        EXPECT_EQ(boards->bus->KernelDriver(Slot(), 0), c.driver) << "bound as it began";

        const auto requests = Requests();
        EXPECT_EQ(Find(requests, "DISCONNECT ") != std::string::npos, c.detached);
        EXPECT_EQ(Find(requests, "CONNECT ") != std::string::npos, c.detached);
        if (c.detached)
            ExpectDetachedThenGivenBack();
    }
}

// Answers every box with OK and, when the box with 'text' shows, runs 'then' (the desktop
// mounts the reader the user has just plugged in).
class MountingUi : public RecordingUserInterface {
public:
    MessageResult ShowMessage(const MessageBoxRequest& request) override
    {
        if (!trigger.empty() && request.text.rfind(trigger, 0) == 0)
            then();
        return RecordingUserInterface::ShowMessage(request);
    }
    std::string trigger;
    std::function<void()> then;
};

std::map<std::string, std::string> Snapshot(const std::string& dir)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        std::ostringstream text;
        if (entry.is_regular_file())
            text << std::ifstream(entry.path()).rdbuf();
        entries[entry.path().string()] = text.str();
    }
    return entries;
}

// A reader with a mounted file system is not taken from its driver: the update stops with a
// warning that names every mount point on the reader's disks, before the switch when it is
// mounted from the start, right after the plug-in box when the desktop mounted it then.
TEST_F(ReaderKernelTest, MountedReaderStopsTheUpdateWithoutDetachingIt)
{
    struct Case {
        const char* name;
        const char* mountedAt; // start of the box that mounts it; "" for mounted from the start
        std::size_t boxes;     // shown up to and with the warning
        bool switched;         // the machine root has been switched by then
    };
    const Case cases[] = {
        {"mounted from the start", "", 2, false},
        {"mounted when plugged in", "Please Read First", 4, true},
    };
    const std::string mounts = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                               "61 22 8:17 / /media/user/READER\\040CARD rw,nosuid - vfat /dev/sdb1 rw\n"
                               "62 22 8:33 / /media/user/OTHER rw - vfat /dev/sdc1 rw\n"
                               "63 22 8:16 / /mnt/whole rw - vfat /dev/sdb rw\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlugReader(kStorageDriver);
        boards->bus->AddDisk(Slot(), "sdb", {"8:16", "8:17"});
        TempFolder files;
        const std::string mountInfo = files.Write("mountinfo", std::string(*c.mountedAt ? "" : mounts));
        auto backend = boards->MakeBackend();
        ASSERT_TRUE(Eventually([&] { return IsPresent(*backend, 0); }));
        UsbKernelBinding kernel(backend.bus, UsbId{0x1209, 0x0005}, SystemPaths{"/sys", mountInfo});

        const MachineRoot root(machine->Path());
        std::string error;
        ASSERT_TRUE(reader::InstallReaderOnMachine(root, kBinDir, {}, error)) << error;
        const auto before = Snapshot(machine->Path());
        MountingUi ui;
        ui.trigger = c.mountedAt;
        ui.then = [&] { files.Write("mountinfo", mounts); };
        reader::ReaderFirmwareUpdate update(root, kBinDir, {}, ui, &kernel);

        EXPECT_EQ(update.UpdateReaderFirmware(), static_cast<int>(MessageResult::Cancel));
        ASSERT_EQ(ui.messages.size(), c.boxes);
        const MessageBoxRequest& warning = ui.messages.back();
        EXPECT_EQ(warning.icon, MessageIcon::Warning);
        EXPECT_NE(warning.text.find("mounted on /media/user/READER CARD, /mnt/whole."), std::string::npos)
            << warning.text;
        EXPECT_EQ(warning.text.find("OTHER"), std::string::npos) << "another disk's mount is not the reader's";
        EXPECT_EQ(Snapshot(machine->Path()) != before, c.switched);
        EXPECT_EQ(Find(Requests(), "DISCONNECT "), std::string::npos);
        EXPECT_EQ(boards->bus->KernelDriver(Slot(), 0), kStorageDriver);

        update.RestoreReaderDrivers(); // as every exit does: nothing was taken, nothing to give back
        EXPECT_EQ(Find(Requests(), "CONNECT "), std::string::npos);
        EXPECT_EQ(boards->bus->KernelDriver(Slot(), 0), kStorageDriver);
    }
}

} // namespace
} // namespace varnel::test
