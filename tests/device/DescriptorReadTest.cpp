// The descriptors of a board whose own program gives a broken set: the device descriptor is
// read and decoded, and the listing says where and why the configuration stops.
#include "device/DescriptorRead.h"
#include "../sim/DriverCalls.h"
#include "../sim/OurFirmware.h"
#include "platform/DriverApi.h"
#include "sim/SimBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace varnel::test {
namespace {

// The configuration descriptor in the test program's table (wTotalLength 18).
const std::vector<std::uint8_t> kOwnConfig{9, 2, 18, 0, 1, 1, 0, 0x80, 50};

std::string Listing(const DeviceDescriptors& descriptors)
{
    std::string text;
    for (const std::string& line : ListDescriptors(descriptors.Decode()))
        text += line + "\n";
    return text;
}

TEST(DescriptorRead, AConfigurationTheDeviceRefusesLeavesTheDeviceDescriptorAndSaysWhy)
{
    // The program's table announces a set of 65535 bytes, which the chip cannot send.
    std::vector<std::uint8_t> image = OurFirmware("OWNDESC");
    const auto config = std::search(image.begin(), image.end(), kOwnConfig.begin(), kOwnConfig.end());
    ASSERT_NE(config, image.end());
    config[2] = 0xFF;
    config[3] = 0xFF;

    SimOptions options;
    options.presets = "board";
    std::string error;
    const auto sim = MakeSimBackend(options, error);
    ASSERT_TRUE(sim) << error;
    InstallDriverBackend(sim);
    {
        ScopedDriver h("Vexa-0");
        ASSERT_TRUE(RunFirmware(h.Handle(), image));
    }
    DeviceDescriptors descriptors;
    EXPECT_EQ(ReadDeviceDescriptors(*sim.driver, "Vexa-0", descriptors), 0);
    InstallDriverBackend(nullptr);

    EXPECT_EQ(descriptors.configError, EPIPE);
    EXPECT_EQ(descriptors.Ids(), "1209:000e");
    const std::string text = Listing(descriptors);
    EXPECT_NE(text.find("  bNumConfigurations      1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  ** stops at byte 0: no configuration descriptor (the device refused the request: "
                        "Endpoint Error)\n"),
              std::string::npos)
        << text;
}

} // namespace
} // namespace varnel::test
