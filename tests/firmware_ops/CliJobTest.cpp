// The terminal program's main job, as scripts/run does it: the sample image into a simulated
// board's EEPROM with --verify and a state folder, and the state file read back.
#include "CliJob.h"
#include "FirmwareOpsFixture.h"

#include "firmware/EepromSerial.h"

namespace varnel::test {
namespace {

const std::string kBinDir = VARNEL_BIN_DIR;

class CliJobTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureQtApp(); }

    // Runs one command of varnel-cli in this process; its stdout lands in `printed`.
    int Run(const std::string& command, const std::vector<std::string>& arguments, bool verify)
    {
        cli::CliOptions options;
        options.simPresets = "board";
        options.simStateDir = state.Path();
        options.command = command;
        options.arguments = arguments;
        options.verify = verify;
        return RunCliJob(options, kBinDir + "/varnel-cli", printed, afterStart);
    }

    TempFolder state;
    std::string printed;
    std::function<void()> afterStart;
};

TEST_F(CliJobTest, EepromWithVerifyProgramsTheSampleImageAndFreshSerialIntoTheStateFile)
{
    const std::string sample = kBinDir + "/tolvane.bix";
    EXPECT_EQ(Run("eeprom", {"Vexa-0", sample}, true), cli::kExitOk);
    EXPECT_NE(printed.find("Verify: OK\n"), std::string::npos) << printed;

    const auto expected = ReadFileBytes(sample);
    const auto stored = ReadFileBytes(state.Path() + "/Vexa-0.eeprom");
    ASSERT_GE(stored.size(), expected.size());
    ASSERT_TRUE(HasSerialMarker(expected));
    std::string digits;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (IsSerialDigitByte(i))
            digits += static_cast<char>(stored[i]);
        else
            ASSERT_EQ(stored[i], expected[i]) << "offset " << i;
    }
    EXPECT_EQ(digits.size(), kSerialDigitCount);
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
}

TEST_F(CliJobTest, EepromBlocksThatCouldNotBeSavedFailTheRun)
{
    afterStart = [this] { std::filesystem::remove_all(state.Path()); };
    EXPECT_EQ(Run("eeprom", {"Vexa-0", kBinDir + "/tolvane.bix"}, true), cli::kExitFailed);
    EXPECT_NE(printed.find("Vendor Request failed"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Verify: OK"), std::string::npos) << printed;
}

TEST_F(CliJobTest, DownloadRunsTheFileOnTheBoard)
{
    EXPECT_EQ(Run("download", {"Vexa-0", kImagesDir + "/test/ext4000.hex"}, false), cli::kExitOk);
    // The loader beside the program, then the external write through it, then the code.
    EXPECT_NE(printed.find("Vendor Request\n"), std::string::npos) << printed;
    EXPECT_EQ(CountOf(printed, "Corvid Download "), 4) << printed;
    EXPECT_EQ(printed.find("failed"), std::string::npos) << printed;
}

} // namespace
} // namespace varnel::test
