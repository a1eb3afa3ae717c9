#pragma once

#include "device/UsbDescriptorDecoder.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace varnel {

class DriverBackend;

// A device's descriptors as its driver gives them: device descriptor, the active
// configuration's set and the strings they name.
struct DeviceDescriptors {
    std::vector<std::uint8_t> device;
    std::vector<std::uint8_t> configSet;
    std::map<std::uint8_t, std::string> strings; // by index, those the device gave
    // The errno value of the request for the configuration set (or its rest) that the device
    // refused, 0 when it gave it: the device descriptor still stands.
    int configError = 0;

    DecodedDescriptor Decode() const;
    std::string String(std::uint8_t index) const;
    // "1209:0001" from the device descriptor; empty when it is too short to hold the ids.
    std::string Ids() const;
    // The product string; empty when the device names none or did not give it.
    std::string Product() const;
};

// Reads them through the driver by device name; 0 or the errno value of the device
// descriptor's request when it failed (a refused configuration set is kept in configError, a
// missing string is no failure).
int ReadDeviceDescriptors(DriverBackend& backend, const std::string& deviceName, DeviceDescriptors& out);

} // namespace varnel
