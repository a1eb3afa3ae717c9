// libFuzzer target: a pipe information record of any size and contents, and the driver's
// input records, decode without reading past their bytes.
#include "platform/DriverRecords.h"

#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> bytes(data, data + size);
    const std::span<const std::uint8_t> record(bytes);
    using namespace varnel;
    const std::uint32_t count = PipeInfoLayout::PipeCount(record);
    const std::size_t fit = PipeInfoLayout::EntriesThatFit(record.size());
    for (std::size_t i = 0; i < count && i <= fit; ++i) {
        const auto entry = PipeInfoLayout::Entry(record, i);
        if (entry.has_value() != (i < fit))
            __builtin_trap();
    }
    ControlTransferRecord::Decode(record);
    ShortVendorRecord::Decode(record);
    IsoTransferRecord::Decode(record);
    StringRequestRecord::Decode(record);
    InterfaceSelectRecord::Decode(record);
    return 0;
}
