#pragma once

#include "firmware/EepromLayout.h"

#include <cstdint>
#include <span>

namespace varnel {

// How one request to a board ended.
struct PortStatus {
    bool ok = true;
    int error = 0;      // the driver's error (an errno value) when it failed
    bool opened = true; // false: the device did not open, so nothing was sent
};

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
    // Writes bytes into the 8051's internal memory from address 0 (the 8051 held).
    virtual PortStatus DownloadInternal(std::span<const std::uint8_t> bytes) = 0;
    // One request of the running loader: `data` is sent (OUT) or filled (IN).
    virtual PortStatus Loader(const LoaderRequest& request, std::span<std::uint8_t> data) = 0;
};

} // namespace varnel
