/*
 * Fills the display names from the operation table at compile time and decides from a request's
 * outcome whether its device is gone.
 */
#include "device/OpRequest.h"

#include "device/OpTable.h"

#include <cerrno>

namespace varnel {
namespace {

constexpr std::array<std::string_view, Op::kCount> OpNames()
{
    std::array<std::string_view, Op::kCount> names{};
    for (std::size_t i = 0; i < kOpTable.size(); ++i)
        names[i] = kOpTable[i].name;
    return names;
}

} // namespace

constexpr std::array<std::string_view, Op::kCount> kOpTypeNames = OpNames();

bool DeviceGone(const OpRequest& request)
{
    return DeviceGone(!request.m_bOpenFailed, request.m_nError);
}

bool DeviceGone(bool opened, int error)
{
    // A device that did not open counts as gone, whatever the error says.
    return !opened || error == ENODEV;
}

} // namespace varnel
