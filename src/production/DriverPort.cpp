/*
 * Carries out a board job's requests as driver operations on one named device. The methods run
 * their operation through ExecOp with the port's single state object, and StatusOf turns the
 * outcome into a PortStatus.
 */
#include "production/DriverPort.h"

#include "device/Executor.h"

#include <vector>

namespace varnel {
namespace {

// The error is cleared on success, so that a leftover code is not reported, and a device counts as
// gone only after a failure.
PortStatus StatusOf(const OpOutcome& outcome)
{
    return {outcome.succeeded, outcome.succeeded ? 0 : outcome.error, outcome.opened,
            !outcome.succeeded && DeviceGone(outcome.opened, outcome.error)};
}

} // namespace

DriverPort::DriverPort(std::string device) : m_device(std::move(device))
{
    m_state.m_bVerbose = 0;
}

PortStatus DriverPort::DeviceIds(std::uint16_t& vendor, std::uint16_t& product)
{
    const PortStatus status = StatusOf(ExecOp(m_state, m_device, Op::GetDeviceDesc));
    if (status.ok) {
        const ExecutorState::DeviceDesc desc = m_state.DeviceDescriptor();
        // Two bytes, low one first: 0x34 at 8 and 0x12 at 9 give 0x1234. On a failure both outputs
        // stay as they were.
        vendor = static_cast<std::uint16_t>(desc[8] | desc[9] << 8);
        product = static_cast<std::uint16_t>(desc[10] | desc[11] << 8);
    }
    return status;
}

PortStatus DriverPort::Hold()
{
    return StatusOf(ExecOp(m_state, m_device, Op::ResetHold));
}

PortStatus DriverPort::Release()
{
    return StatusOf(ExecOp(m_state, m_device, Op::ResetRelease));
}

PortStatus DriverPort::DownloadInternal(std::uint32_t address, std::span<const std::uint8_t> bytes)
{
    // A copy, as the request is given a pointer to writable bytes; it has to live until ExecOp has
    // returned.
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    return StatusOf(ExecOp(m_state, m_device, Op::CorvidDownload, [&copy, address](OpRequest& r) {
        r.m_pBuffer = copy.data();
        r.m_nBufferSize = static_cast<std::uint32_t>(copy.size());
        r.m_nLength = r.m_nBufferSize;
        r.m_nAddress = address;
    }));
}

PortStatus DriverPort::Loader(const LoaderRequest& request, std::span<std::uint8_t> data)
{
    return StatusOf(ExecOp(m_state, m_device, Op::VendorRequest, [&](OpRequest& r) {
        r.m_pBuffer = data.data();
        r.m_nBufferSize = static_cast<std::uint32_t>(data.size());
        r.m_nLength = request.length;
        r.m_nRequest = request.request;
        r.m_nValue = request.value;
        r.m_nIndex = request.index;
        r.m_nDirection = request.in ? 1 : 0;
    }));
}

} // namespace varnel
