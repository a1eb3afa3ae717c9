// The register map is written twice: in firmware/src/vexa-regs.inc for our 8051 programs and in
// sim/vexa/VexaRegs.h for the simulated chip. These tests read the firmware's file and hold the
// two to the same addresses and bits.
#include "sim/vexa/VexaRegs.h"
#include "platform/ChipFacts.h"

#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace varnel {
namespace {

// Every ".equ NAME, VALUE" of the file, by name.
std::map<std::string, unsigned> ReadEquates(const std::string& path)
{
    std::ifstream in(path);
    EXPECT_TRUE(in) << "cannot read " << path;
    const std::regex equate(R"(^\s*\.equ\s+(\w+)\s*,\s*(0x[0-9A-Fa-f]+|[0-9]+)\b)");
    std::map<std::string, unsigned> values;
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, equate))
            continue;
        const std::string text = m[2];
        const bool hex = text.starts_with("0x");
        unsigned value = 0;
        std::from_chars(text.data() + (hex ? 2 : 0), text.data() + text.size(), value, hex ? 16 : 10);
        values[m[1]] = value;
    }
    return values;
}

struct Register {
    const char* incName;
    unsigned cxxValue;
};

// The firmware's name beside the simulator's constant.
const Register kRegisters[] = {
    {"EP0BUF", vexa::kEp0Buf},
    {"EP0SIZE", vexa::kPacketSize},
    {"SETUPDAT", vexa::kSetupDat},
    {"USBEVT", vexa::kUsbEvt},
    {"EP0CS", vexa::kEp0Cs},
    {"EP0INBC", vexa::kEp0InBc},
    {"EP0OUTBC", vexa::kEp0OutBc},
    {"EP2OUTBUF", vexa::kEp2OutBuf},
    {"EP2INBUF", vexa::kEp2InBuf},
    {"EP2SIZE", vexa::kPacketSize},
    {"EP2OUTBC", vexa::kEp2OutBc},
    {"EP2INBC", vexa::kEp2InBc},
    {"USBCTL", vexa::kUsbCtl},
    {"DESCTABH", vexa::kDescTabH},
    {"DESCTABL", vexa::kDescTabL},
    {"CPURESET", vexa::kCpuReset},
    {"I2CCS", vexa::kI2cCs},
    {"I2CDAT", vexa::kI2cDat},
    {"LINKCS", vexa::kLinkCs},
    {"LINKDAT", vexa::kLinkDat},
    {"EV_SETUP", vexa::Event::kSetup},
    {"EV_EP0OUT", vexa::Event::kEp0Out},
    {"EV_EP0IN", vexa::Event::kEp0In},
    {"EV_EP2OUT", vexa::Event::kEp2Out},
    {"EV_EP2IN", vexa::Event::kEp2In},
    {"EV_RESET", vexa::Event::kReset},
    {"EP0_STALL", vexa::kEp0Stall},
    {"EP0_DONE", vexa::kEp0Done},
    {"USB_DISCON", vexa::kUsbDiscon},
    {"USB_RENUM", vexa::kUsbRenum},
    {"I2C_DONE", vexa::I2c::kDone},
    {"I2C_ACK", vexa::I2c::kAck},
    {"I2C_READ", vexa::I2c::kRead},
    {"I2C_LASTRD", vexa::I2c::kLastRead},
    {"I2C_STOP", vexa::I2c::kStop},
    {"I2C_START", vexa::I2c::kStart},
    {"LINK_RXRDY", vexa::kLinkRxReady},
    {"LINK_TXRDY", vexa::kLinkTxReady},
};

TEST(VexaRegs, FirmwareAndSimulatorAgree)
{
    const auto equates = ReadEquates(VARNEL_VEXA_REGS_INC);
    ASSERT_FALSE(equates.empty());
    for (const Register& r : kRegisters) {
        const auto found = equates.find(r.incName);
        ASSERT_NE(found, equates.end()) << r.incName << " is gone from vexa-regs.inc";
        EXPECT_EQ(found->second, r.cxxValue) << r.incName << ": vexa-regs.inc and VexaRegs.h differ";
    }
    EXPECT_EQ(vexa::kCpuReset, chip::kCpuResetRegister);
}

// A register the firmware gains in the chip's window must be known to the simulator too.
TEST(VexaRegs, EveryFirmwareAddressInTheWindowIsKnown)
{
    for (const auto& [name, value] : ReadEquates(VARNEL_VEXA_REGS_INC)) {
        if (value < vexa::kWindowFirst || value > vexa::kWindowLast)
            continue;
        bool known = false;
        for (const Register& r : kRegisters)
            known = known || name == r.incName;
        EXPECT_TRUE(known) << name << " (" << value << ") has no constant in VexaRegs.h";
    }
}

} // namespace
} // namespace varnel
