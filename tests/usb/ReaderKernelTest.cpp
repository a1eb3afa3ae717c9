// The reader update on the usb backend: the card reader's kernel driver (its mass-storage
// driver) is detached for the update and attached again on every way out, over the emulated
// kernel interface.
#include "UsbFixture.h"

#include "../firmware_ops/FirmwareOpsFixture.h"
#include "../support/RecordingUserInterface.h"
#include "../support/TraceRecorder.h"
#include "app/ReaderHardware.h"
#include "cli/CliSession.h"
#include "reader/ReaderFirmwareUpdate.h"
#include "reader/ReaderMachineSetup.h"
#include "usb/UsbKernelBinding.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <fstream>
#include <iostream>
#include <sstream>

namespace varnel::test {
namespace {

const std::string kBinDir = VARNEL_BIN_DIR;
const std::string kSample = kBinDir + "/tolvane.bix";
constexpr const char* kStorageDriver = "usb-storage";

// Index of the first request at or after 'from' that starts with 'text'; npos when none.
std::size_t Find(const std::vector<std::string>& requests, const std::string& text, std::size_t from = 0)
{
    for (std::size_t i = from; i < requests.size(); ++i)
        if (requests[i].rfind(text, 0) == 0)
            return i;
    return std::string::npos;
}

std::size_t FindLast(const std::vector<std::string>& requests, const std::string& text)
{
    for (std::size_t i = requests.size(); i-- > 0;)
        if (requests[i].rfind(text, 0) == 0)
            return i;
    return std::string::npos;
}

class ReaderKernelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureQtApp();
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.Path()));
    }

    // A fresh bus with the card reader on it, interface 0 bound to 'driver' ("" for none), and
    // a fresh machine root.
    void PlugReader(const std::string& driver)
    {
        boards.reset(); // one emulated bus at a time
        boards = std::make_unique<EmulatedBoards>("reader");
        boards->bus->SetKernelDriver(Slot(), 0, driver);
        machine = std::make_unique<TempFolder>();
    }

    std::size_t Slot() const { return boards->SlotOf(0); }
    std::vector<std::string> Requests() const { return boards->bus->Requests(Slot()); }

    // varnel-cli --backend usb init-machine, then update-reader IMAGE, in this process; the
    // terminal answers the boxes from 'answers' (OK to all when empty).
    int UpdateReader(const std::string& image, const std::string& answers = {})
    {
        cli::CliOptions options;
        options.backend = "usb";
        options.machineRoot = machine->Path();
        options.yes = answers.empty();
        options.verify = true;
        options.command = "update-reader";
        options.arguments = {image};
        cli::CliSession session(options);
        std::string error;
        EXPECT_TRUE(session.Start(kBinDir + "/varnel-cli", error)) << error;
        auto* usb = dynamic_cast<UsbBackend*>(session.backend.get());
        EXPECT_TRUE(usb && Eventually([usb] { return IsPresent(*usb, 0); })) << "the reader arrives as Vexa-0";
        EXPECT_EQ(cli::RunInitMachine(session), cli::kExitOk);
        std::istringstream typed(answers);
        std::streambuf* const keyboard = std::cin.rdbuf(typed.rdbuf());
        ::testing::internal::CaptureStdout();
        const int status = cli::RunUpdateReader(session);
        printed = ::testing::internal::GetCapturedStdout();
        std::cin.rdbuf(keyboard);
        return status;
    }

    TempFolder config;
    std::unique_ptr<TempFolder> machine;
    std::unique_ptr<EmulatedBoards> boards;
    TraceRecorder trace;
    std::string printed;
};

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
        const std::size_t detach = Find(requests, "DISCONNECT ");
        const std::size_t attach = Find(requests, "CONNECT ");
        EXPECT_EQ(detach != std::string::npos, c.detached);
        EXPECT_EQ(attach != std::string::npos, c.detached);
        if (!c.detached || detach == std::string::npos || attach == std::string::npos)
            continue;
        EXPECT_EQ(requests[detach - 1], "GETDRIVER 0") << "the binding is looked at first";
        EXPECT_LT(detach, Find(requests, "CLAIMINTERFACE")) << "detached before the program claims it";
        EXPECT_GT(attach, FindLast(requests, "SUBMITURB")) << "attached after the programming";
        EXPECT_GT(attach, FindLast(requests, "RELEASEINTERFACE")) << "attached once the program let go";
        EXPECT_EQ(Find(requests, "CLAIMINTERFACE", attach), std::string::npos) << "not taken again";
        EXPECT_TRUE(trace.Contains("detach kernel driver usb-storage from interface 0: done"));
        EXPECT_TRUE(trace.Contains("attach kernel driver usb-storage to interface 0: done"));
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
        UsbKernelBinding kernel(backend, UsbId{0x1209, 0x0005}, SystemPaths{"/sys", mountInfo});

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
