// One board's production job on a simulated board, in the process.
#include "production/BoardJob.h"
#include "CoreApp.h"
#include "SimSupport.h"
#include "TempFolder.h"
#include "firmware/EepromSerial.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>

namespace varnel {
namespace {

// Installs a simulated board and loads a real image before each test. The jobs hold pointers to
// m_image and m_stop, so both must outlive each run.
class BoardJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::EnsureCoreApp();
        m_sim = test::InstallSim("board");
        std::string error;
        ASSERT_TRUE(m_image.Load(VARNEL_BIN_DIR "/tolvane.bix", error)) << error;
        // The tests give each job a serial number, which needs an image with a place for it.
        ASSERT_TRUE(m_image.hasSerial);
    }
    // Takes the simulated driver out again, so that it does not stay installed after the test.
    void TearDown() override { InstallDriverBackend(nullptr); }

    BoardJob Job(const std::string& serial, bool verify)
    {
        return BoardJob{{"Vexa-0", "sim 0"}, &m_image, serial, verify, &m_stop, {}, {}};
    }

    // The tests reach the board through this handle to read its EEPROM or unplug it.
    SimBackend m_sim;
    ProductionImage m_image;
    std::atomic<bool> m_stop{false};
};

TEST_F(BoardJobTest, WritesTheImageWithItsSerialAndReadsItBack)
{
    std::vector<std::size_t> progress;
    BoardJob job = Job("0123456789", true);
    job.progress = [&progress](std::size_t written, std::size_t) { progress.push_back(written); };
    const BoardResult result = job.Run();
    EXPECT_EQ(result.status, BoardStatus::Passed) << result.reason;
    EXPECT_EQ(result.verify, VerifyOutcome::Ok);
    EXPECT_EQ(result.ids, "1209:0001");
    EXPECT_EQ(result.blocks, 2u);
    // Progress is reported once for each block with the count so far, so two blocks give 1, then
    // 2.
    EXPECT_EQ(progress, (std::vector<std::size_t>{1, 2}));

    const std::vector<std::uint8_t> eeprom = m_sim->Device(0)->Eeprom();
    EXPECT_EQ(SerialText(eeprom), "0123456789");
    // Beside the serial digits, the image as it is.
    for (std::size_t i = 0; i < m_image.bytes.size(); ++i) {
        // The digit bytes hold this board's serial instead of the image's own, so they are left
        // out here and checked through SerialText above.
        if (!IsSerialDigitByte(i)) {
            ASSERT_EQ(eeprom[i], m_image.bytes[i]) << "at " << i;
        }
    }
}

TEST_F(BoardJobTest, AStoppedJobWritesNothingMoreAndSaysSo)
{
    // Set before the job runs, so the stop must be noticed before the first block is written.
    m_stop = true;
    const std::vector<std::uint8_t> before = m_sim->Device(0)->Eeprom();
    const BoardResult result = Job("0123456789", true).Run();
    EXPECT_EQ(result.status, BoardStatus::Interrupted);
    EXPECT_EQ(result.blocksWritten, 0u);
    EXPECT_EQ(m_sim->Device(0)->Eeprom(), before);
}

TEST_F(BoardJobTest, ABoardThatIsGoneFailsWithTheReason)
{
    m_sim->Device(0)->Unplug();
    const BoardResult result = Job("0123456789", false).Run();
    EXPECT_EQ(result.status, BoardStatus::Failed);
    // rfind from position 0 tests only the start of the text; what follows the prefix may vary.
    EXPECT_EQ(result.reason.rfind("device descriptor: ", 0), 0u) << result.reason;
}

// What a run refuses before any board is touched, and what --raw-image lets through. Each image
// lies beside a copy of the loader, as programming wants it.
TEST(ProductionImageTest, AnImageWithNothingToWriteOrNoBootHeaderIsRefusedUnlessRawIsAsked)
{
    const test::TempFolder folder;
    std::ifstream loader(VARNEL_BIN_DIR "/extload.bix", std::ios::binary);
    folder.Write("extload.bix", std::vector<char>(std::istreambuf_iterator<char>(loader), {}));
    std::vector<std::uint8_t> foreign(3072);
    for (std::size_t i = 0; i < foreign.size(); ++i)
        foreign[i] = static_cast<std::uint8_t>(i * 37 + 11); // starts with 0x0B
    // Eight bytes starting with 0xB0 are enough to be accepted without raw.
    std::vector<std::uint8_t> idsOnly{0xB0, 0x09, 0x12, 0x01, 0x00, 0x00, 0x00, 0x00};
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        // Raw lifts the check of the first byte but not the one for an empty file: empty-raw.bix
        // is still refused.
        bool raw;
        const char* refusal; // empty: accepted
    } cases[] = {
        {"empty.bix", {}, false, "empty: there is no block to write"},
        {"empty-raw.bix", {}, true, "empty: there is no block to write"},
        {"foreign.bix", foreign, false, "not a boot image: it starts with 0x0B, not with a 0xB0 or 0xB6 header"},
        {"foreign-raw.bix", foreign, true, ""},
        {"zero.bix", {0x00}, false, "not a boot image: it starts with 0x00"},
        {"ids.bix", idsOnly, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Write(c.name, c.bytes);
        ProductionImage image;
        std::string error;
        const bool loaded = image.Load(path, error, c.raw);
        // An empty refusal means that loading must succeed, so one table covers both outcomes.
        EXPECT_EQ(loaded, std::string(c.refusal).empty()) << error;
        // A refusal must name the file first. The table gives only the start of the message, as
        // zero.bix shows with its shorter text.
        if (!loaded)
            EXPECT_EQ(error.rfind(path + ": " + c.refusal, 0), 0u) << error;
        else
            EXPECT_EQ(image.bytes, c.bytes);
    }
}

} // namespace
} // namespace varnel
