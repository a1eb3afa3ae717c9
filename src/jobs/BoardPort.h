#pragma once

#include "firmware/EepromLayout.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varnel {

// How one request to a board ended.
struct PortStatus {
    bool ok = true;
    int error = 0;        // the driver's error (an errno value) when it failed
    bool opened = true;   // false: the device did not open, so nothing was sent
    bool gone = false;    // the device is not attached (it did not open, or it left)
    bool finished = true; // false: refused before it went, or still under way when its wait ended
};

// What a failed request does to the rest of a job.
enum class OnFailure {
    Stop, // the job ends at the first failed request
    GoOn, // each request reports itself and the job goes on; only a device found gone ends it
};

// Whether a job goes on after a request that ended so; when it does not, the job's result
// notes the step, the request's status and the address it was for.
template <typename Result, typename Step>
bool GoesOn(Result& result, Step step, const PortStatus& status, OnFailure onFailure, std::uint32_t address = 0)
{
    if (!status.gone && (status.ok || onFailure == OnFailure::GoOn))
        return true;
    result.failedAt = step;
    result.status = status;
    result.address = address;
    return false;
}

// What a board job asks of one board, request by request. Production passes a port of typed
// driver calls; a control panel passes one that fills its bars and sends through its dispatcher.
class BoardPort {
public:
    virtual ~BoardPort() = default;
    // The device descriptor's vendor and product ids.
    virtual PortStatus DeviceIds(std::uint16_t& vendor, std::uint16_t& product) = 0;
    // Holds or releases the 8051 in reset.
    virtual PortStatus Hold() = 0;
    virtual PortStatus Release() = 0;
    // Writes bytes into the 8051's internal memory from `address` (the 8051 held).
    virtual PortStatus DownloadInternal(std::uint32_t address, std::span<const std::uint8_t> bytes) = 0;
    // One request of the running loader: `data` is sent (OUT) or filled (IN).
    virtual PortStatus Loader(const LoaderRequest& request, std::span<std::uint8_t> data) = 0;
    // True while requests still under way leave no room for more: the rest of a run of writes
    // would only be refused. A port whose requests end before they return never is.
    virtual bool Congested() const { return false; }
    // A bulk transfer out on the loopback's OUT pipe, and one of `length` bytes back in on its
    // IN pipe; nothing when the board has no pipe for that direction (none by default).
    virtual std::optional<PortStatus> BulkOut(std::span<const std::uint8_t> /*bytes*/) { return std::nullopt; }
    virtual std::optional<PortStatus> BulkIn(std::size_t /*length*/, std::vector<std::uint8_t>& /*received*/)
    {
        return std::nullopt;
    }
};

} // namespace varnel
