#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>

namespace varnel {

inline constexpr std::uint32_t kUrbSuccess = 0x00000000;
inline constexpr std::uint32_t kUrbStall = 0xC0000004;
inline constexpr std::uint32_t kUrbNotResponding = 0xC0000005;
inline constexpr std::uint32_t kUrbBufferOverrun = 0xC000000C;
inline constexpr std::uint32_t kUrbCanceled = 0xC0010000;
inline constexpr std::uint32_t kUrbInvalidParameter = 0x80000300;
inline constexpr std::uint32_t kUrbRequestFailed = 0x80000500;

// The USB status a request leaves behind as the last URB status, as the host controller
// would report it; nothing for results that say nothing about the bus (an unknown control).
// Inline: the driver asks after every request.
constexpr std::optional<std::uint32_t> UrbStatusForError(int error)
{
    switch (error) {
    case 0: return kUrbSuccess;
    case EPIPE: return kUrbStall;
    case ETIMEDOUT: return kUrbNotResponding;
    case EOVERFLOW: return kUrbBufferOverrun; // the device sent more than asked for (babble)
    case ECANCELED: return kUrbCanceled;
    case EINVAL: return kUrbInvalidParameter;
    case EIO:
    case EPROTO: return kUrbRequestFailed;
    default: return std::nullopt;
    }
}

} // namespace varnel
