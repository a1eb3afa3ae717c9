/*
 * Drives the started desktop application through its help commands, about box, file and message
 * boxes and status bar, and checks what the user would be shown. The help and about tests send
 * commands to the main frame and read what the fixture recorded: the boxes asked for, the results
 * and the URLs handed to the shell. The others make a real GuiUserInterface, attach it to the
 * frame's status bar with SetMainWindow and call it directly. A call that opens a modal box blocks
 * until the box is closed, so its answer is queued with a zero timer beforehand and runs inside
 * the box's own event loop.
 */
#include "GuiFixture.h"

#include "gui/dialogs/AboutBox.h"
#include "gui/dialogs/OptionsSheet.h"
#include "gui/shell/CommandActions.h"
#include "gui/shell/FileFilter.h"
#include "gui/shell/GuiIds.h"
#include "gui/shell/GuiUserInterface.h"
#include "gui/shell/HelpCommands.h"
#include "panel/AppContext.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

namespace varnel::test {
namespace {

class HelpAndDialogsTest : public GuiFixture {};

// One guide is written and the other left out, so the same command path is seen to open a page, to
// miss one, and to fail in the shell.
TEST_F(HelpAndDialogsTest, GuidesOpenFromTheProgramFolderOrSayTheyCannot)
{
    Start("board", [] { return 2; });
    // The fixture puts the program at "varnel" in the temporary folder, so guides are looked for
    // under Doc beside it. The file is made after start-up, so the lookup has to happen when the
    // command runs.
    const QString guide = dir.filePath(QStringLiteral("Doc/html/TolmDevK/TolmDevK.html"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(guide).path()));
    QFile file(guide);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html></html>");
    file.close();

    Frame().OnCommand(Cmd::HelpContents);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(guide));
    EXPECT_TRUE(ui.messages.empty());

    Frame().OnCommand(Cmd::HelpUserGuide); // not there
    // Still one: a guide that is not found never reaches the shell.
    EXPECT_EQ(opened.size(), 1u);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Sorry: cannot access document");
    EXPECT_EQ(ui.messages[0].icon, MessageIcon::Warning);
    // The status bar says where the guide was looked for.
    ASSERT_FALSE(ui.results.empty());
    EXPECT_EQ(ui.results.back(), "Help page: " + gui->Help().UserGuidePath());

    // A guide that is there but that no viewer opens: the same box, and its path.
    shellSucceeds = false;
    // The opener records the URL and then returns false, so it is the shell's answer, not a
    // missing file, that brings up the second box.
    Frame().OnCommand(Cmd::HelpContents);
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[1].text, "Sorry: cannot access document");
    EXPECT_EQ(ui.results.back(), "Help page: " + guide.toStdString());
}

TEST_F(HelpAndDialogsTest, FailedShellOpenShowsItsBoxEvenInQuietMode)
{
    Start("board", [] { return 2; });
    shellSucceeds = false;
    // Set once start-up is over, so that quiet mode covers just the commands below.
    gui->App().m_bQuiet = 1;
    struct Case {
        unsigned id;
        const char* target;
        const char* box;
    };
    for (const Case& c :
         {Case{Cmd::HelpWebSite, "https://corvidchips.example/download", "Sorry: cannot access web location"},
          Case{Cmd::HelpContact, "mailto:support@corvidchips.example", "Sorry: cannot access email"}}) {
        // Both records are emptied for each case, so a count of one belongs to this command alone.
        opened.clear();
        ui.messages.clear();
        Frame().OnCommand(c.id);
        ASSERT_EQ(opened.size(), 1u) << c.id;
        EXPECT_EQ(opened[0].toString().toStdString(), c.target);
        ASSERT_EQ(ui.messages.size(), 1u) << c.id;
        EXPECT_EQ(ui.messages[0].text, c.box);
    }
}

// Start's default answer brings up a control panel, so the box is asked for once under the panel's
// menus and once after the panel has closed.
TEST_F(HelpAndDialogsTest, AboutBoxFromTheToolbarAndBothHelpMenus)
{
    Start();
    int shown = 0;
    // The hook takes the place of running the dialog: it reads the finished box and returns at
    // once, so nothing blocks. Its checks run again for the second trigger.
    Frame().runAboutBox = [&shown](CAboutDlg& about) {
        ++shown;
        EXPECT_EQ(about.windowTitle(), QStringLiteral("About Tolm"));
        QStringList texts;
        for (QLabel* label : about.findChildren<QLabel*>())
            texts << label->text();
        EXPECT_TRUE(texts.contains(QStringLiteral("Tolm USB Control Panel")));
        EXPECT_TRUE(texts.contains(QStringLiteral("Rev 1.6")));
        return int(QDialog::Accepted);
    };
    QAction* about = Frame().Actions().Find(Cmd::AppAbout);
    ASSERT_TRUE(Frame().ToolBar().actions().contains(about));
    about->trigger(); // toolbar and menu 129 share the action
    ASSERT_TRUE(Frame().CurrentMenus().back()->actions().contains(about));
    // Closing the panel's document swaps the menu bar, so the help menu looked at next is a
    // different one holding the same action.
    Frame().OnCommand(Cmd::FileClose);
    ASSERT_FALSE(Frame().ShowsPanelMenu());
    ASSERT_TRUE(Frame().CurrentMenus().back()->actions().contains(about));
    about->trigger();
    EXPECT_EQ(shown, 2);
}

