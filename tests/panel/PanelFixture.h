#pragma once

#include "RecordingUserInterface.h"
#include "TraceRecorder.h"
#include "panel/AppContext.h"
#include "panel/TolmFrm.h"
#include "platform/DriverRecords.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace varnel::test {

// One pipe of a table: endpoint address and pipe type.
struct PipeSpec {
    std::uint8_t endpointAddress;
    std::uint32_t pipeType;
};

// An application context with two devices and a frame built on it.
class PanelTest : public ::testing::Test {
protected:
    PanelTest() { app.m_strDevList = "Vexa-0\nVexa-1\n"; }

    CTolmFrame& MakeFrame()
    {
        frame = std::make_unique<CTolmFrame>(app);
        EXPECT_EQ(frame->Create(), 0);
        return *frame;
    }

    // Puts a pipe table into the application, as "Get Pipe Info" would.
    void SetPipeTable(const std::vector<PipeSpec>& pipes, std::uint32_t count)
    {
        ExecutorState::PipeInfo record{};
        PipeInfoLayout::SetPipeCount(record, count);
        for (std::size_t i = 0; i < pipes.size(); ++i)
            PipeInfoLayout::SetEntry(record, i, PipeEntry{64, pipes[i].endpointAddress, pipes[i].pipeType});
        app.m_exec.SetPipeInformation(record);
    }
    void SetPipeTable(const std::vector<PipeSpec>& pipes)
    {
        SetPipeTable(pipes, static_cast<std::uint32_t>(pipes.size()));
    }

    std::vector<std::string> WarningTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& message : ui.messages)
            texts.push_back(message.text);
        return texts;
    }

    RecordingUserInterface ui;
    AppContext app{ui};
    TraceRecorder trace;
    std::unique_ptr<CTolmFrame> frame;
};

// The pipes of the five-pipe example: control, bulk IN 2, isochronous IN 8, interrupt IN 1,
// bulk OUT 2.
inline const std::vector<PipeSpec> kFivePipes = {{0x00, 0}, {0x82, 2}, {0x88, 1}, {0x81, 3}, {0x02, 2}};

} // namespace varnel::test
