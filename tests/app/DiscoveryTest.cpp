/*
 * Plugs simulated boards in and out and checks that the app's open-all and update-all commands
 * keep one window per present device. Each test first attaches its boards, which also registers
 * the document types the windows need. It then runs a command and compares the device list, the
 * open windows and the trace. A device's number, its place in the list and its window's place are
 * three different things, and the tests keep them apart.
 */
#include "app/TolmApp.h"
#include "panel/TolmFrm.h"
#include "panel/view/TolmView.h"
#include "platform/DriverApi.h"
#include "sim/SimBackend.h"

#include "QtApp.h"
#include "RecordingUserInterface.h"
#include "SimSupport.h"
#include "TraceRecorder.h"

#include <gtest/gtest.h>

namespace varnel::test {
namespace {

const char* kNoDevices = "No Corvid USB devices detected.\nYou may need to plug in (or install) USB devices.\nUse Open "
                         "All Devices to refresh display.\n";

class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureQtApp(); }

    // The windows are closed while the driver backend is still there, and their requests are
    // waited for before it is removed. The app is a member and outlives this function, so it
    // cannot be left to close them itself.
    void TearDown() override
    {
        app.ControlPanels().CloseAllDocuments();
        ProcessEventsUntil([] { return LiveRequestCount() == 0; });
        InstallDriverBackend(nullptr);
    }

    // A failed ASSERT leaves only this helper, not the calling test. In "board,board@2" the first
    // board becomes Vexa-0 and the second Vexa-2, with number 1 left free.
    void Attach(const std::string& presets)
    {
        sim = InstallSim(presets);
        ASSERT_TRUE(sim);
        app.RegisterDocumentTypes();
    }

    // The names come in the order of the open windows, not of the device numbers.
    std::vector<std::string> OpenDeviceNames()
    {
        std::vector<std::string> names;
        for (CTolmDoc* doc : app.ControlPanels().ControlPanels())
            names.push_back(doc->View().GetCurrentDeviceName());
        return names;
    }

    RecordingUserInterface ui;
    CTolmApp app{ui};
    SimBackend sim;
};

TEST_F(DiscoveryTest, EveryPresentDeviceGetsOneWindowAlsoAfterAGap)
{
    Attach("board,board@2");
    TraceRecorder trace;
    app.OnFileOpenAllDevs();
    EXPECT_EQ(app.m_strDevList, "Vexa-0\nVexa-2\n");
    EXPECT_EQ(OpenDeviceNames(), (std::vector<std::string>{"Vexa-0", "Vexa-2"}));
    ASSERT_NE(app.DeviceDocument(2), nullptr);
    EXPECT_EQ(app.DeviceDocument(2)->Title(), "Vexa-2");
    // DeviceDocument takes the device number, but m_nCurDev is a position among the present
    // devices: with Vexa-0 and Vexa-2 there, Vexa-2 is at position 1.
    EXPECT_EQ(app.DeviceDocument(2)->Frame().m_nCurDev, 1);
    EXPECT_EQ(app.DeviceDocument(1), nullptr);
    EXPECT_TRUE(trace.Contains("QVT:CTolmApp::OnFileUpdateAllDevs(): Vexa-2 available\n"));
    EXPECT_TRUE(trace.Contains("QVT:CTolmApp::OnFileOpenAllDevs(): Vexa-2 opening...\n"));

    // A second run finds every device open.
    app.OnFileOpenAllDevs();
    EXPECT_EQ(app.ControlPanels().ControlPanels().size(), 2u);
    EXPECT_TRUE(trace.Contains("QVT:CTolmApp::OnFileOpenAllDevs(): Vexa-0:Vexa-0 is open\n"));
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(DiscoveryTest, AnUnpluggedDeviceLosesItsWindowAndTheOthersKeepTheirs)
{
    Attach("board,board@2");
    app.OnFileOpenAllDevs();
    CTolmDoc* second = app.DeviceDocument(2);
    ASSERT_NE(second, nullptr);

    sim->Device(0)->Unplug();
    TraceRecorder trace;
    app.OnFileUpdateAllDevs();
    EXPECT_EQ(app.m_strDevList, "Vexa-2\n");
    EXPECT_EQ(OpenDeviceNames(), (std::vector<std::string>{"Vexa-2"}));
    EXPECT_EQ(app.DeviceDocument(0), nullptr);
    // The same window stays, but its selection has to move: without Vexa-0 the list holds one
    // entry and Vexa-2 drops from position 1 to 0.
    EXPECT_EQ(second->Frame().m_nCurDev, 0);
    EXPECT_EQ(second->Frame().m_wndComboDev.EntryCount(), 1);
    EXPECT_TRUE(trace.Contains("QVT:CTolmApp::OnFileUpdateAllDevs(): Vexa-0 not avail:closing\n"));

    sim->Device(0)->Replug();
    app.OnFileOpenAllDevs();
    // The returning device gets a new window behind the one that stayed open, while in the device
    // list it is first again, which puts Vexa-2 back at position 1.
    EXPECT_EQ(OpenDeviceNames(), (std::vector<std::string>{"Vexa-2", "Vexa-0"}));
    EXPECT_EQ(second->Frame().m_nCurDev, 1);
}

TEST_F(DiscoveryTest, NoDevicesClosesEveryWindowAndWarns)
{
    Attach("board");
    app.OnFileOpenAllDevs();
    ASSERT_EQ(app.ControlPanels().ControlPanels().size(), 1u);
    sim->Device(0)->Unplug();
    app.OnFileOpenAllDevs();
    EXPECT_EQ(app.m_strDevList, "");
    EXPECT_TRUE(app.ControlPanels().ControlPanels().empty());
    // One message after two runs: the first, which found a board, gave none.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, kNoDevices);
}

} // namespace
} // namespace varnel::test
