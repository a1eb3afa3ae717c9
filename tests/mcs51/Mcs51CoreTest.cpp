// What the differential run cannot show: the undefined opcode, the peripheral window and
// hooked SFRs, stop requests and cycle budgets.
#include "sim/mcs51/Mcs51Core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace varnel::mcs51 {
namespace {

void Load(Core& core, std::initializer_list<std::uint8_t> code, std::uint16_t at = 0)
{
    std::copy(code.begin(), code.end(), core.Memory().begin() + at);
}

// Records every access; a read of 'stopAddress' asks the core to stop.
class RecordingPeripheral : public Peripheral {
public:
    explicit RecordingPeripheral(Core& core) : m_core(core) {}
    std::uint8_t ReadXdata(std::uint16_t address) override
    {
        reads.push_back(address);
        if (address == stopAddress)
            m_core.RequestStop();
        return 0x5A;
    }
    void WriteXdata(std::uint16_t address, std::uint8_t value) override { writes.push_back({address, value}); }
    std::uint8_t ReadSfr(std::uint8_t, std::uint8_t latch) override { return static_cast<std::uint8_t>(latch + 1); }
    void WriteSfr(std::uint8_t address, std::uint8_t value) override { sfrWrites.push_back({address, value}); }

    struct Write {
        std::uint16_t address;
        std::uint8_t value;
    };
    std::vector<std::uint16_t> reads;
    std::vector<Write> writes;
    std::vector<Write> sfrWrites;
    std::uint16_t stopAddress = 0xFFFF;

private:
    Core& m_core;
};

TEST(Mcs51Core, UndefinedOpcodeHaltsUntilReset)
{
    Core core;
    Load(core, {0x00, 0x00, Core::kUndefinedOpcode, 0x00});
    EXPECT_EQ(core.Run(1000), StopReason::Fault);
    EXPECT_TRUE(core.Faulted());
    EXPECT_EQ(core.Pc(), 2);
    EXPECT_EQ(core.Cycles(), 2u);
    EXPECT_EQ(core.Run(1000), StopReason::Fault);
    EXPECT_EQ(core.Cycles(), 2u) << "a halted core does not run on";
    core.Reset();
    EXPECT_FALSE(core.Faulted());
    EXPECT_EQ(core.Pc(), 0);
}

TEST(Mcs51Core, WindowAndHookedSfrsGoToThePeripheral)
{
    Core core;
    RecordingPeripheral usb(core);
    core.MapXdata(0x7E00, 0x7FFF, &usb);
    core.HookSfr(0xB8 + 0x10); // an SFR of the chip's own (0xC8)
    Load(core, {
                   0x90, 0x7F, 0x70, // mov dptr,#0x7F70
                   0xE0,             // movx a,@dptr        -> peripheral
                   0x90, 0x7E, 0x00, // mov dptr,#0x7E00
                   0xF0,             // movx @dptr,a        -> peripheral
                   0x90, 0x7D, 0xFF, // mov dptr,#0x7DFF
                   0xF0,             // movx @dptr,a        -> memory
                   0x75, 0xA0, 0x80, // mov p2,#0x80
                   0x78, 0x00,       // mov r0,#0
                   0xF2,             // movx @r0,a          -> memory 0x8000
                   0x75, 0xC8, 0x11, // mov 0xC8,#0x11      -> hooked
                   0xE5, 0xC8,       // mov a,0xC8          -> hooked read (latch + 1)
                   0x80, 0xFE,       // sjmp $
               });
    core.Run(100);
    EXPECT_EQ(usb.reads, std::vector<std::uint16_t>{0x7F70});
    ASSERT_EQ(usb.writes.size(), 1u);
    EXPECT_EQ(usb.writes[0].address, 0x7E00);
    EXPECT_EQ(usb.writes[0].value, 0x5A);
    EXPECT_EQ(core.Memory()[0x7DFF], 0x5A);
    EXPECT_EQ(core.Memory()[0x8000], 0x5A);
    EXPECT_EQ(core.Memory()[0x7E00], 0) << "the window hides the memory below it";
    ASSERT_EQ(usb.sfrWrites.size(), 1u);
    EXPECT_EQ(usb.sfrWrites[0].value, 0x11);
    EXPECT_EQ(core.SfrValue(Sfr::ACC), 0x12);
}

TEST(Mcs51Core, StopRequestEndsTheRunAfterThatInstruction)
{
    Core core;
    RecordingPeripheral usb(core);
    usb.stopAddress = 0x7F70;
    core.MapXdata(0x7E00, 0x7FFF, &usb);
    Load(core, {
                   0x90, 0x7F, 0x70, // mov dptr,#0x7F70
                   0xE0,             // poll: movx a,@dptr
                   0x80, 0xFD,       // sjmp poll
               });
    EXPECT_EQ(core.Run(1'000'000), StopReason::Requested);
    EXPECT_EQ(core.Pc(), 4);
    EXPECT_EQ(core.Cycles(), 4u);
    EXPECT_EQ(core.Run(1'000'000), StopReason::Requested);
    EXPECT_EQ(core.Cycles(), 8u) << "sjmp and the next poll";
}

TEST(Mcs51Core, BudgetNeverCutsAnInstruction)
{
    Core core;
    Load(core, {0xA4, 0x80, 0xFD}); // mul ab (4 cycles); sjmp back (2)
    EXPECT_EQ(core.Run(1), StopReason::Budget);
    EXPECT_EQ(core.Cycles(), 4u);
    EXPECT_EQ(core.Run(3), StopReason::Budget);
    EXPECT_EQ(core.Cycles(), 10u);
    EXPECT_EQ(core.CyclesPerSecond(), 12'000'000u) << "48 MHz, 4 clocks a cycle";
}

// A program that waits for its timer interrupt by sleeping (PCON idle mode, or a jump to
// itself) sees as many interrupts as one that waits in a busy loop: the core jumps from one
// interrupt to the next without losing or gaining any.
TEST(Mcs51Core, SleepingWaitsForTheTimerInterruptsABusyLoopWouldSee)
{
    struct Case {
        const char* name;
        std::initializer_list<std::uint8_t> wait; // at 0x0042
    };
    const Case cases[] = {
        {"busy loop", {0x00, 0x80, 0xFD}},             // nop; sjmp back
        {"jump to itself", {0x80, 0xFE}},              // sjmp $
        {"idle mode", {0x43, 0x87, 0x01, 0x80, 0xFB}}, // orl PCON, #1; sjmp back
    };
    std::vector<unsigned> counts;
    for (const Case& c : cases) {
        Core core;
        Load(core, {0x02, 0x00, 0x30}); // ljmp 0x0030
        // Timer 0: a 16-bit count at 0x30 (inc 0x30; mov a, 0x30; jnz +2; inc 0x31; reti).
        Load(core, {0x05, 0x30, 0xE5, 0x30, 0x70, 0x02, 0x05, 0x31, 0x32}, 0x000B);
        Load(core,
             {0x75, 0x89, 0x02,                    // mov TMOD, #2 (8 bits, reloaded)
              0x75, 0x8C, 0x06,                    // mov TH0, #6: an overflow every 250 cycles
              0x75, 0x8A, 0x06,                    // mov TL0, #6
              0xD2, 0x8C, 0xD2, 0xA9, 0xD2, 0xAF}, // setb TR0; setb ET0; setb EA
             0x0030);
        Load(core, c.wait, 0x0042);
        core.Run(1'000'000);
        counts.push_back(core.InternalRam()[0x30] + 256u * core.InternalRam()[0x31]);
        EXPECT_NEAR(counts.back(), 4000.0, 2.0) << c.name;
        EXPECT_GE(core.Cycles(), 1'000'000u) << c.name;
        EXPECT_LT(core.Cycles(), 1'000'010u) << c.name;
    }
    for (std::size_t i = 1; i < counts.size(); ++i)
        EXPECT_LE(counts[i] > counts[0] ? counts[i] - counts[0] : counts[0] - counts[i], 1u) << cases[i].name;
}

} // namespace
} // namespace varnel::mcs51
