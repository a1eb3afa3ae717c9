#pragma once

#include "platform/ChipFacts.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace varnel {

// How an EEPROM image goes into a board through the loader firmware. Load EEPROM on a control
// panel and the production jobs both follow it.

// EEPROM images go to the loader in blocks of this size, as vendor request 0xA2 OUT with the
// EEPROM address in the request's 16-bit value.
inline constexpr std::size_t kEepromBlockSize = 4096;
// The largest image whose every address fits that value.
inline constexpr std::uintmax_t kMaxEepromImage = 0x10000;
// A raw image (the loader) sends at most this many bytes into internal memory at address 0.
inline constexpr std::size_t kMaxRawDownload = 8192;

// Whether the image starts with one of the chip's boot tags (chip::kBootTagIds, kBootTagCode).
bool HasBootHeader(std::span<const std::uint8_t> image);

// The loader that programming downloads: "extload.bix" in the folder of the image ("./" for a
// bare file name).
std::string LoaderBeside(const std::string& imagePath);

// One block of an image: its EEPROM address and where its bytes lie in the image.
struct EepromBlock {
    std::uint32_t address = 0;
    std::size_t offset = 0;
    std::size_t length = 0;
};

// The blocks an image of this size is written in: 4096 bytes each from address 0, the last
// one shorter; none for an empty image.
std::vector<EepromBlock> EepromBlocks(std::size_t imageSize);

// A loader request for one block: 0xA2 with the block's address, OUT to write it, IN to read it.
struct LoaderRequest {
    std::uint8_t request = kLoaderEepromRequest;
    std::uint16_t value = 0;
    std::uint16_t index = kLoaderIndex;
    std::uint32_t length = 0;
    bool in = false;
};
LoaderRequest EepromWriteRequest(const EepromBlock& block);
LoaderRequest EepromReadRequest(const EepromBlock& block);

// Reads a whole EEPROM image (a regular file) into memory. Nothing, with the reason, when it
// cannot be read; an image above 64 KB is read one byte past the limit, so the caller sees it
// is too large without reading more.
std::optional<std::vector<std::uint8_t>> ReadEepromImage(std::FILE* file);
std::optional<std::vector<std::uint8_t>> ReadEepromImage(const std::string& path, std::string& reason);

// The first offset at which the EEPROM contents differ from the image, or nothing. When the
// image carries the serial marker, the serial digit bytes (356, 358, ..., 374) are not
// compared: programming gave them fresh values.
std::optional<std::size_t> FirstEepromDifference(std::span<const std::uint8_t> image,
                                                 std::span<const std::uint8_t> eeprom);

} // namespace varnel
