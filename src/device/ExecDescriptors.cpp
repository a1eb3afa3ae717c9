#include "device/OpContext.h"

#include "platform/StrFormat.h"

#include <vector>

namespace varnel {
namespace {

constexpr std::size_t kConfigProbeSize = 10;
constexpr std::size_t kStringProbeSize = 4;
constexpr std::uint16_t kStringLanguageId = 0x001B;

} // namespace

void RunGetDeviceDesc(OpContext& op)
{
    op.Open();
    // The driver takes the buffer both ways.
    ExecutorState::DeviceDesc desc{};
    std::uint32_t returned = 0;
    if (!op.Call(IoctlCode::DeviceDescriptor, desc, desc, &returned)) {
        op.Write("Get Device Descriptor Failed");
        op.WriteLastError();
        return;
    }
    PrintDeviceDescriptor(std::span(desc).first(returned), op.Request());
    // A short reply is not a descriptor; the last whole one stays.
    if (returned == desc.size())
        op.State().SetDeviceDescriptor(desc);
}

void RunGetConfigDesc(OpContext& op)
{
    op.Open();
    // First the start of the set, for its total length; then the whole set.
    std::vector<std::uint8_t> set(kConfigProbeSize, 0);
    if (!op.Call(IoctlCode::ConfigDescriptor, set, set)) {
        op.Write("Get Configuration Descriptor Failed");
        op.WriteLastError();
        return;
    }
    // Bytes the device did not send are still zero, so a short reply reads as length 0.
    const std::uint16_t total = ReadLe16(set, 2);
    if (total == 0) {
        op.Write("Memory Allocation failed in GetConfigDescriptor");
        return;
    }
    set.assign(total, 0);
    std::uint32_t returned = 0;
    if (!op.Call(IoctlCode::ConfigDescriptor, set, set, &returned)) {
        op.Write("GetConfigDescriptor Ioctl failed");
        op.WriteLastError();
        return;
    }
    PrintConfigDescriptor(std::span(set).first(returned), op.Request());
}

void RunGetPipeInfo(OpContext& op)
{
    op.Write("Get PipeInfo");
    op.Open();
    ExecutorState::PipeInfo info{};
    std::uint32_t returned = 0;
    if (!op.Call(IoctlCode::PipeInfo, {}, info, &returned)) {
        op.Write("Get Pipe Info failed");
        op.WriteLastError();
        return;
    }
    op.Write(StrFormat("Interface Size %u", returned));
    op.State().SetPipeInformation(info);
    // Entry() stops at the end of the record, whatever count the driver claims.
    const std::uint32_t count = PipeInfoLayout::PipeCount(info);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto pipe = PipeInfoLayout::Entry(info, i);
        if (!pipe)
            break;
        AppendPipeLine(op.Request(), i, *pipe);
    }
}

void RunGetStringDesc(OpContext& op)
{
    op.Open();
    const std::uint8_t index = static_cast<std::uint8_t>(op.Request().m_nIndex);
    op.Write(StrFormat("GetStringDescripter: Index=%d", index));
    const auto record = StringRequestRecord{index, kStringLanguageId}.Encode();

    // First the header, for the descriptor's length; then the whole descriptor.
    std::vector<std::uint8_t> descriptor(kStringProbeSize, 0);
    if (!op.Call(IoctlCode::StringDescriptor, record, descriptor)) {
        op.Write("Get String Descriptor Failed");
        return;
    }
    const std::uint8_t length = descriptor[0];
    if (length == 0) {
        op.Write("Memory Allocation failed in GetStringDescriptor");
        return;
    }
    descriptor.assign(length, 0);
    std::uint32_t returned = 0;
    if (!op.Call(IoctlCode::StringDescriptor, record, descriptor, &returned)) {
        op.Write("GetStringDescriptor Ioctl failed");
        op.WriteLastError();
        return;
    }
    PrintStringDescriptor(std::span(descriptor).first(returned), op.Request());
}

} // namespace varnel
