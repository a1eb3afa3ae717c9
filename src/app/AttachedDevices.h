#pragma once

#include "device/DescriptorRead.h"
#include "driver/VexaDriver.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

struct Backend;

// Where a device sits: its bus ("Simulated bus", "USB bus 1") and, on a real bus, the hub
// ports from the root down ("Port 1.4"; empty on the simulated bus).
struct DevicePlace {
    unsigned busNumber = 0; // orders the buses; 0 for the simulated one
    std::string bus;
    std::string port;
};

// The place of device number 'number' on the backend's bus.
DevicePlace PlaceOf(const Backend& backend, unsigned number);

// One Vexa device attached now, as the tree shows it.
struct AttachedDevice {
    VexaDriver::Presence present;
    DevicePlace place;
    bool read = false; // its descriptors have been asked for: 'error' or 'descriptors' holds the answer
    int error = 0;     // the errno value of a read that failed
    DeviceDescriptors descriptors;
};

// One node of the tree of attached devices.
struct AttachedNode {
    std::string label;
    int picture = 0; // the tree level whose picture it shows (TreeKindOfLevel)
    // Names the node from one tree to the next, so that what was open or selected stays so.
    std::string key;
    // The text of the right pane: the node's decoded descriptor, or what it holds.
    std::vector<std::string> text;
    std::optional<unsigned> device; // the device number, on a device's node
    bool expanded = true;           // shown open when it first appears (not the later alternate settings)
    std::vector<AttachedNode> children;
};

// The tree: the computer, its buses, on a real bus the ports, each device with its
// configuration, interfaces, alternate settings, endpoints and the pipe number each endpoint
// has while its setting is selected. Devices in bus, port and number order.
AttachedNode BuildAttachedTree(const std::vector<AttachedDevice>& devices);

// "Vexa-0  1209:0001  Vexa Development Board": name, ids and product string, as far as known.
std::string DeviceLabel(const AttachedDevice& device);

// What changed between two looks at the driver's present devices. A number whose device left
// and came back (a new arrival count) is both departed and arrived.
struct PresenceChange {
    std::vector<unsigned> departed;
    std::vector<VexaDriver::Presence> arrived;
    bool Empty() const { return departed.empty() && arrived.empty(); }
};
PresenceChange DiffPresence(const std::vector<VexaDriver::Presence>& before,
                            const std::vector<VexaDriver::Presence>& now);

} // namespace varnel
