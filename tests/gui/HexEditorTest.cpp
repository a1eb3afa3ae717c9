/*
 * Exercises the hex editor inside the started desktop application: its windows, split columns,
 * menus, record checks, saving and closing, along with the file commands and recent-file list it
 * shares with the control panels. Many tests open an editor through FileNew, type into the first
 * column of HexFrame and then send a command or close the window. Replies to boxes and file
 * dialogs are queued in the recording interface before the step that asks for them. Closing a
 * window may finish later in the event loop, so those tests process events until the window or
 * document has gone.
 */
#include "GuiFixture.h"
#include "TraceRecorder.h"

#include "gui/dialogs/NewTypeDialog.h"
#include "gui/hexedit/HxEdDoc.h"
#include "gui/hexedit/HxEdFrm.h"
#include "gui/hexedit/HxEdView.h"
#include "gui/shell/ChildFrame.h"
#include "gui/shell/GuiIds.h"
#include "panel/view/TolmView.h"

#include <QFile>
#include <QFontInfo>
#include <QListWidget>
#include <QMap>
#include <QMdiArea>
#include <QMenu>
#include <QSplitter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

namespace varnel::test {
namespace {

// HexFrame and FileNew both go by the active child window, so a test that opens several windows
// has to keep its references from before the next one comes up.
class HexEditorTest : public GuiFixture {
protected:
    // Returns void because ASSERT needs it; a failed open leaves this helper but does not by
    // itself stop the test that called it.
    static void WriteBytes(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A file that cannot be opened gives a marker text, so it cannot be mistaken for an empty file
    // in a comparison.
    static QByteArray ReadBytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }

    // File New with the entry of the given File New name chosen; records the names offered.
    Document* FileNew(const QString& name)
    {
        offered.clear();
        // The hook stays installed after this function returns, so the name is captured by value.
        Frame().runNewTypeDialog = [this, name](CNewTypeDlg& dialog) {
            for (int i = 0; i < dialog.List().count(); ++i) {
                offered << dialog.List().item(i)->text();
                if (dialog.List().item(i)->text() == name)
                    dialog.List().setCurrentRow(i);
            }
            // An empty name means the dialog is cancelled; the names offered are recorded all the
            // same.
            return name.isEmpty() ? int(QDialog::Rejected) : int(QDialog::Accepted);
        };
        Frame().OnCommand(Cmd::FileNew);
        // The document is taken from the active window. After a cancel that is whatever was active
        // before, so null comes back just when no window is open.
        ChildFrame* child = Frame().ActiveChild();
        return child ? child->Doc() : nullptr;
    }
    // Needs a hex editor as the active child: the cast gives null for another kind of window, and
    // the result is dereferenced unchecked.
    CHxEdFrm& HexFrame() { return *qobject_cast<CHxEdFrm*>(Frame().ActiveChild()); }

    QStringList offered;
};

// Starts with a cancelled dialog, which must open nothing, then opens each type in turn and checks
// title and menus.
TEST_F(HexEditorTest, FileNewOffersTheThreeTypesAndEachOpensItsWindow)
{
    Start("board", [] { return 0; });
    const std::size_t windows = Frame().MdiArea().subWindowList().size();
    EXPECT_EQ(FileNew(QString()), nullptr);
    EXPECT_EQ(offered, (QStringList{"HexEdit", "Tolm", "UsbDevs"}));
    // The count is cast to compare with the unsigned one taken above, as Qt's lists have a signed
    // size.
    EXPECT_EQ(std::size_t(Frame().MdiArea().subWindowList().size()), windows);

    Document* hex = FileNew(QStringLiteral("HexEdit"));
    ASSERT_NE(hex, nullptr);
    EXPECT_EQ(hex->Title(), "HexEdit_1");
    EXPECT_NE(qobject_cast<CHxEdFrm*>(Frame().SubWindowOf(*hex)), nullptr);
    EXPECT_FALSE(Frame().ShowsPanelMenu()); // the hex editor has no menu of its own
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Vexa Control Panel - HexEdit_1"));
    // The number goes up with each new editor, though the first is still unsaved.
    EXPECT_EQ(FileNew(QStringLiteral("HexEdit"))->Title(), "HexEdit_2");

    Document* tree = FileNew(QStringLiteral("UsbDevs"));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->Title(), "USB Device Selection");
    EXPECT_EQ(Frame().SubWindowOf(*tree)->windowTitle(), QStringLiteral("USB Device Selection"));

