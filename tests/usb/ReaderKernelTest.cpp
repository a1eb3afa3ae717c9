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

} // namespace
} // namespace varnel::test
