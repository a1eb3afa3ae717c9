/*
 * Translates the errno value a request ended with into the USB status kept as the last URB status.
 * EIO and EPROTO share one status, and an errno value not listed gives nothing, which lets the
 * caller tell "no bus status" from success.
 */
#include "driver/UrbStatusCode.h"

#include <cerrno>

namespace varnel {
namespace {

constexpr std::uint32_t kUrbSuccess = 0x00000000;
constexpr std::uint32_t kUrbStall = 0xC0000004;
constexpr std::uint32_t kUrbNotResponding = 0xC0000005;
constexpr std::uint32_t kUrbBufferOverrun = 0xC000000C;
constexpr std::uint32_t kUrbCanceled = 0xC0010000;
constexpr std::uint32_t kUrbInvalidParameter = 0x80000300;
constexpr std::uint32_t kUrbRequestFailed = 0x80000500;

} // namespace

std::optional<std::uint32_t> UrbStatusForError(int error)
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