    Document* panel = FileNew(QStringLiteral("Tolm"));
    ASSERT_NE(panel, nullptr);
    EXPECT_NE(Frame().PanelOf(*panel), nullptr);
    EXPECT_TRUE(Frame().ShowsPanelMenu());
    // Four more than at the start: two hex editors, the device window and the control panel.
    EXPECT_EQ(std::size_t(Frame().MdiArea().subWindowList().size()), windows + 4);
}

// Text typed in either column has to turn up in the other, because both show one document and
// differ just in cursor and scrolling.
TEST_F(HexEditorTest, TheSecondColumnIsASecondViewOfTheSameText)
{
    Start("board", [] { return 0; });
    ASSERT_NE(FileNew(QStringLiteral("HexEdit")), nullptr);
    CHxEdFrm& frame = HexFrame();
    QApplication::processEvents();
    EXPECT_EQ(frame.OpenColumns(), 1);
    EXPECT_EQ(frame.View(0).minimumSize(), QSize(10, 10));
    // Records in a fixed-pitch font, never wrapped, and a split handle one can catch.
    EXPECT_TRUE(QFontInfo(frame.View(0).font()).fixedPitch());
    EXPECT_EQ(frame.View(0).lineWrapMode(), QTextEdit::NoWrap);
    EXPECT_GE(frame.findChild<QSplitter*>()->handleWidth(), 6);
    frame.SplitColumns();
    EXPECT_EQ(frame.OpenColumns(), 2);

    // A sound record of three data bytes: 03 + 02 + 00 + 0B add up to 10 hex, and F0 brings the
    // sum to 100.
    frame.View(0).insertPlainText(QStringLiteral(":0300000002000BF0"));
    EXPECT_EQ(frame.View(1).toPlainText(), QStringLiteral(":0300000002000BF0"));
    // Each column has its own cursor, and the second one's position does not matter to the first,
    // so it is moved to the end before typing there.
    frame.View(1).moveCursor(QTextCursor::End);
    frame.View(1).insertPlainText(QStringLiteral("\n:00000001FF"));
    EXPECT_EQ(frame.View(0).toPlainText(), QStringLiteral(":0300000002000BF0\n:00000001FF"));
    EXPECT_TRUE(frame.Doc()->IsModified());
}

// An exit request takes File Exit's way out: a changed editor is asked about first, and a
// cancel keeps the program running with the work in it, asked once. (After a real signal the
// box is not shown and the answer is No: see ExitSignalBoxTest.)
TEST_F(HexEditorTest, AnExitRequestStopsAtACancelledSaveQuestion)
{
    Start("board", [] { return 0; });
    Document* doc = FileNew(QStringLiteral("HexEdit"));
    ASSERT_NE(doc, nullptr);
    HexFrame().View(0).insertPlainText(QStringLiteral(":00000001FF\n"));
    // One reply for one question: the count below shows whether the box came up again.
    ui.messageReplies = {MessageResult::Cancel};

    // The program's own quit ends its loop with 0; the test ends it with 7.
    QTimer::singleShot(0, [this] { gui->RequestExit(); });
    // Left running, the loop is ended here after 200 ms. Had the request gone through, exec would
    // have returned 0 before that.
    QTimer::singleShot(200, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QApplication::exec(), 7) << "the program quit with a changed editor whose save was cancelled";
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Save changes to HexEdit_1?");
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_EQ(gui->App().HexEditors().Documents().size(), 1u);
}

// Takes one changed editor through the ways of answering its question, in order: cancel, yes
// without a file name, yes with one.
TEST_F(HexEditorTest, ClosingAChangedEditorAsksToSaveAndSavingAddsNoExtension)
{
    Start("board", [] { return 0; });
    Document* doc = FileNew(QStringLiteral("HexEdit"));
    ASSERT_NE(doc, nullptr);
    HexFrame().View(0).insertPlainText(QStringLiteral(":00000001FF\n"));

    // Cancel keeps the window; Yes with a cancelled save dialog keeps it too.
    ui.messageReplies = {MessageResult::Cancel, MessageResult::Yes};
    EXPECT_FALSE(Frame().CloseDocumentOf(doc));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Save changes to HexEdit_1?");
    EXPECT_EQ(ui.messages[0].buttons, MessageButtons::YesNoCancel);
    EXPECT_FALSE(Frame().CloseDocumentOf(doc));
    ASSERT_EQ(ui.saveDialogs.size(), 1u);
    EXPECT_EQ(ui.saveDialogs[0].defaultFileName, "HexEdit_1");
    // With no default extension in the request, the dialog has nothing to add to a name typed
    // without one.
    EXPECT_TRUE(ui.saveDialogs[0].defaultExtension.empty());

    // Yes and a name: the file is written under exactly that name and the window closes.
    const QString path = dir.filePath(QStringLiteral("firmware"));
    ui.messageReplies = {MessageResult::Yes};
    ui.saveReplies = {path.toStdString()};
    EXPECT_TRUE(Frame().CloseDocumentOf(doc));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray(":00000001FF\n"));
    EXPECT_TRUE(gui->App().HexEditors().Documents().empty());
    // A saved file goes to the top of the recent list, just as an opened one does.
    EXPECT_EQ(gui->App().m_recentFiles.Entries().front(), path.toStdString());

