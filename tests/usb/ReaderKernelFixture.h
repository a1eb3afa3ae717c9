#pragma once

// The card reader on the emulated bus and the terminal's update-reader command run on it in
// this process, for the tests of the reader's kernel-driver detach and re-attach.
#include "UsbFixture.h"

#include "../firmware_ops/FirmwareOpsFixture.h"
#include "../support/TraceRecorder.h"
#include "cli/CliSession.h"

#include <iostream>
#include <sstream>

namespace varnel::test {

inline const std::string kBinDir = VARNEL_BIN_DIR;
inline const std::string kSample = kBinDir + "/tolvane.bix";
inline constexpr const char* kStorageDriver = "usb-storage";

// Index of the first request at or after 'from' that starts with 'text'; npos when none.
inline std::size_t Find(const std::vector<std::string>& requests, const std::string& text, std::size_t from = 0)
{
    for (std::size_t i = from; i < requests.size(); ++i)
        if (requests[i].rfind(text, 0) == 0)
            return i;
    return std::string::npos;
}

inline std::size_t FindLast(const std::vector<std::string>& requests, const std::string& text)
{
    for (std::size_t i = requests.size(); i-- > 0;)
        if (requests[i].rfind(text, 0) == 0)
            return i;
    return std::string::npos;
}

class ReaderKernelFixture : public ::testing::Test {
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
        trace.reset();
        trace = std::make_unique<TraceRecorder>();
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
        LibusbBus* usb = session.backend.usb.get();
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
    std::unique_ptr<TraceRecorder> trace;
    std::string printed;

    // A detach, after a look at the binding, before the program claimed the reader; the
    // re-attach after the programming, once the program had let go, and nothing taken after.
    void ExpectDetachedThenGivenBack() const
    {
        const auto requests = Requests();
        const std::size_t detach = Find(requests, "DISCONNECT ");
        const std::size_t attach = Find(requests, "CONNECT ");
        ASSERT_NE(detach, std::string::npos);
        ASSERT_NE(attach, std::string::npos);
        EXPECT_EQ(requests[detach - 1], "GETDRIVER 0") << "the binding is looked at first";
        EXPECT_LT(detach, Find(requests, "CLAIMINTERFACE")) << "detached before the program claims it";
        EXPECT_GT(attach, FindLast(requests, "SUBMITURB")) << "attached after the programming";
        EXPECT_GT(attach, FindLast(requests, "RELEASEINTERFACE")) << "attached once the program let go";
        EXPECT_EQ(Find(requests, "CLAIMINTERFACE", attach), std::string::npos) << "not taken again";
        EXPECT_TRUE(trace->Contains("detach kernel driver usb-storage from interface 0: done"));
        EXPECT_TRUE(trace->Contains("attach kernel driver usb-storage to interface 0: done"));
        EXPECT_EQ(boards->bus->KernelDriver(Slot(), 0), kStorageDriver) << "bound as it began";
    }
};

} // namespace varnel::test
