// The state folder (--sim-state) as a careless user or another local user leaves it: planted
// links, things that are not files, bad sizes, a folder that cannot be written, two processes.
#include "DriverCalls.h"
#include "OurFirmware.h"
#include "TempFolder.h"
#include "sim/SimBackend.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace varnel::test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::uint8_t> kBlock{0xB0, 0x09, 0x12, 0x07, 0x00, 0x01, 0x00, 0x42};

SimBackend MakeBoard(const std::string& stateDir, std::string& error)
{
    return MakeSimBackend(SimOptions{"board", stateDir, false}, error);
}

// Installs a board kept in 'stateDir' and writes one EEPROM block through the loader.
CallResult WriteBlock(const SimBackend& backend)
{
    InstallDriverBackend(backend);
    ScopedDriver h("Vexa-0");
    EXPECT_TRUE(RunFirmware(h.Handle(), OurFirmware("LOADER")));
    const CallResult result = Vendor(h.Handle(), 0xA2, false, 0, kBlock);
    InstallDriverBackend(nullptr);
    return result;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(StateFileTest, PlantedLinksNeitherRedirectTheWriteNorLeakTheirTarget)
{
    TempFolder state, outside;
    const std::string secret = outside.Write("secret", std::string("private"));
    ::chmod(secret.c_str(), 0600);
    // At the temporary names a run might use: the write goes to a fresh file all the same.
    fs::create_symlink(secret, state / "Vexa-0.eeprom.new");
    fs::create_symlink(secret, state / ".Vexa-0.eeprom.new");
    std::string error;
    ASSERT_TRUE(WriteBlock(MakeBoard(state.Path(), error)).ok) << error;
    EXPECT_EQ(ReadText(secret), "private");
    const auto status = fs::symlink_status(state / "Vexa-0.eeprom");
    EXPECT_EQ(status.type(), fs::file_type::regular);
    EXPECT_EQ(status.permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // At the state name itself: refused at start-up, naming the file; nothing is copied.
    fs::remove(state / "Vexa-0.eeprom");
    fs::create_symlink(secret, state / "Vexa-0.eeprom");
    EXPECT_FALSE(MakeBoard(state.Path(), error));
    EXPECT_EQ(error, "Vexa-0: state file " + (state / "Vexa-0.eeprom") + " is not a regular file");
    EXPECT_EQ(ReadText(secret), "private");
}

TEST(StateFileTest, AStateFileThatIsNoEepromOrMemoryIsRefusedAtStartNamingIt)
{
    struct Case {
        const char* what;
        const char* file;
        std::function<void(const std::string& path)> plant;
        const char* reason;
    };
    const auto sized = [](std::uintmax_t bytes) {
        return [bytes](const std::string& p) {
            std::ofstream{p};
            fs::resize_file(p, bytes);
        };
    };
    const Case cases[] = {
        {"folder", "Vexa-0.eeprom", [](const std::string& p) { fs::create_directory(p); }, "is not a regular file"},
        {"FIFO", "Vexa-0.eeprom", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "is not a regular file"},
        {"empty file", "Vexa-0.eeprom", sized(0), "has 0 bytes, a size no EEPROM has"},
        {"file above 64 KB", "Vexa-0.eeprom", sized(0x10001), "has 65537 bytes, a size no EEPROM has"},
        {"memory FIFO", "Vexa-0.memory", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "is not a regular file"},
        {"memory cut short", "Vexa-0.memory", sized(0x2000), "has 8192 bytes, not the size of a saved memory"},
    };
    for (const Case& c : cases) {
        TempFolder state;
        const std::string path = state / c.file;
        c.plant(path);
        std::string error;
        EXPECT_FALSE(MakeBoard(state.Path(), error)) << c.what;
        EXPECT_EQ(error, "Vexa-0: state file " + path + " " + c.reason) << c.what;
    }
}

TEST(StateFileTest, AStateFileOfAnotherSizeKeepsThatSize)
{
    TempFolder state;
    state.Write("Vexa-0.eeprom", std::vector<std::uint8_t>(0x2000, 0x5A));
    std::string error;
    const auto backend = MakeBoard(state.Path(), error);
    ASSERT_TRUE(backend) << error;
    EXPECT_EQ(backend->Device(0)->Eeprom(), std::vector<std::uint8_t>(0x2000, 0x5A));
}

// Nothing can be saved: the write request fails and the device keeps its old contents.
TEST(StateFileTest, AWriteThatCannotBeSavedFailsTheRequest)
{
    for (const bool readOnly : {true, false}) {
        if (readOnly && ::geteuid() == 0)
            continue; // permissions do not stop root; the removed folder below still shows it
        TempFolder parent;
        const std::string dir = parent / "state";
        std::string error;
        const auto backend = MakeBoard(dir, error);
        ASSERT_TRUE(backend) << error;
        InstallDriverBackend(backend);
        {
            ScopedDriver h("Vexa-0");
            ASSERT_TRUE(RunFirmware(h.Handle(), OurFirmware("LOADER")));
            if (readOnly)
                ::chmod(dir.c_str(), 0500);
            else
                fs::remove_all(dir);
            // The request fails with the reason the disk gave, not as a stalled endpoint.
            EXPECT_EQ(Vendor(h.Handle(), 0xA2, false, 0, kBlock).error, readOnly ? EACCES : ENOENT)
                << (readOnly ? "read-only" : "removed");
            // Nor is the 8051's memory kept now: its next change fails too.
            EXPECT_EQ(Download(h.Handle(), 0x1000, {1}).error, readOnly ? EACCES : ENOENT);
        }
        InstallDriverBackend(nullptr);
        EXPECT_EQ(backend->Device(0)->Eeprom()[7], 0xFF);
        ::chmod(dir.c_str(), 0700);
    }
}

TEST(StateFileTest, ASecondProcessOnTheSameStateFindsTheDeviceBusy)
{
    TempFolder state;
    std::string error;
    auto first = MakeBoard(state.Path(), error);
    ASSERT_TRUE(first) << error;
    auto second = MakeBoard(state.Path(), error);
    ASSERT_TRUE(second) << error;
    int openError = 0;
    EXPECT_FALSE(second.driver->Open("Vexa-0", openError));
    EXPECT_EQ(openError, EBUSY);
    EXPECT_EQ(SystemErrorText(openError), "Device or resource busy");
    EXPECT_TRUE(WriteBlock(first).ok) << "the owner keeps working";

    // Once the owner is gone, a new run takes the device over with what the owner saved.
    first = {};
    second = {};
    const auto third = MakeBoard(state.Path(), error);
    ASSERT_TRUE(third) << error;
    EXPECT_TRUE(third.driver->Open("Vexa-0", openError));
    EXPECT_EQ(third->Device(0)->Eeprom()[7], 0x42);
}

} // namespace
} // namespace varnel::test
