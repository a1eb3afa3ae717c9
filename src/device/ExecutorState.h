#pragma once

#include "platform/DriverRecords.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

namespace varnel {

// What the executor shares between all control panels: the verbose option and the copies of
// the last device descriptor and pipe information. Each copy is replaced whole and read under
// one lock, so no reader sees half of a new copy.
class ExecutorState {
public:
    using DeviceDesc = std::array<std::uint8_t, kDeviceDescriptorSize>;
    using PipeInfo = std::array<std::uint8_t, kPipeInfoSize>;

    std::atomic<int> m_bVerbose{1};

    DeviceDesc DeviceDescriptor() const
    {
        std::lock_guard lock(m_mutex);
        return m_DeviceDesc;
    }
    void SetDeviceDescriptor(const DeviceDesc& desc)
    {
        std::lock_guard lock(m_mutex);
        m_DeviceDesc = desc;
    }

    PipeInfo PipeInformation() const
    {
        std::lock_guard lock(m_mutex);
        return m_PipeInfo;
    }
    void SetPipeInformation(const PipeInfo& info)
    {
        std::lock_guard lock(m_mutex);
        m_PipeInfo = info;
    }

    // Entry i of the pipe table, when it is one: below the pipe count and inside the record.
    std::optional<PipeEntry> PipeAt(std::uint32_t i) const
    {
        std::lock_guard lock(m_mutex);
        if (i >= PipeInfoLayout::PipeCount(m_PipeInfo))
            return std::nullopt;
        return PipeInfoLayout::Entry(m_PipeInfo, i);
    }

private:
    mutable std::mutex m_mutex;
    DeviceDesc m_DeviceDesc{};
    PipeInfo m_PipeInfo{};
};

} // namespace varnel
