/*
 * Checks the firmware images kept with the sources: that the build copies them beside the program,
 * that they carry the right identity and load at the expected addresses, and that the sources
 * still assemble to the same bytes. HEX images go through LoadHexFile into a FirmwareImage, while
 * other files are read as plain bytes. The last test runs the build script into a temporary folder
 * and needs as31 and python3; without them it is skipped.
 */
#include "firmware/HexReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace varnel {
namespace {

namespace fs = std::filesystem;

const fs::path kImages = VARNEL_FIRMWARE_IMAGES_DIR;
const fs::path kBinDir = VARNEL_BIN_DIR;
// The path is joined from two adjacent literals, so the build must define VARNEL_SOURCE_DIR as a
// quoted string.
const fs::path kBuildScript = VARNEL_SOURCE_DIR "/scripts/build-firmware";

constexpr std::size_t kIdentityWindow = 8192;
constexpr std::size_t kSerialMarkerOffset = 352;
constexpr int kSerialDigits = 10;

// A file that cannot be opened gives an empty vector and no error, so callers check for existence
// or size where that matters.
std::vector<std::uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first 8 KB of code memory as the device would hold it after a download.
std::vector<std::uint8_t> LowCode(const fs::path& path)
{
    if (path.extension() != ".hex") {
        auto bytes = ReadBytes(path);
        // The size is only ever cut, never padded: a 5000-byte image stays at 5000 bytes.
        bytes.resize(std::min(bytes.size(), kIdentityWindow));
        return bytes;
    }
    auto image = std::make_unique<FirmwareImage>();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // ASSERT macros cannot be used in a function that returns a value, so a failed open is
    // reported here and then handled by the plain return below.
    EXPECT_NE(file, nullptr) << path;
    if (!file)
        return {};
    EXPECT_GT(LoadHexFile(file, *image, {}), 0) << path;
    std::fclose(file);
    return {image->code.begin(), image->code.begin() + kIdentityWindow};
}

bool HasIdentity(const std::vector<std::uint8_t>& code, const std::string& name)
{
    // The closing zero byte is part of the search, so a name that merely begins with the wanted
    // one does not match. It is added as a one-character string because appending the literal "\0"
    // would add nothing.
    const std::string block = "VXFW:" + name + std::string(1, '\0');
    return std::search(code.begin(), code.end(), block.begin(), block.end()) != code.end();
}

TEST(FirmwareImagesTest, ShippedImagesLieBesideTheProgramUnderTheirNames)
{
    // The first name is the image in the source tree, the second its name beside the program. The
    // loader is shipped under two spellings, which are separate files where file names are case
    // sensitive.
    const std::vector<std::pair<std::string, std::string>> shipped = {
        {"ExtLoad.bix", "ExtLoad.bix"},
        {"ExtLoad.bix", "extload.bix"},
        {"Target/Monitor/target-dbg.hex", "Target/Monitor/target-dbg.hex"},
        {"Target/Monitor/fw.bix", "Target/Monitor/fw.bix"},
        {"bulkloop/bulkloop.hex", "bulkloop/bulkloop.hex"},
        {"tolvane.bix", "tolvane.bix"},
    };
    for (const auto& [committed, name] : shipped) {
        SCOPED_TRACE(name);
        // Without this check a missing file would be compared as an empty one.
        ASSERT_TRUE(fs::is_regular_file(kBinDir / name));
        EXPECT_EQ(ReadBytes(kBinDir / name), ReadBytes(kImages / committed));
    }
}

TEST(FirmwareImagesTest, EveryImageCarriesItsIdentityInTheFirst8K)
{
    const std::vector<std::pair<std::string, std::string>> identities = {
        {"ExtLoad.bix", "LOADER"},
        {"Target/Monitor/target-dbg.hex", "MONITOR"},
        {"Target/Monitor/fw.bix", "CABLETEST"},
        {"bulkloop/bulkloop.hex", "BULKLOOP"},
        {"test/ext4000.hex", "EXTTEST"},
    };
    for (const auto& [file, name] : identities) {
        SCOPED_TRACE(file);
        const auto code = LowCode(kImages / file);
        EXPECT_TRUE(HasIdentity(code, name));
        // Finding the right name is not enough: an image with two identities would be ambiguous.
        // EXTTEST is not in this list, so that image is checked against all four.
        for (const char* other : {"LOADER", "MONITOR", "CABLETEST", "BULKLOOP"}) {
            if (name != other) {
                EXPECT_FALSE(HasIdentity(code, other)) << other;
            }
        }
    }
}

TEST(FirmwareImagesTest, HexImagesReachExactlyWhereDownloadsExpect)
{
    auto image = std::make_unique<FirmwareImage>();
    // Both files are loaded into the same image and each load replaces the segments, so the list
    // is returned as a copy.
    const auto segmentsOf = [&](const fs::path& path) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        EXPECT_NE(file, nullptr) << path;
        if (file) {
            EXPECT_GT(LoadHexFile(file, *image, {}), 0) << path;
            std::fclose(file);
        }
        const auto list = image->Segments();
        return std::vector<ImageSegment>(list.begin(), list.end());
    };
    // The monitor loads without the loader: all of it below 0x2000.
    for (const auto& s : segmentsOf(kImages / "Target/Monitor/target-dbg.hex"))
        EXPECT_LE(s.startAddress + s.length, 0x2000);
    const auto external = segmentsOf(kImages / "test/ext4000.hex");
    // The test image has to touch both kinds of memory: one segment starting exactly at 0x4000 and
    // at least one starting below 0x2000.
    EXPECT_TRUE(std::any_of(external.begin(), external.end(), [](const auto& s) { return s.startAddress == 0x4000; }));
    EXPECT_TRUE(std::any_of(external.begin(), external.end(), [](const auto& s) { return s.startAddress < 0x2000; }));
}

