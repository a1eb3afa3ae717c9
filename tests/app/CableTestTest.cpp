// The cable test's logic over simulated cables, tick by tick: the timers are armed for real but
// never left to fire; each step calls the tick a timer would have delivered.
#include "app/CableTest.h"
#include "app/TolmApp.h"
#include "panel/view/TolmView.h"
#include "platform/DriverApi.h"
#include "sim/SimBackend.h"

#include "QtApp.h"
#include "RecordingUserInterface.h"
#include "SimSupport.h"
#include "TraceRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace varnel::test {
namespace {

const std::string kImages = VARNEL_FIRMWARE_IMAGES_DIR;

// What one step does: Scan, Loop and Enter call the dialog's own handlers, while StallPort1In
// changes only the simulated device and leaves the dialog to find out at its next check.
enum class Event { Scan, Loop, Enter, StallPort1In };

// One event and the whole state expected after it. All five values are compared after each step,
// so a step that changes nothing has to repeat the row before it.
struct Step {
    Event event;
    const char* status1;
    const char* result1;
    const char* status2;
    const char* result2;
    bool loopArmed;
};

// One simulated set of cables and the steps run on it in turn. The steps build on each other:
// removing one changes what the later ones start from.
struct Case {
    const char* name;
    const char* presets;
    std::vector<Step> steps;
    // A reading of port 2 that must have been shown on the way (then overwritten).
    const char* shownReading2 = nullptr;
};

class CableTestTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureQtApp(); }

    // Also called by hand between table cases, so it must bear running twice; resetting an empty
    // pointer does nothing. The dialog was built on the app and goes first. The backend is taken
    // away only after the wait for live requests, which pumps events because a request may need
    // the event loop to end.
    void TearDown() override
    {
        test.reset();
        app.reset();
        ProcessEventsUntil([] { return LiveRequestCount() == 0; });
        InstallDriverBackend(nullptr);
    }

    // Brings up simulation, app and dialog in that order. Periods and hooks are set before
    // OnInitDialog, because the scan timer already runs when Start returns and takes the period it
    // finds.
    void Start(const std::string& presets)
    {
        sim = InstallSim(presets);
        app = std::make_unique<CTolmApp>(ui);
        app->RegisterDocumentTypes();
        app->m_strLoaderFileName = kImages + "/ExtLoad.bix";
        app->m_strCableFwFileName = kImages + "/Target/Monitor/fw.bix";
        // Quiet mode sends warnings to the trace instead of the user interface, so a case with
        // missing devices raises no message.
        app->m_bQuiet = 1;
        test = std::make_unique<CableTest>(*app);
        // Long periods: the timers run, but only the test delivers their ticks.
        test->scanPeriod = test->loopPeriod = std::chrono::hours(1);
        test->eepromSettle = std::chrono::milliseconds(0);
        // Records the reading of port 2 at every show, which keeps values that are overwritten
        // before the step returns.
        test->onShow = [this] { shownReadings2.push_back(test->m_strResult2); };
        test->OnInitDialog();
    }

    void Deliver(Event event)
    {
        switch (event) {
        case Event::Scan: test->OnTimer(CableTest::kScanTimerId); break;
        case Event::Loop: test->OnTimer(CableTest::kLoopTimerId); break;
        case Event::Enter: test->OnOK(); break;
        // 0x82 is a USB endpoint address: the top bit marks the IN direction and the low bits give
        // endpoint 2. Only what port 1 receives is cut off; its sending side still works, so port
        // 2 can read GOOD.
        case Event::StallPort1In: sim->Device(0)->StallEndpoint(0x82); break;
        }
    }

    RecordingUserInterface ui;
    SimBackend sim;
    std::unique_ptr<CTolmApp> app;
    std::unique_ptr<CableTest> test;
    std::vector<std::string> shownReadings2;
};

constexpr const char* kLoading = "Loading ...";
constexpr const char* kRunning = "Running ...";
constexpr const char* kNA = "Not Available";

