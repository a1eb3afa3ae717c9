// The user-interface thread while it waits for a device: painting on, input off.
#include "GuiFixture.h"

#include "panel/CommandIds.h"
#include "panel/TolmFrm.h"
#include "panel/view/TolmView.h"

#include <QAction>
#include <QMouseEvent>
#include <QToolButton>

#include <atomic>
#include <thread>

namespace varnel::test {
namespace {

using namespace std::chrono_literals;

class BusyWaitTest : public GuiFixture {
protected:
    QToolButton* EepromButton()
    {
        QAction* action = Window().ButtonAction(Id::LoadEeprom);
        for (QToolButton* button : Window().findChildren<QToolButton*>())
            if (button->defaultAction() == action)
                return button;
        return nullptr;
    }

    // A left click on the button, as the window system would deliver it, posted from any thread.
    static void PostClick(QToolButton* button)
    {
        const QPointF at(button->width() / 2.0, button->height() / 2.0);
        const QPointF global = button->mapToGlobal(at);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
            QCoreApplication::postEvent(button,
                                        new QMouseEvent(type, at, global, Qt::LeftButton, held, Qt::NoModifier));
        }
    }
};

TEST_F(BusyWaitTest, AClickDuringABlockedOperationIsDroppedWhileQueuedWorkStillRuns)
{
    Start();
    QToolButton* button = EepromButton();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());

    // Outside a wait the same click opens the EEPROM file dialog (cancelled by the recorder).
    PostClick(button);
    ASSERT_TRUE(ProcessEventsUntil([this] { return ui.fileDialogs.size() == 1; }));

    const std::string outputBefore = Doc().Output().Text();
    sim->Device(0)->BlockNextCall();
    QObject target;
    std::atomic<bool> markerRan{false};
    bool busyCursor = false;
    int pendingAtMarker = -1;
    std::size_t dialogsAtMarker = 0;
    std::thread user([&] {
        if (!sim->Device(0)->WaitUntilBlocked(2s))
            return;
        PostClick(button);
        // Posted after the click: when it has run, the click has been delivered.
        QMetaObject::invokeMethod(
            &target,
            [&] {
                busyCursor =
                    QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
                pendingAtMarker = Doc().Frame().m_nPendingOps;
                dialogsAtMarker = ui.fileDialogs.size();
                markerRan = true;
            },
            Qt::QueuedConnection);
        for (int i = 0; i < 200 && !markerRan; ++i)
            std::this_thread::sleep_for(10ms);
        sim->Device(0)->ReleaseBlocked();
    });
    Doc().View().SendOp(Op::GetDeviceDesc);
    user.join();
    WaitForPanels();
    QApplication::processEvents();

    EXPECT_TRUE(markerRan) << "posted work did not run during the wait";
    EXPECT_TRUE(busyCursor);
    EXPECT_EQ(pendingAtMarker, 1);
    EXPECT_EQ(dialogsAtMarker, 1u) << "the click ran its command during the wait";
    EXPECT_EQ(ui.fileDialogs.size(), 1u) << "the click ran its command after the wait";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The blocked request itself finished as usual.
    EXPECT_GT(Doc().Output().Text().size(), outputBefore.size());
    EXPECT_EQ(Doc().Frame().m_nPendingOps, 0);
}

} // namespace
} // namespace varnel::test