    // An unchanged editor closes without a question.
    doc = FileNew(QStringLiteral("HexEdit"));
    const std::size_t asked = ui.messages.size();
    // This time the window itself is closed, as its close button would do, and the document goes
    // when the events are processed.
    Frame().SubWindowOf(*doc)->close();
    EXPECT_TRUE(ProcessEventsUntil([this] { return gui->App().HexEditors().Documents().empty(); }));
    EXPECT_EQ(ui.messages.size(), asked);
}

TEST_F(HexEditorTest, SaveAsksForANameOnlyTheFirstTimeAndNamesTheWindow)
{
    Start("board", [] { return 0; });
    Document* doc = FileNew(QStringLiteral("HexEdit"));
    ASSERT_NE(doc, nullptr);
    HexFrame().View(0).insertPlainText(QStringLiteral("one"));
    const QString path = dir.filePath(QStringLiteral("notes"));
    // A single name is queued, for the first save; the second has to reuse the path the document
    // now holds.
    ui.saveReplies = {path.toStdString()};
    Frame().OnCommand(Cmd::FileSave);
    EXPECT_EQ(doc->Title(), "notes");
    EXPECT_FALSE(doc->IsModified());
    // The cursor stands after "one", so the file should read "one two".
    HexFrame().View(0).insertPlainText(QStringLiteral(" two"));
    Frame().OnCommand(Cmd::FileSave);
    EXPECT_EQ(ui.saveDialogs.size(), 1u);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("one two"));
    // The name had no extension, and none may have been added on the way to the disk.
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".txt")));
}

// Window New opens one more window on a hex editor's text: both show the same text and carry
// their number; closing one leaves the document open, closing the last closes it. A control
// panel window keeps the command greyed.
TEST_F(HexEditorTest, WindowNewOpensASecondWindowOnTheSameText)
{
    Start("board", [] { return 1; });
    ASSERT_FALSE(Panels().empty());
    // Whether the command is enabled depends on the active window, so the panel is brought to the
    // front first.
    Frame().findChild<QMdiArea*>()->setActiveSubWindow(Frame().SubWindowOf(Doc()));
    EXPECT_FALSE(Frame().IsCommandEnabled(Cmd::WindowNew)) << "a control panel window";

    Document* doc = FileNew(QStringLiteral("HexEdit"));
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(Frame().IsCommandEnabled(Cmd::WindowNew));
    // Taken before the command, since the new window becomes the active one and HexFrame then
    // returns that.
    CHxEdFrm& first = HexFrame();
    Frame().OnCommand(Cmd::WindowNew);
    CHxEdFrm& second = HexFrame();
    ASSERT_NE(&first, &second);
    EXPECT_EQ(second.Doc(), doc);
    EXPECT_EQ(first.windowTitle(), QStringLiteral("HexEdit_1:1"));
    EXPECT_EQ(second.windowTitle(), QStringLiteral("HexEdit_1:2"));

    // Besides showing that the text is shared, this marks the document changed, which is why the
    // last close asks.
    second.View(0).insertPlainText(QStringLiteral(":00000001FF"));
    EXPECT_EQ(first.View(0).toPlainText(), QStringLiteral(":00000001FF"));

    // The first window goes; the document stays, asked nothing, under its plain title.
    first.close();
    // Waits for the window count, as the closed window leaves the list in the event loop. With one
    // window left the title drops its number.
    EXPECT_TRUE(ProcessEventsUntil([this, doc] { return Frame().WindowsOf(*doc).size() == 1; }));
    EXPECT_TRUE(ui.messages.empty());
    ASSERT_EQ(gui->App().HexEditors().Documents().size(), 1u);
    EXPECT_EQ(second.windowTitle(), QStringLiteral("HexEdit_1"));
    // The last one closes the document, after the save question.
    ui.messageReplies = {MessageResult::No};
    second.close();
    EXPECT_TRUE(ProcessEventsUntil([this] { return gui->App().HexEditors().Documents().empty(); }));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Save changes to HexEdit_1?");
}

