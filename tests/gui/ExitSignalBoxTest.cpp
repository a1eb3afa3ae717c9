// After Ctrl-C or kill the desktop program's way out must not wait at a box that only informs;
// questions are still asked, since they may guard unsaved work. The signal this test sends itself stays noted for the rest of the process, hence a program
// of its own.
#include "GuiFixture.h"

#include "gui/GuiUserInterface.h"
#include "platform/ExitSignals.h"

#include <QTimer>

#include <csignal>

namespace varnel::test {
namespace {

TEST(ExitSignalBoxTest, AfterASignalInformingBoxesGoToStderrAndQuestionsAreStillAsked)
{
    EnsureQApplication();
    ExitSignals::Install();
    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_EQ(ExitSignals::Received(), SIGTERM);

    GuiUserInterface ui;
    // Closes whatever box or dialog opens, counting it (a close is a cancel).
    int opened = 0;
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [&opened] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++opened;
            modal->close();
        }
    });
    watchdog.start(50);

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ui.ShowMessage({"Remove the reader, then press OK.\n", "", MessageButtons::Ok}), MessageResult::Ok);
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(opened, 0);
    EXPECT_NE(told.find(std::string(kAppCaption) + ": Remove the reader, then press OK.\n"), std::string::npos) << told;

    EXPECT_EQ(ui.ShowMessage({"Save changes to HexEdit_1?", "", MessageButtons::YesNoCancel}), MessageResult::Cancel);
    EXPECT_EQ(ui.ChooseSaveFile(SaveFileRequest{}), std::nullopt);
    EXPECT_EQ(opened, 2);
}

} // namespace
} // namespace varnel::test