// Each filter is pairs of name and patterns split by "|". "Images|*.bix;*.hex||" becomes "Images
// (*.bix *.hex)": semicolons turn into spaces. "*.*" becomes "*", a pattern list already in the
// name is not doubled, entries are joined by ";;", and an empty filter stays empty.
TEST(FileFilterTest, DesignFiltersBecomeQtFilters)
{
    struct Case {
        const char* filter;
        const char* qt;
    };
    for (const Case& c : {Case{"AllFiles (*.*)|*.*||", "AllFiles (*)"},
                          Case{"Hex Files (*.hex)|*.hex|All Files (*.*)|*.*||", "Hex Files (*.hex);;All Files (*)"},
                          Case{"Images|*.bix;*.hex||", "Images (*.bix *.hex)"}, Case{"", ""}})
        EXPECT_EQ(QtFileFilter(c.filter).toStdString(), c.qt) << c.filter;
}

TEST_F(HelpAndDialogsTest, ProgressGoesToTheStatusBar)
{
    Start("board", [] { return 2; });
    GuiUserInterface desktop;
    desktop.SetMainWindow(&Frame(), &Frame().StatusBar(), &Frame().IdlePrompt());
    desktop.ShowProgress("block 2 of 4");
    EXPECT_EQ(Frame().StatusBar().currentMessage(), QStringLiteral("block 2 of 4"));

    // A result takes the idle prompt's place, also once the progress text has gone.
    desktop.ShowResult("EEPROM: 2 blocks written");
    // QStatusBar hides its ordinary widgets while a temporary message shows, so progress text left
    // standing would cover the result.
    EXPECT_TRUE(Frame().StatusBar().currentMessage().isEmpty());
    EXPECT_EQ(Frame().IdlePrompt().text(), QStringLiteral("EEPROM: 2 blocks written"));
    // An empty result is the request to bring the standing prompt back.
    desktop.ShowResult(std::string());
    EXPECT_EQ(Frame().IdlePrompt().text(), QStringLiteral("For Help, press F1"));
}

