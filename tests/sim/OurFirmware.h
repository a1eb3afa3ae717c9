#pragma once

#include "firmware/FirmwareImage.h"
#include "firmware/HexReader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace varnel::test {

// The internal-memory part (below 0x2000) of one of our committed images, by the name in
// its identity block: what a download puts there.
inline std::vector<std::uint8_t> OurFirmware(const std::string& name)
{
    static const std::map<std::string, std::string> files{{"LOADER", "ExtLoad.bix"},
                                                          {"MONITOR", "Target/Monitor/target-dbg.hex"},
                                                          {"CABLETEST", "Target/Monitor/fw.bix"},
                                                          {"BULKLOOP", "bulkloop/bulkloop.hex"},
                                                          {"OWNDESC", "test/owndesc.hex"}};
    const std::filesystem::path path = std::filesystem::path(VARNEL_FIRMWARE_IMAGES_DIR) / files.at(name);
    std::vector<std::uint8_t> image;
    if (path.extension() == ".bix") {
        std::ifstream in(path, std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return image;
    }
    auto loaded = std::make_unique<::varnel::FirmwareImage>();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file || LoadHexFile(file.get(), *loaded, [](std::string_view) {}) <= 0)
        return image;
    std::size_t end = 0;
    for (const ImageSegment& s : loaded->Segments())
        if (s.startAddress < 0x2000)
            end = std::max(end, static_cast<std::size_t>(s.startAddress + s.length));
    image.assign(loaded->code.begin(),
                 loaded->code.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(end, 0x2000)));
    return image;
}

} // namespace varnel::test
