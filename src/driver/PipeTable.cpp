#include "driver/PipeTable.h"

#include "driver/UsbDevice.h"

#include <algorithm>

namespace varnel {
namespace {

constexpr std::size_t kInterfaceNumberAt = 2, kAlternateSettingAt = 3;
constexpr std::size_t kEndpointAddressAt = 2, kAttributesAt = 3, kMaxPacketAt = 4, kIntervalAt = 6;
constexpr std::size_t kEndpointLength = 7;
constexpr std::uint8_t kTransferTypeMask = 0x03;
constexpr std::uint16_t kMaxPacketMask = 0x07FF; // bits 11-12 count extra high-speed transactions
// What the driver reports as a pipe's largest transfer, in the entry's bytes 12-15.
constexpr std::uint32_t kMaxTransferSize = 4096;

} // namespace

std::optional<std::vector<UsbPipe>> PipesOf(std::span<const std::uint8_t> configSet, std::uint8_t interfaceNumber,
                                            std::uint8_t alternateSetting)
{
    std::optional<std::vector<UsbPipe>> pipes;
    bool inSetting = false;
    for (std::size_t at = 0; at + 2 <= configSet.size();) {
        const std::size_t length = configSet[at];
        if (length < 2 || at + length > configSet.size())
            return std::nullopt; // a descriptor that runs past the set: not to be trusted
        const std::uint8_t type = configSet[at + 1];
        if (type == UsbDescriptorType::kInterface && length > kAlternateSettingAt) {
            inSetting = configSet[at + kInterfaceNumberAt] == interfaceNumber &&
                        configSet[at + kAlternateSettingAt] == alternateSetting;
            if (inSetting && !pipes)
                pipes.emplace();
        } else if (type == UsbDescriptorType::kEndpoint && inSetting && length >= kEndpointLength) {
            UsbPipe pipe;
            pipe.endpointAddress = configSet[at + kEndpointAddressAt];
            pipe.pipeType = configSet[at + kAttributesAt] & kTransferTypeMask;
            pipe.maxPacketSize = static_cast<std::uint16_t>(ReadLe16(configSet, at + kMaxPacketAt) & kMaxPacketMask);
            pipe.interval = configSet[at + kIntervalAt];
            pipes->push_back(pipe);
        }
        at += length;
    }
    return pipes;
}

std::size_t PipeInfoSize(std::size_t pipeCount)
{
    return PipeInfoLayout::kFirstEntryOffset + PipeEntry::kSize * pipeCount;
}

void WritePipeInfo(const std::vector<UsbPipe>& pipes, std::uint8_t interfaceNumber, std::uint8_t alternateSetting,
                   std::span<std::uint8_t> out)
{
    const std::size_t size = PipeInfoSize(pipes.size());
    const auto record = out.first(size);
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
