// The Lua dissector of our vendor requests, loaded into tshark, on captures varnel-cli wrote of
// a simulated board: the firmware load, the reset register and the loader's addresses.
#include "CliProcess.h"
#include "Tshark.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using varnel::test::CliResult;
using varnel::test::TsharkFields;

const std::string kDissector = VARNEL_SOURCE_DIR "/dist/wireshark/vexa.lua";

struct Captured {
    QTemporaryDir dir;
    std::string file = dir.filePath("c.pcap").toStdString();

    void Run(QStringList args)
    {
        static QTemporaryDir config;
        args = QStringList{"--sim", "board", "--capture", QString::fromStdString(file)} + args;
        const CliResult run = varnel::test::RunCliProcess(args, config.path());
        ASSERT_EQ(run.status, 0) << run.out << run.err;
    }

    std::vector<std::vector<std::string>> Fields(const std::string& filter, const std::vector<std::string>& fields)
    {
        return TsharkFields(file, filter, fields, kDissector);
    }
};

TEST(Dissector, EepromProgrammingShowsTheLoaderItsAddressesAndTheBootHeader)
{
    Captured c;
    c.Run({"eeprom", "Vexa-0", VARNEL_BIN_DIR "/tolvane.bix"});
    // The sample image is 4563 bytes: two blocks, at 0 and at 4096.
    const auto writes = c.Fields("vexa.eeprom.address", {"vexa.eeprom.address", "vexa.length", "vexa.direction"});
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0][0], "0x0000");
    EXPECT_EQ(writes[0][1], "4096");
    EXPECT_EQ(writes[1][0], "0x1000");
    EXPECT_EQ(writes[1][1], "467");
    for (const auto& w : writes)
        EXPECT_EQ(w[2].rfind("OUT", 0), 0u) << w[2];
    // The first block starts with the boot header: tag 0xB6 and the ids it gives the board.
    const auto header = c.Fields("vexa.eeprom.boot_tag", {"vexa.eeprom.boot_tag", "vexa.eeprom.vendor_id",
                                                          "vexa.eeprom.product_id", "vexa.eeprom.release"});
    ASSERT_EQ(header.size(), 1u);
    EXPECT_EQ(header[0], (std::vector<std::string>{"0xb6", "0x1209", "0x0005", "0x0001"}));

    // Before it, the loader went into the chip: held, loaded at 0, released.
    // (A row ends at its last field with a value.)
    const auto load = c.Fields("vexa.request == 0xa0", {"vexa.firmware.address", "vexa.cpu_reset"});
    ASSERT_GE(load.size(), 3u);
    EXPECT_EQ(load.front(), (std::vector<std::string>{"", "1"}));
    EXPECT_EQ(load[1], (std::vector<std::string>{"0x0000"}));
    EXPECT_EQ(load.back(), (std::vector<std::string>{"", "0"}));
}

TEST(Dissector, ReadsAndTheOtherRequestsAreToldApart)
{
    Captured c;
    // A read of the EEPROM back (--verify) and a plain standard request, which is none of ours.
    c.Run({"eeprom", "Vexa-0", VARNEL_BIN_DIR "/tolvane.bix", "--verify"});
    const auto reads = c.Fields("vexa.eeprom.address && vexa.direction contains \"IN\"", {"vexa.eeprom.address"});
    EXPECT_GE(reads.size(), 1u);
    EXPECT_EQ(reads.front()[0], "0x0000");
    EXPECT_TRUE(c.Fields("vexa && usb.setup.bRequest == 6", {"frame.number"}).empty());
    EXPECT_TRUE(c.Fields("vexa && usb.urb_type == 'C'", {"frame.number"}).empty());
}

} // namespace
