#pragma once

#include "platform/DriverRecords.h"

#include <cstdint>
#include <span>
#include <vector>

namespace varnel {

// The isochronous bar's parameters: packet count, packet size, buffer count and frames per
// buffer, as the transfer commands write and check them.
struct IsoPlan {
    std::uint32_t packets = 0;
    std::uint32_t packetSize = 0;
    std::uint32_t buffers = 0;
    std::uint32_t frames = 0;
};

// A file of `fileSize` bytes fitted to whole packets of `maxPacketSize` (not 0) and to whole
// buffers of the bar's buffer count and frames per buffer.
struct IsoFileFit {
    IsoPlan plan;
    bool clippedToPacketSize = false; // the size is not a multiple of the packet size
    bool clippedToBuffers = false;    // whole packets were dropped to fill the last buffer
    bool noBuffers = false;           // buffers x frames is 0: nothing fits; send nothing
};
IsoFileFit FitFileToIsoPackets(std::uint64_t fileSize, std::uint32_t maxPacketSize, std::uint32_t buffers,
                               std::uint32_t frames);

// The checks of the Isochronous Transfer command, in the order they run; the first failing
// one is the result. Products are taken in 64 bits.
enum class IsoCheck { Ok, PacketSizeAboveMax, CountNotDivisible, TransferTooLarge };
IsoCheck CheckIsoPlan(const IsoPlan& plan, std::uint32_t maxPacketSize, std::uint64_t transferLimit);

// The test pattern of an isochronous transfer: for each packet, packetSize / 2 little-endian
// 16-bit words counting 0, 1, 2 ... (modulo 65536), back to back from the buffer's start. Stops
// at the buffer's end.
void FillIsoWords(std::span<std::uint8_t> buffer, const IsoPlan& plan);

// The bytes an isochronous IN transfer received, packet after packet: the buffer holds
// `packets` slots of `packetSize` data bytes, then a 12-byte record per packet (offset,
// length, status; little-endian) saying where each packet lies and how much of it came. A
// record that lies outside the buffer or points past its slot ends the data there.
std::vector<std::uint8_t> ReceivedIsoBytes(std::span<const std::uint8_t> buffer, std::uint32_t packets,
                                           std::uint32_t packetSize);

} // namespace varnel
