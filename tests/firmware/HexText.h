#pragma once

#include "platform/StrFormat.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace varnel::test {

// Builds Intel HEX record lines with correct checksums, in either line layout.
enum class HexLayout { Compact, Spaced };

inline std::string HexRecord(std::uint8_t type, std::uint16_t address, const std::vector<std::uint8_t>& data,
                             HexLayout layout = HexLayout::Compact)
{
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    std::string digits;
    for (std::uint8_t byte : data) {
        digits += StrFormat("%02X", byte);
        sum += byte;
    }
    const unsigned checksum = (0x100 - (sum & 0xFF)) & 0xFF;
    if (layout == HexLayout::Spaced)
        return StrFormat(": %02X %04X %02X %s%02X\n", static_cast<unsigned>(data.size()), address, type, digits.c_str(),
                         checksum);
    return StrFormat(":%02X%04X%02X%s%02X\n", static_cast<unsigned>(data.size()), address, type, digits.c_str(),
                     checksum);
}

inline std::string DataRecord(std::uint16_t address, const std::vector<std::uint8_t>& data,
                              HexLayout layout = HexLayout::Compact)
{
    return HexRecord(0, address, data, layout);
}

inline std::string EndRecord()
{
    return ":00000001FF\n";
}

// `count` bytes counting up from `first`, so every position of a record is told apart.
inline std::vector<std::uint8_t> Bytes(std::size_t count, std::uint8_t first = 0)
{
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

// Records of `recordSize` bytes at ascending contiguous addresses covering [start, start+total).
inline std::string ContiguousRecords(std::uint32_t start, std::uint32_t total, std::uint32_t recordSize)
{
    std::string text;
    for (std::uint32_t at = start; at < start + total; at += recordSize) {
        const std::uint32_t size = std::min(recordSize, start + total - at);
        text += DataRecord(static_cast<std::uint16_t>(at), Bytes(size, static_cast<std::uint8_t>(at * 7)));
    }
    return text;
}

} // namespace varnel::test
