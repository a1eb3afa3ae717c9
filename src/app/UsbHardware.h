#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnel {

class DriverBackend;
class VexaDriver;
class UsbIdList;

// The settings value that lists the ids of Vexa devices ("vvvv:pppp" each).
inline constexpr const char* kDeviceIdsValue = "Devices/Ids";

// The ids that count as Vexa devices: the settings value "Devices/Ids" (the built-in ids when it
// is not set), then the ids given on the command line. False with a reason for a malformed id.
bool ConfiguredDeviceIds(const std::vector<std::string>& extraIds, UsbIdList& ids, std::string& error);

// Empty when 'text' is a --device-id value (VVVV:PPPP in hexadecimal), else why not; the same
// for every backend, so a wrong id is never taken in silence.
std::string DeviceIdOptionError(const std::string& text);

// The usb backend over libusb for those ids; null with a reason when it cannot be had.
std::shared_ptr<VexaDriver> MakeHardwareBackend(const std::vector<std::string>& extraIds, std::string& error);

// One line per Vexa device present: "Vexa-N vvvv:pppp bus B port P". Nothing when the backend
// is not the usb one.
std::optional<std::vector<std::string>> DescribeHardwareDevices(DriverBackend& backend);

// Where each Vexa device present sits on the bus, by number: "bus B port P". Nothing when the
// backend is not the usb one.
std::optional<std::vector<std::pair<unsigned, std::string>>> HardwareDeviceLocations(DriverBackend& backend);

// Tells 'show' a line when a Vexa device arrives or leaves (on libusb's thread); null stops it.
// Does nothing on a backend other than the usb one.
void WatchHardwarePresence(DriverBackend& backend, std::function<void(const std::string&)> show);

} // namespace varnel
