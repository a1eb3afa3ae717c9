/*
 * Runs one request from start to end: ExecIoctl looks up the operation's routine in kOpTable and
 * hands it an OpContext, through which it opens the device, makes I/O controls and writes output.
 * The context remembers whether the last call succeeded, and that becomes the result of the
 * request. ExecOp wraps this for callers that want a single call and a plain outcome.
 */
#include "device/Executor.h"

#include "device/OpContext.h"
#include "device/OpTable.h"
#include "platform/StrFormat.h"
#include "platform/Trace.h"

#include <algorithm>
#include <array>

namespace varnel {

bool OpContext::Open()
{
    m_driver.emplace(m_request.m_strDevName);
    if (m_driver->IsOpen())
        return true;
    Write("Failed to Open Driver");
    m_request.m_bOpenFailed = true;
    return false;
}

bool OpContext::Call(std::uint32_t code, std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                     std::uint32_t* returned)
{
    // Cleared before the early return, so a caller never reads an old count when the device is not
    // open.
    if (returned)
        *returned = 0;
    if (!IsOpen())
        return false;
    std::uint32_t count = 0;
    m_lastCallSucceeded =
        DriverIoControl(m_driver->Handle(), code, input.data(), static_cast<std::uint32_t>(input.size()), output.data(),
                        static_cast<std::uint32_t>(output.size()), &count);
    // Capped at the output's size, so routines can take the first 'returned' bytes without a check
    // of their own.
    if (returned)
        *returned = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(output.size()));
    return m_lastCallSucceeded;
}

std::span<std::uint8_t> OpContext::Buffer() const
{
    if (!m_request.m_pBuffer)
        return {};
    return {m_request.m_pBuffer, m_request.m_nBufferSize};
}

std::span<std::uint8_t> OpContext::BufferFirst(std::uint64_t count) const
{
    const auto buffer = Buffer();
    // The comparison is made in 64 bits before narrowing, so a huge count yields the whole buffer.
    return buffer.first(static_cast<std::size_t>(std::min<std::uint64_t>(count, buffer.size())));
}

std::array<std::uint8_t, 4> Le32Bytes(std::uint32_t value)
{
    std::array<std::uint8_t, 4> bytes{};
    WriteLe32(bytes, 0, value);
    return bytes;
}

bool ExecIoctl(OpRequest& request, ExecutorState& state)
{
    Trace("QVT:CTolmFrame::Exec IOCTL:OpType=%d\n", static_cast<int>(request.m_nOpType));
    if (request.m_nKind == OpKind::Init) {
        AppendOutput(request, StrFormat("Vexa Control Panel - built %s %s", __TIME__, __DATE__));
        return false;
    }
    // Keeps the table lookup below in range.
    if (request.m_nOpType >= Op::kCount)
        return false;
    OpContext op(request, state);
    kOpTable[request.m_nOpType].routine(op);
    // The context still holds the device open here, so closing it cannot disturb the error read
    // next.
    const bool succeeded = op.LastCallSucceeded();
    // On the thread that made the calls, where their last error is kept.
    request.m_nError = succeeded ? 0 : GetLastDriverError();
    return succeeded;
}

OpOutcome ExecOp(ExecutorState& state, const std::string& deviceName, OpType type,
                 const std::function<void(OpRequest&)>& fill)
{
    OpRequest request;
    request.m_nKind = OpKind::Command;
    request.m_nOpType = type;
    request.m_strDevName = deviceName;
    // Runs after the common fields are set, so it can also replace them.
    if (fill)
        fill(request);
    const bool succeeded = ExecIoctl(request, state);
    return {succeeded, std::move(request.m_strOutput), request.m_nError, !request.m_bOpenFailed};
}

} // namespace varnel
