// A guide that no program of the desktop opens can still be read in the program's own help
// window, from a button of the box that says so.
#include "GuiFixture.h"

#include "TraceRecorder.h"
#include "gui/shell/GuiIds.h"
#include "gui/shell/GuiUserInterface.h"
#include "gui/shell/HelpCommands.h"
#include "gui/shell/HelpWindow.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTextBrowser>
#include <QTimer>

namespace varnel::test {
namespace {

// Adds a writer for guide pages, so that each test decides which guides exist beside the program.
class HelpWindowTest : public GuiFixture {
protected:
    // Makes the folders on the way and returns the full path. The file is closed as it goes out of
    // scope, so the page is complete before a command reads it. EXPECT is used because ASSERT
    // needs a function that returns void.
    QString WriteGuide(const QString& relative, const QByteArray& html)
    {
        const QString path = dir.filePath(relative);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(html);
        return path;
    }
};

// The same command is sent three times with a shell that opens nothing: answered OK, then twice
// with the further button. The window is made at the first acceptance and kept after that.
TEST_F(HelpWindowTest, TheBoxOffersTheHelpWindowForAGuideThatIsThere)
{
    Start("board", [] { return 2; });
    shellSucceeds = false;
    WriteGuide(QStringLiteral("Doc/html/TolmDevK/TolmDevK.html"),
               "<html><head><title>Development Kit</title></head><body><p>Getting started</p>"
               "<a href=\"../TolmUser/TolmUser.html\">user guide</a></body></html>");
    WriteGuide(QStringLiteral("Doc/html/TolmUser/TolmUser.html"),
               "<html><head><title>User Guide</title></head><body>Bars and fields</body></html>");
    TraceRecorder trace;

    // Answered OK, the box leaves the window unopened and the status bar names the page.
    Frame().OnCommand(Cmd::HelpContents);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Sorry: cannot access document");
    ASSERT_EQ(ui.offered.size(), 1u);
    EXPECT_EQ(ui.offered[0], "Show in Help Window");
    EXPECT_EQ(gui->Help().Window(), nullptr);
    EXPECT_EQ(ui.results.back(), "Help page: " + gui->Help().ContentsPath());
    EXPECT_TRUE(trace.Contains(gui->Help().ContentsPath()));

    // Other is the answer for the further button; replies are set before the command because the
    // box asks for one while the command runs.
    ui.messageReplies = {MessageResult::Other};
    Frame().OnCommand(Cmd::HelpContents);
    HelpWindow* window = gui->Help().Window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // The caption is the title element of the page shown, so it tells which guide the window has
    // loaded.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Development Kit"));
    EXPECT_TRUE(window->Browser().toPlainText().contains(QStringLiteral("Getting started")));
    // A link to the other guide is followed in the same window.
    window->Browser().setSource(window->Browser().source().resolved(QUrl(QStringLiteral("../TolmUser/TolmUser.html"))));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("User Guide"));

    // The same window serves the next guide.
    ui.messageReplies = {MessageResult::Other};
    Frame().OnCommand(Cmd::HelpContents);
    EXPECT_EQ(gui->Help().Window(), window);
    // The window was left on the user guide, so this title shows that the command loaded the page
    // again.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Development Kit"));
}

// With no page to show there is nothing to offer, so no window is made and the path goes to the
// trace.
TEST_F(HelpWindowTest, AGuideThatIsMissingGetsThePlainBoxAndItsPathInTheTrace)
{
    Start("board", [] { return 2; });
    shellSucceeds = false;
    TraceRecorder trace;
    Frame().OnCommand(Cmd::HelpUserGuide);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Sorry: cannot access document");
    // Either form counts as no offer: nothing recorded, or an empty label.
    EXPECT_TRUE(ui.offered.empty() || ui.offered[0].empty());
    EXPECT_TRUE(trace.Contains(gui->Help().UserGuidePath()));
    EXPECT_EQ(gui->Help().Window(), nullptr);
}

// The desktop's real box shows the further button beside OK and answers Other for it.
TEST_F(HelpWindowTest, TheDesktopBoxAnswersOtherForItsFurtherButton)
{
    Start("board", [] { return 2; });
    GuiUserInterface desktop;
    desktop.SetMainWindow(&Frame(), &Frame().StatusBar(), &Frame().IdlePrompt());
    // One pass for each button; the timer is queued anew because each box needs its own answer.
    for (const bool chooseOther : {true, false}) {
        QStringList labels;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            for (QAbstractButton* button : box->buttons())
                labels << button->text();
            // With chooseOther true this clicks the offered button; with false it clicks the first
            // button with another label, which is OK. Returning at once ends the walk, as the
            // click closes the box.
            for (QAbstractButton* button : box->buttons())
                if ((button->text() == QStringLiteral("Show in Help Window")) == chooseOther)
                    return button->click();
        });
        const MessageResult answer = desktop.ShowMessageOffering(
            {"Sorry: cannot access document", "", MessageButtons::Ok, MessageIcon::Warning}, "Show in Help Window");
        EXPECT_EQ(answer, chooseOther ? MessageResult::Other : MessageResult::Ok);
        EXPECT_EQ(labels.size(), 2);
        EXPECT_TRUE(labels.contains(QStringLiteral("Show in Help Window")));
    }
}

} // namespace
} // namespace varnel::test
