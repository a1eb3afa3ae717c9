#pragma once

#include "driver/CapturedRequest.h"
#include "driver/UsbDevice.h"
#include "sim/ReplayPreset.h"

#include <array>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

// A device that answers as a capture of a real one recorded: its descriptors, each control
// request by its setup packet, bulk and interrupt IN data per endpoint in recorded order. It
// replays the capture's first device that was asked for its device descriptor (or the first
// device in it). A request the capture never held stalls, and the trace names it.
class ReplayDevice : public UsbDevice {
public:
    // Null, with the reason, for a capture that cannot be read or holds no device descriptor.
    static std::shared_ptr<ReplayDevice> FromFile(const std::string& path, unsigned number, std::string& error);
    static std::shared_ptr<ReplayDevice> FromRequests(const std::vector<CapturedRequest>& requests, unsigned number,
                                                      std::string& error);

    int ControlTransfer(const UsbSetup& setup, std::span<std::uint8_t> data, Timeout timeout,
                        std::uint32_t& transferred) override;
    int BulkTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data, Timeout timeout,
                     std::uint32_t& transferred) override;
    int IsoTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data, const IsoLayout& layout,
                    std::span<IsoPacketResult> packets, Timeout timeout) override;
    int ClearHalt(std::uint8_t endpoint) override;
    int SetAltSetting(std::uint8_t interfaceNumber, std::uint8_t alternateSetting) override;
    int CancelEndpoint(std::uint8_t) override { return 0; }
    int ResetPort() override { return 0; }
    int FrameNumber(std::uint32_t&) override { return EOPNOTSUPP; }
    std::vector<std::uint8_t> DeviceDescriptor() override { return m_device; }
    std::vector<std::uint8_t> ConfigDescriptor() override { return m_config; }
    UsbBusAddress BusAddress() const override { return {0, m_number + 1}; }

private:
    using Setup = std::array<std::uint8_t, 8>;
    // What the device did with one request: its status and, for IN, the bytes it sent.
    struct Outcome {
        std::int32_t status = 0;
        std::vector<std::uint8_t> data;
    };
    // The outcomes recorded for one key, used in order. Once they run out a control request
    // gets the last one again (a device answers a descriptor request alike each time); an
    // endpoint has nothing more.
    struct Answers {
        std::vector<Outcome> outcomes;
        std::size_t next = 0;
        const Outcome* Take(bool repeatLast);
    };

    ReplayDevice(unsigned number) : m_number(number) {}
    int Replay(const Outcome& outcome, std::span<std::uint8_t> data, bool in, std::uint32_t& transferred) const;
    int Unknown(const std::string& what) const;

    const unsigned m_number;
    std::vector<std::uint8_t> m_device;
    std::vector<std::uint8_t> m_config;
    std::mutex m_mutex;
    std::map<Setup, Answers> m_control; // by the whole setup packet; guarded by m_mutex
    // The longest answer to each IN request whatever its wLength, for a host that asks for
    // another length than the one recorded (as hosts do for descriptors).
    std::map<Setup, Outcome> m_anyLength;
    std::map<std::uint8_t, Answers> m_endpoints; // bulk and interrupt, by address; guarded by m_mutex
};

} // namespace varnel
