// The Vexa chip running our firmware on its 8051 core: the loader's EEPROM and external
// memory requests, the loopback, the cable's link port, a user's own program that comes
// back with its own descriptors, and programs that run away or halt.
#include "sim/vexa/VexaChip.h"
#include "OurFirmware.h"
#include "sim/vexa/VexaRegs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace varnel::vexa {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs firmware images on a simulated chip and checks what a USB host would see. RunImage loads a
// program and starts its 8051; the tests then drive it through Control, BulkOut and BulkIn, and
// look into its memory, EEPROM and fault text. Several checks follow the release directly, with no
// request between, so the program has to have done its start-up work by the time SetHeld(false)
// returns.
constexpr std::size_t kEepromSize = 16 * 1024;
constexpr auto kTimeout = 5000ms;

// Puts one of our images into the chip's memory as a download would and releases the 8051.
void RunImage(VexaChip& chip, const std::string& name)
{
    const auto image = test::OurFirmware(name);
    // On a failure this leaves only RunImage; the calling test goes on with a chip that has no new
    // program.
    ASSERT_FALSE(image.empty()) << name;
    // The 8051 is held during the copy so that it can't run a half-written image. Bytes past the
    // end of the image keep what they held before.
    chip.SetHeld(true);
    std::copy(image.begin(), image.end(), chip.Core().Memory().begin());
    chip.SetHeld(false);
}

UsbSetup Vendor(bool in, std::uint8_t request, std::uint16_t value)
{
    // Bit 7 of the request type is the direction: 0x40 is a vendor request to the device, 0xC0 one
    // that reads from it.
    return {static_cast<std::uint8_t>(0x40 | (in ? 0x80 : 0)), request, value, 0};
}

// Steps by 7 modulo 256, so no value repeats within 256 bytes and a lost, doubled or shifted
// packet shows up in a comparison. Seed 3 gives 3, 10, 17 and so on; index 36 gives 255 and index
// 37 wraps to 6.
std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

// Each test gets a new chip with the loader already running and an EEPROM filled with 0xFF, so a
// cell that was not written is easy to tell.
class LoaderOnChip : public ::testing::Test {
protected:
    void SetUp() override { RunImage(chip, "LOADER"); }
    VexaChip chip{std::vector<std::uint8_t>(kEepromSize, 0xFF)};
};

TEST_F(LoaderOnChip, WritesTheEepromInPagesAndReadsItBack)
{
    // 150 bytes from 0x0F0F: three OUT packets, six 32-byte pages touched.
    auto data = Pattern(150, 3);
    const std::uint64_t before = chip.Core().Cycles();
    const auto write = chip.Control(Vendor(false, 0xA2, 0x0F0F), data, kTimeout);
    ASSERT_EQ(write.error, 0);
    EXPECT_EQ(write.transferred, 150u);
    const auto& cells = chip.Eeprom().Cells();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), cells.begin() + 0x0F0F));
    // The neighbours on both sides must still be 0xFF: a page write that wrapped or ran over would
    // change bytes outside 0x0F0F to 0x0FA4.
    EXPECT_EQ(cells[0x0F0E], 0xFF);
    EXPECT_EQ(cells[0x0F0F + 150], 0xFF);
    // One 200th of a second in chip cycles, so the wait is measured in the chip's time and not the
    // host's. The range splits into 17 + 4 * 32 + 5 bytes over six pages; the check asks for at
    // least five waits, 25 ms.
    const std::uint64_t fiveMs = chip.Core().CyclesPerSecond() / 200;
    EXPECT_GE(chip.Core().Cycles() - before, 5 * fiveMs) << "the loader waits out each page's write cycle";
    EXPECT_TRUE(chip.Eeprom().TakeWritten());

    std::vector<std::uint8_t> back(150);
    const auto read = chip.Control(Vendor(true, 0xA2, 0x0F0F), back, kTimeout);
    ASSERT_EQ(read.error, 0);
    EXPECT_EQ(read.transferred, 150u);
    EXPECT_EQ(back, data);
}

