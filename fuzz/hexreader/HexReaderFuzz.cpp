// libFuzzer target: any bytes at all, read as an Intel HEX file, must neither crash the
// reader nor make it touch memory outside its line buffer and the image.
#include "firmware/HexReader.h"

#include <cstdint>
#include <cstdio>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto image = std::make_unique<varnel::FirmwareImage>();
    // fmemopen refuses an empty buffer; an empty file has its own test.
    if (size == 0)
        return 0;
    std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (!file)
        return 0;
    const int result = varnel::LoadHexFile(file, *image, [](std::string_view) {});
    std::fclose(file);
    if (result < -1 || image->segmentCount < 0 || image->segmentCount > varnel::kMaxSegments)
        __builtin_trap();
    for (const auto& segment : image->Segments())
        if (segment.startAddress < 0 || segment.length > varnel::kMaxSegmentLength ||
            segment.startAddress + segment.length > varnel::kCodeImageSize)
            __builtin_trap();
    return 0;
}
