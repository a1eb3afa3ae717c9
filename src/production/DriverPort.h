#pragma once

#include "device/ExecutorState.h"
#include "jobs/BoardPort.h"

#include <string>

namespace varnel {

// A board port straight over the driver: each request is one typed driver operation on the
// named device ("Vexa-N"), its failure the driver's error.
class DriverPort : public BoardPort {
public:
    explicit DriverPort(std::string device);

    PortStatus DeviceIds(std::uint16_t& vendor, std::uint16_t& product) override;
    PortStatus Hold() override;
    PortStatus Release() override;
    PortStatus DownloadInternal(std::uint32_t address, std::span<const std::uint8_t> bytes) override;
    PortStatus Loader(const LoaderRequest& request, std::span<std::uint8_t> data) override;

private:
    std::string m_device;
    ExecutorState m_state;
};

} // namespace varnel
