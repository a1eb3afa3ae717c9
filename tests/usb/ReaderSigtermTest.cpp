// The reader update ended by SIGTERM on the usb backend. A program of its own: the signal it
// sends itself stays noted for the rest of the run.
#include "ReaderKernelFixture.h"

#include "platform/ExitSignals.h"

#include <csignal>
#include <future>
#include <unistd.h>

namespace varnel::test {
namespace {

using ReaderSigtermTest = ReaderKernelFixture;

// SIGTERM while the reader is being programmed: the command goes its normal way out, and the
// restore that every exit runs gives the reader back to its kernel driver.
TEST_F(ReaderSigtermTest, SigtermWhileProgrammingStillReattachesTheReadersKernelDriver)
{
    ExitSignals::Install();
    PlugReader(kStorageDriver);
    SimDevice& reader = *boards->sim->Device(0);
    auto signalled = std::async(std::launch::async, [&] {
        // Once the reader has left its kernel driver, its next request is held while the
        // signal comes.
        if (!Eventually([&] { return Find(Requests(), "DISCONNECT ") != std::string::npos; }))
            return false;
        reader.BlockNextCall();
        const bool held = reader.WaitUntilBlocked(std::chrono::seconds(5));
        ::kill(::getpid(), SIGTERM);
        const bool noted = Eventually([] { return ExitSignals::Received() == SIGTERM; });
        reader.ReleaseBlocked();
        return held && noted;
    });
    UpdateReader(kSample);
    EXPECT_TRUE(signalled.get()) << "the signal came while the reader was programmed";
    ExpectDetachedThenGivenBack();
}

} // namespace
} // namespace varnel::test
