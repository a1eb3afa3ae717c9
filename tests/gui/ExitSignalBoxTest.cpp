// After Ctrl-C or kill the desktop program ends within a second, so its way out waits at no box:
// every box's text goes to stderr with the answer that starts nothing new, and no file dialog
// opens. The signal this test sends itself stays noted for the rest of the process, hence a
// program of its own.
#include "GuiFixture.h"

#include "gui/shell/GuiUserInterface.h"
#include "platform/ExitSignals.h"

#include <QTimer>

#include <csignal>

namespace varnel::test {
namespace {

TEST(ExitSignalBoxTest, AfterASignalNoBoxOpensAndEachGetsTheAnswerThatStartsNothing)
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

    const std::string caption = std::string(kAppCaption) + ": ";
    struct Case {
        const char* text;
        MessageButtons buttons;
        MessageResult answer;
        const char* told; // after the text on stderr
    };
    const Case cases[] = {
        {"Remove the reader, then press OK.", MessageButtons::Ok, MessageResult::Ok, "\n"},
        {"Save changes to HexEdit_1?", MessageButtons::YesNoCancel, MessageResult::No,
         "\n[No: the program was told to exit]\n"},
        {"Line 2: checksum is 00, the record adds up to 5A. Download anyway?", MessageButtons::YesNo, MessageResult::No,
         "\n[No: the program was told to exit]\n"},
        {"To continue, press OK. To exit Press Cancel.", MessageButtons::OkCancel, MessageResult::Cancel,
         "\n[Cancel: the program was told to exit]\n"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(ui.ShowMessage({c.text, "", c.buttons}), c.answer) << c.text;
        const std::string told = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(told.find(caption + c.text + c.told), std::string::npos) << told;
    }
    EXPECT_EQ(ui.ChooseSaveFile(SaveFileRequest{}), std::nullopt);
    EXPECT_EQ(ui.ChooseOpenFile(OpenFileRequest{}), std::nullopt);
    EXPECT_EQ(opened, 0);
}

} // namespace
} // namespace varnel::test
