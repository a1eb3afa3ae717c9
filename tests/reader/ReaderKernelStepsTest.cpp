// Where the reader update takes the reader from its kernel drivers and gives it back, among its
// boxes, and what it does when the kernel will not let go.
#include "MachineFixture.h"
#include "RecordingUserInterface.h"

#include "reader/ReaderFirmwareUpdate.h"
#include "reader/ReaderMachineSetup.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace varnel::test {
namespace {

using Events = std::vector<std::string>;

// Boxes and kernel-binding calls in one list, in the order they came.
class EventUi : public RecordingUserInterface {
public:
    explicit EventUi(Events& events) : m_events(events) {}
    MessageResult ShowMessage(const MessageBoxRequest& request) override
    {
        m_events.push_back((request.icon == MessageIcon::Warning ? "warning: " : "box: ") + request.text.substr(0, 16));
        return RecordingUserInterface::ShowMessage(request);
    }

private:
    Events& m_events;
};

class FakeBinding : public KernelBinding {
public:
    explicit FakeBinding(Events& events) : m_events(events) {}
    std::vector<std::string> MountPoints() override
    {
        m_events.push_back("mounts?");
        return {};
    }
    int DetachKernelDrivers(std::vector<KernelDriverStep>& steps) override
    {
        m_events.push_back("detach");
        steps = detachSteps;
        return detachResult;
    }
    int ReattachKernelDrivers(std::vector<KernelDriverStep>& steps) override
    {
        m_events.push_back("reattach");
        steps = {{0, "usb-storage", 0}};
        return 0;
    }

    int detachResult = 0;
    std::vector<KernelDriverStep> detachSteps{{0, "usb-storage", 0}};

private:
    Events& m_events;
};

class ReaderKernelStepsTest : public MachineFixture {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        std::string error;
        ASSERT_TRUE(reader::InstallReaderOnMachine(*root, appDir, {}, error)) << error;
    }

    Events events;
    EventUi ui{events};
    FakeBinding kernel{events};
};

TEST_F(ReaderKernelStepsTest, DetachFollowsThePlugInBoxAndReattachComesBeforeTheAttachBox)
{
    reader::ReaderFirmwareUpdate update(*root, appDir, {}, ui, &kernel);
    EXPECT_EQ(update.UpdateReaderFirmware(), 1);
    update.RestoreReaderDrivers();
    const Events expected{
        "box: This Utility upd", "mounts?",  "box: If Lumicarta CRX", "box: Please Read Firs", "mounts?", "detach",
        "box: Remove Lumicarta", "reattach", "box: Attach Lumicarta",
    };
    EXPECT_EQ(events, expected);
}

// The kernel keeps the reader (no right to the node, or an interface held): the update warns
// with the reason, returns Cancel, and the restore still gives back whatever was taken.
TEST_F(ReaderKernelStepsTest, KernelThatKeepsTheReaderStopsTheUpdateWithItsReason)
{
    struct Case {
        int result;
        std::vector<KernelDriverStep> steps;
        int reason;
    };
    const Case cases[] = {
        {EACCES, {}, EACCES},
        {0, {{0, "usb-storage", 0}, {1, "usbhid", EBUSY}}, EBUSY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::strerror(c.reason));
        events.clear();
        ui.messages.clear();
        kernel.detachResult = c.result;
        kernel.detachSteps = c.steps;
        reader::ReaderFirmwareUpdate update(*root, appDir, {}, ui, &kernel);
        EXPECT_EQ(update.UpdateReaderFirmware(), static_cast<int>(MessageResult::Cancel));
        ASSERT_FALSE(ui.messages.empty());
        const MessageBoxRequest& warning = ui.messages.back();
        EXPECT_EQ(warning.icon, MessageIcon::Warning);
        EXPECT_NE(warning.text.find(std::strerror(c.reason)), std::string::npos) << warning.text;
        EXPECT_NE(warning.text.find("udev rule"), std::string::npos) << warning.text;
        update.RestoreReaderDrivers();
        EXPECT_NE(std::find(events.begin(), events.end(), "reattach"), events.end());
    }
}

} // namespace
} // namespace varnel::test
