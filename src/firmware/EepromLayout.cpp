/*
 * Plans how an EEPROM image passes through the loader and checks the result. An image is read
 * whole into memory and cut into blocks, and each block becomes a write or a read request. Both
 * requests come from the same block, so a read covers exactly the addresses its write did. The
 * final comparison asks the serial code which bytes to skip.
 */
#include "firmware/EepromLayout.h"

#include "firmware/EepromSerial.h"
#include "firmware/InputFile.h"

#include <algorithm>
#include <cstdio>

namespace varnel {

std::string LoaderBeside(const std::string& imagePath)
{
    // "fw/a.iic" gives "fw/extload.bix"; "/a.iic" leaves an empty folder and so "/extload.bix".
    const auto slash = imagePath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : imagePath.substr(0, slash);
    return folder + "/extload.bix";
}

bool HasBootHeader(std::span<const std::uint8_t> image)
{
    return !image.empty() && (image[0] == chip::kBootTagIds || image[0] == chip::kBootTagCode);
}

std::vector<EepromBlock> EepromBlocks(std::size_t imageSize)
{
    std::vector<EepromBlock> blocks;
    // A size of 10000 gives offsets 0, 4096 and 8192 with lengths 4096, 4096 and 1808.
    for (std::size_t offset = 0; offset < imageSize; offset += kEepromBlockSize)
        blocks.push_back({static_cast<std::uint32_t>(offset), offset, std::min(kEepromBlockSize, imageSize - offset)});
    return blocks;
}

LoaderRequest EepromWriteRequest(const EepromBlock& block)
{
    LoaderRequest request;
    // Only 16 bits reach the loader; images are kept within 64 KB so no address wraps.
    request.value = static_cast<std::uint16_t>(block.address);
    request.length = static_cast<std::uint32_t>(block.length);
    return request;
}

LoaderRequest EepromReadRequest(const EepromBlock& block)
{
    LoaderRequest request = EepromWriteRequest(block);
    request.in = true;
    return request;
}

std::optional<std::vector<std::uint8_t>> ReadEepromImage(std::FILE* file)
{
    std::vector<std::uint8_t> bytes;
    // One byte past the limit is enough to know the image is too large.
    while (bytes.size() <= kMaxEepromImage) {
        const std::size_t at = bytes.size();
        bytes.resize(at + kEepromBlockSize);
        const std::size_t read = std::fread(bytes.data() + at, 1, kEepromBlockSize, file);
        // Cuts the block back to what arrived, so a short read leaves no zero padding in the
        // image.
        bytes.resize(at + read);
        if (read == 0)
            break;
    }
    // fread returns 0 both at the end and on an error; without this test a partly read image would
    // pass as whole.
    if (std::ferror(file))
        return std::nullopt;
    return bytes;
}

std::optional<std::vector<std::uint8_t>> ReadEepromImage(const std::string& path, std::string& reason)
{
    InputFile file = OpenInputFile(path, reason);
    if (!file)
        return std::nullopt;
    auto bytes = ReadEepromImage(file.get());
    if (!bytes)
        reason = "read error";
    return bytes;
}

std::optional<std::size_t> FirstEepromDifference(std::span<const std::uint8_t> image,
                                                 std::span<const std::uint8_t> eeprom)
{
    const bool freshSerial = HasSerialMarker(image);
    for (std::size_t i = 0; i < image.size(); ++i) {
        if (freshSerial && IsSerialDigitByte(i))
            continue;
        // An EEPROM read that ends early differs at its first missing byte; bytes beyond the
        // image's end are not looked at.
        if (i >= eeprom.size() || image[i] != eeprom[i])
            return i;
    }
    return std::nullopt;
}

} // namespace varnel
