/*
 * Fetches a USB device's descriptors through a driver connection and answers simple questions
 * about the result. ReadDeviceDescriptors opens the device, reads the device descriptor, then the
 * configuration set in two requests, then the strings whose indexes those bytes name. Only a
 * failed open or device descriptor request ends it early; later refusals just leave gaps. The
 * methods of DeviceDescriptors work on the stored bytes and strings alone, so the read has to come
 * first.
 */
#include "device/DescriptorRead.h"

#include "device/ResultFormat.h"
#include "platform/ChipFacts.h"
#include "platform/DriverApi.h"
#include "platform/DriverBackend.h"
#include "platform/DriverRecords.h"
#include "platform/StrFormat.h"

#include <algorithm>

namespace varnel {
namespace {

constexpr std::size_t kConfigHeaderSize = 9;
constexpr std::size_t kMaxStringDescriptor = 255;
// The language asked for when the device gives no usable language table.
constexpr std::uint16_t kEnglishUs = 0x0409;
// Where the device descriptor names its strings.
constexpr std::size_t kStringIndexes[] = {14, 15, 16};
// Where the string index lies within a configuration descriptor and within an interface
// descriptor.
constexpr std::size_t kConfigStringAt = 6, kInterfaceStringAt = 8;
constexpr std::size_t kVendorAt = 8, kProductAt = 10, kProductStringAt = 15;

std::vector<std::uint8_t> ReadString(DriverConnection& connection, std::uint8_t index, std::uint16_t language,
                                     int& error)
{
    const auto record = StringRequestRecord{index, language}.Encode();
    // bLength is one byte, so no string descriptor can be longer than 255.
    std::vector<std::uint8_t> bytes(kMaxStringDescriptor);
    std::uint32_t returned = 0;
    error = connection.IoControl(IoctlCode::StringDescriptor, record, bytes, returned);
    // Cut to what arrived, and to nothing on an error. The min keeps a larger count from growing
    // the vector with zeros.
    bytes.resize(error ? 0 : std::min<std::size_t>(returned, bytes.size()));
    return bytes;
}

} // namespace

DecodedDescriptor DeviceDescriptors::Decode() const
{
    // Gives nullopt for an index that was not read, which keeps it apart from a string that was
    // read and is empty.
    const auto lookup = [this](std::uint8_t index) -> std::optional<std::string> {
        const auto found = strings.find(index);
        if (found == strings.end())
            return std::nullopt;
        return found->second;
    };
    const std::string unread =
        configError ? "the device refused the request: " + LastErrorLine(configError, SystemErrorText(configError))
                    : "";
    return DecodeDescriptors(device, configSet, lookup, unread);
}

std::string DeviceDescriptors::String(std::uint8_t index) const
{
    const auto found = strings.find(index);
    return found == strings.end() ? std::string() : found->second;
}

std::string DeviceDescriptors::Ids() const
{
    // The ids take bytes 8 to 11, so 12 are needed: 09 12 01 00 gives "1209:0001".
    if (device.size() < kProductAt + 2)
        return {};
    return StrFormat("%04x:%04x", ReadLe16(device, kVendorAt), ReadLe16(device, kProductAt));
}

std::string DeviceDescriptors::Product() const
{
    // A device without a product string has index 0 here. ReadDeviceDescriptors stores nothing
    // under 0, so String gives an empty text.
    return device.size() > kProductStringAt ? String(device[kProductStringAt]) : std::string();
}

int ReadDeviceDescriptors(DriverBackend& backend, const std::string& deviceName, DeviceDescriptors& out)
{
    int error = 0;
    const auto connection = backend.Open(deviceName, error);
    if (!connection)
        return error;
    std::uint32_t returned = 0;
    out.device.assign(kDeviceDescriptorSize, 0);
    if ((error = connection->IoControl(IoctlCode::DeviceDescriptor, {}, out.device, returned)))
        return error;
    // Cut to the bytes received, so that the size checks elsewhere tell which fields really came.
    out.device.resize(std::min<std::size_t>(returned, out.device.size()));
    // The configuration descriptor alone first, for the set's total length, then the set: a host
    // controller's interface may refuse a data stage much longer than the device sends. A set the
    // device refuses (its wTotalLength may be anything) leaves what was read before.
    out.configSet.assign(kConfigHeaderSize, 0);
    out.configError = connection->IoControl(IoctlCode::ConfigDescriptor, {}, out.configSet, returned);
    if (out.configError)
        returned = 0;
    // wTotalLength is in bytes 2 and 3, so without four bytes there is no length to ask for.
    if (returned >= 4) {
        const std::size_t total = out.configSet[2] | (out.configSet[3] << 8);
        std::vector<std::uint8_t> whole(std::max(total, kConfigHeaderSize), 0);
        std::uint32_t wholeReturned = 0;
        out.configError = connection->IoControl(IoctlCode::ConfigDescriptor, {}, whole, wholeReturned);
        // Bytes and count are replaced together. After a refusal the count must stay that of the
        // first answer, because the resize below applies it to the header still held.
        if (!out.configError) {
            out.configSet = std::move(whole);
            returned = wholeReturned;
        }
    }
    out.configSet.resize(std::min<std::size_t>(returned, out.configSet.size()));

    // The string indexes the descriptors name, in the device's first language.
    std::vector<std::uint8_t> indexes;
    for (const std::size_t at : kStringIndexes)
        if (at < out.device.size())
            indexes.push_back(out.device[at]);
    if (out.configSet.size() > kConfigStringAt)
        indexes.push_back(out.configSet[kConfigStringAt]);
    // A bLength under 2 ends the walk: 0 would never move on. The index byte must lie inside both
    // the set and its own descriptor.
    for (std::size_t at = 0; at + 1 < out.configSet.size() && out.configSet[at] >= 2; at += out.configSet[at])
        if (out.configSet[at + 1] == UsbDescriptorType::kInterface && at + kInterfaceStringAt < out.configSet.size() &&
            kInterfaceStringAt < out.configSet[at])
            indexes.push_back(out.configSet[at + kInterfaceStringAt]);
    // Kept apart from 'error' so that a refused string does not fail the whole read.
    int stringError = 0;
    const auto languages = ReadString(*connection, 0, 0, stringError);
    // The first language follows the two header bytes: 04 03 09 04 gives 0x0409.
    const std::uint16_t language =
        languages.size() >= 4 ? static_cast<std::uint16_t>(languages[2] | (languages[3] << 8)) : kEnglishUs;
    for (const std::uint8_t index : indexes) {
        // Index 0 means no string, and an index named by several descriptors is read once.
        if (index == 0 || out.strings.count(index))
            continue;
        const auto bytes = ReadString(*connection, index, language, stringError);
        if (!stringError)
            out.strings[index] = StringDescriptorText(bytes);
    }
    return 0;
}

} // namespace varnel
