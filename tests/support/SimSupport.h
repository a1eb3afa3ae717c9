#pragma once

#include "platform/DriverApi.h"
#include "sim/SimBackend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace varnel::test {

// Installs simulated devices from a preset list as the driver backend, without the realistic
// EEPROM timing. Fails the test on a bad list.
inline std::shared_ptr<SimBackend> InstallSim(const std::string& presets)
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

} // namespace varnel::test
