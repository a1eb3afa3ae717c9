// The terminal program's main job on the usb backend: libusb over the emulated bus, a
// simulated board behind it, results checked in the board's memories.
#include "UsbFixture.h"

#include "../firmware_ops/CliJob.h"
#include "../firmware_ops/FirmwareOpsFixture.h"
#include "firmware/EepromSerial.h"
#include "firmware/HexReader.h"

#include <cstdio>

namespace varnel::test {
namespace {

const std::string kBinDir = VARNEL_BIN_DIR;

// Runs a whole command of the terminal program against one simulated board, then looks into the
// board's memories directly, so a wrong write cannot be hidden by a matching wrong read through
// the driver.
class UsbJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureQtApp();
        // The settings store of this run: no "Devices/Ids" in it, so the built-in ids hold.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.Path()));
    }

    int Run(const std::string& command, const std::vector<std::string>& arguments, bool verify)
    {
        cli::CliOptions options;
        options.backend = "usb";
        options.command = command;
        options.arguments = arguments;
        options.verify = verify;
        // The callback waits up to 5 s for the board to become openable, because libusb reports
        // arrivals on its own thread.
        return RunCliJob(options, kBinDir + "/varnel-cli", printed,
                         [] { EXPECT_TRUE(Eventually([] { return OpenPresent(); })); });
    }

    // Presence is tested by opening the device by name, as the fixture holds no backend to ask.
    // The handle is closed again at once.
    static bool OpenPresent()
    {
        const DriverHandle h = OpenDriver("Vexa-0");
        if (h == kInvalidDriverHandle)
            return false;
        CloseDriver(h);
        return true;
    }

    SimDevice& Board() { return *boards.sim->Device(0); }

    TempFolder config;
    EmulatedBoards boards;
    std::string printed;
};

TEST_F(UsbJobTest, EepromWithVerifyWritesTheSampleImageIntoTheBoard)
{
    const std::string sample = kBinDir + "/tolvane.bix";
    EXPECT_EQ(Run("eeprom", {"Vexa-0", sample}, true), cli::kExitOk);
    EXPECT_NE(printed.find("Verify: OK\n"), std::string::npos) << printed;
    const auto expected = ReadFileBytes(sample);
    const auto stored = Board().Eeprom();
    // The stored bytes are indexed by the image's length below, so the memory must be at least
    // that long. It may be longer, and the rest is not compared.
    ASSERT_GE(stored.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Offsets that hold serial digits are left out, so the result does not depend on the
        // digits stored there.
        if (!IsSerialDigitByte(i)) {
            ASSERT_EQ(stored[i], expected[i]) << "offset " << i;
        }
    }
}

TEST_F(UsbJobTest, HexDownloadWithAnExternalSegmentLandsInBothMemories)
{
    const std::string file = kImagesDir + "/test/ext4000.hex";
    EXPECT_EQ(Run("download", {"Vexa-0", file}, false), cli::kExitOk);
    EXPECT_EQ(printed.find("failed"), std::string::npos) << printed;

    auto image = std::make_unique<FirmwareImage>();
    std::FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_TRUE(f);
    ASSERT_GT(LoadHexFile(f, *image, [](std::string_view) {}), 0);
    std::fclose(f);
    const auto internal = Board().InternalMemory();
    const auto external = Board().ExternalMemory();
    bool sawExternal = false;
    for (const ImageSegment& segment : image->Segments()) {
        const auto bytes = image->SegmentBytes(segment);
        // The start address alone picks the memory: a segment at 0x4000 is looked up in external
        // memory, one at 0x0100 in internal. Both are indexed by the full address, with 0x2000 not
        // subtracted.
        const auto& memory = segment.startAddress >= 0x2000 ? external : internal;
        sawExternal |= segment.startAddress >= 0x2000;
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), memory.begin() + segment.startAddress))
            << "segment at " << segment.startAddress;
    }
    // Without this, a file holding only internal segments would pass and leave external memory
    // untested.
    EXPECT_TRUE(sawExternal);
}

} // namespace
} // namespace varnel::test
