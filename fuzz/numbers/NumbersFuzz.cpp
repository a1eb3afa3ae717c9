// libFuzzer target: any text typed into a number field or a data field must parse without
// reading past the text or writing past the byte list.
#include "panel/ByteListParser.h"
#include "panel/NumberParser.h"

#include <array>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::uint32_t value = 0;
    varnel::ParseNumber(text, value);
    varnel::ReadNumberText(text);
    varnel::LeadingDecimal(text);
    std::array<std::uint8_t, varnel::kByteListMaxBytes> bytes{};
    if (varnel::TokeniseByteList(text, bytes) > bytes.size())
        __builtin_trap();
    // A short buffer bounds the count as well.
    std::array<std::uint8_t, 3> few{};
    if (varnel::TokeniseByteList(text, few) > few.size())
        __builtin_trap();
    return 0;
}
