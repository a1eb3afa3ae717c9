// The descriptor listing against the listing tool USB developers read: lsusb -v, run under
// umockdev on a sysfs tree that holds the simulated device's descriptors. Every line lsusb
// prints for the device, configuration, interface and endpoint descriptors must be ours too,
// in the same order; where lsusb leaves a name out (no hardware database, no strings without
// the device open) ours may go on with it.
#include "device/DescriptorRead.h"
#include "platform/StrFormat.h"
#include "sim/SimBackend.h"

#include "CommandOutput.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using varnel::StrFormat;

std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    std::string hex;
    for (const std::uint8_t b : bytes)
        hex += StrFormat("%02x", b);
    return hex;
}

// lsusb -v's lines for the device, from "Device Descriptor:" up to the first line after it
// that is not indented (device status, qualifier).
std::vector<std::string> LsusbLines(const std::vector<std::uint8_t>& device, const std::vector<std::uint8_t>& config)
{
    varnel::test::TempFolder folder;
    const std::string ids = StrFormat("%02x%02x:%02x%02x", device[9], device[8], device[11], device[10]);
    const std::string description =
        StrFormat("P: /devices/pci0000:00/0000:00:14.0/usb1/1-1\nN: bus/usb/001/002\nE: SUBSYSTEM=usb\n"
                  "E: DEVTYPE=usb_device\nE: DEVNAME=/dev/bus/usb/001/002\nE: BUSNUM=001\nE: DEVNUM=002\n"
                  "A: busnum=1\\n\nA: devnum=2\\n\nA: speed=480\\n\nA: bConfigurationValue=1\\n\n"
                  "A: idVendor=%.4s\\n\nA: idProduct=%.4s\\n\nH: descriptors=%s\n",
                  ids.c_str(), ids.c_str() + 5, (Hex(device) + Hex(config)).c_str());
    const std::string file = folder.Write("device.umockdev", description);
    const std::string command = "umockdev-run -d '" + file + "' -- lsusb -v -d " + ids + " 2>/dev/null";
    const std::string text = varnel::test::RunCapture(command);
    std::vector<std::string> lines;
    bool inside = false;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line == "Device Descriptor:")
            inside = true;
        else if (inside && !line.empty() && line[0] != ' ')
            break;
        if (inside && !line.empty())
            lines.push_back(line);
    }
    return lines;
}

class LsusbCompare : public testing::TestWithParam<const char*> {};

TEST_P(LsusbCompare, EveryFieldLsusbPrintsIsOursWithTheSameNameAndValue)
{
    varnel::SimOptions options;
    options.presets = GetParam();
    options.realisticTiming = false;
    std::string error;
    const auto sim = varnel::MakeSimBackend(options, error);
    ASSERT_TRUE(sim) << error;
    const auto device = sim->Device(0);
    const auto reference = LsusbLines(device->DeviceDescriptor(), device->ConfigDescriptor());
    ASSERT_GT(reference.size(), 30u) << "lsusb under umockdev-run printed no descriptors";

    varnel::DeviceDescriptors descriptors;
    ASSERT_EQ(varnel::ReadDeviceDescriptors(*sim.driver, "Vexa-0", descriptors), 0);
    const auto ours = varnel::ListDescriptors(descriptors.Decode());
    ASSERT_EQ(ours.size(), reference.size());
    for (std::size_t i = 0; i < reference.size(); ++i) {
        const std::string& theirs = reference[i];
        const bool same = ours[i] == theirs || (theirs.back() == ' ' && ours[i].rfind(theirs, 0) == 0);
        EXPECT_TRUE(same) << "line " << i << "\nlsusb: \"" << theirs << "\"\nours:  \"" << ours[i] << "\"";
    }
    // Strings that lsusb could only show with the device open are resolved in ours.
    EXPECT_FALSE(descriptors.String(device->DeviceDescriptor()[15]).empty());
}

INSTANTIATE_TEST_SUITE_P(Presets, LsusbCompare, testing::Values("board", "cable"));

} // namespace
