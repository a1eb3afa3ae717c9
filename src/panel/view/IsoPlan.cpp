/*
 * Works out how isochronous data is cut into packets, buffers and frames, and reads back what a
 * transfer received. FitFileToIsoPackets derives a plan from a file size, CheckIsoPlan tests a
 * plan and FillIsoWords writes a test pattern for one. The functions share no state, and products
 * are taken in 64 bits so that 32-bit inputs cannot overflow them.
 */
#include "panel/view/IsoPlan.h"

namespace varnel {

IsoFileFit FitFileToIsoPackets(std::uint64_t fileSize, std::uint32_t maxPacketSize, std::uint32_t buffers,
                               std::uint32_t frames)
{
    IsoFileFit fit;
    // For 1000 bytes, packets of 64, 2 buffers and 4 frames: 40 bytes are left over, giving 15
    // packets; a round takes 8, so 7 more are dropped and 8 remain.
    fit.clippedToPacketSize = fileSize % maxPacketSize != 0;
    std::uint64_t packets = fileSize / maxPacketSize;
    std::uint64_t bufferCount = buffers;
    std::uint64_t frameCount = frames;
    // A file shorter than two packets, even an empty one, becomes one full-size packet.
    if (packets <= 1) {
        packets = 1;
        bufferCount = 1;
        frameCount = 1;
    }
    // Too few packets for one round go into a single buffer: 5 packets with 2 buffers of 4 frames
    // become 1 buffer of 5 frames.
    if (packets < bufferCount * frameCount) {
        bufferCount = 1;
        frameCount = packets;
    }
    const std::uint64_t perRound = bufferCount * frameCount;
    if (perRound == 0) {
        fit.noBuffers = true;
    } else if (const std::uint64_t rest = packets % perRound; rest != 0 && rest < packets) {
        packets -= rest;
        fit.clippedToBuffers = true;
    }
    // Every value is at most its 32-bit input or the packet count of a buffer-sized file.
    fit.plan = {static_cast<std::uint32_t>(packets), maxPacketSize, static_cast<std::uint32_t>(bufferCount),
                static_cast<std::uint32_t>(frameCount)};
    return fit;
}

IsoCheck CheckIsoPlan(const IsoPlan& plan, std::uint32_t maxPacketSize, std::uint64_t transferLimit)
{
    if (plan.packetSize > maxPacketSize)
        return IsoCheck::PacketSizeAboveMax;
    const std::uint64_t perRound = std::uint64_t{plan.buffers} * plan.frames;
    // The test for zero comes first, as it keeps the remainder from dividing by zero.
    if (perRound == 0 || plan.packets % perRound != 0)
        return IsoCheck::CountNotDivisible;
    if (std::uint64_t{plan.packets} * plan.packetSize > transferLimit)
        return IsoCheck::TransferTooLarge;
    return IsoCheck::Ok;
}

void FillIsoWords(std::span<std::uint8_t> buffer, const IsoPlan& plan)
{
    // An odd packet size is rounded down to whole words: size 5 counts as 2 words per packet, with
    // no gap left between packets.
    const std::uint64_t words = std::uint64_t{plan.packets} * (plan.packetSize / 2);
    std::size_t at = 0;
    for (std::uint64_t word = 0; word < words && at + 2 <= buffer.size(); ++word, at += 2) {
        // The low byte goes first: word 258 (0x0102) is stored as 02 01.
        buffer[at] = static_cast<std::uint8_t>(word);
        buffer[at + 1] = static_cast<std::uint8_t>(word >> 8);
    }
}

namespace {

std::uint32_t Le32At(std::span<const std::uint8_t> bytes, std::size_t at)
{
    // The caller makes sure that four bytes are there. The top byte is widened to unsigned before
    // the shift, which keeps it out of a sign bit.
    return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                      static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

} // namespace

std::vector<std::uint8_t> ReceivedIsoBytes(std::span<const std::uint8_t> buffer, std::uint32_t packets,
                                           std::uint32_t packetSize)
{
    const std::uint64_t dataSize = std::uint64_t{packets} * packetSize;
    std::vector<std::uint8_t> received;
    for (std::uint64_t i = 0; i < packets; ++i) {
        const std::uint64_t at = dataSize + i * kIsoPacketRecordSize;
        if (at + kIsoPacketRecordSize > buffer.size())
            break;
        const std::uint64_t offset = Le32At(buffer, at);
        const std::uint64_t length = Le32At(buffer, at + 4);
        // A packet must start at its own slot, such as 128 for packet 2 of size 64. With the
        // length also held to the slot, the copy below stays in front of the records and so inside
        // the buffer.
        if (offset != i * packetSize || length > packetSize)
            break;
        received.insert(received.end(), buffer.begin() + offset, buffer.begin() + offset + length);
    }
    return received;
}

} // namespace varnel
