/*
 * Checks the comparison of a board's EEPROM with an image file. The fixture tests program a
 * simulated board or leave it without a loader, then verify through the panel. The last test feeds
 * byte vectors straight to the comparison to pin down which offsets it skips.
 */
#include "FirmwareOpsFixture.h"

#include "firmware_ops/EepromProgram.h"
#include "firmware_ops/EepromVerify.h"

namespace varnel::test {
namespace {

class EepromVerifyTest : public FirmwareOpsFixture {
protected:
    // The committed sample image, with the loader beside it, in the test's folder.
    std::string SampleImage()
    {
        AddLoader(folder);
        return folder.Write("tolvane.bix", ReadFileBytes(kImagesDir + "/tolvane.bix"));
    }
};

TEST_F(EepromVerifyTest, ProgrammedImageMatchesDespiteItsFreshSerialAndAChangedByteIsFound)
{
    CTolmDoc& doc = OpenPanel();
    const std::string path = SampleImage();
    // Programming also leaves the loader running, which the reads below depend on.
    ProgramEeprom(doc.View(), *image, path, serial);
    ASSERT_TRUE(ui.messages.empty());

    const EepromVerifyResult same = VerifyEeprom(doc.View(), path);
    EXPECT_EQ(same.status, EepromVerifyStatus::Match);
    EXPECT_EQ(VerifyText(same), "Verify: OK");

    auto changed = ReadFileBytes(path);
    ASSERT_GT(changed.size(), 0x1100u);
    // Flipping all bits guarantees a difference. 0x1100 is 4352, beyond the first 4096 bytes, so
    // the reported offset must count from the start of the image.
    changed[0x1100] ^= 0xFF;
    const EepromVerifyResult other = VerifyEeprom(doc.View(), folder.Write("changed.bix", changed));
    EXPECT_EQ(other.status, EepromVerifyStatus::Differs);
    EXPECT_EQ(VerifyText(other), "Verify: first difference at 0x1100");
}

TEST_F(EepromVerifyTest, WithoutARunningLoaderTheReadFailsInsteadOfComparingOldBytes)
{
    CTolmDoc& doc = OpenPanel();
    const std::string path = SampleImage();
    // The vendor buffer already holds the image's first block; a failed read must not pass.
    const auto bytes = ReadFileBytes(path);
    doc.Frame().WriteBuffer(BufferId::Vendor, 0, bytes);
    const EepromVerifyResult result = VerifyEeprom(doc.View(), path);
    EXPECT_EQ(result.status, EepromVerifyStatus::ReadFailed);
    EXPECT_EQ(VerifyText(result), "Verify: the EEPROM could not be read at 0x0000");
}

TEST(FirstEepromDifference, SerialDigitsAreSkippedOnlyWhenTheImageHasTheMarker)
{
    // Both images hold the same filler, so only the marker at 352 decides whether the even offsets
    // 356 to 374 are skipped.
    std::vector<std::uint8_t> marked(400, 0x11);
    marked[352] = 0x31, marked[353] = 0x00, marked[354] = 0x30, marked[355] = 0x00;
    std::vector<std::uint8_t> plain(400, 0x11);

    struct Case {
        const char* name;
        const std::vector<std::uint8_t>& image;
        std::size_t changed;
        std::optional<std::size_t> expected;
    };
    const Case cases[] = {
        {"digit of a marked image", marked, 356, std::nullopt},
        {"last digit of a marked image", marked, 374, std::nullopt},
        {"high byte of a marked image", marked, 357, 357},
        {"byte after the serial", marked, 376, 376},
        {"digit position of a plain image", plain, 356, 356},
    };
    for (const Case& c : cases) {
        // This is a copy, so the shared image stays intact for later cases.
        auto eeprom = c.image;
        eeprom[c.changed] ^= 0x01;
        EXPECT_EQ(FirstEepromDifference(c.image, eeprom), c.expected) << c.name;
    }
    // All 300 bytes present are equal, so the first missing offset counts as the difference.
    EXPECT_EQ(FirstEepromDifference(plain, std::span(plain).first(300)), 300u);
}

} // namespace
} // namespace varnel::test