TEST_F(HelpAndDialogsTest, AWrittenSerialStaysInTheStatusBarBesideTheResultUntilTheNextCommand)
{
    Start("board", [] { return 2; });
    GuiUserInterface desktop;
    desktop.SetMainWindow(&Frame(), &Frame().StatusBar(), &Frame().IdlePrompt());
    // The field is not made until there is a serial to show.
    EXPECT_EQ(Frame().StatusBar().findChild<QLabel*>(QStringLiteral("serialField")), nullptr);
    desktop.ShowSerial("0000000700");
    desktop.ShowResult("EEPROM: 2 blocks written");
    const QLabel* field = Frame().StatusBar().findChild<QLabel*>(QStringLiteral("serialField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("Serial 0000000700"));
    // isHidden asks about the label itself; isVisible would also depend on whether its parents are
    // on screen.
    EXPECT_FALSE(field->isHidden());
    EXPECT_EQ(Frame().IdlePrompt().text(), QStringLiteral("EEPROM: 2 blocks written"));
    // The next command takes the result away, and the serial with it.
    desktop.ShowResult(std::string());
    // The label is hidden, not deleted, so the same pointer can be read again when the next serial
    // arrives.
    EXPECT_TRUE(field->isHidden());
    desktop.ShowSerial("0000000701");
    EXPECT_EQ(field->text(), QStringLiteral("Serial 0000000701"));
    EXPECT_FALSE(field->isHidden());
}

TEST_F(HelpAndDialogsTest, TheResultStaysInTheStatusBarAcrossAMenu)
{
    Start("board", [] { return 2; });
    GuiUserInterface desktop;
    desktop.SetMainWindow(&Frame(), &Frame().StatusBar(), &Frame().IdlePrompt());
    desktop.ShowResult("EEPROM: 2 blocks written");
    QMenu* menu = Frame().menuBar()->actions().front()->menu();
    ASSERT_NE(menu, nullptr);
    // popup returns at once, where exec would block; the menu appears when the events are
    // processed.
    menu->popup(Frame().mapToGlobal(QPoint(10, 10)));
    QApplication::processEvents();
    for (QAction* action : menu->actions())
        if (!action->isSeparator() && action->isEnabled()) {
            menu->setActiveAction(action); // its prompt shows in the status bar
            break;
        }
    QApplication::processEvents();
    menu->close();
    QApplication::processEvents();
    // The command refresh runs as well, since it too must leave the result in place.
    Frame().UpdateCommandUi();
    EXPECT_EQ(Frame().IdlePrompt().text(), QStringLiteral("EEPROM: 2 blocks written"));
    // A menu prompt left behind as a temporary message would hide the result even though the
    // label's text is right.
    EXPECT_TRUE(Frame().StatusBar().currentMessage().isEmpty());
}

TEST_F(HelpAndDialogsTest, SaveDialogsTakeNewNamesAndAskBeforeReplacing)
{
    Start("board", [] { return 2; });
    GuiUserInterface desktop;
    desktop.SetMainWindow(&Frame(), &Frame().StatusBar(), &Frame().IdlePrompt());
    const QString existing = dir.filePath(QStringLiteral("recv.bin"));
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    bool asked = false;
    // Directory is a mode neither dialog should have, so a callback that never ran cannot pass for
    // a right answer.
    QFileDialog::FileMode mode = QFileDialog::Directory;
    // The fixture turns native dialogs off, which makes the file dialog a Qt widget that can be
    // found here as the active modal one.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        mode = dialog->fileMode();
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        // Accepting an existing name asks first; No keeps the dialog open.
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                asked = box->text().contains(QStringLiteral("recv.bin"));
                box->button(QMessageBox::No)->click();
            }
        });
        // The question about replacing runs its own loop inside accept, so the timer that answers
        // it has to be queued before this.
        dialog->selectFile(existing);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog keeps its override protected
        EXPECT_TRUE(dialog->isVisible());
        // Ends the blocked ChooseSaveFile call, which then returns no name.
        dialog->reject();
    });
    SaveFileRequest request;
    request.title = "Select Output File for File Transfer (or type new name)";
    request.initialLocation = dir.path().toStdString();
    EXPECT_EQ(desktop.ChooseSaveFile(request), std::nullopt);
    EXPECT_EQ(mode, QFileDialog::AnyFile);
    EXPECT_TRUE(asked);

    // An open dialog wants a file that exists.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        mode = dialog->fileMode();
        dialog->reject();
    });
    // The same request serves the open dialog; just the file mode should differ.
    EXPECT_EQ(desktop.ChooseOpenFile(request), std::nullopt);
    EXPECT_EQ(mode, QFileDialog::ExistingFile);
}

TEST_F(HelpAndDialogsTest, ADownloadQuestionDefaultsToNo)
{
    Start("board", [] { return 2; });
    GuiUserInterface desktop;
    desktop.SetMainWindow(&Frame(), &Frame().StatusBar(), &Frame().IdlePrompt());
    bool yesAndNo = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // Exactly Yes and No: a third button would fail the size check.
        yesAndNo = box->buttons().size() == 2 && box->button(QMessageBox::Yes) && box->button(QMessageBox::No);
        // Enter takes the default button.
        box->defaultButton()->click();
    });
    const MessageBoxRequest question{"Line 2: checksum is F2, the record adds up to F1. Download anyway?", "",
                                     MessageButtons::YesNo, MessageIcon::Warning};
    EXPECT_EQ(desktop.ShowMessage(question), MessageResult::No);
    EXPECT_TRUE(yesAndNo);
}

TEST_F(HelpAndDialogsTest, BoxesBelongToTheModalDialogThatAskedForThem)
{
    Start("board", [] { return 2; });
    GuiUserInterface desktop;
    desktop.SetMainWindow(&Frame(), &Frame().StatusBar(), &Frame().IdlePrompt());
    // The sheet is a child of the frame, and the interface knows just the frame as its main
    // window; the box must still find the sheet.
    CMyPropertySheet sheet(gui->App(), desktop, *store, &Frame());
    QWidget* parentOfBox = nullptr;
    QTimer::singleShot(0, &sheet, [&sheet, &parentOfBox] {
        // The sheet is up; a bad number asks for a box.
        sheet.Page1().maxPendingOps->setText(QStringLiteral("x"));
        // Queued before OnOK, because the box for the bad number blocks inside that call.
        QTimer::singleShot(0, [&parentOfBox] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                parentOfBox = box->parentWidget();
                box->close();
            }
        });
        sheet.OnOK();
        // Ends sheet.exec whatever OnOK made of the bad number.
        sheet.reject();
    });
    sheet.exec();
    EXPECT_EQ(sheet.parentWidget(), &Frame());
    EXPECT_EQ(parentOfBox, &sheet);
}

} // namespace
} // namespace varnel::test