TEST_F(LoaderOnChip, WritesExternalMemoryFrom0x2000Only)
{
    auto data = Pattern(300, 9);
    const auto write = chip.Control(Vendor(false, 0xA3, 0x4000), data, kTimeout);
    ASSERT_EQ(write.error, 0);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), chip.Core().Memory().begin() + 0x4000));

    // All 16 bytes from 0x1F00 lie below 0x2000. The same buffer serves the next two refusals,
    // which fail for their direction and request number instead.
    std::vector<std::uint8_t> low(16, 0x55);
    EXPECT_EQ(chip.Control(Vendor(false, 0xA3, 0x1F00), low, kTimeout).error, EPIPE) << "the loader's own code";
    EXPECT_EQ(chip.Control(Vendor(true, 0xA3, 0x4000), low, kTimeout).error, EPIPE) << "write only";
    EXPECT_EQ(chip.Control(Vendor(false, 0x42, 0), low, kTimeout).error, EPIPE) << "unknown request";
    EXPECT_FALSE(chip.AnswersFromTable()) << "the loader keeps the chip's own identity";
    // After refusals the loader still serves.
    std::vector<std::uint8_t> again(4, 0x77);
    EXPECT_EQ(chip.Control(Vendor(false, 0xA3, 0x2000), again, kTimeout).error, 0);
    // The last of the four bytes written from 0x2000, the lowest address the loader accepts.
    EXPECT_EQ(chip.Core().Memory()[0x2003], 0x77);
}

TEST_F(LoaderOnChip, HoldingStopsIt)
{
    chip.SetHeld(true);
    std::vector<std::uint8_t> data(4);
    // A held chip refuses with EPIPE, unlike a running program that never answers, which ends in
    // ETIMEDOUT.
    EXPECT_EQ(chip.Control(Vendor(true, 0xA2, 0), data, kTimeout).error, EPIPE) << "no program to hand it to";
}

TEST(BulkLoopOnChip, RenumeratesAndEchoesEachPacket)
{
    VexaChip chip{std::vector<std::uint8_t>(kEepromSize, 0xFF)};
    RunImage(chip, "BULKLOOP");
    ASSERT_TRUE(chip.AnswersFromTable());
    EXPECT_FALSE(chip.Detached());
    const auto device = chip.TableDescriptor(1, 0);
    ASSERT_TRUE(device && device->size() == 18);
    // The product ID, stored low byte first at offsets 10 and 11 of the device descriptor.
    EXPECT_EQ((*device)[10] | ((*device)[11] << 8), 0x0004);
    const auto config = chip.TableDescriptor(2, 0);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->size(), 32u);
    const auto product = chip.TableDescriptor(3, 2);
    ASSERT_TRUE(product);
    EXPECT_EQ(product->size(), 18u);
    // A string descriptor starts with its length and type, so the text begins at offset 2, with
    // two bytes per character.
    EXPECT_EQ((*product)[2], 'B');
    EXPECT_FALSE(chip.TableDescriptor(3, 3)) << "the table ends after string 2";

    // A full packet, a short one and an empty one. The empty packet must come back as a successful
    // read of 0 bytes, which differs from the EAGAIN below when no packet is waiting. The size is
    // also the seed, so an echo left from an earlier round would not match.
    for (std::size_t size : {64u, 10u, 0u}) {
        auto out = Pattern(size, static_cast<std::uint8_t>(size));
        ASSERT_EQ(chip.BulkOut(out, 20ms).error, 0) << size;
        std::vector<std::uint8_t> in(64);
        const auto read = chip.BulkIn(in, 20ms);
        ASSERT_EQ(read.error, 0) << size;
        in.resize(read.transferred);
        EXPECT_EQ(in, out) << size;
    }
    std::vector<std::uint8_t> none(64);
    EXPECT_EQ(chip.BulkIn(none, 20ms).error, EAGAIN) << "nothing was sent";
    std::vector<std::uint8_t> setupData(2);
    // The loader serves this request; this program doesn't, so it is refused.
    EXPECT_EQ(chip.Control(Vendor(true, 0xA2, 0), setupData, kTimeout).error, EPIPE);
}

TEST(CableTestOnChip, BytesCrossTheLinkInPacketsOf64)
{
    VexaChip a{std::vector<std::uint8_t>(kEepromSize, 0xFF)};
    VexaChip b{std::vector<std::uint8_t>(kEepromSize, 0xFF)};
    // Both chips share this one cable, each at its own end, 0 or 1. What the host sends to a's
    // bulk endpoint is read from b's.
    auto cable = std::make_shared<LinkCable>();
    a.ConnectLink(cable, 0);
    b.ConnectLink(cable, 1);
    RunImage(a, "CABLETEST");
    RunImage(b, "CABLETEST");
    ASSERT_TRUE(a.AnswersFromTable());
    EXPECT_EQ((*a.TableDescriptor(1, 0))[10], 0x03);

    auto out = Pattern(200, 1);
    ASSERT_EQ(a.BulkOut(out, 20ms).error, 0);
    // 200 bytes make three packets of 64, which is 192, and leave 8 over. Those 8 are not
    // delivered as a short packet, so the fourth read finds nothing.
    std::vector<std::uint8_t> in(192);
    for (std::size_t offset = 0; offset < in.size(); offset += 64) {
        const auto read = b.BulkIn(std::span(in).subspan(offset, 64), 20ms);
        ASSERT_EQ(read.error, 0) << offset;
        EXPECT_EQ(read.transferred, 64u);
    }
    EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin()));
    std::vector<std::uint8_t> rest(64);
    EXPECT_EQ(b.BulkIn(rest, 20ms).error, EAGAIN) << "8 bytes do not make a packet";
}

