// What a user sees first: readable button faces, windows that fit, and Find that says what it did.
#include "GuiFixture.h"

#include "gui/panel/FaceIcons.h"
#include "gui/shell/GuiIds.h"
#include "gui/text/FindReplaceDialog.h"

#include <QFontMetrics>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QStatusBar>
#include <QTextEdit>

namespace varnel::test {
namespace {

class ReadableWindowsTest : public GuiFixture {};

// Rows (in device pixels) holding ink darker than `threshold`.
struct Ink {
    int top = -1;
    int bottom = -1;
    int darkest = 255;
};

Ink InkOf(const QPixmap& pixmap, int threshold)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    Ink ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 128)
                continue;
            ink.darkest = std::min(ink.darkest, qGray(c.rgb()));
            if (qGray(c.rgb()) < threshold) {
                ink.top = ink.top < 0 ? y : ink.top;
                ink.bottom = y;
            }
        }
    return ink;
}

TEST_F(ReadableWindowsTest, FacesAreDrawnInTheApplicationFontAtBothRatios)
{
    EnsureQApplication();
    const QFontMetrics metrics(QGuiApplication::font());
    const QString face = QStringLiteral("EEPROM..");
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QPixmap enabled = DrawTextFace(face, true, ratio);
        const QPixmap greyed = DrawTextFace(face, false, ratio);
        EXPECT_EQ(enabled.size(), TextFaceSize(face) * ratio);
        EXPECT_GE(TextFaceSize(face).width(), metrics.horizontalAdvance(face));
        // Capital letters stand as tall as the font's capitals, in device pixels.
        const Ink text = InkOf(enabled, 100);
        ASSERT_GE(text.top, 0);
        EXPECT_GE(text.bottom - text.top + 1, qRound((metrics.capHeight() - 1) * ratio));
        // The greyed face has no black text at all: told apart at a glance.
        EXPECT_LT(text.darkest, 60);
        EXPECT_GT(InkOf(greyed, 100).darkest, 120);
    }
}

// At scale 2 each picture of the main toolbar is drawn anew at twice the pixels, not the small
// one blown up.
TEST_F(ReadableWindowsTest, MainToolbarPicturesAreDrawnForScaleTwo)
{
    EnsureQApplication();
    for (const unsigned id :
         {Cmd::FileSave, Cmd::EditCut, Cmd::EditCopy, Cmd::EditPaste, Cmd::FilePrint, Cmd::AppAbout}) {
        SCOPED_TRACE(id);
        const QIcon icon = MainToolbarIcon(id);
        const QPixmap small = icon.pixmap(kMainButtonSize, 1.0);
        const QPixmap large = icon.pixmap(kMainButtonSize, 2.0);
        EXPECT_EQ(small.size(), kMainButtonSize);
        ASSERT_EQ(large.size(), kMainButtonSize * 2);
        EXPECT_EQ(large.devicePixelRatio(), 2.0);
        const QImage blownUp = small.toImage().scaled(large.size()).convertToFormat(QImage::Format_ARGB32);
        EXPECT_NE(large.toImage().convertToFormat(QImage::Format_ARGB32), blownUp);
        EXPECT_LT(InkOf(large, 100).darkest, 60); // a picture, not a blank
    }
}

TEST_F(ReadableWindowsTest, ASecondPanelWindowFitsTheArea)
{
    Start("board,board", [] { return 2; }); // no windows yet
    Frame().resize(900, 600);
    QApplication::processEvents();
    gui->App().OnFileOpenAllDevs();
    WaitForPanels();
    const QRect area = Frame().MdiArea().viewport()->rect();
    const auto windows = Frame().MdiArea().subWindowList();
    ASSERT_GE(windows.size(), 2);
    for (QMdiSubWindow* sub : windows)
        EXPECT_TRUE(area.contains(sub->geometry())) << sub->windowTitle().toStdString();
}

TEST_F(ReadableWindowsTest, FindSaysWhenTheTextIsNotThereAndWhenItWrapped)
{
    Start();
    QTextEdit& edit = Window().Edit();
    FindReplaceDialog find(edit, &Frame());
    const QString absent = QStringLiteral("no such text");
    find.SetSearch(absent, QString());
    EXPECT_FALSE(find.FindNext());
    EXPECT_EQ(Frame().StatusBar().currentMessage(), QStringLiteral("Cannot find \"%1\"").arg(absent));

    const QString present = edit.toPlainText().left(4);
    ASSERT_FALSE(present.isEmpty());
    QTextCursor end = edit.textCursor();
    end.movePosition(QTextCursor::End);
    edit.setTextCursor(end);
    find.SetSearch(present, QString());
    EXPECT_TRUE(find.FindNext());
    EXPECT_TRUE(Frame().StatusBar().currentMessage().contains(QStringLiteral("continued from the top")));
}

} // namespace
} // namespace varnel::test
