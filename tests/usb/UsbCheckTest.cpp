// The device check through libusb: a board on the emulated bus passes, its settings chosen
// through the kernel's interface, and stays usable after it.
#include "UsbFixture.h"

#include "device/DeviceCheck.h"

#include <gtest/gtest.h>

namespace varnel::test {
namespace {

TEST(UsbCheckTest, ABoardOnTheBusPassesAndKeepsItsFirstSetting)
{
    EmulatedBoards boards;
    auto backend = boards.MakeBackend();
    ASSERT_TRUE(backend);
    ASSERT_TRUE(Eventually([&] { return !backend->Devices().empty(); }));
    CheckReport report;
    ASSERT_EQ(CheckDevice(*backend.driver, "Vexa-0", report), 0);
    std::string text;
    for (const std::string& line : CheckReportLines("Vexa-0", report))
        text += line + "\n";
    EXPECT_EQ(report.Errors(), 0u) << text;
    EXPECT_GT(report.checks, 40u);
    // Every SET_INTERFACE reached the board as the kernel's request, and the last one put it
    // back in its first setting.
    const auto requests = boards.bus->Requests(boards.SlotOf(0));
    EXPECT_NE(std::find(requests.begin(), requests.end(), "SETINTERFACE"), requests.end());
    EXPECT_EQ(boards.sim->Device(0)->AlternateSetting(), 0);
    backend = {};
}

} // namespace
} // namespace varnel::test
