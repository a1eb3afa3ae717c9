#pragma once

#include "driver/UsbDevice.h"
#include "firmware/FirmwareImage.h"
#include "firmware/HexReader.h"

#include <algorithm>
#include <chrono>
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
                                                          {"OWNDESC", "test/owndesc.hex"},
                                                          {"TICKS", "test/ticks.hex"}};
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

struct BootRecord {
    std::uint16_t address;
    std::vector<std::uint8_t> data;
};

// A boot EEPROM image in the documented layout: tag 0xB6, ids 0x1209:productId, release 1,
// a reserved byte, the load records and an end record that starts the 8051 at 'start'.
inline std::vector<std::uint8_t> BootImage(std::uint16_t productId, const std::vector<BootRecord>& records,
                                           std::uint16_t start = 0)
{
    std::vector<std::uint8_t> image{
        0xB6, 0x09, 0x12, static_cast<std::uint8_t>(productId), static_cast<std::uint8_t>(productId >> 8),
        0x01, 0x00, 0x00};
    auto word = [&](std::uint16_t w) {
        image.push_back(static_cast<std::uint8_t>(w));
        image.push_back(static_cast<std::uint8_t>(w >> 8));
    };
    for (const BootRecord& r : records) {
        word(r.address);
        word(static_cast<std::uint16_t>(r.data.size()));
        image.insert(image.end(), r.data.begin(), r.data.end());
    }
    word(start);
    word(0);
    return image;
}

// Writes 'image' into a board's boot EEPROM through our loader, talking to the device
// itself (no driver): download, release, then 0xA2 blocks. True when every request went.
inline bool ProgramBootEeprom(UsbDevice& device, const std::vector<std::uint8_t>& image)
{
    constexpr auto kTimeout = std::chrono::milliseconds(5000);
    std::uint32_t moved = 0;
    auto out = [&](std::uint8_t request, std::uint16_t value, std::vector<std::uint8_t> data) {
        return device.ControlTransfer(UsbSetup{0x40, request, value, 0}, data, kTimeout, moved) == 0;
    };
    const auto loader = OurFirmware("LOADER");
    if (loader.empty() || !out(0xA0, 0x7F92, {1}))
        return false;
    for (std::size_t at = 0; at < loader.size(); at += 4096)
        if (!out(0xA0, static_cast<std::uint16_t>(at),
                 {loader.begin() + static_cast<std::ptrdiff_t>(at),
                  loader.begin() + static_cast<std::ptrdiff_t>(std::min(at + 4096, loader.size()))}))
            return false;
    if (!out(0xA0, 0x7F92, {0}))
        return false;
    for (std::size_t at = 0; at < image.size(); at += 4096)
        if (!out(0xA2, static_cast<std::uint16_t>(at),
                 {image.begin() + static_cast<std::ptrdiff_t>(at),
                  image.begin() + static_cast<std::ptrdiff_t>(std::min(at + 4096, image.size()))}))
            return false;
    return true;
}

} // namespace varnel::test
