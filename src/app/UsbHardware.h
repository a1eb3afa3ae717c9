#pragma once

#include "driver/VexaDriver.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnel {

struct Backend;
class LibusbBus;
class UsbIdList;

// The settings value that lists the ids of Vexa devices ("vvvv:pppp" each).
inline constexpr const char* kDeviceIdsValue = "Devices/Ids";

// The ids that count as Vexa devices: the settings value "Devices/Ids" (the built-in ids when it
// is not set), then the ids given on the command line. False with a reason for a malformed id.
bool ConfiguredDeviceIds(const std::vector<std::string>& extraIds, UsbIdList& ids, std::string& error);

// Empty when 'text' is a --device-id value (VVVV:PPPP in hexadecimal), else why not; the same
// for every backend, so a wrong id is never taken in silence.
std::string DeviceIdOptionError(const std::string& text);

// The driver over libusb for those ids; empty with a reason when it cannot be had.
DriverOver<LibusbBus> MakeHardwareBackend(const std::vector<std::string>& extraIds, std::string& error);

// One line per Vexa device present: "Vexa-N vvvv:pppp bus B port P". Nothing when the backend
// is not the usb one.
std::optional<std::vector<std::string>> DescribeHardwareDevices(const Backend& backend);

// Where each Vexa device present sits on the bus, by number: "bus B port P". Nothing when the
// backend is not the usb one.
std::optional<std::vector<std::pair<unsigned, std::string>>> HardwareDeviceLocations(const Backend& backend);

// Tells 'show' a line when a Vexa device arrives or leaves (on libusb's thread); null stops it.
// Does nothing on a backend other than the usb one.
void WatchHardwarePresence(const Backend& backend, std::function<void(const std::string&)> show);

} // namespace varnel
