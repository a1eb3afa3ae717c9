#pragma once

#include "platform/DriverRecords.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varnel {

// One endpoint of an interface setting, as its endpoint descriptor gives it.
struct UsbPipe {
    std::uint8_t endpointAddress = 0;
    std::uint32_t pipeType = 0; // a PipeType value (bmAttributes bits 0-1)
    std::uint16_t maxPacketSize = 0;
    std::uint8_t interval = 0;

    bool IsIn() const { return (endpointAddress & 0x80) != 0; }
};

// The pipes of one interface's alternate setting, in endpoint-descriptor order, read from a
// configuration descriptor set; nothing when the set has no such setting or is malformed.
std::optional<std::vector<UsbPipe>> PipesOf(std::span<const std::uint8_t> configSet, std::uint8_t interfaceNumber,
                                            std::uint8_t alternateSetting);

// The first endpoint with that address in any setting of the set; nothing when there is none.
std::optional<UsbPipe> FindPipe(std::span<const std::uint8_t> configSet, std::uint8_t endpointAddress);

// Size of the pipe information record for that many pipes: header and 20-byte entries.
std::size_t PipeInfoSize(std::size_t pipeCount);
// Writes the record into 'out' (at least PipeInfoSize bytes).
void WritePipeInfo(const std::vector<UsbPipe>& pipes, std::uint8_t interfaceNumber, std::uint8_t alternateSetting,
                   std::span<std::uint8_t> out);

} // namespace varnel
