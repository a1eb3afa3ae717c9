// A state write that fails (a full disk, a file size limit) fails the request that caused it,
// and the device keeps what the state folder holds. Each case runs in a child process whose
// file size limit drops once the device is set up, so every later state write fails.
#include "DriverCalls.h"
#include "OurFirmware.h"
#include "TempFolder.h"
#include "sim/EepromFile.h"
#include "sim/SimBackend.h"
#include "sim/StateLock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnel::test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::uint8_t> kBlock{0xB0, 0x09, 0x12, 0x07, 0x00, 0x01, 0x00, 0x42};

std::vector<std::uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct SaveCase {
    const char* what;
    std::function<bool(DriverHandle)> setUp;        // before the disk fills
    std::function<CallResult(DriverHandle)> action; // a request whose state write fails
    int error;                                      // what the request fails with
    // What the device holds afterwards equals what it held before the request.
    std::function<std::vector<std::uint8_t>(SimDevice&)> kept;
    const char* file; // the state file that must keep its bytes
};

// Runs in the child: exits 0 when the case holds, else names what went wrong.
[[noreturn]] void RunSaveCase(const SaveCase& c, const std::string& dir)
{
    std::string error;
    const auto backend = MakeSimBackend(SimOptions{"board", dir, false}, error);
    if (!backend) {
        std::fprintf(stderr, "no backend: %s\n", error.c_str());
        std::_Exit(10);
    }
    InstallDriverBackend(backend);
    int failures = 0;
    {
        ScopedDriver h("Vexa-0");
        if (!c.setUp(h.Handle())) {
            std::fprintf(stderr, "set-up failed\n");
            std::_Exit(11);
        }
        const std::vector<std::uint8_t> before = c.kept(*backend->Device(0));
        const std::vector<std::uint8_t> fileBefore = FileBytes(dir + "/" + c.file);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &small);
        const CallResult result = c.action(h.Handle());
        if (result.ok || result.error != c.error) {
            std::fprintf(stderr, "request: ok %d error %d, wanted error %d\n", result.ok, result.error, c.error);
            ++failures;
        }
        if (c.kept(*backend->Device(0)) != before) {
            std::fprintf(stderr, "the device holds what was not saved\n");
            ++failures;
        }
        if (FileBytes(dir + "/" + c.file) != fileBefore) {
            std::fprintf(stderr, "the state file changed\n");
            ++failures;
        }
    }
    InstallDriverBackend(nullptr);
    std::fflush(stderr);
    std::_Exit(failures);
}

TEST(StateSaveTest, AStateWriteThatFailsFailsItsRequestAndTheDeviceKeepsWhatWasSaved)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto memory = [](SimDevice& d) { return d.InternalMemory(); };
    const auto eeprom = [](SimDevice& d) { return d.Eeprom(); };
    const SaveCase cases[] = {
        {"the host writes the chip's memory", [](DriverHandle h) { return CpuReset(h, true).ok; },
         [](DriverHandle h) {
             return Download(h, 0x100, {1, 2, 3});
         },
         EFBIG, memory, "Vexa-0.memory"},
        {"the host releases the 8051", [](DriverHandle h) { return CpuReset(h, true).ok; },
         [](DriverHandle h) { return CpuReset(h, false); }, EFBIG, memory, "Vexa-0.memory"},
        {"the board's program writes its EEPROM", [](DriverHandle h) { return RunFirmware(h, OurFirmware("LOADER")); },
         [](DriverHandle h) { return Vendor(h, 0xA2, false, 0, kBlock); }, EFBIG, eeprom, "Vexa-0.eeprom"},
    };
    for (const SaveCase& c : cases) {
        TempFolder state;
        EXPECT_EXIT(RunSaveCase(c, state.Path()), ::testing::ExitedWithCode(0), "") << c.what;
    }
}

// The lock of a device cannot be skipped: a lock file the user may not open in a folder the
// user may write is somebody's lock, not "nothing to lose".
TEST(StateLockTest, OnlyAFolderThatKeepsNothingLetsARunGoWithoutItsLockFile)
{
    struct Case {
        int openError;
        bool folderWritable;
        bool mayGo;
    };
    const Case cases[] = {
        {EACCES, true, false}, // another user's lock in a folder of ours
        {EACCES, false, true}, // nothing can be saved in the folder
        {EROFS, true, true},   // a read-only file system keeps nothing either
        {EPERM, true, false},  {ENOSPC, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sim::MayGoWithoutLockFile(c.openError, c.folderWritable), c.mayGo)
            << c.openError << " writable " << c.folderWritable;
}

[[noreturn]] void OpenAsNobody(const std::string& dir)
{
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
        std::_Exit(20);
    std::string error;
    const auto state = sim::EepromFile::Open(dir, "Vexa-0", error);
    std::fprintf(stderr, "%s\n", state ? "opened" : error.c_str());
    std::fflush(stderr);
    std::_Exit(state ? 1 : 0);
}

TEST(StateLockTest, AnotherUsersLockInTheUsersOwnFolderIsBusyOrNotOurs)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to leave a lock file another user cannot open";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolder parent;
    ::chmod(parent.Path().c_str(), 0755);
    const std::string dir = parent / "state";
    fs::create_directory(dir);
    ::chown(dir.c_str(), 65534, 65534);
    const std::string lock = dir + "/Vexa-0.lock";
    ::close(::open(lock.c_str(), O_CREAT | O_WRONLY, 0600)); // root's, as a run of root's leaves it
    EXPECT_EXIT(OpenAsNobody(dir), ::testing::ExitedWithCode(0), "busy or not ours");
}

} // namespace
} // namespace varnel::test