// The document and frame are built here, outside the main window, so that the making of the view
// can be replaced.
TEST_F(HexEditorTest, ASplitterThatCannotBeMadeLeavesTheTraceLine)
{
    Start("board", [] { return 0; });
    TraceRecorder trace;
    // Declared before the frame, which refers to it, so that the frame is destroyed first.
    CHxEdDoc doc(SaveServices{&ui, {}});
    CHxEdFrm frame(doc);
    // A factory that returns null plays the part of a view that could not be made; the frame
    // reports false and goes on living.
    EXPECT_FALSE(frame.OnCreateClient([](CHxEdDoc&) -> CHxEdView* { return nullptr; }));
    EXPECT_TRUE(trace.Contains("Failed to create split bar "));
    // A frame left without views must still answer a command, here with "not handled".
    EXPECT_FALSE(frame.OnCommand(0));
}

TEST_F(HexEditorTest, FileOpenShowsTheFileUnderItsNameWithoutAnUndoStep)
{
    Start("board", [] { return 0; });
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    WriteBytes(path, "first line\n");
    // The path the open dialog will return when the command asks for a file.
    ui.fileReplies = {path.toStdString()};
    Frame().OnCommand(Cmd::FileOpen);
    ASSERT_EQ(Panels().size(), 1u);
    WaitForPanels();
    EXPECT_EQ(Doc().Title(), "notes.txt");
    QTextEdit& edit = Window().Edit();
    // Just the start is compared, because the program's own lines follow the file's text.
    EXPECT_TRUE(edit.toPlainText().startsWith(QStringLiteral("first line\n")));
    // With no undo step for the loading, Undo cannot empty the window of the file just opened.
    EXPECT_FALSE(edit.document()->isUndoAvailable());
    EXPECT_EQ(gui->App().m_recentFiles.Entries(), std::vector<std::string>{path.toStdString()});

    // The recent-file entry shows the file and opens it again; one that is gone leaves the list.
    QAction* entry = Frame().Actions().Find(Cmd::FileRecent);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QStringLiteral("&1 ") + path);
    Frame().UpdateCommandUi();
    EXPECT_TRUE(entry->isEnabled());
    // The recent entries have consecutive ids from FileRecent, and those beyond the end of the
    // list are hidden.
    EXPECT_FALSE(Frame().Actions().Find(Cmd::FileRecent + 1)->isVisible());
    Frame().OnCommand(Cmd::FileRecent);
    // The file opens again in a panel of its own; the one already showing it is not reused.
    EXPECT_EQ(Panels().size(), 2u);
    ASSERT_TRUE(QFile::remove(path));
    // Opening a file that has gone adds no window and drops the entry; with the list empty, the
    // first entry goes back to its placeholder text.
    Frame().OnCommand(Cmd::FileRecent);
    EXPECT_EQ(Panels().size(), 2u);
    EXPECT_TRUE(gui->App().m_recentFiles.Entries().empty());
    EXPECT_EQ(entry->text(), QStringLiteral("Recent File"));
    WaitForPanels();
}

