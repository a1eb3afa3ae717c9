#pragma once

#include "platform/DriverApi.h"
#include "sim/SimBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace varnel::test {

// Installs simulated devices from a preset list as the driver backend, without the realistic
// EEPROM timing. Fails the test on a bad list.
inline SimBackend InstallSim(const std::string& presets)
{
    SimOptions options;
    options.presets = presets;
    options.realisticTiming = false;
    std::string error;
    auto sim = MakeSimBackend(options, error);
    EXPECT_TRUE(sim) << error;
    InstallDriverBackend(sim);
    return sim;
}

// Hands every call on to the simulated backend and holds the first call that matches in the
// device until the test releases it (or unplugs the device): a request stuck in the driver,
// chosen by its record or by its place among the calls.
class HoldFirstMatching : public DriverBackend {
public:
    using Match = std::function<bool(std::uint32_t code, std::span<const std::uint8_t> input)>;

    HoldFirstMatching(std::shared_ptr<DriverBackend> inner, std::shared_ptr<SimDevice> device, Match match)
        : m_inner(std::move(inner)), m_device(std::move(device)), m_match(std::move(match))
    {}

    std::unique_ptr<DriverConnection> Open(const std::string& name, int& error) override
    {
        auto connection = m_inner->Open(name, error);
        return connection ? std::make_unique<Connection>(std::move(connection), *this) : nullptr;
    }

private:
    class Connection : public DriverConnection {
    public:
        Connection(std::unique_ptr<DriverConnection> inner, HoldFirstMatching& owner)
            : m_inner(std::move(inner)), m_owner(owner)
        {}
        int IoControl(std::uint32_t code, std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                      std::uint32_t& returned) override
        {
            if (!m_owner.m_done && m_owner.m_match(code, input) && !m_owner.m_done.exchange(true))
                m_owner.m_device->BlockNextCall();
            return m_inner->IoControl(code, input, output, returned);
        }

    private:
        std::unique_ptr<DriverConnection> m_inner;
        HoldFirstMatching& m_owner;
    };

    std::shared_ptr<DriverBackend> m_inner;
    std::shared_ptr<SimDevice> m_device;
    Match m_match;
    std::atomic<bool> m_done{false};
};

} // namespace varnel::test
