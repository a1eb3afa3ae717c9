#pragma once

#include "platform/DriverRecords.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::sim {

// One pipe as the device describes it (endpoint descriptor) and the driver reports it.
struct SimPipe {
    std::uint8_t endpointAddress = 0; // bit 7: IN
    std::uint32_t pipeType = 0;       // a PipeType value: isochronous, bulk or interrupt
    std::uint16_t maxPacketSize = 0;
    std::uint8_t interval = 0;
};

// Interface 0 in one alternate setting.
struct SimAltSetting {
    std::vector<SimPipe> pipes;
};

// What a device looks like on the bus: ids, strings and its one configuration.
struct UsbIdentity {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t releaseBcd = 0x0100;
    std::vector<std::string> strings; // index 1 upwards: manufacturer, product, serial
    std::vector<SimAltSetting> altSettings;
};

// A preset: the device as it comes out of the box, before any firmware runs.
struct DeviceProfile {
    std::string presetName;
    UsbIdentity identity;
    std::size_t eepromSize = 16 * 1024;
    // Devices of this preset are paired as the two ends of one cable (0 with 1, 2 with 3 ...).
    bool cableEnd = false;
    // Fault switch: a program that renumerates (USBCTL.RENUM) leaves the device with its boot
    // identity (as a chip whose renumeration bit never takes), though the program runs.
    bool firmwareKeepsIdentity = false;
};

// The preset of that name, or null.
const DeviceProfile* FindPreset(std::string_view name);
// Every preset name, for error texts and help.
std::vector<std::string> PresetNames();

} // namespace varnel::sim
