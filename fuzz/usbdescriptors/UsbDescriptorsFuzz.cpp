// libFuzzer target: whatever a device gives as its descriptors, the decoder and its listings
// stay within the bytes. The first byte says how many of the rest form the device descriptor;
// the others are the configuration set, each in an allocation of its exact size.
#include "device/UsbDescriptorDecoder.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t split = std::min<std::size_t>(data[0], size - 1);
    const std::vector<std::uint8_t> device(data + 1, data + 1 + split);
    const std::vector<std::uint8_t> config(data + 1 + split, data + size);
    const auto decoded = varnel::DecodeDescriptors(device, config, [&](std::uint8_t index) {
        return std::optional<std::string>(varnel::StringDescriptorText(
            std::vector<std::uint8_t>(config.begin(), config.begin() + std::min<std::size_t>(index, config.size()))));
    });
    varnel::ListDescriptors(decoded);
    varnel::DescriptorsJson(decoded, "Vexa-0");
    return 0;
}
