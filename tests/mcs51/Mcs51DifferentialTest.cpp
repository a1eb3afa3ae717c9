// Each program runs from reset to its stop address on our core and on s51; the program
// counter, the machine cycles spent, internal RAM, the SFRs both implement and external
// memory from 0x2000 must agree.
#include "Mcs51Reference.h"
#include "sim/mcs51/Mcs51Core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

namespace varnel {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kStopAt = 0x1FF0; // programs/stop.inc
// The core holds code and external memory in one array, so the compared range starts above the
// stop address 0x1FF0 rather than at 0.
constexpr std::uint16_t kResultsFirst = 0x2000;
constexpr std::uint16_t kResultsLast = 0x5FFF;
// Bounds a program that never reaches the stop address: Run then returns a reason other than
// Breakpoint and the test fails instead of hanging.
constexpr std::uint64_t kMaxCycles = 50'000'000;

// The SFRs our core implements as the reference does (the serial port only as latches).
constexpr std::uint8_t kComparedSfrs[] = {
    mcs51::Sfr::P0,  mcs51::Sfr::SP,  mcs51::Sfr::DPL, mcs51::Sfr::DPH, mcs51::Sfr::TCON, mcs51::Sfr::TMOD,
    mcs51::Sfr::TL0, mcs51::Sfr::TL1, mcs51::Sfr::TH0, mcs51::Sfr::TH1, mcs51::Sfr::P1,   mcs51::Sfr::P2,
    mcs51::Sfr::IE,  mcs51::Sfr::P3,  mcs51::Sfr::IP,  mcs51::Sfr::PSW, mcs51::Sfr::ACC,  mcs51::Sfr::B};

// Gives four digits by taking a nibble at shifts 12, 8, 4 and 0, so 0x5A prints as 0x005A and bits
// above the 16th are dropped.
std::string Hex(unsigned v)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "0x";
    for (int shift = 12; shift >= 0; shift -= 4)
        s += digits[(v >> shift) & 0xF];
    return s;
}

class Mcs51Differential : public ::testing::TestWithParam<const char*> {
protected:
    // A missing tool is a failure, not a skip. GTEST_FAIL returns from SetUp, and googletest then
    // leaves out the test body but still calls TearDown.
    void SetUp() override
    {
        if (!testing::ToolPresent("s51"))
            GTEST_FAIL() << "s51 is not installed: the MCS-51 core is checked against sdcc's simulator, "
                            "Debian package sdcc-ucsim (scripts/install-deps installs it)";
        if (!testing::ToolPresent("as31"))
            GTEST_FAIL() << "as31 is not installed: the test programs are assembled with it "
                            "(Debian package as31, scripts/install-deps)";
        m_work = fs::temp_directory_path() / ("varnel-mcs51-" + std::to_string(::getpid()));
        fs::create_directories(m_work);
    }
    void TearDown() override
    {
        // The error_code overload does not throw on a file system error, so a failed clean-up
        // cannot fail the test. After an early return from SetUp, m_work is empty and nothing is
        // removed.
        std::error_code ignored;
        fs::remove_all(m_work, ignored);
    }
    fs::path m_work;
};

TEST_P(Mcs51Differential, AgreesWithReference)
{
    const fs::path source = fs::path(VARNEL_MCS51_PROGRAMS) / (std::string(GetParam()) + ".asm");
    std::string log;
    const std::string hex = testing::Assemble(source, m_work, log);
    ASSERT_FALSE(hex.empty()) << "as31 failed on " << source << ":\n" << log;

    // The reference reads the hex file by name from m_work, so Assemble has to come first; the
    // core below loads the same program from the returned text.
    const testing::ReferenceRun reference =
        testing::RunReference(m_work / (std::string(GetParam()) + ".hex"), kStopAt, kResultsFirst, kResultsLast);
    ASSERT_TRUE(reference.stopped) << "s51 did not reach the stop address:\n" << reference.transcript;

    auto image = std::make_unique<FirmwareImage>();
    ASSERT_TRUE(testing::LoadHexText(hex, *image));
    mcs51::Core core;
    std::copy(image->code.begin(), image->code.end(), core.Memory().begin());
    core.SetBreakpoint(kStopAt);
    // ASSERT, since comparing the two states means little unless both stopped at the same address.
    ASSERT_EQ(core.Run(kMaxCycles), mcs51::StopReason::Breakpoint) << "stopped at PC " << Hex(core.Pc());

    EXPECT_EQ(core.Pc(), reference.pc);
    EXPECT_EQ(core.Cycles(), reference.cycles);
    for (unsigned i = 0; i < 256; ++i)
        EXPECT_EQ(core.InternalRam()[i], reference.iram[i]) << "internal RAM " << Hex(i);
    // SFR addresses start at 0x80 and the reference array at 0, so ACC at 0xE0 is element 0x60.
    for (std::uint8_t sfr : kComparedSfrs)
        EXPECT_EQ(core.SfrValue(sfr), reference.sfr[sfr - 0x80]) << "SFR " << Hex(sfr);
    // Ends the comparison after 16 differences, so one shifted block does not flood the log.
    int shown = 0;
    for (std::size_t i = 0; i < reference.xram.size() && shown < 16; ++i) {
        const std::uint8_t ours = core.Memory()[kResultsFirst + i];
        if (ours != reference.xram[i]) {
            ADD_FAILURE() << "external memory " << Hex(static_cast<unsigned>(kResultsFirst + i)) << ": core "
                          << Hex(ours) << ", s51 " << Hex(reference.xram[i]);
            ++shown;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Mcs51Differential,
                         ::testing::Values("arith", "logic", "bits", "stack", "timers", "interrupts"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
} // namespace varnel