TEST(FirmwareImagesTest, SampleEepromImageCarriesTheSerialMarker)
{
    const auto image = ReadBytes(kImages / "tolvane.bix");
    // This also guards the indexing below, whose highest position is 352 + 4 + 2 * 9 + 1 = 375.
    ASSERT_GT(image.size(), 4096u); // more than one programming block
    // The marker is the text "10" in 16-bit characters, low byte first. The ten digits after it
    // have the same form, which is why each is followed by a zero byte.
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + kSerialMarkerOffset, image.begin() + kSerialMarkerOffset + 4),
              (std::vector<std::uint8_t>{0x31, 0x00, 0x30, 0x00}));
    for (int k = 0; k < kSerialDigits; ++k) {
        const std::size_t at = kSerialMarkerOffset + 4 + 2 * static_cast<std::size_t>(k);
        EXPECT_TRUE(image[at] >= '0' && image[at] <= '9') << at;
        EXPECT_EQ(image[at + 1], 0) << at + 1;
    }
    // Pid.codes test ids, never those of a real product.
    EXPECT_EQ(image[1] | image[2] << 8, 0x1209);
    // Both ids are stored low byte first: the vendor id in bytes 1 and 2, the product id in bytes
    // 3 and 4.
    EXPECT_GE(image[3] | image[4] << 8, 0x0001);
    EXPECT_LE(image[3] | image[4] << 8, 0x000F);
}

bool ToolPresent(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Paths are made relative so that two trees can be compared, and sorted because directory
// iteration has no fixed order.
std::vector<fs::path> FilesUnder(const fs::path& root)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.push_back(fs::relative(entry.path(), root));
    std::sort(files.begin(), files.end());
    return files;
}

TEST(FirmwareImagesTest, CommittedImagesAreWhatTheSourcesAssembleTo)
{
    if (!ToolPresent("as31") || !ToolPresent("python3"))
        GTEST_SKIP() << "as31 or python3 missing: the committed images cannot be rebuilt here";
    std::random_device seed;
    const fs::path out = fs::temp_directory_path() / ("varnel-fw-" + std::to_string(seed()));
    // The log lies beside the output folder, not in it; otherwise it would appear as an extra file
    // in the comparison.
    const fs::path log = out.string() + ".log";
    const std::string command = "'" + kBuildScript.string() + "' '" + out.string() + "' >'" + log.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    const auto logBytes = ReadBytes(log);
    EXPECT_EQ(status, 0) << std::string(logBytes.begin(), logBytes.end());
    if (status == 0) {
        // Comparing the lists first catches images that only one side has; the loop below visits
        // only the committed ones.
        EXPECT_EQ(FilesUnder(out), FilesUnder(kImages));
        for (const auto& file : FilesUnder(kImages)) {
            SCOPED_TRACE(file.string());
            EXPECT_EQ(ReadBytes(out / file), ReadBytes(kImages / file)) << "rerun scripts/build-firmware and commit";
        }
    }
    // The checks above do not end the test when they fail, so this cleanup is still reached, and a
    // file that cannot be removed does not raise an exception.
    std::error_code ignored;
    fs::remove_all(out, ignored);
    fs::remove(log, ignored);
}

} // namespace
} // namespace varnel
