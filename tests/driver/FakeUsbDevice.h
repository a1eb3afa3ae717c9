/*
 * Builds the bytes of a USB configuration set and serves them back through the UsbDevice
 * interface, with no hardware behind it. A test describes endpoints to ConfigSet, gives the result
 * to FakeUsbDevice and hands that to the driver. It steers outcomes by setting nextError and
 * isoPackets before a call, then reads controls and endpoints, which keep requests in the order
 * they came. Nothing here empties those lists, so a test that wants a fresh view clears them
 * itself.
 */
#pragma once

// A USB device that answers from fixed descriptors and records what the driver asked of it,
// so tests see the requests an I/O control turned into.
#include "driver/UsbDevice.h"

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <vector>

namespace varnel::test {

struct RecordedSetup {
    UsbSetup setup;
    std::size_t length = 0;
    std::vector<std::uint8_t> data; // what the host sent (OUT)
};

class FakeUsbDevice : public UsbDevice {
public:
    explicit FakeUsbDevice(std::vector<std::uint8_t> config) : config(std::move(config)) {}

    int ControlTransfer(const UsbSetup& setup, std::span<std::uint8_t> data, Timeout,
                        std::uint32_t& transferred) override
    {
        std::lock_guard lock(mutex);
        RecordedSetup r{setup, data.size(), {}};
        // Only OUT data is kept, because on an IN transfer the buffer holds nothing from the host.
        // The buffer of an IN transfer is left as the caller passed it.
        if (!setup.DeviceToHost())
            r.data.assign(data.begin(), data.end());
        controls.push_back(r);
        // The full length is reported even when nextError makes the call fail, so a short transfer
        // cannot be simulated here.
        transferred = static_cast<std::uint32_t>(data.size());
        return nextError;
    }
    int BulkTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data, Timeout, std::uint32_t& transferred) override
    {
        std::lock_guard lock(mutex);
        endpoints.push_back(endpoint);
        transferred = static_cast<std::uint32_t>(data.size());
        return nextError;
    }
    int IsoTransfer(std::uint8_t endpoint, std::span<std::uint8_t>, const IsoLayout&,
                    std::span<IsoPacketResult> packets, Timeout) override
    {
        std::lock_guard lock(mutex);
        endpoints.push_back(endpoint);
        // Packets beyond the prepared list get a default result, so a test may prepare fewer than
        // the driver asks for.
        for (std::size_t i = 0; i < packets.size(); ++i)
            packets[i] = i < isoPackets.size() ? isoPackets[i] : IsoPacketResult{};
        return nextError;
    }
    int ClearHalt(std::uint8_t endpoint) override { return Note(endpoint); }
    int SetAltSetting(std::uint8_t, std::uint8_t) override { return nextError; }
    int CancelEndpoint(std::uint8_t endpoint) override { return Note(endpoint); }
    int ResetPort() override { return nextError; }
    int FrameNumber(std::uint32_t&) override { return EOPNOTSUPP; }
    std::vector<std::uint8_t> DeviceDescriptor() override { return {}; }
    std::vector<std::uint8_t> ConfigDescriptor() override { return config; }

    std::vector<std::uint8_t> config;
    int nextError = 0;
    std::vector<IsoPacketResult> isoPackets;
    std::mutex mutex;
    std::vector<RecordedSetup> controls;
    std::vector<std::uint8_t> endpoints;

private:
    int Note(std::uint8_t endpoint)
    {
        std::lock_guard lock(mutex);
        endpoints.push_back(endpoint);
        return nextError;
    }
};

// A configuration set: interface 0 in settings 0 and 1, and interface 1, with these endpoints
// (address, attributes, max packet) in each.
struct FakeEndpoint {
    std::uint8_t address;
    std::uint8_t attributes;
    std::uint16_t maxPacket;
};

inline void AddInterface(std::vector<std::uint8_t>& c, std::uint8_t number, std::uint8_t alt,
                         const std::vector<FakeEndpoint>& endpoints)
{
    c.insert(c.end(), {9, 4, number, alt, static_cast<std::uint8_t>(endpoints.size()), 0xFF, 0, 0, 0});
    // The packet size goes low byte first: 0x1400 becomes 0x00, 0x14.
    for (const auto& e : endpoints)
        c.insert(c.end(), {7, 5, e.address, e.attributes, static_cast<std::uint8_t>(e.maxPacket),
                           static_cast<std::uint8_t>(e.maxPacket >> 8), 1});
}

inline std::vector<std::uint8_t> ConfigSet(const std::vector<std::vector<FakeEndpoint>>& settingsOf0,
                                           const std::vector<FakeEndpoint>& interface1 = {})
{
    std::vector<std::uint8_t> c{9, 2, 0, 0, 2, 1, 0, 0x80, 50};
    for (std::size_t alt = 0; alt < settingsOf0.size(); ++alt)
        AddInterface(c, 0, static_cast<std::uint8_t>(alt), settingsOf0[alt]);
    if (!interface1.empty())
        AddInterface(c, 1, 0, interface1);
    // The total length is known only now, so bytes 2 and 3 started as zero. Two settings with
    // three endpoints and one give 9 + (9 + 21) + (9 + 7) = 55.
    c[2] = static_cast<std::uint8_t>(c.size());
    c[3] = static_cast<std::uint8_t>(c.size() >> 8);
    return c;
}

} // namespace varnel::test
