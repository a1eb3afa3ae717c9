/*
 * Reads the endpoints out of a raw configuration descriptor set and writes them as the driver's
 * pipe information record. WalkEndpoints is the one parser: it steps from descriptor to descriptor
 * and reports settings and endpoints to a callback. PipesOf gathers the endpoints of one setting
 * through it, and FindPipe looks for an address across all settings. Nothing is cached, so each
 * lookup walks the set again.
 */
#include "driver/PipeTable.h"

#include "driver/UsbDevice.h"

#include <algorithm>
#include <utility>

namespace varnel {
namespace {

constexpr std::size_t kInterfaceNumberAt = 2, kAlternateSettingAt = 3;
constexpr std::size_t kEndpointAddressAt = 2, kAttributesAt = 3, kMaxPacketAt = 4, kIntervalAt = 6;
constexpr std::size_t kEndpointLength = 7;
constexpr std::uint8_t kTransferTypeMask = 0x03;
constexpr std::uint16_t kMaxPacketMask = 0x07FF; // bits 11-12 count extra high-speed transactions
// What the driver reports as a pipe's largest transfer, in the entry's bytes 12-15.
constexpr std::uint32_t kMaxTransferSize = 4096;

// Calls 'visit' with each endpoint of the set and the interface setting it belongs to; false
// when a descriptor runs past the set (the walk stops there).
template <typename Visit>
bool WalkEndpoints(std::span<const std::uint8_t> configSet, Visit visit)
{
    // Endpoints belong to the interface descriptor before them, so one that appears before any
    // interface is skipped.
    std::optional<std::pair<std::uint8_t, std::uint8_t>> setting; // interface number, alternate setting
    for (std::size_t at = 0; at + 2 <= configSet.size();) {
        const std::size_t length = configSet[at];
        // A length below 2 cannot cover the length and type bytes, and a length of 0 would keep
        // the loop at the same place for good.
        if (length < 2 || at + length > configSet.size())
            return false;
        const std::uint8_t type = configSet[at + 1];
        if (type == UsbDescriptorType::kInterface && length > kAlternateSettingAt) {
            setting.emplace(configSet[at + kInterfaceNumberAt], configSet[at + kAlternateSettingAt]);
            // The call with an empty pipe announces the setting itself, so a setting without
            // endpoints can be told from one that does not exist.
            visit(setting->first, setting->second, std::optional<UsbPipe>{});
        } else if (type == UsbDescriptorType::kEndpoint && setting && length >= kEndpointLength) {
            UsbPipe pipe;
            pipe.endpointAddress = configSet[at + kEndpointAddressAt];
            pipe.pipeType = configSet[at + kAttributesAt] & kTransferTypeMask;
            // The mask keeps the packet size alone: 0x1400 becomes 0x0400, 1024 bytes, and the 2
            // extra transactions in bits 11-12 are dropped.
            pipe.maxPacketSize = static_cast<std::uint16_t>(ReadLe16(configSet, at + kMaxPacketAt) & kMaxPacketMask);
            pipe.interval = configSet[at + kIntervalAt];
            visit(setting->first, setting->second, std::optional<UsbPipe>{pipe});
        }
        at += length;
    }
    return true;
}

} // namespace

std::optional<std::vector<UsbPipe>> PipesOf(std::span<const std::uint8_t> configSet, std::uint8_t interfaceNumber,
                                            std::uint8_t alternateSetting)
{
    // Stays empty until the setting is seen. A setting with no endpoints therefore yields an empty
    // list, and a missing one yields nothing.
    std::optional<std::vector<UsbPipe>> pipes;
    const bool whole =
        WalkEndpoints(configSet, [&](std::uint8_t number, std::uint8_t alt, std::optional<UsbPipe> pipe) {
            if (number != interfaceNumber || alt != alternateSetting)
                return;
            if (!pipes)
                pipes.emplace();
            if (pipe)
                pipes->push_back(*pipe);
        });
    if (!whole)
        return std::nullopt; // a descriptor that runs past the set: not to be trusted
    return pipes;
}

std::optional<UsbPipe> FindPipe(std::span<const std::uint8_t> configSet, std::uint8_t endpointAddress)
{
    // Unlike PipesOf, this ignores the walk's result: an endpoint found ahead of a malformed
    // descriptor is still returned. The walk has no early exit, so the '!found' test is what keeps
    // the first match.
    std::optional<UsbPipe> found;
    WalkEndpoints(configSet, [&](std::uint8_t, std::uint8_t, std::optional<UsbPipe> pipe) {
        if (pipe && !found && pipe->endpointAddress == endpointAddress)
            found = pipe;
    });
    return found;
}

std::size_t PipeInfoSize(std::size_t pipeCount)
{
    return PipeInfoLayout::kFirstEntryOffset + PipeEntry::kSize * pipeCount;
}

void WritePipeInfo(const std::vector<UsbPipe>& pipes, std::uint8_t interfaceNumber, std::uint8_t alternateSetting,
                   std::span<std::uint8_t> out)
{
    // The caller must provide at least this many bytes, because first() does not check. The 16-bit
    // length field below is capped at 0xFFFF, while the fill and the entries use the full size.
    const std::size_t size = PipeInfoSize(pipes.size());
    const auto record = out.first(size);
    // Clears what the buffer held before, so the bytes that no field below sets go out as zero.
    std::fill(record.begin(), record.end(), std::uint8_t{0});
    // Interface header: record length, interface number, alternate setting.
    WriteLe16(record, 0, static_cast<std::uint16_t>(std::min<std::size_t>(size, 0xFFFF)));
    record[2] = interfaceNumber;
    record[3] = alternateSetting;
    PipeInfoLayout::SetPipeCount(record, static_cast<std::uint32_t>(pipes.size()));
    for (std::size_t i = 0; i < pipes.size(); ++i) {
        const UsbPipe& p = pipes[i];
        PipeInfoLayout::SetEntry(record, i, {p.maxPacketSize, p.endpointAddress, p.pipeType});
        const std::size_t at = PipeInfoLayout::kFirstEntryOffset + i * PipeEntry::kSize;
        record[at + 3] = p.interval;
        WriteLe32(record, at + 12, kMaxTransferSize);
    }
}

} // namespace varnel
