/*
 * Gives each test an application context, a simulated board and control panel windows, with
 * message boxes and file dialogs recorded instead of shown. SetUp installs one board; a test may
 * call UsePresets for others before it calls OpenPanel.
 */
#pragma once

#include "device/OutputView.h"
#include "panel/AppContext.h"
#include "panel/TolmFrm.h"
#include "panel/view/TolmDoc.h"
#include "panel/view/TolmView.h"
#include "panel/view/WorkerThread.h"
#include "platform/DriverApi.h"
#include "sim/SimBackend.h"

#include "QtApp.h"
#include "RecordingUserInterface.h"
#include "SimSupport.h"
#include "TextCount.h"

#include <gtest/gtest.h>

#include <string>

namespace varnel::test {

// Control panels on simulated boards, with every box answered by the recording interface.
class PanelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureQtApp();
        UsePresets("board");
    }

    void TearDown() override
    {
        // The order matters: windows close first, then the workers run dry, and only then is the
        // driver backend they may still be calling removed.
        panels.CloseAllDocuments();
        ProcessEventsUntil([] { return LiveRequestCount() == 0 && BusyWorkerCount() == 0; });
        InstallDriverBackend(nullptr);
    }

    void UsePresets(const std::string& presets)
    {
        sim = InstallSim(presets);
        ASSERT_TRUE(sim);
        app.m_strDevList.clear();
        for (unsigned n : sim->DeviceNumbers())
            app.m_strDevList += "Vexa-" + std::to_string(n) + "\n";
    }

    CTolmDoc& OpenPanel()
    {
        auto* doc = static_cast<CTolmDoc*>(panels.OpenNewDocument());
        EXPECT_NE(doc, nullptr);
        return *doc;
    }

    // Makes the dispatcher's waits end after at most 'limit', recording what it asked for.
    void ShortenWaits(std::chrono::milliseconds limit)
    {
        app.m_waitForWorker = [this, limit](ManualResetEvent& done, std::chrono::milliseconds asked) {
            askedTimeouts.push_back(asked);
            // Asked for 48000 ms with a limit of 3000 ms, this waits at most 3000 ms, while 48000
            // is what gets recorded.
            return done.WaitFor(std::min(asked, limit));
        };
    }

    RecordingUserInterface ui;
    // Built from ui and used by panels, so these members must stay in this order.
    AppContext app{ui};
    ControlPanelTemplate panels{app};
    SimBackend sim;
    std::vector<std::chrono::milliseconds> askedTimeouts;
};

// Splits a text into its lines (without the line breaks).
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    // Keeps a last line without a line break: "a\nb" gives a and b, "a\n" only a, and an empty
    // text no lines.
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

} // namespace varnel::test
