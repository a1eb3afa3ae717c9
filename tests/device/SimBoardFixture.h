#pragma once

#include "OutputLines.h"
#include "SimSupport.h"
#include "TraceRecorder.h"
#include "device/Executor.h"
#include "platform/DriverApi.h"
#include "sim/SimBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace varnel::test {

// Hands every call on to the simulated board, and has the board hold the n-th one (from 1)
// until it is released or unplugged: a way to fail one chosen call of an operation.
inline std::shared_ptr<DriverBackend> HoldNthCall(std::shared_ptr<DriverBackend> inner,
                                                  std::shared_ptr<SimDevice> device, int n)
{
    auto remaining = std::make_shared<std::atomic<int>>(n);
    return std::make_shared<HoldFirstMatching>(
        std::move(inner), std::move(device),
        [remaining](std::uint32_t, std::span<const std::uint8_t>) { return --*remaining == 0; });
}

// One simulated development board at "Vexa-0", installed as the driver backend, and a fresh
// executor state (verbose on, empty pipe table) for every test.
class SimBoardTest : public ::testing::Test {
protected:
    using Fill = std::function<void(OpRequest&)>;
    static constexpr auto kWait = std::chrono::seconds(2);

    void SetUp() override
    {
        backend = InstallSim("board");
        ASSERT_TRUE(backend);
        device = backend->Device(0);
        ASSERT_TRUE(device);
    }

    void TearDown() override
    {
        // Every path closes what it opened.
        EXPECT_EQ(OpenDriverHandleCount(), 0u);
        InstallDriverBackend(nullptr);
    }

    OpOutcome Run(OpType op, const Fill& fill = {}, const std::string& name = "Vexa-0")
    {
        return ExecOp(state, name, op, fill);
    }

    std::vector<std::string> RunLines(OpType op, const Fill& fill = {}, const std::string& name = "Vexa-0")
    {
        return OutputLines(Run(op, fill, name).output);
    }

    // Reads the pipe table, so transfers have pipes to go to.
    void ReadPipes() { ASSERT_TRUE(Run(Op::GetPipeInfo).succeeded); }

    // Runs the operation on a worker and unplugs the board while its n-th I/O control (from 1)
    // is held in the board, so exactly that call fails with ENODEV.
    OpOutcome RunUnpluggedAtCall(int n, OpType op, const Fill& fill = {})
    {
        InstallDriverBackend(HoldNthCall(backend, device, n));
        auto result = std::async(std::launch::async, [&] { return Run(op, fill); });
        const bool held = device->WaitUntilBlocked(std::chrono::duration_cast<std::chrono::milliseconds>(kWait));
        EXPECT_TRUE(held) << "the operation made fewer than " << n << " calls";
        device->Unplug();
        OpOutcome outcome = result.get();
        InstallDriverBackend(backend);
        return outcome;
    }

    // The I/O control codes the board received since the last ClearRequestLog.
    std::vector<std::uint32_t> Codes() const
    {
        std::vector<std::uint32_t> codes;
        for (const auto& request : device->RequestLog())
            codes.push_back(request.code);
        return codes;
    }

    TraceRecorder trace;
    ExecutorState state;
    SimBackend backend;
    std::shared_ptr<SimDevice> device;
};

} // namespace varnel::test
