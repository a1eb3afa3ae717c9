// libFuzzer target: whatever bytes a device returns as a descriptor, the printers stay within
// them. The first byte picks the printer; the rest is the descriptor, in an allocation of its
// exact size.
#include "device/OpRequest.h"
#include "device/ResultFormat.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::vector<std::uint8_t> bytes(data + 1, data + size);
    varnel::OpRequest request;
    switch (data[0] % 3) {
    case 0: varnel::PrintDeviceDescriptor(bytes, request); break;
    case 1: varnel::PrintConfigDescriptor(bytes, request); break;
    default: varnel::PrintStringDescriptor(bytes, request); break;
    }
    return 0;
}