TEST(OwnProgramOnChip, ComesBackWithItsOwnDescriptorsAndServesItsRequest)
{
    VexaChip chip{std::vector<std::uint8_t>(kEepromSize, 0xFF)};
    RunImage(chip, "OWNDESC");
    ASSERT_TRUE(chip.AnswersFromTable());
    const auto device = chip.TableDescriptor(1, 0);
    ASSERT_TRUE(device);
    EXPECT_EQ((*device)[10], 0x0E);
    EXPECT_EQ((*device)[12], 0x02) << "release 2";
    EXPECT_EQ(chip.TableDescriptor(3, 2)->size(), 30u);

    std::vector<std::uint8_t> reply(4);
    const auto result = chip.Control(Vendor(true, 0x51, 0xBEEF), reply, kTimeout);
    ASSERT_EQ(result.error, 0);
    // The program returns the request's value, low byte first, followed by two fixed letters.
    EXPECT_EQ(reply, (std::vector<std::uint8_t>{0xEF, 0xBE, 'O', 'K'}));
    std::vector<std::uint8_t> two(2);
    // The reply is four bytes long, but the host asked for two and the transfer stops there.
    EXPECT_EQ(chip.Control(Vendor(true, 0x51, 0x1234), two, kTimeout).transferred, 2u) << "the host's length rules";
    EXPECT_EQ(chip.Control(Vendor(false, 0x51, 0), two, kTimeout).error, EPIPE);
}

TEST(RunawayOnChip, RequestsTimeOutAndTheChipStaysUsable)
{
    VexaChip chip{std::vector<std::uint8_t>(kEepromSize, 0xFF)};
    std::vector<std::uint8_t> data(8);
    // A tight loop that never looks at endpoint 0, then a jump into empty memory.
    for (std::initializer_list<std::uint8_t> program :
         {std::initializer_list<std::uint8_t>{0x80, 0xFE}, std::initializer_list<std::uint8_t>{0x02, 0x30, 0x00}}) {
        chip.SetHeld(true);
        // Clears the earlier program too. Zero is the 8051's no-operation, so the jump to 0x3000
        // runs on through empty memory without meeting an undefined opcode.
        std::fill(chip.Core().Memory().begin(), chip.Core().Memory().end(), 0);
        std::copy(program.begin(), program.end(), chip.Core().Memory().begin());
        chip.SetHeld(false);
        EXPECT_EQ(chip.Control(Vendor(true, 0xA2, 0), data, 50ms).error, ETIMEDOUT);
        // EAGAIN would mean that the program is alive but has nothing to send; a runaway program
        // gives ETIMEDOUT here as well.
        EXPECT_EQ(chip.BulkIn(data, 20ms).error, ETIMEDOUT);
    }
    // The same chip object is reused, which shows that the timeouts left nothing behind that stops
    // a new program from serving.
    RunImage(chip, "LOADER");
    EXPECT_EQ(chip.Control(Vendor(true, 0xA2, 0), data, kTimeout).error, 0);
}

TEST(RunawayOnChip, UndefinedOpcodeHaltsWithAFault)
{
    VexaChip chip{std::vector<std::uint8_t>(kEepromSize, 0xFF)};
    chip.SetHeld(true);
    // Two no-operations come first so that the bad opcode sits at address 2, and the message must
    // name that address rather than 0 or the one after it.
    const std::uint8_t program[] = {0x00, 0x00, 0xA5};
    std::copy(std::begin(program), std::end(program), chip.Core().Memory().begin());
    chip.SetHeld(false);
    EXPECT_EQ(chip.Fault(), "undefined opcode 0xA5 at 0x0002");
    std::vector<std::uint8_t> data(8);
    EXPECT_EQ(chip.Control(Vendor(true, 0xA2, 0), data, kTimeout).error, ETIMEDOUT);
    chip.SetHeld(true);
    EXPECT_EQ(chip.Fault(), "") << "a reset clears it";
}

} // namespace
} // namespace varnel::vexa
