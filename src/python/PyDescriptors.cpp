// Device::Descriptors: the device descriptor and the configuration set, raw and decoded.
#include "python/PyDevice.h"

#include "device/UsbDescriptorDecoder.h"
#include "platform/DriverApi.h"
#include "platform/DriverRecords.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <vector>

namespace py = pybind11;

namespace varnel::python {
namespace {

// Configuration sets of our devices are far smaller; the driver's data stage ends at 64 KB.
constexpr std::size_t kConfigSetSize = 4096;
constexpr std::uint16_t kEnglishUs = 0x0409;

py::bytes Bytes(std::span<const std::uint8_t> bytes)
{
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A decoded descriptor as a dict: each field's number under its name, its words (a string's
// text, a class's name) under NAME_text, the descriptors inside it under the plural of their
// kind ("interfaces", "endpoints"), its bytes under "bytes".
py::dict AsDict(const DecodedDescriptor& descriptor)
{
    py::dict dict;
    if (!descriptor.kind.empty())
        dict["kind"] = descriptor.kind;
    for (const DescriptorField& field : descriptor.fields) {
        dict[py::str(field.name)] = field.value;
        if (!field.meaning.empty())
            dict[py::str(field.name + "_text")] = field.meaning;
    }
    if (!descriptor.stop.empty())
        dict["stop"] = descriptor.stop;
    if (!descriptor.bytes.empty())
        dict["bytes"] = Bytes(descriptor.bytes);
    for (const DecodedDescriptor& child : descriptor.children) {
        std::string key = child.kind.empty() ? "other" : child.kind;
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        key += "s";
        if (!dict.contains(key))
            dict[py::str(key)] = py::list();
        dict[py::str(key)].cast<py::list>().append(AsDict(child));
    }
    return dict;
}

} // namespace

py::dict Device::Descriptors()
{
    std::vector<std::uint8_t> device(kDeviceDescriptorSize);
    device.resize(Io(IoctlCode::DeviceDescriptor, {}, device));
    std::vector<std::uint8_t> config(kConfigSetSize);
    std::uint32_t got = 0;
    const int configError = TryIo(IoctlCode::ConfigDescriptor, {}, config, got);
    if (configError == ENODEV)
        Io(IoctlCode::ConfigDescriptor, {}, config); // raises DeviceGone
    config.resize(configError ? 0 : got);

    const StringLookup strings = [this](std::uint8_t index) -> std::optional<std::string> {
        StringRequestRecord record;
        record.index = index;
        record.languageId = kEnglishUs;
        std::vector<std::uint8_t> text(255);
        std::uint32_t length = 0;
        if (TryIo(IoctlCode::StringDescriptor, record.Encode(), text, length) != 0)
            return std::nullopt;
        return StringDescriptorText(std::span(text).first(length));
    };
    const std::string unread = configError ? SystemErrorText(configError) : std::string();
    const DecodedDescriptor decoded = DecodeDescriptors(device, config, strings, unread);

    py::dict raw;
    raw["device"] = Bytes(device);
    raw["configuration"] = Bytes(config);
    py::dict result;
    result["device"] = AsDict(decoded);
    result["raw"] = raw;
    return result;
}

} // namespace varnel::python
