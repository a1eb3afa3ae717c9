/*
 * Builds one line of JSON text for each device the driver reports present. DeviceListJson reads
 * the descriptors, writes the name and ids, lets Location add the bus or simulator members, and
 * ends with the strings or an error. A device whose read fails still gets its line, and an empty
 * backend gives none.
 */
#include "app/DeviceListJson.h"

#include "app/BackendChoice.h"

#include "device/DescriptorRead.h"
#include "driver/VexaDriver.h"
#include "platform/DriverApi.h"
#include "platform/StrFormat.h"
#include "sim/SimBackend.h"
#include "usb/UsbBackend.h"

namespace varnel {
namespace {

// Byte offsets into the USB device descriptor; the two ids are 16-bit values with the low byte
// first.
constexpr std::size_t kVendorAt = 8, kProductAt = 10, kProductStringAt = 15, kSerialStringAt = 16;

// Where the device is, as JSON members.
std::string Location(const Backend& backend, unsigned number)
{
    if (backend.usb) {
        for (const UsbPresentDevice& d : backend.usb->Devices())
            if (d.number == number)
                return StrFormat(",\"bus\":%u,\"address\":%u,\"port\":", d.info.bus, d.info.address) +
                       JsonString(d.info.portPath);
    }
    if (backend.sim) {
        if (const auto device = backend.sim->Device(number))
            return ",\"preset\":" + JsonString(device->PresetName()) + StrFormat(",\"number\":%u", number);
    }
    // Every non-empty result starts with a comma, as the name is already written; an unknown
    // device adds nothing and the object stays well formed.
    return {};
}

} // namespace

std::vector<std::string> DeviceListJson(const Backend& backend)
{
    std::vector<std::string> lines;
    if (!backend)
        return lines;
    for (const unsigned number : backend.driver->PresentNumbers()) {
        const std::string name = DeviceName(number);
        DeviceDescriptors descriptors;
        const int error = ReadDeviceDescriptors(*backend.driver, name, descriptors);
        std::string line = "{\"name\":" + JsonString(name);
        const auto& d = descriptors.device;
        // 16 is the highest offset used, so this one check covers every index below.
        if (!error && d.size() > kSerialStringAt) {
            // Bytes 09 12 at offset 8 give 0x09 | 0x1200, so idVendor is 4617 and the id text
            // begins "1209".
            line += StrFormat(",\"idVendor\":%u,\"idProduct\":%u,\"id\":\"%02x%02x:%02x%02x\"",
                              d[kVendorAt] | (d[kVendorAt + 1] << 8), d[kProductAt] | (d[kProductAt + 1] << 8),
                              d[kVendorAt + 1], d[kVendorAt], d[kProductAt + 1], d[kProductAt]);
        }
        line += Location(backend, number);
        if (!error && d.size() > kSerialStringAt) {
            line += ",\"serial\":" + JsonString(descriptors.String(d[kSerialStringAt]));
            line += ",\"product\":" + JsonString(descriptors.String(d[kProductStringAt]));
        } else {
            line += ",\"error\":" + JsonString(SystemErrorText(error));
        }
        lines.push_back(line + "}");
    }
    return lines;
}

} // namespace varnel
