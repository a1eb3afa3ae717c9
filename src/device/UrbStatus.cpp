/*
 * Turns a 32-bit URB status into a short bracketed text. FormatUrbStatus splits the value in two:
 * StateText reads the top four bits, and StatusName looks the other 28 up in kUrbStatusNames. The
 * two lookups do not depend on each other, so a status without a name still shows its state, and
 * the other way round.
 */
#include "device/ResultFormat.h"

#include <array>

namespace varnel {
namespace {

struct UrbStatusName {
    std::uint32_t code;
    std::string_view name;
};

// Entries must differ in their lower 28 bits, since the search ignores the top four and returns
// the first match; a second entry that differs only in its state would not be found.
constexpr std::array<UrbStatusName, 32> kUrbStatusNames = {{
    {0x00000000, "USBD_STATUS_SUCCESS"},
    {0x00010000, "USBD_STATUS_CANCELED"},
    {0x00020000, "USBD_STATUS_CANCELING"},
    {0xC0000001, "USBD_STATUS_CRC"},
    {0xC0000002, "USBD_STATUS_BTSTUFF"},
    {0xC0000003, "USBD_STATUS_DATA_TOGGLE_MISMATCH"},
    {0xC0000004, "USBD_STATUS_STALL_PID"},
    {0xC0000005, "USBD_STATUS_DEV_NOT_RESPONDING"},
    {0xC0000006, "USBD_STATUS_PID_CHECK_FAILURE"},
    {0xC0000007, "USBD_STATUS_UNEXPECTED_PID"},
    {0xC0000008, "USBD_STATUS_DATA_OVERRUN"},
    {0xC0000009, "USBD_STATUS_DATA_UNDERRUN"},
    {0xC000000A, "USBD_STATUS_RESERVED1"},
    {0xC000000B, "USBD_STATUS_RESERVED2"},
    {0xC000000C, "USBD_STATUS_BUFFER_OVERRUN"},
    {0xC000000D, "USBD_STATUS_BUFFER_UNDERRUN"},
    {0xC000000F, "USBD_STATUS_NOT_ACCESSED"},
    {0xC0000010, "USBD_STATUS_FIFO"},
    {0xC0000030, "USBD_STATUS_ENDPOINT_HALTED"},
    {0x80000100, "USBD_STATUS_NO_MEMORY"},
    {0x80000200, "USBD_STATUS_INVALID_URB_FUNCTION"},
    {0x80000300, "USBD_STATUS_INVALID_PARAMETER"},
    {0x80000400, "USBD_STATUS_ERROR_BUSY"},
    {0x80000500, "USBD_STATUS_REQUEST_FAILED"},
    {0x80000600, "USBD_STATUS_INVALID_PIPE_HANDLE"},
    {0x80000700, "USBD_STATUS_NO_BANDWIDTH"},
    {0x80000800, "USBD_STATUS_INTERNAL_HC_ERROR"},
    {0x80000900, "USBD_STATUS_ERROR_SHORT_TRANSFER"},
    {0xC0000A00, "USBD_STATUS_BAD_START_FRAME"},
    {0xC0000B00, "USBD_STATUS_ISOCH_REQUEST_FAILED"},
    {0xC0000C00, "USBD_STATUS_FRAME_CONTROL_OWNED"},
    {0xC0000D00, "USBD_STATUS_FRAME_CONTROL_NOT_OWNED"},
}};

// The top four bits carry the state; the names are matched on the other 28.
constexpr std::uint32_t kStatusBits = 0x0FFFFFFF;

// Each text is padded to one width and ends in a blank, so "status=" can follow directly.
std::string_view StateText(std::uint32_t status)
{
    switch (status >> 28) {
    case 0x0: return " [state=SUCCESS ";
    case 0x4: return " [state=PENDING ";
    case 0x8: return " [state=ERROR   ";
    case 0xC: return " [state=STALLED ";
    // No state is defined for the other values; this keeps the columns of the others.
    default: return " [state=UNKNOWN ";
    }
}

std::string_view StatusName(std::uint32_t status)
{
    for (const auto& entry : kUrbStatusNames)
        if ((entry.code & kStatusBits) == (status & kStatusBits))
            return entry.name;
    return "UNKNOWN";
}

} // namespace

// 0xC0000004, for example, has 0xC on top and 4 below, which gives " [state=STALLED
// status=USBD_STATUS_STALL_PID]".
std::string FormatUrbStatus(std::uint32_t status)
{
    std::string text(StateText(status));
    text += "status=";
    text += StatusName(status);
    text += ']';
    return text;
}

} // namespace varnel