TEST_F(HexEditorTest, HexFilesOpenInTheHexEditorAndSaveBackAsTheyWere)
{
    Start("board", [] { return 0; });
    struct Case {
        const char* name;
        QByteArray bytes;
        QByteArray edited; // after typing "X" at the start
    };
    // The cases cover a file without a final newline, an upper-case extension with CR LF line
    // ends, and a no-break space (C2 A0 in UTF-8) before a blank last line. Qt's toPlainText turns
    // that space into an ordinary one, so a save built on it would change the bytes. The third
    // literal is split because "\xa0b" would read the b as part of the escape.
    const Case cases[] = {
        {"fw.hex", ":00000001FF", "X:00000001FF"},
        {"fw.IHX", ":0401000001020304F1\r\n:00000001FF\r\n", "X:0401000001020304F1\r\n:00000001FF\r\n"},
        {"odd.hex",
         QByteArray("a\xc2\xa0"
                    "b\n\n",
                    6),
         QByteArray("Xa\xc2\xa0"
                    "b\n\n",
                    7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        WriteBytes(path, c.bytes);
        ASSERT_TRUE(Frame().OpenDocumentFile(path.toStdString()));
        EXPECT_TRUE(Panels().empty());
        // The cast tells the hex editor's document from any other kind the active window might
        // hold.
        auto* doc = dynamic_cast<CHxEdDoc*>(Frame().ActiveChild()->Doc());
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->Title(), c.name);
        // As with a panel, loading is not an undo step.
        EXPECT_FALSE(doc->Text().isUndoAvailable());

        // Saved unedited: the same bytes.
        Frame().OnCommand(Cmd::FileSave);
        EXPECT_TRUE(ui.saveDialogs.empty());
        EXPECT_EQ(ReadBytes(path), c.bytes);

        // Edited: the edit, and the file's own line ends and final newline.
        HexFrame().View(0).moveCursor(QTextCursor::Start);
        HexFrame().View(0).insertPlainText(QStringLiteral("X"));
        Frame().OnCommand(Cmd::FileSave);
        EXPECT_EQ(ReadBytes(path), c.edited);
        // The edit is saved, so this closes without a question, and the next case starts with no
        // editor open.
        EXPECT_TRUE(Frame().CloseDocumentOf(doc));
    }
}

TEST_F(HexEditorTest, AFileShownInAControlPanelKeepsTheProgramsLinesOutOfIt)
{
    Start("board", [] { return 0; });
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    // CR LF inside and no newline at the end: both would be lost if the window's text were written
    // out as it stands.
    const QByteArray bytes("one\r\ntwo");
    WriteBytes(path, bytes);
    ASSERT_TRUE(Frame().OpenDocumentFile(path.toStdString()));
    WaitForPanels();
    // The program's own lines follow on a line of their own.
    const QString shown = Window().Edit().toPlainText();
    // The break after "two" was put in by the window and is not in the file, as the save below
    // confirms.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("one\ntwo\n"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Vexa Control Panel"))) << shown.toStdString();

    ASSERT_TRUE(Window().Editor().Save());
    EXPECT_EQ(ReadBytes(path), bytes);

    // Inserts at the start of the first line and at the end of the second, the last of the file's
    // own. An edit there has to count as the file's, not as the program's lines that follow.
    QTextCursor cursor(Window().Edit().document()->firstBlock());
    cursor.insertText(QStringLiteral("zero "));
    cursor.movePosition(QTextCursor::NextBlock);
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.insertText(QStringLiteral(" three"));
    ASSERT_TRUE(Window().Editor().Save());
    // The line end is still CR LF, and there is still no final newline.
    EXPECT_EQ(ReadBytes(path), QByteArray("zero one\r\ntwo three"));

    // Under a new name the whole window's text is saved.
    const QString copy = dir.filePath(QStringLiteral("copy.txt"));
    ui.saveReplies = {copy.toStdString()};
    ASSERT_TRUE(Window().Editor().SaveAs());
    EXPECT_TRUE(ReadBytes(copy).contains("Vexa Control Panel"));

    // Clear Output Window clears the window, not the file it was opened from.
    ASSERT_TRUE(Frame().OpenDocumentFile(path.toStdString()));
    WaitForPanels();
    // Opening the path again adds another panel, the last in the list. Its Save must leave the
    // file as it was, even with text typed after the clearing.
    CTolmDoc& reopened = *Panels().back();
    reopened.View().OnClearOutput();
    Frame().PanelOf(reopened)->Edit().insertPlainText(QStringLiteral("typed later"));
    ASSERT_TRUE(Frame().PanelOf(reopened)->Editor().Save());
    EXPECT_EQ(ReadBytes(path), QByteArray("zero one\r\ntwo three"));
}

TEST_F(HexEditorTest, TheHexEditorHasItsOwnFileEditAndWindowMenus)
{
    Start("board", [] { return 0; });
    ASSERT_NE(FileNew(QStringLiteral("HexEdit")), nullptr);
    // Lets the new window become active, as the menus shown follow the active window.
    QApplication::processEvents();
    EXPECT_TRUE(Frame().ShowsHexEditorMenu());
    QStringList titles;
    // Keyed by menu title, so each entry is looked for in the menu it belongs to; separators are
    // left out.
    QMap<QString, QStringList> entries;
    for (QMenu* menu : Frame().CurrentMenus()) {
        titles << menu->title();
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                entries[menu->title()] << action->text();
    }
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&View", "&Window", "&Help"}));
    // Just the presence of these entries is checked; the menus may hold others.
    for (const char* entry : {"&Open...", "&Save", "Save &As...", "&Close"})
        EXPECT_TRUE(entries["&File"].contains(QString::fromLatin1(entry))) << entry;
    for (const char* entry : {"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "&Find..."})
        EXPECT_TRUE(entries["&Edit"].contains(QString::fromLatin1(entry))) << entry;

    // Undo and Redo work on the editor's text.
    HexFrame().View(0).insertPlainText(QStringLiteral(":00000001FF"));
    Frame().OnCommand(Cmd::EditUndo);
    // The whole insertion was one undo step, so a single Undo empties the text.
    EXPECT_TRUE(HexFrame().View(0).toPlainText().isEmpty());
    // Enabled states are refreshed by this call, so it comes before Redo's is read.
    Frame().UpdateCommandUi();
    EXPECT_TRUE(Frame().Actions().Find(Cmd::EditRedo)->isEnabled());
    Frame().OnCommand(Cmd::EditRedo);
    EXPECT_EQ(HexFrame().View(0).toPlainText(), QStringLiteral(":00000001FF"));
}

TEST_F(HexEditorTest, FaultyRecordsAreMarkedAndNamedWhereTheCursorIs)
{
    Start("board", [] { return 0; });
    ASSERT_NE(FileNew(QStringLiteral("HexEdit")), nullptr);
    CHxEdView& view = HexFrame().View(0);
    EXPECT_TRUE(view.FaultyLines().empty());
    // The first record adds up: 04 + 01 + 01 + 02 + 03 + 04 is 0F hex, so its checksum is F1. The
    // second has the same bytes but ends in F2. The third announces four data bytes and has two.
    // The fourth is the end record, 01 with checksum FF.
    view.insertPlainText(QStringLiteral(":0401000001020304F1\n:0401000001020304F2\n:040100000102\n:00000001FF\n"));
    // The map is keyed by line number counted from 1.
    ASSERT_EQ(view.FaultyLines().size(), 2u);
    EXPECT_EQ(view.FaultyLines().at(2), QStringLiteral("Line 2: checksum is F2, the record adds up to F1."));
    EXPECT_EQ(view.FaultyLines().at(3), QStringLiteral("Line 3: the record is shorter than its byte count."));

    // The status bar names the fault of the cursor's line, and lets go of it on a sound line.
    ui.progress.clear();
    QTextCursor cursor(view.document()->findBlockByNumber(1));
    view.setTextCursor(cursor);
    ASSERT_FALSE(ui.progress.empty());
    EXPECT_EQ(ui.progress.back(), "Line 2: checksum is F2, the record adds up to F1.");
    view.setTextCursor(QTextCursor(view.document()->findBlockByNumber(0)));
    // An empty progress text is what takes the message off the status bar.
    EXPECT_EQ(ui.progress.back(), "");

    // Mending the record takes its mark away.
    QTextCursor fix(view.document()->findBlockByNumber(1));
    fix.movePosition(QTextCursor::EndOfBlock);
    // Turns the final F2 into F1, the value the record adds up to. The line is checked again after
    // the edit, so the mark goes without a save or reload.
    fix.deletePreviousChar();
    fix.insertText(QStringLiteral("1"));
    EXPECT_EQ(view.FaultyLines().size(), 1u);
    EXPECT_EQ(view.FaultyLines().count(2), 0u);
}

TEST_F(HexEditorTest, RecentFilesComeFromTheStoreAtStartUp)
{
    // Written before Start, because the list is read from the store during start-up; set later,
    // the values would not reach the menu.
    store->setValue(QStringLiteral("Recent File List/File1"), QStringLiteral("/tmp/first.hex"));
    store->setValue(QStringLiteral("Recent File List/File2"), QStringLiteral("/tmp/second.hex"));
    Start("board", [] { return 0; });
    EXPECT_EQ(Frame().Actions().Find(Cmd::FileRecent)->text(), QStringLiteral("&1 /tmp/first.hex"));
    EXPECT_EQ(Frame().Actions().Find(Cmd::FileRecent + 1)->text(), QStringLiteral("&2 /tmp/second.hex"));
    // Two entries are stored, so the third stays hidden.
    EXPECT_FALSE(Frame().Actions().Find(Cmd::FileRecent + 2)->isVisible());
}

} // namespace
} // namespace varnel::test
