// libFuzzer target: whatever descriptors a device gives, the descriptor rules of the check and
// its report stay within the bytes. The first byte says how many of the rest form the device
// descriptor; the others are the configuration set; string i is the set's first i bytes.
#include "device/DeviceCheck.h"

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t split = std::min<std::size_t>(data[0], size - 1);
    varnel::RawDescriptors raw;
    raw.device.assign(data + 1, data + 1 + split);
    raw.configSet.assign(data + 1 + split, data + size);
    for (const std::uint8_t index : varnel::StringIndexes(raw.device, raw.configSet)) {
        if (index % 3 == 2)
            raw.strings.emplace_back(index, std::nullopt);
        else
            raw.strings.emplace_back(
                index,
                std::vector<std::uint8_t>(raw.configSet.begin(),
                                          raw.configSet.begin() + std::min<std::size_t>(index, raw.configSet.size())));
    }
    varnel::CheckReport report;
    varnel::CheckDescriptors(raw, report);
    varnel::CheckReportLines("Vexa-0", report);
    return 0;
}
