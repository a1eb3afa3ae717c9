// After Ctrl-C or kill the desktop program's way out must not wait at a box nobody answers.
// The signal this test sends itself stays noted for the rest of the process, hence a program
// of its own.
#include "GuiFixture.h"

#include "gui/GuiUserInterface.h"
#include "platform/ExitSignals.h"

#include <QTimer>

#include <csignal>

namespace varnel::test {
namespace {

TEST(ExitSignalBoxTest, AfterASignalBoxesAndFileDialogsAreAnsweredWithoutShowing)
{
    EnsureQApplication();
    ExitSignals::Install();
    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_EQ(ExitSignals::Received(), SIGTERM);

    GuiUserInterface ui;
    // Should a box or dialog open after all, this closes it, so the test fails instead of hanging.
    int opened = 0;
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [&opened] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++opened;
            modal->close();
        }
    });
    watchdog.start(50);

    struct Case {
        MessageButtons buttons;
        MessageResult answer;
    };
    const Case cases[] = {
        {MessageButtons::Ok, MessageResult::Ok},
        {MessageButtons::OkCancel, MessageResult::Cancel},
        {MessageButtons::YesNoCancel, MessageResult::Cancel},
    };
    ::testing::internal::CaptureStderr();
    for (const Case& c : cases)
        EXPECT_EQ(ui.ShowMessage({"Remove the reader, then press OK.\n", "", c.buttons}), c.answer);
    EXPECT_EQ(ui.ChooseOpenFile(OpenFileRequest{}), std::nullopt);
    EXPECT_EQ(ui.ChooseSaveFile(SaveFileRequest{}), std::nullopt);
    const std::string told = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(opened, 0);
    EXPECT_NE(told.find(std::string(kAppCaption) + ": Remove the reader, then press OK.\n"), std::string::npos) << told;
}

} // namespace
} // namespace varnel::test
