// libFuzzer target: any bytes in a registry key's values file parse, and what the parser gives
// is written and read back unchanged.
#include "platform/MachineRootValues.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace varnel::machine_root;
    const ValueList values = ParseValues(std::string_view(reinterpret_cast<const char*>(data), size));
    if (ParseValues(FormatValues(values)) != values)
        __builtin_trap();
    return 0;
}