// Runs each case on a fresh simulation. With two healthy cables the first loop tick takes port 1
// from loading to running, the second does the same for port 2, and only the third compares data
// and gives GOOD. A row with a reading therefore needs three Scan and Loop pairs before it.
TEST_F(CableTestTest, StatusAndReadingFollowTheStateTable)
{
    using enum Event;
    // The columns are event, status and reading of port 1, status and reading of port 2, and
    // whether a loop check is armed. A scan arms the check only in the cases with both cables
    // present.
    const Case cases[] = {
        {"no device", "", {{Scan, kNA, "BAD", kNA, "BAD", false}, {Scan, kNA, "BAD", kNA, "BAD", false}}},
        {"only Vexa-0: port 1 waits for the other end",
         "cable",
         {{Scan, "", "", kNA, "BAD", false}, {Scan, "", "", kNA, "BAD", false}}},
        {"only Vexa-1: port 2 loads and stays loading",
         "cable@1",
         {{Scan, kNA, "BAD", kLoading, "", false}, {Scan, kNA, "BAD", kLoading, "", false}}},
        {"Vexa-10 counts as Vexa-1, but has no panel of device 1",
         "cable@10",
         {{Scan, kNA, "BAD", kNA, "BAD E2", false}}},
        {"both healthy",
         "cable,cable",
         {{Scan, kLoading, "", kLoading, "", true},
          {Loop, kRunning, "", kLoading, "", false},
          {Scan, kRunning, "", kLoading, "", true},
          {Loop, kRunning, "", kRunning, "", false},
          {Scan, kRunning, "", kRunning, "", true},
          {Loop, kRunning, "GOOD", kRunning, "GOOD", false},
          {Scan, kRunning, "GOOD", kRunning, "GOOD", true},
          {Loop, kRunning, "GOOD", kRunning, "GOOD", false}}},
        {"nothing arrives at port 1: BAD there, though both buffers hold the pattern",
         "cable,cable",
         {{Scan, kLoading, "", kLoading, "", true},
          {Loop, kRunning, "", kLoading, "", false},
          {Scan, kRunning, "", kLoading, "", true},
          {Loop, kRunning, "", kRunning, "", false},
          {StallPort1In, kRunning, "", kRunning, "", false},
          {Scan, kRunning, "", kRunning, "", true},
          {Loop, kRunning, "BAD", kRunning, "GOOD", false}}},
        {"port 2 keeps its EEPROM id after the download, is loaded again, and nothing crosses into port 1",
         "cable,cable-norenum",
         {{Scan, kLoading, "", kLoading, "", true},
          {Loop, kRunning, "", kLoading, "", false},
          {Scan, kRunning, "", kLoading, "", true},
          {Loop, kRunning, "", kRunning, "", false},
          {Scan, kRunning, "", kRunning, "", true},
          {Loop, kRunning, "BAD", "Bad Load", "BAD", false},
          {Scan, kRunning, "BAD", kLoading, "BAD", true}},
         "Failed Renum"},
        {"port 1 keeps its EEPROM id: nothing crosses into port 2 either",
         "cable-norenum,cable",
         {{Scan, kLoading, "", kLoading, "", true},
          {Loop, kRunning, "", kLoading, "", false},
          {Scan, kRunning, "", kLoading, "", true},
          {Loop, kRunning, "", kRunning, "", false},
          {Scan, kRunning, "", kRunning, "", true},
          {Loop, "Bad Load", "BAD", kRunning, "BAD", false}}},
        {"Enter while a loop check is armed: the check still fires once",
         "cable,cable",
         {{Scan, kLoading, "", kLoading, "", true},
          {Enter, kLoading, "", kLoading, "", true},
          {Loop, kRunning, "", kLoading, "", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.presets);
        int number = 0;
        for (const Step& step : c.steps) {
            // The number is raised before use, so "step 6" in a failure message is the sixth row
            // of the case.
            SCOPED_TRACE("step " + std::to_string(++number));
            Deliver(step.event);
            EXPECT_EQ(test->m_strStatus1, step.status1);
            EXPECT_EQ(test->m_strResult1, step.result1);
            EXPECT_EQ(test->m_strStatus2, step.status2);
            EXPECT_EQ(test->m_strResult2, step.result2);
            // The real timer has an hour to go, so a false here means that handling the tick
            // disarmed it, not that it ran out.
            EXPECT_EQ(test->LoopTimerArmed(), step.loopArmed);
        }
        // "Failed Renum" is in no row, because BAD has replaced it by the end of the step. Only
        // the recorded shows can prove that it appeared.
        if (c.shownReading2) {
            EXPECT_NE(std::find(shownReadings2.begin(), shownReadings2.end(), c.shownReading2), shownReadings2.end());
        }
        TearDown();
        // Without this, a reading shown in one case could satisfy the check of a later one.
        shownReadings2.clear();
    }
}

// Enter works as a toggle: the first OnOK stops the running scan, the second starts it again. The
// scan tick that follows arms a loop check, so that Cancel has both timers to stop.
TEST_F(CableTestTest, EnterPausesAndResumesTheScanAndCancelStopsEverything)
{
    TraceRecorder trace;
    Start("cable,cable");
    int closed = 0;
    test->onClose = [&closed] { ++closed; };
    EXPECT_TRUE(test->ScanTimerRuns());
    test->OnOK();
    EXPECT_FALSE(test->ScanTimerRuns());
    EXPECT_EQ(test->m_bScanning, 0);
    test->OnOK();
    EXPECT_TRUE(test->ScanTimerRuns());
    test->OnTimer(CableTest::kScanTimerId);
    // Without an armed check here, finding it disarmed after Cancel would prove nothing.
    ASSERT_TRUE(test->LoopTimerArmed());
    test->OnCancel();
    EXPECT_FALSE(test->ScanTimerRuns());
    EXPECT_FALSE(test->LoopTimerArmed());
    EXPECT_EQ(closed, 1);
    // The scan tick is the only one delivered in this test, so 2000 is the id of the scan timer.
    for (const char* line :
         {"QVT:CDlgTest::OnOK()\n", "QVT:CDlgTest::OnCancel()\n", "QVT:CDlgTest::OnTimer():nIDEvent=2000\n",
          "QVT:CDlgTest::Checking devices()\n", "QVT:CDlgTest::get the loop back test timer()\n"})
        EXPECT_TRUE(trace.Contains(line)) << line;
    EXPECT_TRUE(ui.messages.empty()) << "quiet mode keeps every warning in the trace";
}

// Here the event loop fires the timers. In the table GOOD comes with the third loop tick, so
// waiting for one check relies on LoopChecks() not counting the ticks spent on loading. The 20
// seconds are a limit, not the expected time.
TEST_F(CableTestTest, TheTimersDeliverTheTicksThemselves)
{
    Start("cable,cable");
    test->scanPeriod = std::chrono::milliseconds(20);
    test->loopPeriod = std::chrono::milliseconds(5);
    test->OnOK();
    test->OnOK(); // restarts the scan with the short period
    EXPECT_TRUE(ProcessEventsUntil([this] { return test->LoopChecks() >= 1; }, std::chrono::seconds(20)));
    EXPECT_EQ(test->m_strResult1, "GOOD");
    EXPECT_EQ(test->m_strResult2, "GOOD");
}

} // namespace
} // namespace varnel::test
