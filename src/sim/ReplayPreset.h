#pragma once

#include <string_view>

namespace varnel::sim {

// "replay:FILE.pcap" in a preset list: a device that answers as the capture FILE recorded
// (ReplayDevice.h).
inline constexpr std::string_view kReplayPrefix = "replay:";

inline bool IsReplayPreset(std::string_view preset)
{
    return preset.substr(0, kReplayPrefix.size()) == kReplayPrefix;
}

} // namespace varnel::sim
